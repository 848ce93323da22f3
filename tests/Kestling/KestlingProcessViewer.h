// The viewer in the process of a process test of tests/Kestling: the recording UI service, the application on
// the real servers, the document and the main window; CKestlingProcessViewer3D adds a fetch holder per 3D
// graph type, registered in the document; and the answer to a modal window the viewer opens. Header only (the
// tests that include it are in different programs). Test code only.
#pragma once

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Ui/RecordingUiService.h"

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct CKestlingProcessViewer
{
    CKestlingProcessViewer()
    {
        app.SetFrame(&frame);
        frame.resize(900, 700);
    }
    ~CKestlingProcessViewer()
    {
        app.ExitInstance();
        app.SetFrame(nullptr);
    }
    CKestlingProcessViewer(const CKestlingProcessViewer&) = delete;
    CKestlingProcessViewer& operator=(const CKestlingProcessViewer&) = delete;
    // The first message box the viewer showed, empty without one.
    std::string Message() const { return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes[0].text; }

    zp::ui::CRecordingUiService ui;
    CRemotePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CPSVMainFrame frame{app, doc};
};

struct CKestlingProcessViewer3D : CKestlingProcessViewer
{
    CKestlingProcessViewer3D()
    {
        for (int type = PSV_TIME_WINDOW_DETAIL; type <= PSV_MULTI_DAY_TIME_WINDOW; ++type)
        {
            holders[std::size_t(type)] = std::make_unique<CGetDataDialog>(app);
            doc.SetFetchDialog(type, holders[std::size_t(type)].get());
        }
    }
    ~CKestlingProcessViewer3D()
    {
        for (int type = PSV_TIME_WINDOW_DETAIL; type <= PSV_MULTI_DAY_TIME_WINDOW; ++type)
            doc.SetFetchDialog(type, nullptr);
    }

    std::array<std::unique_ptr<CGetDataDialog>, kPSVGraphTypes> holders;
};

// The first modal window of type T, once it shows: act, then nothing more (act closes it). The poll outlives
// the call, for windows that the event loop opens later (a posted New Graph, a menu command).
template <typename T> void KestlingWhenModalShows(std::function<void(T&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout,
                     [poll, act]
                     {
                         auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
                         if (!dialog || !dialog->isVisible())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         act(*dialog);
                     });
    poll->start(20);
}
