// The two 2D fetches against a scripted archive and plan: the single-frequency and the summary wait dialogs
// with their workers (polls, pauses, Cancel, Enter, the close box, messages on the GUI thread), the record
// they fill, the gap filling and both CSV exports, one of them read back by the plan editor's history reader
// (offscreen; TZ and a day-first locale pinned).
#include "KestlingFakes.h"
#include "KestlingTestTime.h"

#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"
#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Time/LocaleFormat.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
constexpr const char* kKg2Front = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
// SecondOfThreeWithoutDataEndsTheFetch compares this with the message box text exactly, so a
// change of wording in the dialog has to be made here too.
constexpr const char* kKg2NoData = "No data is available for the time period specified.";

// Called by init() in both suites, so before each test. Expected texts such as "14/12/2026 10:15"
// depend on both the zone and the locale pinned here.
void Kg2Pin()
{
    // Changing the variable alone isn't enough: the C library takes up the new zone when tzset()
    // reads it again.
    qputenv("TZ", "UTC");
    ::tzset();
    // A day-first locale.
    static const LOCALE_TIME_FORMATS formats{"%d/%m/%Y", "%A %d %B %Y", "%H:%M:%S", "%H:%M"};
    // formats is static because its address is handed over; a plain local would leave that pointer
    // dangling after the return.
    SetLocaleTimeFormats(&formats);
}

// Samples lie 900 s apart from start. Both revisions default to 7; pass two different ones for a
// plan that changed during the window. The caller keeps values within what the trace's stat and
// time can hold.
PSVTimeTrace Kg2TimeTrace(short stat, long start, std::vector<double> values, short startRev = 7,
                          short stopRev = 7)
{
    PSVTimeTrace t;
    t.dataValid = 1;
    t.startTime = start;
    // The stop is one interval past the last sample: three values put the last sample at start +
    // 1800 and the stop at start + 2700.
    t.stopTime = start + 900 * static_cast<long>(values.size());
    t.intervalTime = 900;
    t.startMonPlanMajRev = startRev;
    t.stopMonPlanMajRev = stopRev;
    t.statID = stat;
    t.freq = 21.5;
    t.numDataPnts = static_cast<short>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        t.stat[i] = values[i];
        t.time[i] = start + 900 * static_cast<long>(i);
    }
    return t;
}

// freqs needs at least as many entries as values, since the loop runs over values and indexes
// both. The window is the same 09:00 to 17:00 that Kg2Request asks for.
PSVSumTrace Kg2SumTrace(short stat, std::vector<double> freqs, std::vector<double> values)
{
    PSVSumTrace t;
    t.dataValid = 1;
    t.startTime = static_cast<long>(KestlingUtc(2026, 12, 14, 9, 0));
    t.stopTime = static_cast<long>(KestlingUtc(2026, 12, 14, 17, 0));
    t.startMonPlanMajRev = 3;
    t.stopMonPlanMajRev = 3;
    t.statID = stat;
    t.numDataPnts = static_cast<short>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        t.stat[i] = values[i];
        t.freq[i] = freqs[i];
    }
    return t;
}

// statistics holds indexes into m_bStatistic, the same codes the scripted traces carry as statID.
// An empty list is allowed and means that nothing is chosen.
CGraphRequest Kg2Request(int graphType, std::initializer_list<int> statistics)
{
    CGraphRequest request;
    request.m_nGraphType = graphType;
    request.m_twStart = KestlingAt(KestlingUtc(2026, 12, 14, 9, 0));
    request.m_twEnd = KestlingAt(KestlingUtc(2026, 12, 14, 17, 0));
    request.m_nIncrement = 0;
    request.m_dFrequency = 21.5;
    request.m_bStatistic.fill(0);
    for (int k : statistics)
        request.m_bStatistic[static_cast<std::size_t>(k)] = 1;
    return request;
}

// A connected application over the scripted archive, its document and one dialog of each fetch.
struct CKg2Rig
{
    // A failed QVERIFY in here returns from the constructor only. The test is marked as failed,
    // but its body still runs, on a rig without port, threshold names or pause hooks.
    CKg2Rig()
    {
        app.SetFrame(&frame);
        app.SetServerInfoSource(FakePSVServerInfo);
        app.SetCheckPause([] {});
        QVERIFY(app.ConnectToServer(7, kKg2Front, "srv", 1, "Port 1"));
        app.SetPortUid(7);
        app.SetLabel("Port 1");
        doc.SetThresholdNames({"T1", "T2", "T3", "T4"});
        // Pauses are noted down instead of waited out, so a fetch that polls for seconds finishes
        // at once. Tests that need time to pass, to click or type during the fetch, undo this with
        // SetPause({}).
        single.SetPause([this](int ms) { pauses.push_back(ms); });
        summary.SetPause([this](int ms) { pauses.push_back(ms); });
    }
    CFakePSVArchive& Archive() { return server.archive; }
    // RunModal blocks until the dialog is done, so a test that acts on the open dialog must arm
    // its timers before calling this. The result is TRUE for a completed fetch, and also for one
    // with nothing to ask.
    BOOL Fetch(CPSVTraceFetchDialog& dialog, const CGraphRequest& request)
    {
        (void)app.MarshalDataInterface();
        dialog.SetRequest(request);
        dialog.RunModal();
        return dialog.GetResult();
    }
    // The file is written and read in binary mode, so the line ends that Kg2Lines checks are the
    // ones WriteCsv produced. It stays in dir as export.csv until the next call overwrites it,
    // which lets TheHistoryWizardReadsTheExport load it again.
    std::string Export(IPSVFetchDialog& dialog)
    {
        const std::string path = dir.filePath("export.csv").toStdString();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        dialog.WriteCsv(file);
        // Closing flushes the buffered output; reading before this could see a shortened file.
        std::fclose(file);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order matters: app refers to server, doc to app, and both dialogs to app and doc.
    // Members are built from the top down and destroyed in reverse, so the dialogs go before what
    // they refer to.
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    SFGetDataDialog single{app, doc};
    CTWSGetDataDialog summary{app, doc};
    std::vector<int> pauses;
    QTemporaryDir dir;
};

// Ends each line with a bar, so blank lines count in a comparison: {"a", ""} gives "a||" but {"a"}
// gives "a|".
std::string Kg2Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "|";
    return text;
}

// The lines of an export after its byte-order mark, split at CR LF (false when a line ends otherwise).
bool Kg2Lines(const std::string& text, std::vector<std::string>& lines)
{
    // rfind with position 0 can match only at the very start, which makes this a starts-with test.
    if (text.rfind("\xEF\xBB\xBF", 0) != 0)
        return false;
    std::size_t at = 3;
    while (at < text.size())
    {
        const std::size_t end = text.find("\r\n", at);
        // The last line must end in CR LF as well; text left over after the final pair fails the
        // export.
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(at, end - at);
        // Catches a lone CR or LF inside a line: "a\nb\r\n" is found as one line "a\nb" and
        // refused.
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            return false;
        lines.push_back(line);
        at = end + 2;
    }
    return true;
}
} // namespace

// Runs SFGetDataDialog with one-frequency requests. Each test builds its own rig, so archive
// script, record and quit count start fresh; just the zone and the date formats are process-wide.
class KestlingGraphs2SingleFrequencyFetch : public QObject
{
    Q_OBJECT

private slots:
    void init() { Kg2Pin(); }

    // An empty choice counts as success, not as a cancel: the result is true, the record holds no
    // traces and the archive isn't called.
    void NoStatisticChosenAsksNothing()
    {
        CKg2Rig rig;
        zp::ui::CRecordingUiService ui;
        QVERIFY(rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {})));
        QCOMPARE(rig.doc.GetStatisticTraceSet().nCount, 0);
        QVERIFY(rig.Archive().calls.empty());
        QVERIFY(ui.messageBoxes.empty());
    }

    // Equal start and stop revisions give a single "7.X", different ones the range "7.X - 8.X".
    void TracesFillTheRecordWithTheirRevision()
    {
        struct Case
        {
            short startRev, stopRev;
            const char* revision;
        };
        for (const Case& c : {Case{7, 7, "7.X"}, Case{7, 8, "7.X - 8.X"}})
        {
            CKg2Rig rig;
            zp::ui::CRecordingUiService ui;
            const long start = static_cast<long>(KestlingUtc(2026, 12, 14, 9, 0));
            rig.Archive().timeTraces = {Kg2TimeTrace(0, start, {-10, 1e308, 3}, c.startRev, c.stopRev),
                                        Kg2TimeTrace(1, start, {1, 2, 3}, c.startRev, c.stopRev)};
            QVERIFY(rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0, 1})));
            const StatisticTraceSet& set = rig.doc.GetStatisticTraceSet();
            QCOMPARE(set.nCount, 2);
            QCOMPARE(set.strRevision, std::string(c.revision));
            QCOMPARE(set.strMPVersion, "MP Ver:" + std::string(c.revision));
            QCOMPARE(set.traces[1].nCode, 1);
            QCOMPARE(set.traces[0].times[2], start + 1800);
            QCOMPARE(set.strStartDate, std::string("14/12/2026"));
            // The record's stop comes from the trace, start + 3 * 900 = 09:45, not from the 17:00
            // that was requested.
            QCOMPARE(set.strStopTime, KestlingTime(start + 2700));
            QCOMPARE(set.dFrequency, 21.5);
            // The archive, by contrast, is asked for the whole requested window: 09:00 to 17:00 is
            // 8 * 3600 s.
            QCOMPARE(rig.Archive().requests[0], (std::vector<long>{start, start + 8 * 3600, 900, 0}));
            QCOMPARE(rig.Archive().requestFrequencies[1], 21.5);
            QVERIFY(ui.messageBoxes.empty());
        }
    }

    void NotReadyIsReadAgainEvery100ms()
    {
        CKg2Rig rig;
        const long start = static_cast<long>(KestlingUtc(2026, 12, 14, 9, 0));
        rig.Archive().timeTraces = {Kg2TimeTrace(0, start, {1})};
        // 3 s of "not arrived yet", then the trace.
        for (int i = 0; i < 30; ++i)
            rig.Archive().readAnswers.push_back(kPSVNotReady);
        rig.Archive().readAnswers.push_back(S_OK);
        QVERIFY(rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0})));
        // Thirty answers of "not ready" and the final S_OK make 31 reads. There is one pause after
        // each unready answer and none before the first read or after the last, hence exactly 30
        // pauses of 100 ms.
        QCOMPARE(rig.Archive().Count("ReadTime"), std::size_t{31});
        QCOMPARE(rig.pauses, std::vector<int>(30, 100));
    }

    // Relies on the single busy answer being repeated for as long as the dialog asks, so the fetch
    // can end only through the click.
    void CancelWhileBusyStopsAfterOneMoreRequest()
    {
        CKg2Rig rig;
        rig.single.SetPause({}); // the real waits
        zp::ui::CRecordingUiService ui;
        rig.Archive().requestAnswers = {kPSVRequestBusy};
        std::size_t atClick = 0;
        // The timer fires on the GUI thread inside RunModal's event loop. By 450 ms the request
        // must have been tried at least twice, which shows that the dialog retries and still takes
        // clicks.
        QTimer::singleShot(
            450, &rig.single,
            [&]
            {
                (void)zp::ui::testing::SaveScreenshot(&rig.single, "KestlingGraphs2WaitDialog");
                QTest::mouseClick(rig.single.findChild<QPushButton*>("Cancel"), Qt::LeftButton);
                atClick = rig.Archive().Count("ReqTime");
            });
        QVERIFY(!rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0})));
        QVERIFY(atClick >= 2);
        // One more request is allowed because the worker may already be past its cancel check when
        // the click arrives.
        QVERIFY(rig.Archive().Count("ReqTime") <= atClick + 1);
        QVERIFY(ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
    }

    void SecondOfThreeWithoutDataEndsTheFetch()
    {
        CKg2Rig rig;
        zp::ui::CRecordingUiService ui;
        const long start = static_cast<long>(KestlingUtc(2026, 12, 14, 9, 0));
        PSVTimeTrace empty = Kg2TimeTrace(1, start, {1});
        // The trace still carries a value; the cleared flag alone makes it count as no data.
        empty.dataValid = 0;
        rig.Archive().timeTraces = {Kg2TimeTrace(0, start, {1}), empty, Kg2TimeTrace(2, start, {1})};
        QVERIFY(!rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0, 1, 2})));
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string(kKg2NoData));
        // The third statistic is never requested. Unlike a failed call, missing data leaves the
        // viewer running, so quits stays 0.
        QCOMPARE(rig.Archive().Count("ReqTime"), std::size_t{2});
        QCOMPARE(rig.frame.quits, 0);
    }

    // One case fails the request, the other the read. Each must give exactly one message, with its
    // own text, and one quit. The expected message is built with ErrorMessageFor, so the test pins
    // the code and text passed on, not the final wording.
    void FailuresAreReportedAndEndTheViewer()
    {
        struct Case
        {
            bool request;
            HRESULT hr;
            const char* text;
        };
        for (const Case& c : {Case{true, static_cast<HRESULT>(0x80044024u), "Request failed."},
                              Case{false, static_cast<HRESULT>(0x80044311u), "Read data failed."}})
        {
            CKg2Rig rig;
            zp::ui::CRecordingUiService ui;
            rig.Archive().timeTraces = {Kg2TimeTrace(0, 0, {1})};
            (c.request ? rig.Archive().requestAnswers : rig.Archive().readAnswers) = {c.hr};
            QVERIFY(!rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0})));
            QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
            QCOMPARE(ui.messageBoxes[0].text, CPerformanceStatisticsViewApp::ErrorMessageFor(c.hr, c.text));
            QCOMPARE(rig.frame.quits, 1);
        }
    }

    // A thread that won't start takes the same route as a refused request: one message, with
    // E_OUTOFMEMORY as the code, and one quit.
    void AWorkerThatCannotStartIsAFailedRequest()
    {
        CKg2Rig rig;
        zp::ui::CRecordingUiService ui;
        rig.single.SetFailThreadStart(true);
        QVERIFY(!rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0})));
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text,
                 CPerformanceStatisticsViewApp::ErrorMessageFor(E_OUTOFMEMORY, "Request failed."));
        QCOMPARE(rig.frame.quits, 1);
    }

    void EnterDoesNothingAndTheCloseBoxCancels()
    {
        CKg2Rig rig;
        rig.single.SetPause({});
        zp::ui::CRecordingUiService ui;
        rig.Archive().requestAnswers = {kPSVRequestBusy};
        bool visibleAfterEnter = false;
        QTimer::singleShot(250, &rig.single,
                           [&]
                           {
                               // Qt gives the main Return key and the keypad Enter separate codes,
                               // so both are tried.
                               QTest::keyClick(&rig.single, Qt::Key_Return);
                               QTest::keyClick(&rig.single, Qt::Key_Enter);
                           });
        QTimer::singleShot(700, &rig.single,
                           [&]
                           {
                               // Sampled just before close(), because afterwards the dialog is
                               // hidden whatever the keys did.
                               visibleAfterEnter = rig.single.isVisible();
                               rig.single.close();
                           });
        QVERIFY(!rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0})));
        QVERIFY(visibleAfterEnter);
        QVERIFY(!rig.single.isVisible());
        QVERIFY(ui.messageBoxes.empty());
        QCOMPARE(rig.frame.quits, 0);
    }

    void TheExportIsLineForLine()
    {
        CKg2Rig rig;
        // The offset is added to levels but not to percentages: -10 becomes -58.75 dBm, while 12.5
        // stays 12.5.
        rig.app.SetLevelOffset(-48.75);
        const long start = static_cast<long>(KestlingUtc(2026, 12, 14, 10, 15));
        rig.Archive().timeTraces = {Kg2TimeTrace(0, start, {-10, 1e308}), Kg2TimeTrace(3, start, {12.5, 0})};
        QVERIFY(rig.Fetch(rig.single, Kg2Request(PSV_ONE_FREQ_TIME_WINDOW, {0, 3})));
        std::vector<std::string> lines;
        QVERIFY(Kg2Lines(rig.Export(rig.single), lines));
        // The 1e308 sample is written as a single space after the comma, whereas a real 0 is
        // written as "0". A blank line follows the title and each block, the last one included.
        const std::vector<std::string> expected = {
            "One Freq. Time Window", "", "Average",        "Date, Amplitude (dBm)", "14/12/2026 10:15,-58.75",
            "14/12/2026 10:30, ",    "", "% Exceeding T1", "Date, Percentage",      "14/12/2026 10:15,12.5",
            "14/12/2026 10:30,0",    ""};
        QCOMPARE(QString::fromStdString(Kg2Join(lines)), QString::fromStdString(Kg2Join(expected)));
    }
};

// Runs CTWSGetDataDialog, which reads the monitoring plan as well as the summary traces, so these
// tests also watch planReads and GetPlan().
class KestlingGraphs2SummaryFetch : public QObject
{
    Q_OBJECT

private slots:
    void init() { Kg2Pin(); }

    // 1e308 marks a point without a value. The three between 2 and 6 are interpolated in steps of
    // (6 - 2) / 4 = 1, giving 3, 4, 5. The two before the first value and the one after the last
    // have a neighbour on one side only and stay as they are.
    void GapsAreFilledInsideAndKeptAtTheEnds()
    {
        constexpr double M = 1e308;
        CKg2Rig rig;
        zp::ui::CRecordingUiService ui;
        rig.server.plan = {LimitPlanPoint{}};
        rig.Archive().sumTraces = {Kg2SumTrace(0, {1, 2, 3, 4, 5, 6, 7, 8}, {M, M, 2, M, M, M, 6, M})};
        QVERIFY(rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0})));
        const StatisticTrace& e = rig.doc.GetStatisticTraceSet().traces[0];
        const std::vector<double> got(e.y.begin(), e.y.begin() + 8);
        QCOMPARE(got, (std::vector<double>{M, M, 2, 3, 4, 5, 6, M}));
        QCOMPARE(rig.doc.GetStatisticTraceSet().strStartTime,
                 std::string(KestlingTime(KestlingUtc(2026, 12, 14, 9, 0))));
        QCOMPARE(rig.doc.GetStatisticTraceSet().strMPVersion, std::string("MP Ver:3.X"));
        QVERIFY(rig.summary.GetPlan() != nullptr);
        QCOMPARE(rig.server.planReads.load(), 1);
        std::vector<std::string> lines;
        QVERIFY(Kg2Lines(rig.Export(rig.summary), lines));
        // Row 4 follows port, UID, title and frequencies. The unfilled ends become empty fields,
        // so the row keeps eight columns and each value stays under its frequency.
        QCOMPARE(lines.at(4), std::string("Average (dBmV),,,2,3,4,5,6,"));
        QVERIFY(ui.messageBoxes.empty());
    }

    // With an offset of 60 the level -10 is written as 50 dBuV, and the percentages 3 and 4 stay
    // unchanged. The frequency row ends in a comma of its own, but the one closing the Average row
    // stands for the empty second value.
    void TheExportLabelsPercentagesAsSuch()
    {
        constexpr double M = 1e308;
        CKg2Rig rig;
        rig.app.SetLevelOffset(60.0);
        rig.Archive().sumTraces = {Kg2SumTrace(0, {5, 10.5}, {-10, M}), Kg2SumTrace(3, {5, 10.5}, {3, 4})};
        QVERIFY(rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0, 3})));
        std::vector<std::string> lines;
        QVERIFY(Kg2Lines(rig.Export(rig.summary), lines));
        const std::vector<std::string> expected = {"Port 1",
                                                   "UID:7",
                                                   "Time Window Summary",
                                                   " ,5,10.5,",
                                                   "Average (dBuV),50,",
                                                   "% Exceeding T1 (%),3,4"};
        QCOMPARE(QString::fromStdString(Kg2Join(lines)), QString::fromStdString(Kg2Join(expected)));
    }

    // No level offset is set, so the levels must come back as scripted. The frequency range 5 to
    // 42 takes in all three points.
    void TheHistoryWizardReadsTheExport()
    {
        CKg2Rig rig;
        rig.Archive().sumTraces = {Kg2SumTrace(0, {5, 10.5, 20}, {-10, 1, 2.5})};
        QVERIFY(rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0})));
        CCMPFPHParser parser;
        parser.SetFreqRange(5, 42);
        // The parser reports bad input by throwing; catching it here puts its own text into the
        // test result.
        try
        {
            (void)rig.Export(rig.summary);
            QVERIFY(parser.LoadFile(rig.dir.filePath("export.csv").toStdString())); // the file as written
        }
        catch (const CCMPFPHException& e)
        {
            QFAIL(e.GetText().c_str());
        }
        QCOMPARE(parser.GetCount(), 3);
        QCOMPARE(parser.GetFrequency(1), 10.5);
        QCOMPARE(parser.GetLevel(0), -10.0);
        QCOMPARE(parser.GetLevel(2), 2.5);
    }

    // The plan can fail when it is created or when it answers. The summary is still read once in
    // both cases, and no plan may be left in the dialog.
    void APlanReadFailureEndsTheViewer()
    {
        struct Case
        {
            HRESULT create;
            HRESULT answer;
        };
        for (const Case& c : {Case{static_cast<HRESULT>(0x80044025u), S_OK}, Case{S_OK, S_FALSE}})
        {
            CKg2Rig rig;
            zp::ui::CRecordingUiService ui;
            rig.server.planCreateResult = c.create;
            rig.server.planAnswer = c.answer;
            rig.Archive().sumTraces = {Kg2SumTrace(0, {5}, {1})};
            (void)rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0}));
            QCOMPARE(rig.Archive().Count("ReadSum"), std::size_t{1});
            QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
            // S_FALSE is a success code to FAILED(), so the second case shows that the dialog
            // accepts less than any non-negative answer. Here the macro just picks which of the
            // two codes the message must carry.
            const HRESULT hr = FAILED(c.create) ? c.create : c.answer;
            QCOMPARE(ui.messageBoxes[0].text,
                     CPerformanceStatisticsViewApp::ErrorMessageFor(hr, "Request failed."));
            QCOMPARE(rig.frame.quits, 1);
            QVERIFY(rig.summary.GetPlan() == nullptr);
        }
    }

    // Even with the plan read alongside, a failed summary read gives a single message and a single
    // quit.
    void ReadFailureIsReported()
    {
        CKg2Rig rig;
        zp::ui::CRecordingUiService ui;
        rig.Archive().readAnswers = {static_cast<HRESULT>(0x80044311u)};
        QVERIFY(!rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0})));
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, CPerformanceStatisticsViewApp::ErrorMessageFor(
                                              static_cast<HRESULT>(0x80044311u), "Read data failed."));
        QCOMPARE(rig.frame.quits, 1);
    }

    // Cancel ends the polling and keeps the second statistic from being requested, yet the plan is
    // still read once. As a cancel is no failure, no message appears.
    void CancelWhileTheReadWaitsStillReadsThePlan()
    {
        CKg2Rig rig;
        rig.summary.SetPause({});
        zp::ui::CRecordingUiService ui;
        rig.Archive().readAnswers = {kPSVNotReady};
        std::size_t atClick = 0;
        QTimer::singleShot(400, &rig.summary,
                           [&]
                           {
                               QTest::mouseClick(rig.summary.findChild<QPushButton*>("Cancel"),
                                                 Qt::LeftButton);
                               atClick = rig.Archive().Count("ReadSum");
                           });
        QVERIFY(!rig.Fetch(rig.summary, Kg2Request(PSV_TIME_WINDOW_SUMMARY, {0, 1})));
        QVERIFY(rig.Archive().Count("ReadSum") <= atClick + 1);
        QCOMPARE(rig.Archive().Count("ReqSum"), std::size_t{1});
        QCOMPARE(rig.server.planReads.load(), 1);
        QVERIFY(ui.messageBoxes.empty());
    }
};

// Each suite is registered separately. The .moc include has to follow the classes, because
// Q_OBJECT types defined in a .cpp get their generated code from it.
ZP_QTEST_SUITE(KestlingGraphs2SingleFrequencyFetch, KestlingGraphs2SingleFrequencyFetch)
ZP_QTEST_SUITE(KestlingGraphs2SummaryFetch, KestlingGraphs2SummaryFetch)
#include "KestlingGraphs2Fetch.moc"
