// What the tests of snapshots, reports, recording and export share: the frame of Wendle2Rig.h launched for
// port 100 with its traces fed by hand, a modal dialog answered once it shows, and file reading.
#pragma once

#include "Wendle2Rig.h"

#include <QApplication>
#include <QTimer>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Runs act on the modal dialog named `name` once it is up (given 10 s).
inline void W3WhenModal(const char* name, std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, ticks, name, act = std::move(act)]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if ((!modal || modal->objectName() != name) && ++*ticks < 500)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (modal && modal->objectName() == name)
                             act(modal);
                     });
    poll->start(20);
}

// A record of n points from 50 MHz: levels -30 + p / 2 dBmV.
inline TraceRecord W3Record(int n = 21)
{
    return W2Record(n, [](int p) { return -30.0 + p / 2.0; });
}

inline std::string W3FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A CSV file as a spreadsheet reads it: the mark is required, then one row per CR LF line, cells split at
// ",".
struct W3Csv
{
    bool bom = false;
    bool crlfOnly = true;
    std::vector<std::vector<std::string>> rows;
};

inline W3Csv W3ReadCsv(const std::string& path)
{
    W3Csv csv;
    std::string bytes = W3FileBytes(path);
    csv.bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (csv.bom)
        bytes.erase(0, 3);
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const std::size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos || line.find('\n') != std::string::npos ||
            line.find('\r') != std::string::npos)
            csv.crlfOnly = false;
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (;;)
        {
            const std::size_t comma = line.find(',', from);
            cells.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        csv.rows.push_back(cells);
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return csv;
}
