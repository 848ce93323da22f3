// What the record, property-sheet and report tests share: a document on the scripted server with packets
// made to measure, the record's lines read and written as bytes, and a wait on the event loop.
#pragma once

#include "Tolvane2Support.h"

#include "Client/Tolvane/DemodImportExport.h"

#include "Ui/RecordingUiService.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A packet with n symbols (i, q) = (10 k, -10 k - 1) at the time.
inline DemodPacket Tolvane3Packet(int mode, int mer, int level, std::uint32_t time, int symbols = 4)
{
    std::vector<std::pair<int, int>> s;
    for (int k = 0; k < symbols; ++k)
        s.emplace_back(10 * k, -10 * k - 1);
    return Tolvane2Packet(mode, mer, level, s, time);
}

inline std::string Tolvane3ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record's lines, the mark and the CR LF ends taken off.
inline std::vector<std::string> Tolvane3Lines(const std::filesystem::path& path)
{
    std::string bytes = Tolvane3ReadBytes(path);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline void Tolvane3WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                               bool bom = true)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (bom)
        out << "\xEF\xBB\xBF";
    for (const std::string& line : lines)
        out << line << "\r\n";
}

inline bool Tolvane3WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    for (int n = 0; n < ms / 5 && !done(); ++n)
        QTest::qWait(5);
    return done();
}

// A document on the scripted server, its posts recorded, its thread waiting nothing.
struct Tolvane3Doc
{
    Tolvane3Doc()
    {
        doc.SetWait([](std::stop_token stop, std::chrono::milliseconds) { return stop.stop_requested(); });
        doc.GetDataServer().SetPause([](int) {});
        sink.server = &doc.GetDataServer();
        doc.SetFrameSink(&sink);
    }
    ~Tolvane3Doc()
    {
        if (!doc.IsCollectionStopped())
            doc.StopCollection();
        doc.SetFrameSink(nullptr);
    }
    void Launch(short units = 0)
    {
        doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, units, "Node 7");
    }
    void Add(const DemodPacket& p)
    {
        auto lock = doc.Store().Lock();
        doc.Store().AddPacket(p);
    }
    // The exit codes the document asked for.
    std::vector<int> Quits()
    {
        sink.Deliver();
        return sink.quits;
    }
    std::shared_ptr<CFakeServerFactory> factory = std::make_shared<CFakeServerFactory>();
    CRecordingSink sink;
    CDemodAnalyzerDoc doc{factory};
};
