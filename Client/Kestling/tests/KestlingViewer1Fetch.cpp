// The multi-trace fetch: the wait dialog and its worker against a scripted archive (requests, polls, pauses,
// aborts, messages), the reverse slots and labels, the gap filling, the window days and the helpers
// (offscreen; screenshot of the wait dialog).
#include "KestlingFakes.h"
#include "KestlingTestTime.h"

#include "Client/Kestling/GetDataDialog.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
// Runs the fetch dialog and its worker in one process against a scripted archive, and calls the
// gap, increment and window-day helpers directly. A fetch test loads the archive with traces and
// queues of answers, lets CKfRig::Fetch hand over the data view and run the dialog, then reads the
// slots, labels, recorded calls and pauses. The archive is shared with the worker, so its lists
// are read under its lock. The time zone is shared by the whole process and has to be set before
// local times are built or formatted.
constexpr const char* kKfFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKfNoData = "No data is available for the time period specified.";

// The C library keeps its own copy of the zone, so changing TZ alone is not enough and tzset has
// to follow. The setting outlives the call and holds for whatever runs next in the process.
void KfZone(const char* zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

// A trace of the archive: its number, its times and a few points.
PSVMultTrace KfTrace(short traceNo, short numTraces, long start, long stop,
                     std::vector<double> values = {1, 2, 3})
{
    PSVMultTrace t;
    t.dataValid = 1;
    t.traceNo = traceNo;
    t.numTraces = numTraces;
    t.startTime = start;
    t.stopTime = stop;
    t.intervalTime = stop - start;
    t.statID = 0;
    t.numDataPnts = static_cast<short>(values.size());
    // The frequencies start at 5.0 and rise by 1.0 with the index, so the third default point lies
    // at 7.0. Nothing limits the count here: the caller must pass no more values than stat and
    // freq can hold.
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        t.stat[i] = values[i];
        t.freq[i] = 5.0 + static_cast<double>(i);
    }
    return t;
}

// The main window as the error report sees it, recording the thread its quit came on.
class CKfFrame final : public IPSVFrameSink
{
public:
    void SetTitle(const std::string&) override {}
    void PostNewGraph() override {}
    // Storing the calling thread's id lets a test tell a quit made on the GUI thread from one made
    // directly on the worker; the count alone would look the same in both cases.
    void Quit() override
    {
        ++quits;
        quitThread = std::this_thread::get_id();
    }
    QMenuBar* MenuBar() override { return nullptr; }
    QWidget* Widget() override { return nullptr; }
    void ResetRequests() override {}
    void SetPendingGraphType(int) override {}
    void LeaveShownGraph() override {}
    void ShowGraphView() override {}

    int quits = 0;
    std::thread::id quitThread;
};

// A connected application over the scripted archive, and one fetch dialog.
struct CKfRig
{
    CKfRig()
    {
        // The frame and the server information have to be in place before ConnectToServer, which
        // needs the information to connect and uses the frame to end the viewer on a failure.
        app.SetFrame(&frame);
        app.SetServerInfoSource(FakePSVServerInfo);
        app.SetCheckPause([] {});
        QVERIFY(app.ConnectToServer(7, kKfFront, "srv", 1, "P"));
        // The waits are noted instead of slept, so the polling tests run at once and can compare
        // the exact milliseconds. The list has no lock; the tests read it after Fetch has
        // returned.
        dialog.SetPause([this](int ms) { pauses.push_back(ms); });
    }
    CFakePSVArchive& Archive() { return server.archive; }
    // The document's calling order: the hand-over, the request, the modal run.
    BOOL Fetch(const CGraphRequest& request)
    {
        (void)app.MarshalDataInterface();
        // The view handed over just before is good for one worker only, so each run needs a
        // hand-over of its own ahead of RunModal.
        dialog.SetRequest(request);
        dialog.RunModal();
        return dialog.GetResult();
    }

    // The order of the members matters: they are built from the top down and destroyed from the
    // bottom up, so the dialog goes before the application it was given, and the application
    // before its server and frame.
    CFakePSVServer server;
    CKfFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CGetDataDialog dialog{app};
    std::vector<int> pauses;
};

CGraphRequest KfDayRequest(time_t start, time_t stop)
{
    CGraphRequest request;
    request.m_nGraphType = PSV_24_HOUR;
    request.m_dayStart = KestlingAt(start);
    request.m_dayEnd = KestlingAt(stop);
    // This 1 is an index, which GetIncrementSeconds turns into 3600 seconds. Tests that want
    // another increment overwrite the field afterwards.
    request.m_nIncrement = 1;
    request.m_nRadio = 0;
    return request;
}
} // namespace

class KestlingViewer1Fetch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function, so a zone left behind by a test that stopped
    // early does not reach the next one.
    void init() { KfZone("UTC"); }

    void ASetOfOneTraceFillsSlotZeroOnly()
    {
        CKfRig rig;
        zp::ui::CRecordingUiService ui;
        const long start = static_cast<long>(KestlingUtc(2026, 6, 10, 0, 0));
        rig.Archive().traces = {KfTrace(1, 1, start, start + 86400)};
        QVERIFY(rig.Fetch(KfDayRequest(start, start + 86400)));
        QCOMPARE(rig.dialog.GetTraceCount(), 1);
        // The trace says it is 1 of 1, so the first read completes the set and no further one is
        // asked for. The abort is still expected once, as it is after failed and cancelled
        // fetches.
        QCOMPARE(rig.Archive().Count("Next"), std::size_t{0});
        QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
        QVERIFY(rig.dialog.MultTrace(0) != nullptr);
        QVERIFY(rig.dialog.MultTrace(1) == nullptr);
        QCOMPARE(rig.dialog.GetLabelCount(), 1);
        QCOMPARE(rig.dialog.FirstLabel(0), KestlingTime(start));
        QCOMPARE(rig.dialog.SecondLabel(0), KestlingTime(start + 86400));
        QCOMPARE(rig.dialog.GetStartDateText(), KestlingDate(start));
        QCOMPARE(rig.dialog.GetEndDateText(), KestlingDate(start + 86400));
        QCOMPARE(rig.dialog.FrequencyCount(), 3);
        QCOMPARE(rig.dialog.FrequencyColumn()[2], 7.0);
        QVERIFY(ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
    }

    void TracesGoIntoTheSlotsFromTheLastDownWithTheirPolls()
    {
        CKfRig rig;
        zp::ui::CRecordingUiService ui;
        const long start = static_cast<long>(KestlingUtc(2026, 6, 10, 0, 0));
        // Three one-hour traces in a row, numbered 1 to 3. Their values carry the missing mark
        // 1e308 at index 0, which has no left neighbour, and at index 2, which lies between two
        // real values.
        for (short k = 0; k < 3; ++k)
            rig.Archive().traces.push_back(KfTrace(static_cast<short>(k + 1), 3, start + k * 3600,
                                                   start + (k + 1) * 3600, {1e308, 1.0, 1e308, 3.0}));
        // Busy twice at the request, not ready once at the first and at a further read.
        rig.Archive().requestAnswers = {kPSVRequestBusy, kPSVRequestBusy, S_OK};
        rig.Archive().readAnswers = {kPSVNotReady, S_OK, kPSVNotReady, S_OK};
        CGraphRequest request = KfDayRequest(start, start + 3 * 3600);
        request.m_nIncrement = 3600; // taken as seconds
        request.m_nRadio = 4;
        QVERIFY(rig.Fetch(request));
        QCOMPARE(rig.dialog.GetTraceCount(), 3);
        // The slots run against the trace numbers: slot 0 holds trace 3, slot 1 trace 2 and slot 2
        // trace 1.
        for (int slot = 0; slot < 3; ++slot)
            QCOMPARE(static_cast<int>(rig.dialog.MultTrace(slot)->traceNo), 3 - slot);
        QCOMPARE(rig.dialog.MultTrace(0)->stat[2], 2.0); // filled between 1.0 and 3.0
        // The mark at the start stays, because there is no value before it to interpolate from.
        QCOMPARE(rig.dialog.MultTrace(0)->stat[0], 1e308);
        QVERIFY(rig.dialog.IsPercentage());
        {
            // The block ends the lock's life before the Count calls further down.
            std::lock_guard guard(rig.Archive().lock);
            QCOMPARE(rig.Archive().requests.size(), std::size_t{3});
            // The order of a recorded request is start, stop, increment in seconds and the radio
            // index.
            const std::vector<long> asked{start, start + 3 * 3600, 3600, 4};
            QCOMPARE(rig.Archive().requests[0], asked);
        }
        // Two busy requests give the first two waits of 500 ms, and the first read that is not
        // ready gives the third. The further read that is not ready waits only 100 ms.
        QCOMPARE(rig.pauses, (std::vector<int>{500, 500, 500, 100}));
        QCOMPARE(rig.Archive().Count("Next"), std::size_t{2});
        QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
        QCOMPARE(rig.dialog.GetStartDateText(), KestlingDate(start));
        QCOMPARE(rig.dialog.GetEndDateText(), KestlingDate(start + 3 * 3600));
        // Slot 2 has the oldest trace, so its first label is the start of the whole period; slot 0
        // has the newest, whose second label is the end.
        QCOMPARE(rig.dialog.FirstLabel(2), KestlingTime(start));
        QCOMPARE(rig.dialog.SecondLabel(0), KestlingTime(start + 3 * 3600));
    }

    void AFirstTraceWithoutDataShowsTheMessageAndGoesOn()
    {
        CKfRig rig;
        zp::ui::CRecordingUiService ui;
        PSVMultTrace empty = KfTrace(1, 5, 0, 900);
        empty.dataValid = 0;
        rig.Archive().traces = {empty};
        QVERIFY(!rig.Fetch(KfDayRequest(1000000, 1086400)));
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string(kKfNoData));
        QCOMPARE(rig.frame.quits, 0);
        // The trace claims a set of 5, yet slot 1 stays empty: without valid data in the first
        // trace the rest of the set is not fetched.
        QVERIFY(rig.dialog.MultTrace(1) == nullptr);
        QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
    }

    void FailuresAreReportedOnTheGuiThreadAndEndTheViewer()
    {
        struct Case
        {
            const char* name;
            std::deque<HRESULT> next;
            short numTraces;
            std::string text;
        };
        // In the first case two good answers bring traces 2 and 3, and the third Next call fails.
        // In the other two the count stated by the trace is itself refused, whatever the archive
        // holds.
        const Case cases[] = {
            {"a request failing after the third trace",
             {S_OK, S_OK, static_cast<HRESULT>(0x80044317u)},
             6,
             "Request not made. Request failed."},
            {"98 traces", {}, 98, "A message error occurred."},
            {"no traces", {}, 0, "A message error occurred."},
        };
        for (const Case& c : cases)
        {
            // A new rig for each case starts the quit count and the recorded calls from zero, so
            // the checks for exactly one quit and one abort hold per case.
            CKfRig rig;
            zp::ui::CRecordingUiService ui;
            for (short k = 1; k <= 6; ++k)
                rig.Archive().traces.push_back(KfTrace(k, c.numTraces, k * 900, (k + 1) * 900));
            rig.Archive().nextAnswers = c.next;
            QVERIFY2(!rig.Fetch(KfDayRequest(900, 7200)), c.name);
            QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
            // rfind with position 0 can match only at the start, so this is a prefix check; the
            // text after the prefix is left open.
            QVERIFY2(ui.messageBoxes[0].text.rfind(c.text, 0) == 0, ui.messageBoxes[0].text.c_str());
            QCOMPARE(rig.frame.quits, 1);
            QVERIFY2(rig.frame.quitThread == std::this_thread::get_id(), c.name);
            QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
            if (c.numTraces != 6)
            {
                QVERIFY2(rig.dialog.MultTrace(1) == nullptr, c.name); // nothing allocated for the set
                QCOMPARE(ui.messageBoxes[0].text,
                         CPerformanceStatisticsViewApp::ErrorMessageFor(E_UNEXPECTED, "Read data failed."));
            }
        }
    }

    void CancelWhileTheRequestIsBusyAbortsAtOnce()
    {
        CKfRig rig;
        rig.dialog.SetPause({}); // the real waits
        zp::ui::CRecordingUiService ui;
        rig.Archive().requestAnswers = {kPSVRequestBusy};
        std::chrono::steady_clock::time_point clicked{};
        // The busy wait is 500 ms, so requests fall at about 0 and 500 ms and the click at 700 ms
        // lands inside the second wait. The timer fires from the event loop that RunModal keeps
        // running.
        QTimer::singleShot(700, &rig.dialog,
                           [&]
                           {
                               auto* cancel = rig.dialog.findChild<QPushButton*>("Cancel");
                               QVERIFY(cancel);
                               (void)zp::ui::testing::SaveScreenshot(&rig.dialog, "KestlingGetDataDialog");
                               // The time is taken after the screenshot, so that saving the
                               // picture does not count towards the delay of the abort.
                               clicked = std::chrono::steady_clock::now();
                               QTest::mouseClick(cancel, Qt::LeftButton);
                           });
        QVERIFY(!rig.Fetch(KfDayRequest(900, 7200)));
        QVERIFY(rig.dialog.WasCancelled());
        QVERIFY(rig.Archive().Count("Req") >= 2);
        QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
        // The limit is one full busy wait. A negative value would mean that the abort came before
        // the click.
        const auto late =
            std::chrono::duration_cast<std::chrono::milliseconds>(rig.Archive().abortedAt - clicked).count();
        QVERIFY2(late >= 0 && late < 500, std::to_string(late).c_str());
        QVERIFY(ui.messageBoxes.empty());
    }

    void CloseJoinsTheWorkerBeforeTheDataIsFreed()
    {
        CKfRig rig;
        zp::ui::CRecordingUiService ui;
        for (short k = 1; k <= 2; ++k)
            rig.Archive().traces.push_back(KfTrace(k, 2, k * 900, (k + 1) * 900));
        std::atomic<int> reads{0};
        // The close comes at 150 ms, while the second read sleeps for 400 ms, so the dialog is
        // closed with the worker still inside a call.
        rig.Archive().beforeRead = [&]
        {
            if (++reads == 2) // the second read is slow
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
        };
        bool returnedWhenFreed = false;
        rig.dialog.SetFreeObserver(
            [&]
            {
                std::lock_guard guard(rig.Archive().lock);
                // A list still ending in Next when the data is freed would mean that the worker
                // had not got past the slow read, and could yet write into freed slots.
                returnedWhenFreed = rig.Archive().calls.size() >= 3 && rig.Archive().calls.back() != "Next";
            });
        QTimer::singleShot(150, &rig.dialog, [&] { rig.dialog.close(); });
        QVERIFY(!rig.Fetch(KfDayRequest(900, 2700)));
        QVERIFY(returnedWhenFreed);
        QVERIFY(rig.dialog.WasCancelled());
        // The first trace had already arrived when the dialog was closed; it is freed too, so a
        // cancelled fetch leaves no part of a set behind.
        QVERIFY(rig.dialog.MultTrace(0) == nullptr);
        QVERIFY(rig.dialog.MultTrace(1) == nullptr);
        QCOMPARE(rig.Archive().Count("Abort"), std::size_t{1});
    }

    void GapFillingTable()
    {
        constexpr double M = 1e308;
        struct Case
        {
            const char* name;
            std::vector<double> in;
            std::vector<double> out;
        };
        // In the first case the gap lies between 5 at x = 5 and 9 at x = 9, a slope of 1, which
        // gives 6, 7 and 8. Marks at either end stay, and 0 is an ordinary value.
        const Case cases[] = {
            {"leading and interior", {M, M, M, 4, 0, 5, M, M, M, 9, M}, {M, M, M, 4, 0, 5, 6, 7, 8, 9, M}},
            {"all missing", {M, M}, {M, M}},
            {"above the mark counts as missing", {1, 1.5e308, 3}, {1, 2, 3}},
            {"no gap", {1, 2, 3}, {1, 2, 3}},
        };
        for (const Case& c : cases)
        {
            std::vector<double> x;
            for (std::size_t i = 0; i < c.in.size(); ++i)
                x.push_back(static_cast<double>(i));
            std::vector<double> y = c.in;
            InterpolateGaps(x.data(), y.data(), static_cast<int>(y.size()));
            QVERIFY2(y == c.out, c.name);
        }
        // Over frequency, not over index.
        std::vector<double> x{0, 1, 4};
        // At x = 1 on the way from 0 to 4 the value is 0 + 8 * 1 / 4 = 2. Taking the middle by
        // index would give 4.
        std::vector<double> y{0, M, 8};
        InterpolateMissingValues(x.data(), y.data(), 3);
        QCOMPARE(y[1], 2.0);
    }

    void HelperTable()
    {
        QCOMPARE(GetIncrementSeconds(0), 900L);
        QCOMPARE(GetIncrementSeconds(1), 3600L);
        QCOMPARE(GetIncrementSeconds(2), 86400L);
        // Indices 0 to 2 are looked up, while 3600 comes back unchanged, so a request may carry
        // either an index or a number of seconds.
        QCOMPARE(GetIncrementSeconds(3600), 3600L);
        // For 0 to 6 the id is stored even when the answer is false, so false does not mean
        // failure here. For 7 the answer is also false, but the id keeps its old value.
        for (int index = 0; index < 7; ++index)
        {
            short statID = -1;
            QCOMPARE(GetStatisticId(index, statID), index >= 3);
            QCOMPARE(static_cast<int>(statID), index);
        }
        short none = -1;
        QVERIFY(!GetStatisticId(7, none));
        QCOMPARE(static_cast<int>(none), -1);
    }

    void AWindowAcrossMidnightMovesTheStopDayBack()
    {
        CKfRig rig;
        zp::ui::CRecordingUiService ui;
        const long day1 = static_cast<long>(KestlingUtc(2026, 6, 10, 0, 0));
        CGraphRequest request;
        request.m_nGraphType = PSV_MULTI_DAY_TIME_WINDOW;
        request.m_mdtwStart = KestlingAt(day1 + 22 * 3600 + 59); // the seconds are dropped
        request.m_mdtwEnd = KestlingAt(day1 + 3 * 86400 + 2 * 3600);
        // The window opens at 22:00 and closes at 02:00, so it ends on the day after it opens. The
        // close becomes 86400 + 7200 = 93600 seconds from the opening day's midnight, and the last
        // opening day is one before the chosen end day.
        const CPSVWindowDays days = GetWindowDays(request);
        QCOMPARE(days.startDay, day1);
        QCOMPARE(days.open, 22L * 3600);
        QCOMPARE(days.stopDay, day1 + 2 * 86400);
        QCOMPARE(days.close, 86400L + 2 * 3600);

        PSVMultDTWTrace first;
        first.dataValid = 1;
        first.traceNo = 1;
        first.numTraces = 2;
        first.startTime = day1;
        first.stopTime = day1 + 86400;
        first.windowOpen = days.open;
        first.windowClose = days.close;
        first.numDataPnts = 2;
        first.stat = {};
        first.stat[0] = 1;
        first.stat[1] = 2;
        PSVMultDTWTrace second = first;
        second.traceNo = 2;
        second.startTime += 86400;
        second.stopTime += 86400;
        rig.Archive().windows = {first, second};
        rig.Archive().nextAnswers = {kPSVRequestBusy, S_OK};
        QVERIFY(rig.Fetch(request));
        QVERIFY(rig.dialog.IsTimeWindowKind());
        QCOMPARE(static_cast<int>(rig.dialog.TimeWindowTrace(0)->traceNo), 2);
        QCOMPARE(static_cast<int>(rig.dialog.TimeWindowTrace(1)->traceNo), 1);
        {
            std::lock_guard guard(rig.Archive().lock);
            const std::vector<long> asked{day1, day1 + 2 * 86400, 22L * 3600, 86400L + 2 * 3600, 0};
            QCOMPARE(rig.Archive().requests.at(0), asked);
        }
        QCOMPARE(rig.pauses, (std::vector<int>{100})); // the busy further trace waits
        // The labels: the window's opening day and its closing day (the next one).
        QCOMPARE(rig.dialog.FirstLabel(1), KestlingDate(day1 + 22 * 3600));
        QCOMPARE(rig.dialog.SecondLabel(1), KestlingDate(day1 + 86400 + 86400 + 2 * 3600));
    }

    void TheWindowTimesComeFromOneClock()
    {
        struct Case
        {
            const char* zone;
            long open;
            long close;
        };
        // POSIX zone strings count west as positive, so this zone is two hours ahead of UTC. There
        // 08:00 is 06:00 UTC, or 21600 seconds, and 17:00 is 15:00 UTC, or 54000.
        for (const Case& c : {Case{"UTC", 28800, 61200}, Case{"<+02>-2", 21600, 54000}})
        {
            KfZone(c.zone);
            // 08:00 to 17:00 as the user chose them on the local clock.
            CGraphRequest request;
            request.m_nGraphType = PSV_MULTI_DAY_TIME_WINDOW;
            QCOMPARE(request.m_mdtwStart.SetFromParts(2026, 6, 10, 8, 0, 0, TRUE), 0);
            QCOMPARE(request.m_mdtwEnd.SetFromParts(2026, 6, 14, 17, 0, 0, TRUE), 0);
            const CPSVWindowDays days = GetWindowDays(request);
            QCOMPARE(days.open, c.open);
            QCOMPARE(days.close, c.close);
            // The days are UTC midnights and agree in both zones, because the shifted times still
            // fall on the same UTC dates.
            QCOMPARE(days.startDay, static_cast<long>(KestlingUtc(2026, 6, 10, 0, 0)));
            QCOMPARE(days.stopDay, static_cast<long>(KestlingUtc(2026, 6, 14, 0, 0)));
        }
        KfZone("UTC");
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so its moc output has to be
// included after it.
ZP_QTEST_MAIN(KestlingViewer1Fetch)
#include "KestlingViewer1Fetch.moc"
