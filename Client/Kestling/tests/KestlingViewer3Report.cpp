// The report of every graph type, handed to the recording test document registered as "Report.Document" in
// a temporary site (one document program a report, its calls in one stream): the records in their order by
// graph type, the level units, the increment, the port data that cannot be had, Print and Print Preview
// (the report program left running), Page Setup's label; and the 2D and 3D pictures for paper. Under Xvfb
// (the 3D chart needs OpenGL).
#include "KestlingViewer2Rig.h"

#include "Client/Kestling/KestlingReport.h"
#include "Client/Kestling/TimeWindowSummaryView.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/tests/ViewerReportStream.h"
#include "Client/ViewerCommon/ViewerReport.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"

#include "Chart/Chart3D.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/RecordingUiService.h"

#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using F = CPSVMainFrame;
// Class id given to zp-test-document when the rig registers it under "Report.Document". The
// command line wraps it in single quotes.
constexpr const char* kKv3rDocumentClass = "{7367F951-4ACD-11D1-B752-00A0C905D11B}";
// Start of the newest trace that ShowGraph delivers, 10 June 2026 22:00 UTC. For the two multi-day
// types ShowGraph takes off the remainder of a day, 79200 seconds here, which leaves 00:00 of the
// same day.
const long kKv3rNewest = static_cast<long>(KestlingUtc(2026, 6, 10, 22, 0));
// The server clock's time (an OLE date: 12 June 2026 09:30:15 UTC).
constexpr DATE kKv3rNow = 46185.0 + (9 * 3600 + 30 * 60 + 15) / 86400.0;

// Stands in for the server's clock so that the time in the report's header and in its "Time:" row
// is known beforehand. The rig's clock factory makes one whenever it is called.
class CKv3rClock final : public IZPServerClock
{
public:
    HRESULT GetServerTime(DATE* now) override
    {
        *now = kKv3rNow;
        return S_OK;
    }
};

// The report's time text of the fixed clock, as the report program's header and "Time:" show it.
std::string Kv3rTimeText()
{
    // Goes through the same CZPDateTime formatting calls for date and time that the expected
    // header relies on, so the expectation follows the library's format instead of repeating it as
    // a literal.
    CZPDateTime now;
    now.SetOleDate(kKv3rNow);
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &now, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &now, TRUE, TRUE);
    return date + " " + time;
}

std::string Kv3rTimeOfDay(const CZPDateTime& t)
{
    // The FALSE flag gives hours and minutes here: a request starting at 8:00 comes out as
    // "08:00", which the Multi-Day case of eachGraphTypesReport checks against a literal.
    std::string text;
    (void)CZPDateTime::FormatTimeOf(text, &t, FALSE, TRUE);
    return text;
}

// What a report holds beside its fixed parts.
struct Kv3rExpected
{
    // Used twice in the expected stream: alone in AddTitle, and after the time text and three
    // spaces in AddHeader.
    std::string title;
    // The default holds as long as a test leaves the rig's level offset alone; with an offset of
    // 60.0 the units test expects dBuV instead.
    std::string units = "dBmV";
    // The level is the last value of the rig's reportData, shown in the user's unit: 10.0 stays
    // "10.0 dBmV", and with an offset of 60.0 it becomes "70.0 dBuV".
    std::string maxInput = "10.0 dBmV";
    std::string plan;
    // Must match the location text in the reportData that the rig's constructor sets.
    std::string portLocation = "Node 12 return";
    // Kv3rStream reads entries 0 to 3 without a check, so a test that replaces this list has to
    // give four entries, even when the cells are to be blank.
    std::vector<std::string> place = {"QNB 7", "Headend 3", "Slot 2", "Port 1"};
    std::string printedLabel;
    // The rows of the date table, label and text. The 24 Hour report has a single row with its
    // date; the other reports have a start row and an end row.
    ViewerStreamRows dates;
    std::string scan; // empty: no scan table
    std::string description;
    // The closing call with its argument but without the interface name, which Kv3rStream puts in
    // front. The number is 24 for the summary report and 25 for the others; Print gives JustPrint
    // in place of PublishReport.
    std::string ending; // "PublishReport(25)"
};

std::vector<std::string> Kv3rStream(const Kv3rExpected& e)
{
    // The clock is fixed, so the header and the "Time:" row can share one text however long the
    // report takes to make.
    const std::string time = Kv3rTimeText();
    std::vector<std::string> out = {ViewerStreamBare("InitReport"), ViewerStreamCall("AddTitle", e.title),
                                    ViewerStreamCall("AddHeader", time + "   " + e.title),
                                    ViewerStreamCall("AddFooter", " ")};
    // This table of one row and two cells takes six lines of the stream. With the four records
    // before it at 0 to 3 it fills 4 to 9, so the printed label lands at index 10, where
    // pageSetupHandsTheLabelBack looks for it.
    ViewerStreamTable(out, {{"Node 7 Port 1", e.portLocation}});
    out.push_back(ViewerStreamCall("AddTextBlock", e.printedLabel));
    // A placeholder, since the picture's file name is not known beforehand. CheckStream recognises
    // this exact text and checks the AddImage record and its file instead of comparing strings.
    out.push_back("<image>");
    ViewerStreamTable(out, {{"Time:", time},
                            {"Level Units:", e.units},
                            {"Max Input Level:", e.maxInput},
                            {"Monitoring Plan Rev:", e.plan}});
    ViewerStreamTable(out, {{"ID Number:", "7"},
                            {"Physical Location", e.place[0]},
                            {"", e.place[1]},
                            {"", e.place[2]},
                            {"", e.place[3]}});
    ViewerStreamTable(out, e.dates);
    // Leaving the scan text out and having a blank one are different cases: the summary report has
    // no such table, while an increment outside the list gives a single space and the table is
    // still expected.
    if (!e.scan.empty())
        ViewerStreamTable(out, {{"Each scan summarizes", e.scan}});
    out.push_back(ViewerStreamCall("AddTextBlock", e.description));
    out.push_back(ViewerStreamBare("EndData"));
    // Joined as plain text because the ending already carries its argument: "PublishReport(25)"
    // becomes "IReportDocument.PublishReport(25)".
    out.push_back("IReportDocument." + e.ending);
    return out;
}

// The frame's rig with the fixed server clock, the port's report data and the test document registered
// as "Report.Document" in the rig's hives.
struct CKv3rRig : CKv2Rig
{
    CKv3rRig()
    {
        // This token and the port UID below are the pair {1, 7} that the tests expect the server
        // to be asked with for the report data.
        app.SetToken(1);
        app.SetPortUid(7);
        app.SetClockServerName("srv");
        // The factory hands over a new clock through the out pointer, and the caller's unique_ptr
        // owns it from then on.
        app.SetServerClockFactory(
            [](const std::string&, std::unique_ptr<IZPServerClock>* clock)
            {
                *clock = std::make_unique<CKv3rClock>();
                return S_OK;
            });
        // The source of the expected place cells and the location: the numbers 2 and 1 appear in
        // the report as "Slot 2" and "Port 1", and 10.0 is the maximum input level. Change these
        // together with the defaults of Kv3rExpected.
        server.reportData = {"QNB 7", "Headend 3", 2, 1, "Node 12 return", 1.5, 10.0};
        // The command runs through the shell, so the single quotes keep a program path with spaces
        // in one piece and the braces of the class id untouched.
        const std::string command = std::string("'") + ZP_BIN_DIR +
                                    "/zp-test-document' -Regserver Report.Document '" + kKv3rDocumentClass +
                                    "'";
        // The outcome is kept rather than checked here, because a failed check in a constructor
        // would not end the test that builds the rig. Tests that make a report verify it first.
        registered = std::system(command.c_str()) == 0;
    }

    // A graph of the type shown as the document shows it after its fetch; the views' texts set.
    bool ShowGraph(int type, int increment = 1)
    {
        // Brings a graph up in the order a user's request would: the request is filled in, the
        // data for its type is put in place, Show runs, and then the view's texts are set. The
        // result is true when the frame really shows the type asked for.
        CGraphRequest request = Kv2Request(type);
        // An increment of 1 reads as "1 hour" in the report; the units test passes 5 to get a
        // value with no text of its own.
        request.m_nIncrement = increment;
        // The two date pairs have different times on purpose of the checks: a Multi-Day report
        // must show 08:00 from this pair, a Multi-Day Time Window report 06:15 and 18:45 from the
        // other, so taking the wrong pair shows up.
        request.m_multiDayStart = KestlingAt(KestlingUtc(2026, 6, 1, 8, 0));
        request.m_multiDayEnd = KestlingAt(KestlingUtc(2026, 6, 5, 17, 30));
        request.m_mdtwStart = KestlingAt(KestlingUtc(2026, 6, 1, 6, 15));
        request.m_mdtwEnd = KestlingAt(KestlingUtc(2026, 6, 5, 18, 45));
        if (type == PSV_TIME_WINDOW_SUMMARY || type == PSV_ONE_FREQ_TIME_WINDOW)
            request.m_bStatistic = {1, 1, 0, 0, 0, 0, 0};
        // The multi-day types have to be tested first: they also satisfy the ">=
        // PSV_TIME_WINDOW_DETAIL" test below, which would deliver traces of the other record kind,
        // an hour apart instead of a day.
        if (type == PSV_MULTI_DAY || type == PSV_MULTI_DAY_TIME_WINDOW)
            Deliver(Kv2Traces<PSVMultDTWTrace>(3, {1, 2, 3}, kKv3rNewest - kKv3rNewest % 86400, 86400));
        else if (type >= PSV_TIME_WINDOW_DETAIL)
            Deliver(Kv2Traces(3, {10, 20, 30}, kKv3rNewest, 3600));
        else
        {
            // The two 2D types read their data from the document's statistic set, so it is filled
            // directly instead of delivering traces.
            StatisticTraceSet& set = doc.GetStatisticTraceSet();
            set.nCount = 1;
            set.traces[0].nPoints = 2;
            // Deliberately unlike the start text "07:00" below: the One Frequency report is
            // expected to start at 07:45, from this first point, and the summary report at 07:00,
            // from the text.
            set.traces[0].times[0] = KestlingUtc(2026, 6, 10, 7, 45);
            set.strStartTime = "07:00";
            set.strStopTime = "11:00";
        }
        if (!Show(request))
            return false;
        // The stub exists for the 2D views; for a 3D type the pointer is null and the texts come
        // from the holder of the type's data.
        if (CKv2Stub2DView* stub = Stub(type))
        {
            // The 2D reports are expected to show this plan revision, the 3D reports "3.X", so the
            // two sources cannot be mistaken for each other.
            stub->planText = "4.X";
            stub->startDate = "06/10/26";
            stub->endDate = "06/11/26";
        }
        return frame->GetShownGraphType() == type;
    }

    // False until the registration command has ended with exit status 0.
    bool registered = false;
};

// The summary view's host: the frame's texts as the view asks them.
class CKv3rHost final : public IPSVViewHost
{
public:
    // Three statistics, one to a line, matching the three traces that the 2D picture test fills.
    std::string GetStatisticText() const override { return "Average\n Maximum\n % Exceeding Minor"; }
    std::string GetStartTimeText() const override { return "09:00"; }
    std::string GetEndTimeText() const override { return "17:00"; }
    void SetStatusPane(int, const std::string&) override {}
    int GetRequestGraphType() const override { return PSV_TIME_WINDOW_SUMMARY; }
};

// The test documents' streams in the folder, one a report.
std::vector<fs::path> Kv3rStreams(const fs::path& folder)
{
    return ViewerFilesStarting(folder, "");
}

// The pictures ("img...") in the temporary folder.
std::vector<fs::path> Kv3rPictures(const fs::path& folder)
{
    return ViewerFilesStarting(folder, "img");
}

// The process of a stream "report-PID.txt".
pid_t Kv3rStreamPid(const fs::path& stream)
{
    // The stem "report-4711" gives 4711. Without a dash, find returns npos, npos + 1 wraps to 0,
    // and the whole name goes to atoi, which yields 0 for a name that starts with a letter.
    // Callers must therefore check for a pid above 0 before using it.
    const std::string name = stream.stem().string();
    return static_cast<pid_t>(std::atoi(name.substr(name.find('-') + 1).c_str()));
}
} // namespace

// The tests share one report site and one temporary folder, and each builds its own rig. What a
// report leaves in the two folders is removed after each test, since the checks count the files:
// one stream for a report made, none for a report refused, and no picture beside the one handed
// over.
class KestlingViewer3Report : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected times are written in UTC; tzset makes the C library take up the changed
        // variable.
        qputenv("TZ", "UTC");
        tzset();
        m_site.Start("KestlingViewer3Report");
        // A failed check inside Start returns from Start alone, so the failure has to be asked for
        // here before the site's paths are used.
        if (QTest::currentTestFailed())
            return;
        m_streams = m_site.Streams();
        m_temp = m_site.Path() / "tmp";
        fs::create_directories(m_temp);
        // Sends the report pictures to a folder of this suite. The tests compare the pictures'
        // folder with it and count what is left there, which files of other programs in the usual
        // temporary folder would disturb.
        qputenv("TMPDIR", m_temp.c_str());
    }

    void cleanupTestCase()
    {
        // Taken back before the site stops, because the folder it names lies under the site's
        // path.
        qunsetenv("TMPDIR");
        m_site.Stop();
    }

    // The document programs the reports left running are this test's to end.
    void cleanup()
    {
        // Receives the errors of the removals so that a file already gone does not throw; the code
        // is not looked at.
        std::error_code ec;
        for (const fs::path& stream : Kv3rStreams(m_streams))
        {
            // The check above 0 matters: kill with pid 0 would signal the whole process group,
            // this test program included. The pid must also be read before the stream is removed,
            // as the file's name is its only source.
            if (const pid_t pid = Kv3rStreamPid(stream); pid > 0)
                (void)::kill(pid, SIGTERM);
            fs::remove(stream, ec);
        }
        for (const fs::path& picture : Kv3rPictures(m_temp))
            fs::remove(picture, ec);
    }

    void eachGraphTypesReport_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 0; type < kPSVGraphTypes; ++type)
            QTest::addRow("%d", type) << type;
    }

    // The records in their order: title, header, footer, the label table, the printed label, the image, the
    // level, location, date and scan tables and the description; template 24 for the summary, 25 else.
    void eachGraphTypesReport()
    {
        QFETCH(int, type);
        CKv3rRig rig;
        QVERIFY(rig.registered);
        QVERIFY(rig.ShowGraph(type));
        // The label is read when the report is made, so setting it after the graph is shown is
        // early enough.
        rig.app.SetPrintedLabel("Headend north");
        rig.Command(F::ID_PRINT_PREVIEW);

        Kv3rExpected e;
        e.printedLabel = "Headend north";
        const CGraphRequest& request = rig.frame->CurrentRequest();
        switch (type)
        {
        case PSV_TIME_WINDOW_SUMMARY:
            e.title = "Time Window Summary Report";
            e.plan = "4.X";
            // The dates are the texts set on the stub view, the times those of the statistic set.
            e.dates = {{"Start date, time:", "06/10/26, 07:00"}, {"End date, time:", "06/11/26, 11:00"}};
            e.description = "Time Window Summary Report shows historical performance for a single test port "
                            "summarized over the time window selected.";
            // Set here because the summary is the exception; the other cases leave the ending
            // empty and get template 25 after the switch.
            e.ending = "PublishReport(24)";
            break;
        case PSV_ONE_FREQ_TIME_WINDOW:
            e.title = "One Frequency Time Window Report";
            e.plan = "4.X";
            // The start time is that of the first point, 07:45, while the end is the set's stop
            // text, 11:00.
            e.dates = {{"Start date, time:", "06/10/26, 07:45"}, {"End date, time:", "06/11/26, 11:00"}};
            e.scan = "\"1 hour\" of performance data.";
            e.description =
                "One Frequency Time Window Summary Report shows historical performance for a single "
                "test port for a single frequency summarized over the time window selected. Each "
                "point on the time axis is summarized over the time increment selected.";
            break;
        case PSV_TIME_WINDOW_DETAIL:
        case PSV_24_HOUR:
        {
            const CGetDataDialog& data = rig.Holder(type);
            const int n = data.GetTraceCount();
            QCOMPARE(n, 3);
            e.plan = "3.X";
            e.scan = "\"1 hour\" of performance data.";
            if (type == PSV_24_HOUR)
            {
                e.title = "24 Hour Report";
                e.dates = {{"Date:", data.GetStartDateText()}};
                e.description =
                    "24 Hour Report shows historical performance for a single test port summarized "
                    "by each hour of a selected date.";
            }
            else
            {
                e.title = "Time Window Detail Report";
                // Slot 0 is the newest trace, so the period begins with the first label of slot n
                // - 1, the oldest, and ends with the second label of slot 0. With three traces
                // these are slots 2 and 0.
                e.dates = {{"Start date, time:", data.GetStartDateText() + ", " + data.FirstLabel(n - 1)},
                           {"End date, time:", data.GetEndDateText() + ", " + data.SecondLabel(0)}};
                e.description =
                    "Time Window Detail Report shows historical performance for a single test port "
                    "over the time window selected. Each point summarizes data over the time "
                    "increment selected.";
            }
            // The expected dates come from the same holder that the report reads, so a label empty
            // on both sides would compare equal. This makes sure there is something to compare.
            QVERIFY(!data.FirstLabel(n - 1).empty());
            break;
        }
        default:
        {
            const CGetDataDialog& data = rig.Holder(type);
            e.plan = "3.X";
            // For the multi-day types the dates come from the holder but the times from the
            // request, which picks the pair belonging to its graph type.
            const std::string start = Kv3rTimeOfDay(request.GetStartTime());
            const std::string end = Kv3rTimeOfDay(request.GetEndTime());
            e.dates = {{"Start date, time:", data.GetStartDateText() + ", " + start},
                       {"End date, time:", data.GetEndDateText() + ", " + end}};
            if (type == PSV_MULTI_DAY)
            {
                // Pins the computed text to a literal, so that a wrong choice of date pair cannot
                // appear in both the expectation and the report and go unnoticed.
                QCOMPARE(start, std::string("08:00"));
                e.title = "Multi-Day Report";
                e.scan = "\"1 hour\" of performance data.";
                e.description = "Multi-Day Report shows historical performance for a single test port "
                                "summarized by day for the selected dates.";
            }
            else
            {
                QCOMPARE(start + " " + end, std::string("06:15 18:45"));
                e.title = "Multi-Day Time Window Report";
                // Here the scan table names the daily window of the request instead of the
                // increment.
                e.scan = "performance data from \"06:15 to 18:45\" each day.";
                e.description = "Multi-Day Time Window Report shows historical performance for a single test "
                                "port summarized for a selected time period within a day and displayed for "
                                "comparison to the same time period over multiple days.";
            }
        }
        }
        if (e.ending.empty())
            e.ending = "PublishReport(25)";
        CheckStream(e);
        // One report asks the server once, with the token and the port UID of the rig.
        QCOMPARE(rig.server.reportCalls, (std::vector<std::pair<long, long>>{{1, 7}}));
        QCOMPARE(rig.frame->ReportTexts().slot, std::string("2"));
    }

    // dBuV with a maximum input power of 10.0; an increment outside the list; Print instead of Print Preview.
    void theUnitsTheIncrementAndPrint()
    {
        CKv3rRig rig;
        QVERIFY(rig.registered);
        // Set before the graph is shown and the report made; it moves the unit text from dBmV to
        // dBuV and the maximum input from 10.0 to 70.0.
        rig.app.SetLevelOffset(60.0);
        QVERIFY(rig.ShowGraph(PSV_24_HOUR, 5));
        QCOMPARE(rig.frame->GetScanSummaryText(), std::string(" "));
        rig.Command(F::ID_PRINT);
        Kv3rExpected e;
        e.title = "24 Hour Report";
        e.units = "dBuV";
        e.maxInput = "70.0 dBuV";
        e.plan = "3.X";
        e.dates = {{"Date:", rig.Holder(PSV_24_HOUR).GetStartDateText()}};
        e.scan = " ";
        e.description =
            "24 Hour Report shows historical performance for a single test port summarized by each hour of a "
            "selected date.";
        e.ending = "JustPrint(25)";
        CheckStream(e);
        // The unit text depends on the offset alone: -48.75 stands for dBm, and an offset that
        // belongs to no known unit, such as 3.0, gives no text.
        QCOMPARE(PSVLevelUnitsText(-48.75), std::string("dBm"));
        QCOMPARE(PSVLevelUnitsText(3.0), std::string());
    }

    // GetReportData failing: the port's cells empty (also after a report that had them), the report made.
    void portDataThatCannotBeHadLeavesItsCellsEmpty()
    {
        CKv3rRig rig;
        QVERIFY(rig.registered);
        QVERIFY(rig.ShowGraph(PSV_MULTI_DAY));
        // A first report with good port data comes before the failing one, so that texts kept from
        // it would show up in the second.
        rig.Command(F::ID_PRINT_PREVIEW);
        QCOMPARE(Kv3rStreams(m_streams).size(), std::size_t(1));
        // Called by hand between the two reports: CheckStream accepts exactly one stream, and the
        // first report's would make it two.
        cleanup();
        // An HRESULT with the top bit set, which counts as a failure. The report is still
        // expected, with the port's cells blank.
        rig.server.reportAnswer = 0x80044020;
        rig.Command(F::ID_PRINT_PREVIEW);
        Kv3rExpected e;
        e.title = "Multi-Day Report";
        e.maxInput = "";
        e.plan = "3.X";
        e.portLocation = "";
        e.place = {"", "", "", ""};
        const CGraphRequest& request = rig.frame->CurrentRequest();
        e.dates = {{"Start date, time:", rig.Holder(PSV_MULTI_DAY).GetStartDateText() + ", " +
                                             Kv3rTimeOfDay(request.GetStartTime())},
                   {"End date, time:",
                    rig.Holder(PSV_MULTI_DAY).GetEndDateText() + ", " + Kv3rTimeOfDay(request.GetEndTime())}};
        e.scan = "\"1 hour\" of performance data.";
        e.description = "Multi-Day Report shows historical performance for a single test port summarized by "
                        "day for the selected dates.";
        e.ending = "PublishReport(25)";
        CheckStream(e);
        // Two reports, two questions: the failing call was really made and the answer of the first
        // report was not reused.
        QCOMPARE(rig.server.reportCalls.size(), std::size_t(2));
    }

    // After Print Preview the report program keeps running with the report: the viewer lets go of it.
    void printPreviewLeavesTheReportProgramRunning()
    {
        CKv3rRig rig;
        QVERIFY(rig.registered);
        QVERIFY(rig.ShowGraph(PSV_TIME_WINDOW_SUMMARY));
        rig.Command(F::ID_PRINT_PREVIEW);
        const std::vector<fs::path> streams = Kv3rStreams(m_streams);
        QCOMPARE(streams.size(), std::size_t(1));
        const pid_t pid = Kv3rStreamPid(streams[0]);
        QVERIFY(pid > 0);
        // Gives the report program half a second in which it would end if letting go of it closed
        // it.
        QTest::qWait(500);
        // Signal 0 delivers nothing; it only tells whether the process can still be found.
        QCOMPARE(::kill(pid, 0), 0);
        QCOMPARE(ViewerTextLines(streams[0]).back(), std::string("IReportDocument.PublishReport(24)"));
    }

    // No graph shown: nothing; no report program: nothing made, no picture left behind.
    void nothingWithoutAGraphOrAReportProgram()
    {
        CKv3rRig rig;
        QVERIFY(rig.registered);
        rig.Command(F::ID_PRINT_PREVIEW);
        QVERIFY(Kv3rStreams(m_streams).empty());
        QVERIFY(rig.ShowGraph(PSV_24_HOUR));
        // Replaced after the graph is up, so the print command gets as far as asking for a report
        // program and fails there, on a name that is not registered.
        rig.frame->SetReportFactory([] { return CreateViewerReport("Zephrin.NoSuchReport"); });
        rig.Command(F::ID_PRINT);
        QVERIFY(Kv3rStreams(m_streams).empty());
        QVERIFY(Kv3rPictures(m_temp).empty());
        // The port data is not asked for when there is no report program to hand it to.
        QVERIFY(rig.server.reportCalls.empty());
    }

    // Page Setup edits the application's label, which the report prints and the settings keep (with the
    // value's terminating zero); Cancel keeps it.
    void pageSetupHandsTheLabelBack()
    {
        CKv3rRig rig;
        QVERIFY(rig.registered);
        zp::ui::CRecordingUiService ui;
        rig.app.SetPrintedLabel("Old label");
        // Has to be called before the Page Setup command: the command does not come back until the
        // dialog closes, so the zero timer set here runs inside the dialog's event loop and
        // answers it from there.
        const auto answer = [&](const char* text, bool ok)
        {
            QTimer::singleShot(
                0,
                [&rig, text, ok]
                {
                    CViewerReportSetup& setup = rig.frame->ReportSetup();
                    QVERIFY(setup.isVisible());
                    auto* edit = static_cast<QLineEdit*>(setup.GetDlgItem(CViewerReportSetup::kLabelEdit));
                    // Holds in both passes, since the first ends with Cancel and must leave the
                    // label as it was.
                    QCOMPARE(edit->text(), QString("Old label"));
                    edit->setText(text);
                    if (ok)
                        (void)zp::ui::testing::SaveScreenshot(&setup, "KestlingViewer3PageSetup");
                    QTest::mouseClick(setup.GetDlgItem(ok ? zp::ui::IDOK : zp::ui::IDCANCEL), Qt::LeftButton);
                });
        };
        answer("Never taken", false);
        rig.Command(F::ID_PAGE_SETUP);
        QCOMPARE(rig.app.GetPrintedLabel(), std::string("Old label"));
        answer("Node 12 evening", true);
        rig.Command(F::ID_PAGE_SETUP);
        QCOMPARE(rig.app.GetPrintedLabel(), std::string("Node 12 evening"));
        QCOMPARE(rig.frame->ReportSetup().GetReportTitle(), std::string("Node 12 evening"));
        rig.app.SaveSettings();
        {
            zp::reg::CRegistryKey report;
            QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, rig.app.SectionKeyPath() + "\\Report",
                                                 KEY_READ, report),
                     ERROR_SUCCESS);
            const auto bytes = report.ReadBinary("Performance History - ");
            QVERIFY(bytes);
            // "Node 12 evening" has 15 characters, so 16 bytes are stored with the terminating
            // zero.
            QCOMPARE(bytes->size(), std::string("Node 12 evening").size() + 1);
        }
        // Replaces the label in memory, so that the text found after LoadSettings can have come
        // from the stored settings alone.
        rig.app.SetPrintedLabel("");
        rig.app.LoadSettings();
        QCOMPARE(rig.app.GetPrintedLabel(), std::string("Node 12 evening"));
        QVERIFY(rig.ShowGraph(PSV_24_HOUR));
        rig.Command(F::ID_PRINT_PREVIEW);
        const std::vector<fs::path> streams = Kv3rStreams(m_streams);
        QCOMPARE(streams.size(), std::size_t(1));
        const std::vector<std::string> lines = ViewerTextLines(streams[0]);
        // Guards the index below, which would otherwise read past the end of a stream that broke
        // off early.
        QVERIFY(lines.size() > 10);
        QCOMPARE(lines[10], ViewerStreamCall("AddTextBlock", "Node 12 evening"));
    }

    // The 2D picture of the summary view: 640 x 450 on white with black texts and axes, the view's series
    // with their labels and display states; the view's chart unchanged.
    void theTwoDimensionalPictureIsTheViewOnPaper()
    {
        CKv3rRig rig;
        rig.doc.SetThresholdNames({"Minor", "Major", "Critical", "Interval"});
        CKv3rHost host;
        CTimeWindowSummaryView summary(rig.app, rig.doc, host);
        summary.LoadChartStyle(PSV_TIME_WINDOW_SUMMARY);
        summary.resize(900, 600);
        StatisticTraceSet& set = rig.doc.GetStatisticTraceSet();
        set.nCount = 3;
        set.nPoints = 40;
        set.strStartDate = "06/10/26";
        set.strStopDate = "06/10/26";
        set.strRevision = "3.X";
        // One code for each of the three traces; the third is the percentage trace, which the view
        // draws in its second group.
        const int codes[] = {0, 1, 3};
        for (int k = 0; k < 3; ++k)
        {
            StatisticTrace& trace = set.traces[std::size_t(k)];
            trace.nCode = codes[k];
            trace.bValid = 1;
            trace.nPoints = 40;
            for (int i = 0; i < 40; ++i)
            {
                trace.x[std::size_t(i)] = 5.0 + i;
                // The third trace runs through percentages from 0 to 59. The others are levels,
                // -30 to -14 for the first and -20 to -4 for the second: at i = 5 the first has
                // -30 + 65 % 17 = -16.
                trace.y[std::size_t(i)] = k == 2 ? (i * 7) % 60 : -30.0 + 10 * k + (i * 13) % 17;
            }
        }
        summary.OnActivateView(true);
        summary.OnUpdate(PSV_TIME_WINDOW_SUMMARY);
        zp::chart::CChart2D& view = *summary.Chart2D();
        // A copy, not a reference: the model is compared with it after the picture is made, to
        // show that making it left the view's chart alone.
        const zp::chart::Chart2DModel before = view.Model();
        QVERIFY(before.groups[0].series.size() >= 2);
        const std::string path = PSVReportImage(view);
        QVERIFY(!path.empty());
        QVERIFY(view.Model() == before);
        QCOMPARE(fs::path(path).parent_path().string(), m_temp.string());
        QVERIFY(fs::path(path).filename().string().rfind("img", 0) == 0);
        const QImage image(QString::fromStdString(path));
        // The picture is already loaded into memory, so the file can go before the checks, and a
        // failing check does not leave it behind.
        fs::remove(path);
        image.save(
            QString::fromStdString(std::string(ZP_SCREENSHOT_DIR_KV3) + "/KestlingViewer3Picture2D.png"));
        QCOMPARE(image.size(), QSize(640, 450));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(637, 447), QColor(Qt::white));
        // The file holds nothing but pixels, so the chart for paper is filled a second time from
        // the same view to look at its colours and series directly.
        CExtraDialog1 extra;
        QVERIFY(extra.FillFrom(view));
        const zp::chart::Chart2DModel& paper = extra.Chart().Model();
        QCOMPARE(paper.interiorBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.chartAreaBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.plotAreaBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.chartAreaFg, zp::chart::Colorref(0));
        QCOMPARE(paper.header.color, zp::chart::Colorref(0));
        QCOMPARE(paper.borderType, 0);
        for (const zp::chart::Axis2D& axis : paper.axes)
            QCOMPARE(axis.line.color, zp::chart::Colorref(0));
        for (const auto& [number, label] : paper.labels)
            QCOMPARE(label.fg, zp::chart::Colorref(0));
        // Groups count from 1 while the model's array counts from 0, hence the "group - 1" in the
        // indices.
        for (int group = 1; group <= 2; ++group)
        {
            QCOMPARE(paper.groups[group - 1].series.size(), before.groups[group - 1].series.size());
            for (std::size_t s = 0; s < before.groups[group - 1].series.size(); ++s)
            {
                const zp::chart::Series2D& a = paper.groups[group - 1].series[s];
                const zp::chart::Series2D& b = before.groups[group - 1].series[s];
                QCOMPARE(a.legend, b.legend);
                QCOMPARE(a.display, b.display);
                QCOMPARE(a.y, b.y);
                // A white line (the view's percentages) is black on the paper, any other keeps its colour.
                QCOMPARE(a.line.color, b.line.color == 0x00FFFFFF ? zp::chart::Colorref(0) : b.line.color);
                QCOMPARE(a.line.width, b.line.width);
            }
        }
        // Makes sure the white-to-black case above was really met: without a white series in the
        // view the comparison would pass without testing it.
        QCOMPARE(before.groups[1].series[0].line.color, zp::chart::Colorref(0x00FFFFFF));
        // The Average trace's own colour is on the paper.
        const QColor average = QColor::fromRgb(int(before.groups[0].series[0].line.color & 0xFF),
                                               int((before.groups[0].series[0].line.color >> 8) & 0xFF),
                                               int((before.groups[0].series[0].line.color >> 16) & 0xFF));
        // Counts the pixels near the Average colour. The differences of red, green and blue may
        // add up to 59, so that blended line edges count too, and more than 20 of the 640 x 450 =
        // 288000 pixels must match.
        int drawn = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px)
            {
                const QColor c = image.pixelColor(px, py);
                if (std::abs(c.red() - average.red()) + std::abs(c.green() - average.green()) +
                        std::abs(c.blue() - average.blue()) <
                    60)
                    ++drawn;
            }
        QVERIFY2(drawn > 20, std::to_string(drawn).c_str());
    }

    // The 3D picture: 640 x 450 on white, the view's surface; the view's chart unchanged.
    void theThreeDimensionalPictureIsTheViewOnPaper()
    {
        CKv3rRig rig;
        QVERIFY(rig.ShowGraph(PSV_24_HOUR));
        // The reference stays with the frame's own chart, so the frame must keep showing the graph
        // until the comparisons are done.
        zp::chart::CChart3D& view = *rig.frame->GetShown3DChart();
        const zp::chart::Chart3DModel before = view.Model();
        const std::string path = PSVReportImage(view);
        QVERIFY(!path.empty());
        QVERIFY(view.Model() == before);
        const QImage image(QString::fromStdString(path));
        fs::remove(path);
        QCOMPARE(image.size(), QSize(640, 450));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
        CExtraDialog extra;
        QVERIFY(extra.FillFrom(view));
        const zp::chart::Chart3DModel& paper = extra.Chart().Model();
        QCOMPARE(paper.interiorBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.chartAreaBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.plotCubeBg, zp::chart::Colorref(0x00FFFFFF));
        QCOMPARE(paper.chartAreaFg, zp::chart::Colorref(0));
        QCOMPARE(paper.header.color, zp::chart::Colorref(0));
        // The paper changes colours but must carry the same data group as the view.
        QCOMPARE(paper.group, before.group);
        image.save(
            QString::fromStdString(std::string(ZP_SCREENSHOT_DIR_KV3) + "/KestlingViewer3Picture3D.png"));
    }

private:
    // The one report stream: the records as expected, the image made for it (640 x 450) and left for the
    // report program.
    void CheckStream(const Kv3rExpected& e)
    {
        // A failed check returns from here to the calling test, which goes on with its next
        // statement.
        const std::vector<fs::path> files = Kv3rStreams(m_streams);
        QCOMPARE(files.size(), std::size_t(1));
        const std::vector<std::string> lines = ViewerTextLines(files[0]);
        const std::vector<std::string> expected = Kv3rStream(e);
        // Runs to the shorter of the two lengths, so that the first differing record is reported
        // by its text; a missing or surplus record is caught by the size comparison after the
        // loop.
        for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i)
        {
            if (expected[i] != "<image>")
            {
                QCOMPARE(QString::fromStdString(lines[i]), QString::fromStdString(expected[i]));
                continue;
            }
            const std::string prefix = "IReportDocument.AddImage(\"";
            QVERIFY2(lines[i].rfind(prefix, 0) == 0, lines[i].c_str());
            // Cuts the path out of AddImage("path"): the prefix goes in front, and the two
            // characters after the path, the quote and the closing bracket, at the end.
            const fs::path image = lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 2);
            QCOMPARE(image.parent_path().string(), m_temp.string());
            QVERIFY(image.filename().string().rfind("img", 0) == 0);
            QCOMPARE(QImage(QString::fromStdString(image.string())).size(), QSize(640, 450));
            // Removing the picture that was handed over also lets the check after the loop demand
            // an empty folder.
            fs::remove(image); // the recording document merges nothing
        }
        QCOMPARE(lines.size(), expected.size());
        QVERIFY(Kv3rPictures(m_temp).empty()); // only the picture was made
    }

    // Started in initTestCase and stopped in cleanupTestCase, so one site serves the whole suite;
    // the two paths below are valid between those calls.
    CViewerReportDocumentSite m_site;
    fs::path m_streams;
    fs::path m_temp;
};

ZP_QTEST_SUITE(KestlingViewer3Report, KestlingViewer3Report)

#include "KestlingViewer3Report.moc"
