// What the tests of snapshots, reports, recording and export share: the frame of Wendle2Rig.h launched for
// port 100 with its traces fed by hand, a modal dialog answered once it shows, and file reading.
#pragma once

#include "Wendle2Rig.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"

#include <QApplication>
#include <QTimer>

#include <functional>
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
