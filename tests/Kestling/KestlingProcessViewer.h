// The viewer in the process of a process test of tests/Kestling: the recording UI service, the application on
// the real servers, the document and the main window; CKestlingProcessViewer3D adds a fetch holder per 3D
// graph type, registered in the document; the answer to a modal window the viewer opens, New Graph's among
// them; the threshold names a launch hands, and a launch until its graph shows. Header only (the tests that
// include it are in different programs). Test code only.
#pragma once

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PSVPropertiesDlg.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Ui/RecordingUiService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QObject>
#include <QTest>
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

// The New Graph dialog answered once it is up: the graph type, the 1 hour increment (where the type has an
// increment), OK.
inline void KestlingAnswerNewGraph(int type)
{
    KestlingWhenModalShows<CPSVPropertiesDlg>(
        [type](CPSVPropertiesDlg& dialog)
        {
            qobject_cast<QComboBox*>(dialog.GetDlgItem(1264))->setCurrentIndex(type);
            if (auto* increment = qobject_cast<QComboBox*>(dialog.GetDlgItem(1104)))
                increment->setCurrentIndex(1);
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click();
        });
}

// The four threshold names as the client hands them to LaunchPSVWithThreshNames.
struct CKestlingThreshNames
{
    CKestlingThreshNames()
    {
        VariantInit(&value);
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 4);
        const char* names[] = {"Minor", "Major", "Critical", "Interval"};
        for (LONG i = 0; i < 4; ++i)
        {
            BSTR text = SysAllocString(names[i]);
            (void)SafeArrayPutElement(array, &i, text);
            SysFreeString(text);
        }
        value.vt = VT_ARRAY | VT_BSTR;
        value.parray = array;
    }
    ~CKestlingThreshNames() { (void)VariantClear(&value); }
    CKestlingThreshNames(const CKestlingThreshNames&) = delete;
    CKestlingThreshNames& operator=(const CKestlingThreshNames&) = delete;
    VARIANT value;
};

// The window shown, New Graph answered with the graph type and the 1 hour increment, the viewer launched by
// LaunchPSVWithThreshNames through the front (class id) with the four threshold names; then until the graph
// shows (60 s) without a message box. QtTest only: it checks with QtTest's macros, so look at
// QTest::currentTestFailed() after it.
inline void KestlingLaunchGraph(CKestlingProcessViewer& viewer, int type, long port, const std::string& front,
                                long token, const std::string& label, short units)
{
    CPSVMainFrame::ResetFirstActivation();
    viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
    KestlingAnswerNewGraph(type);
    {
        CKestlingThreshNames names;
        QCOMPARE(
            viewer.doc.LaunchPSVWithThreshNames(port, front, "localhost", token, label, units, &names.value),
            S_OK);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == type, viewer.Message().c_str(), 60000);
    QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
}
