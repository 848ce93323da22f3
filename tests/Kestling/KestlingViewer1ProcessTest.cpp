// The viewer's connection and multi-trace fetch against the real servers: the client's test site (every
// server of the manifest, the forwarding front among them), a headless simulated unit on 127.0.97.2 taken up
// with port 0 keeping history and monitoring on. The viewer's classes run in this process; the wait dialog
// runs its worker against the card's archive (the simulator's) through the front's JBNPortManager, also while
// another request of the port's one archive connection is in process (Cancel ends the wait).
#include "KestlingFakes.h"
#include "KestlingTestTime.h"
#include "TakenUnitSite.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/RemotePSVServer.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <ctime>

using namespace zp::client::test;

namespace
{
constexpr const char* kKv1pFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKv1pUnitAddress = "127.0.97.2";

// The viewer's application connected to the port through the front, with one fetch dialog.
struct CKv1pRig
{
    CKv1pRig(int token, int port)
    {
        app.SetFrame(&frame);
        app.SetPortUid(port);
        app.SetToken(token);
        connected = app.ConnectToServer(port, kKv1pFront, "localhost", token, "JBN 2 Port 1");
    }
    BOOL Fetch(const CGraphRequest& request)
    {
        (void)app.MarshalDataInterface();
        dialog.SetRequest(request);
        dialog.RunModal();
        return dialog.GetResult();
    }
    zp::ui::CRecordingUiService ui;
    CRemotePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CGetDataDialog dialog{app};
    BOOL connected = FALSE;
};

// No interior point is missing: every gap between two real values was filled.
bool Kv1pNoInteriorGaps(const PSVArchTrace& trace)
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < trace.numDataPnts; ++i)
        if (trace.stat[static_cast<std::size_t>(i)] < kPSVMissingValue)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    for (int i = first; i >= 0 && i <= last; ++i)
        if (trace.stat[static_cast<std::size_t>(i)] >= kPSVMissingValue)
            return false;
    return true;
}
} // namespace

class KestlingViewer1Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKv1pUnitAddress, {"history 2 0 1"}, true); }

    void cleanupTestCase() { m_road.Stop(); }

    void A24HourSetIsReadIntoTheSlotsFromTheLastDown()
    {
        CKv1pRig rig(m_road.Admin().token, m_road.Port());
        QVERIFY2(rig.connected, rig.ui.messageBoxes.empty() ? "" : rig.ui.messageBoxes[0].text.c_str());
        const long now = static_cast<long>(std::time(nullptr));
        const long stop = now - now % 3600;
        CGraphRequest request;
        request.m_nGraphType = PSV_24_HOUR;
        request.m_dayStart = KestlingAt(stop - 86400);
        request.m_dayEnd = KestlingAt(stop);
        request.m_nIncrement = 1;
        request.m_nRadio = 0;
        // The wait dialog as the fetch runs (its first answer is polled 500 ms apart).
        QTimer::singleShot(
            200, &rig.dialog,
            [&] { (void)zp::ui::testing::SaveScreenshot(&rig.dialog, "KestlingViewer1WaitDialog"); });
        QVERIFY2(rig.Fetch(request), rig.ui.messageBoxes.empty() ? "" : rig.ui.messageBoxes[0].text.c_str());
        const int n = rig.dialog.GetTraceCount();
        QVERIFY2(n >= 20 && n <= 25, std::to_string(n).c_str());
        QCOMPARE(rig.dialog.GetLabelCount(), n);
        for (int slot = 0; slot < n; ++slot)
        {
            const PSVMultTrace* trace = rig.dialog.MultTrace(slot);
            QVERIFY(trace);
            QCOMPARE(static_cast<int>(trace->traceNo), n - slot); // the first delivered in the last slot
            QCOMPARE(trace->intervalTime, 3600L);
            QVERIFY(trace->numDataPnts > 0);
            QVERIFY(Kv1pNoInteriorGaps(*trace));
            QCOMPARE(rig.dialog.FirstLabel(slot), KestlingTime(trace->startTime));
            QCOMPARE(rig.dialog.SecondLabel(slot), KestlingTime(trace->stopTime));
            if (slot > 0)
                QVERIFY(trace->startTime < rig.dialog.MultTrace(slot - 1)->startTime);
        }
        QCOMPARE(rig.dialog.GetStartDateText(), KestlingDate(rig.dialog.MultTrace(n - 1)->startTime));
        QCOMPARE(rig.dialog.GetEndDateText(), KestlingDate(rig.dialog.MultTrace(0)->stopTime));
        QVERIFY(rig.ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
        rig.app.ExitInstance();
    }

    void AMultiDayTimeWindowSetCarriesItsWindow()
    {
        CKv1pRig rig(m_road.Admin().token, m_road.Port());
        QVERIFY(rig.connected);
        const long now = static_cast<long>(std::time(nullptr));
        const long today = now - now % 86400;
        CGraphRequest request;
        request.m_nGraphType = PSV_MULTI_DAY_TIME_WINDOW;
        request.m_mdtwStart = KestlingAt(today - 4 * 86400 + 8 * 3600);
        request.m_mdtwEnd = KestlingAt(today - 86400 + 17 * 3600);
        request.m_nRadio = 1;
        QVERIFY2(rig.Fetch(request), rig.ui.messageBoxes.empty() ? "" : rig.ui.messageBoxes[0].text.c_str());
        const int n = rig.dialog.GetTraceCount();
        QVERIFY2(n >= 2, std::to_string(n).c_str());
        QVERIFY(rig.dialog.IsTimeWindowKind());
        for (int slot = 0; slot < n; ++slot)
        {
            const PSVMultDTWTrace* trace = rig.dialog.TimeWindowTrace(slot);
            QVERIFY(trace);
            QCOMPARE(static_cast<int>(trace->traceNo), n - slot);
            QCOMPARE(trace->windowOpen, 8L * 3600);
            QCOMPARE(trace->windowClose, 17L * 3600);
            QVERIFY(Kv1pNoInteriorGaps(*trace));
            const long day = trace->startTime - trace->startTime % 86400;
            QCOMPARE(rig.dialog.FirstLabel(slot), KestlingDate(day + 8 * 3600));
        }
        QVERIFY(rig.ui.messageBoxes.empty());
        rig.app.ExitInstance();
    }

    void AFetchWaitsWhileAnotherRequestRunsAndItsCancelEndsIt()
    {
        CKv1pRig rig(m_road.Admin().token, m_road.Port());
        QVERIFY(rig.connected);
        // The port's archive holds one connection: the other request is made on it (as another part of the
        // viewer would) and left unread.
        QCOMPARE(rig.app.MarshalDataInterface(), S_OK);
        const std::shared_ptr<IPSVDataView> other = rig.app.TakeMarshalledDataView();
        QVERIFY(other);
        const long now = static_cast<long>(std::time(nullptr));
        short handle = 0;
        QCOMPARE(other->PSVReqMultTrace(now - 86400, now, 3600, 0, handle), S_OK);
        short refused = 0;
        QCOMPARE(other->PSVReqMultTrace(now - 86400, now, 3600, 0, refused), kPSVRequestBusy);

        CGraphRequest request;
        request.m_nGraphType = PSV_24_HOUR;
        request.m_dayStart = KestlingAt(now - 86400);
        request.m_dayEnd = KestlingAt(now);
        request.m_nIncrement = 1;
        QTimer::singleShot(1300, &rig.dialog,
                           [&]
                           {
                               auto* cancel = rig.dialog.findChild<QPushButton*>("Cancel");
                               QVERIFY(cancel);
                               QTest::mouseClick(cancel, Qt::LeftButton);
                           });
        QVERIFY(!rig.Fetch(request));
        QVERIFY(rig.dialog.WasCancelled());
        QVERIFY(rig.ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
        // The fetch's abort ended the other request too: the next one is taken.
        QCOMPARE(other->PSVReqMultTrace(now - 86400, now, 3600, 0, handle), S_OK);
        (void)other->PSVAbortMultTrace();
        rig.app.ExitInstance();
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_MAIN(KestlingViewer1Process)
#include "KestlingViewer1ProcessTest.moc"
