// The alarms report's content against a recording writer, scripted setups and a fixed server clock: the
// severity tables, the four setup tables (each row its own record's level), the two title forms, a logged-off
// user, an empty table; and the progress operation's busy flag.
#include "AlarmCommandsScripted.h"

#include "Client/Aldmoor/Alarms/AlarmReport.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/Alarms/AlarmTable.h"
#include "Common/ZPServerDateTime.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <string>
#include <vector>

using namespace zp::client::test;

namespace
{
// The report as a list of lines: "Title x", "Header x", "Table", "Row a|b|c", "End", "Publish 27".
class CRecordingWriter final : public IAlarmReportWriter
{
public:
    // Keeps a reference, so the vector must outlive the writer. The lines can then still be read
    // after the report that owned the writer is gone.
    explicit CRecordingWriter(std::vector<std::string>& lines) : m_lines(lines) {}
    BOOL Create() override { return TRUE; }
    void InitReport() override {}
    void AddTitle(const std::string& text) override { m_lines.push_back("Title " + text); }
    void AddHeader(const std::string& text) override { m_lines.push_back("Header " + text); }
    void AddFooter(const std::string& text) override { m_lines.push_back("Footer " + text); }
    void StartTable() override { m_lines.push_back("Table"); }
    // Cells are gathered until EndRow, which joins them into one line. Three empty cells give "Row
    // ||", and a row that is never ended leaves no trace.
    void StartRow() override { m_row.clear(); }
    void AddCell(const std::string& text) override { m_row.push_back(text); }
    void EndRow() override
    {
        std::string line = "Row ";
        for (size_t i = 0; i < m_row.size(); ++i)
            line += (i ? "|" : "") + m_row[i];
        m_lines.push_back(line);
    }
    void EndTable() override { m_lines.push_back("End"); }
    void EndData() override {}
    void PublishReport(short nTemplate) override
    {
        m_lines.push_back("Publish " + std::to_string(nTemplate));
    }
    void Detach() override {}

private:
    std::vector<std::string>& m_lines;
    std::vector<std::string> m_row;
};

// Stops the clock at noon, so the time printed in the header can be compared as fixed text.
class CFixedClock final : public IZPServerClock
{
public:
    HRESULT GetServerTime(DATE* pdtNow) override
    {
        *pdtNow = 46010.5; // 2025-12-19 12:00 UTC
        return S_OK;
    }
};

// The quarter day in the time is 06:00, the time expected in each alarm row. Fields not set here
// keep the node's defaults.
CAlarmNode ReportAlarm(long lId, long lUid, int nSeverity, const std::string& source,
                       const std::string& event)
{
    CAlarmNode node;
    node.m_lAlarmId = lId;
    node.m_lUID = lUid;
    node.m_nCurrentType = nSeverity;
    node.m_strSource = source;
    node.m_strEvent = event;
    node.m_AlarmTime.SetOleDate(46010.25);
    return node;
}

// Holds one report's inputs and its output. Tests change the table and the setups first and then
// call Write, since the report reads both at that point.
struct CReportRun
{
    std::vector<std::string> lines;
    CAlarmTable table;
    std::unique_ptr<CScriptedAlarmSetups> setups = std::make_unique<CScriptedAlarmSetups>();
    BOOL Write(const std::string& title = {}, bool bSetups = true)
    {
        // A new report and writer for each call, but lines is not emptied, so a second Write would
        // append its tables after those of the first.
        CAlarmReport report(std::make_unique<CRecordingWriter>(lines));
        CZPServerDateTime clock(std::make_unique<CFixedClock>());
        return WriteAlarmsReport(table, report, bSetups ? setups.get() : nullptr, clock, title, nullptr);
    }
    // The lines of table n (0 Critical .. 3 Warning, 4 control unit, 5 card, 6 port, 7 modem).
    std::vector<std::string> Table(int n) const
    {
        std::vector<std::string> rows;
        // Starts at -1 so that the first "Table" line makes it 0. For n = 1, rows are taken from
        // the second "Table" line up to the third, without their "Row " prefix. Asking for a table
        // that was not written gives an empty list.
        int nTable = -1;
        for (const std::string& line : lines)
        {
            if (line == "Table")
                ++nTable;
            else if (nTable == n && line.rfind("Row ", 0) == 0)
                rows.push_back(line.substr(4));
        }
        return rows;
    }
};

// Calls Execute again from within Generate, as a timer tick would during a long report, and keeps
// what that inner call returned.
class CCountingAnimate final : public CAlarmReportAnimate
{
public:
    int nGenerated = 0;
    BOOL bInnerTick = FALSE;

protected:
    void Generate() override
    {
        ++nGenerated;
        // A tick while the generation still runs.
        bInnerTick = Execute();
    }
};
} // namespace

class AlarmReportTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other tests, so the titles, event names and messages
    // compared below can be found.
    void initTestCase() { AddAlarmStrings(); }

    void oneCriticalAlarm()
    {
        CReportRun r;
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "JBN 2 Port 1", "Threshold 2 Violation")));
        QVERIFY(r.Write());
        QCOMPARE(r.lines[0], std::string("Title Alarm Report"));
        QCOMPARE(r.lines[1], std::string("Header 12/19/25 12:00:00  Alarms Report"));
        QCOMPARE(r.Table(0),
                 std::vector<std::string>{"12/19/25 06:00:00|JBN 2 Port 1|Threshold 2 Violation"});
        // A severity without alarms still gets its table, with one blank row of three empty cells,
        // which joins to "||".
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(r.Table(n), std::vector<std::string>{"||"});
        // The setup tables have a fixed number of rows, whatever alarms are active: 8 for the
        // control unit, 5 for the card, 8 for the port and 2 for the modem.
        QCOMPARE(r.Table(4).size(), size_t{8});
        QCOMPARE(r.Table(5).size(), size_t{5});
        QCOMPARE(r.Table(6).size(), size_t{8});
        QCOMPARE(r.Table(7).size(), size_t{2});
        QCOMPARE(r.lines.back(), std::string("Publish 27"));
    }

    void severityTablesInTableOrder()
    {
        CReportRun r;
        // Added in the order 3, 1, 2 with equal times, yet P1 is expected before P2 below. The
        // rows follow the alarm table's order, not the order of adding.
        QVERIFY(r.table.Add(ReportAlarm(3, 122, 4, "P2", "Offline")));
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 4, "P1", "Threshold 1 Violation")));
        QVERIFY(r.table.Add(ReportAlarm(2, 121, 2, "P1", "Measurement Overrange")));
        QVERIFY(r.Write());
        // The table number is 5 minus the severity: the two alarms of severity 4 land in table 1,
        // the one of severity 2 in table 3, and table 0 stays blank.
        QCOMPARE(r.Table(0), std::vector<std::string>{"||"});
        QCOMPARE(r.Table(1), (std::vector<std::string>{"12/19/25 06:00:00|P1|Threshold 1 Violation",
                                                       "12/19/25 06:00:00|P2|Offline"}));
        QCOMPARE(r.Table(3), std::vector<std::string>{"12/19/25 06:00:00|P1|Measurement Overrange"});
    }

    void setupTablesReadEachKind()
    {
        CReportRun r;
        // The alarm is there only because an empty table would end the report before the setups
        // are read.
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "P1", "x")));
        // A different level for each kind shows that no table reads another kind's records. 4
        // prints Major, 2 Warning, 1 an empty cell and 0 None.
        r.setups->server[ALARM_SETUP_PORT][0].alarm = 4;
        r.setups->server[ALARM_SETUP_JBN][0].alarm = 2;
        r.setups->server[ALARM_SETUP_QNB][0].alarm = 1; // cleared: no name
        r.setups->server[ALARM_SETUP_ZDA][1].alarm = 0;
        QVERIFY(r.Write());
        QCOMPARE(r.Table(6)[0], std::string("Configuration Modified|Major"));
        QCOMPARE(r.Table(5)[0], std::string("Configuration Modified|Warning"));
        QCOMPARE(r.Table(4)[0], std::string("Configuration Modified|"));
        QCOMPARE(r.Table(7)[1], std::string("Communications Failure|None"));
        // Records not changed above keep the level 2 that CScriptedAlarmSetups gave them, so they
        // print Warning.
        QCOMPARE(r.Table(4)[7], std::string("Health Status|Warning"));
        QCOMPARE(r.Table(6)[2], std::string("Threshold 1 Violation|Warning"));
        QCOMPARE(r.Table(6)[6], std::string("Threshold Interval Violation|Warning"));
        QCOMPARE(r.Table(6)[7], std::string("Measurement Overrange|Warning"));
    }

    void eachPortRowHasItsOwnLevel()
    {
        // Thresholds 1 and 2 named alike still print their own records' levels.
        CReportRun r;
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "P1", "x")));
        // Records 2 and 3 of the port setup belong to thresholds 1 and 2. Levels 5 and 3 must
        // appear as Critical and Minor in just those rows.
        r.setups->server[ALARM_SETUP_PORT][2].alarm = 5;
        r.setups->server[ALARM_SETUP_PORT][3].alarm = 3;
        QVERIFY(r.Write());
        QCOMPARE(r.Table(6)[2], std::string("Threshold 1 Violation|Critical"));
        QCOMPARE(r.Table(6)[3], std::string("Threshold 2 Violation|Minor"));
    }

    void titleForms()
    {
        CReportRun r;
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "P1", "x")));
        // A title given by the caller replaces the words "Alarms Report" after the time. The first
        // line, "Title Alarm Report", is not part of this check.
        QVERIFY(r.Write("Night shift"));
        QCOMPARE(r.lines[1], std::string("Header 12/19/25 12:00:00  Night shift"));
    }

    void loggedOffWhileLoadingPrintsEmptyLevels()
    {
        zp::ui::CRecordingUiService ui;
        CReportRun r;
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "P1", "x")));
        // Every GetAlarmSetup call now fails, but the user must see a single message, and the
        // report is still written and published.
        r.setups->getResult = static_cast<HRESULT>(0x80044009);
        QVERIFY(r.Write());
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_ALARM_LOGGED_OFF_READ));
        // A row that ends in the separator has an empty level cell, so no level is made up for a
        // setup that could not be read.
        for (const std::string& row : r.Table(6))
            QVERIFY(row.back() == '|');
        QCOMPARE(r.lines.back(), std::string("Publish 27"));
    }

    void connectionFailureShowsTheCode()
    {
        zp::ui::CRecordingUiService ui;
        CReportRun r;
        QVERIFY(r.table.Add(ReportAlarm(1, 121, 5, "P1", "x")));
        // Only the port setup fails to connect, and the other kinds keep their S_OK. One message
        // is expected, with the code in lower-case hex, and Write still succeeds.
        r.setups->connectResults[ALARM_SETUP_PORT] = static_cast<HRESULT>(0x800706ba);
        QVERIFY(r.Write());
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QVERIFY(ui.messageBoxes[0].text.find("HRESULT = 0x800706ba") != std::string::npos);
    }

    void emptyTablePublishesNothing()
    {
        zp::ui::CRecordingUiService ui;
        CReportRun r;
        // Write returns false before the writer has received a single line, so not even a title is
        // left behind.
        QVERIFY(!r.Write());
        QVERIFY(r.lines.empty());
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string("No Alarms to report!"));
    }

    void thresholdTypeTextTakesTheCurrentName()
    {
        std::vector<std::string> lines;
        CAlarmReport report(std::make_unique<CRecordingWriter>(lines));
        // AddAlarmRow is called directly, without a table around it. Each call must give one
        // complete row, with the threshold event's text coming out under its current name and
        // other events unchanged.
        report.AddAlarmRow("t", "s", "Threshold 4 Violation");
        report.AddAlarmRow("t", "s", "Offline");
        QCOMPARE(lines, (std::vector<std::string>{"Row t|s|Threshold 4 Violation", "Row t|s|Offline"}));
    }

    void tickWhileGeneratingStartsNoSecondReport()
    {
        CCountingAnimate animate;
        // The return value tells the caller whether to keep ticking. The outer call has finished
        // its report and returns false, while the inner one found the operation busy and returned
        // true without generating.
        QVERIFY(!animate.Execute());
        QCOMPARE(animate.nGenerated, 1);
        QVERIFY(animate.bInnerTick); // the inner tick only kept ticking
        // The busy flag has to drop again after the report, or later ticks would go on waiting.
        QVERIFY(!animate.IsBusy());
    }
};

ZP_QTEST_SUITE(AldmoorAlarmCommandsReport, AlarmReportTest)
#include "AlarmReportTest.moc"
