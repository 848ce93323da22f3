// The monitoring plan report of one port against the fake central server (the port's GetAll and its
// latest plan from each case's records, through the real front) into the test document registered as the
// report program; the client logged in as admin in the test process.
#include "AldmoorHarness.h"
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/MonitoringPlanReport.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Common/ReportServerError.h"
#include "Ui/UiService.h"
#include "UiTesting.h"
#include "VariantSpelling.h"

#include "BRENMARSHLibRecords.h"

#include <QTest>

using namespace zp::client::test;
using namespace zp::client::test::reports;
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

namespace
{
// The port that each case sets up in the fake and reports on. Its label "Port 4711" is written out
// separately in init() and summary(), so a new number has to be changed there as well.
constexpr int kPlanPort = 4711;

// The parts of a limit that the cases vary. PlanMeas() copies them into the records of the
// thresholds and of the IT limit and sets the remaining fields to zero.
struct PlanLimitValues
{
    // Zero switches the limit off: its cell is then "------", whatever op and level hold.
    short state;
    // 0 prints "<" and 1 prints ">" before the level.
    short op;
    // In dBmV, also when the report is in dBm; the report does the conversion.
    double level;
};

// Builds a measurement that is present and enabled. The slot number becomes measID, which
// PlanSlots() uses as its index, so it must lie in 0 to 249. Without limits all five limit cells
// come out as "------", because the value-initialized records have state 0.
B::MONITORING_PLAN_MEAS_TAG PlanMeas(int slot, double freq, int dwell, short det = 1, short rbw = 1,
                                     short vbw = 1, std::vector<PlanLimitValues> limits = {},
                                     PlanLimitValues arch = {0, 0, 0})
{
    B::MONITORING_PLAN_MEAS_TAG m{};
    m.present = 1;
    m.measID = static_cast<short>(slot);
    m.enabled = 1;
    m.freq = freq;
    m.dwellTime = dwell;
    m.rbw = rbw;
    m.vbw = vbw;
    m.detMode = det;
    // There are four threshold records however many limits the case gives, one for each of the
    // columns T1 to T4; the loop below ignores a fifth.
    m.measLimit.resize(4);
    for (size_t i = 0; i < limits.size() && i < 4; ++i)
        m.measLimit[i] =
            B::MONITORING_PLAN_MEAS_LIMIT_TAG{limits[i].state, limits[i].op, limits[i].level, 0, 0, 0};
    // The field order differs from the threshold record above: here a zero stands between state
    // and op. Swapping them would still compile, since both are short.
    m.archLimit = {B::MONITORING_PLAN_ARCH_LIMIT_TAG{arch.state, 0, arch.op, arch.level}};
    return m;
}

// 250 slots, the given measurements in their slots, the rest free.
B::PlanMeasSeq PlanSlots(const std::vector<B::MONITORING_PLAN_MEAS_TAG>& present)
{
    B::PlanMeasSeq planSlots(250);
    for (int i = 0; i < 250; ++i)
    {
        // A free slot still carries its own number and its limit records, and it stays enabled;
        // present alone tells it from a used one.
        planSlots[static_cast<size_t>(i)] = PlanMeas(i, 0, 0);
        planSlots[static_cast<size_t>(i)].present = 0;
    }
    // A later measurement with the same slot number replaces the earlier one. The index is not
    // checked against the 250 slots.
    for (const auto& m : present)
        planSlots[static_cast<size_t>(m.measID)] = m;
    return planSlots;
}

// The header values that the cases rely on: version {2, 3} is printed as "2.3", and lastModified 0
// makes the report say that the plan has not yet been created. ack holds one flag for each limit
// column, so {0, 1, 0, 0, 0} stars the heading of T2.
B::MONITORING_PLAN_HEADER_TAG PlanHeader(int lastModified, std::vector<int> ack = {0, 0, 0, 0, 0})
{
    return B::MONITORING_PLAN_HEADER_TAG{{2, 3}, 1, 1000, "creator", lastModified, "changer", ack};
}

// Spells a cell as the test document records the call, so the cases compare whole stream lines and
// need no parser.
std::string PlanCell(const std::string& text)
{
    return "IReportDocument.AddCell(" + zp::test::Quote(text) + ")";
}

// The cells of the stream, in order.
std::vector<std::string> PlanCells(const std::vector<std::string>& stream)
{
    std::vector<std::string> cells;
    // rfind() with position 0 tests for a prefix, so a line that merely contains the call further
    // on is not taken.
    for (const auto& line : stream)
        if (line.rfind("IReportDocument.AddCell(", 0) == 0)
            cells.push_back(line);
    return cells;
}

// The rows of the measurement table after its heading row, ten cells each.
std::vector<std::vector<std::string>> PlanRows(const std::vector<std::string>& stream)
{
    const auto cells = PlanCells(stream);
    std::vector<std::vector<std::string>> rows;
    // The IT heading is the last of the ten headings, so the data begins at the cell after it. The
    // space after "IT" belongs to the search text because the heading goes on with padding and the
    // unit.
    auto it =
        std::find_if(cells.begin(), cells.end(),
                     [](const std::string& c) { return c.rfind("IReportDocument.AddCell(\"IT ", 0) == 0; });
    if (it == cells.end())
        return rows;
    ++it;
    // Fewer than ten remaining cells are dropped: 50 cells after the heading give five rows, and
    // so do 53. A row written with a cell too few shifts all the rows after it, which the
    // comparisons then show.
    while (cells.end() - it >= 10)
    {
        rows.emplace_back(it, it + 10);
        it += 10;
    }
    return rows;
}

// An expected row in column order: frequency, dwell time, detector, RBW, VBW, T1 to T4, IT.
std::vector<std::string> PlanRow(std::initializer_list<const char*> texts)
{
    std::vector<std::string> row;
    for (const char* t : texts)
        row.push_back(PlanCell(t));
    return row;
}
} // namespace

// Each case puts a port and a plan into the fake server, runs the real report and reads back the
// stream that the test document recorded. Site, login and application live through all the cases,
// so init() has to reset whatever a case may have left behind.
class AldmoorReportsPlanTest : public CFakeCentralReportTest
{
    Q_OBJECT

    // portManager: the front's, or the central class itself where a case needs an interface missing (the
    // front offers every interface of its class and fails the calls that its twin cannot serve).
    std::vector<std::vector<std::string>> Report(int nExpected = 1,
                                                 const CLSID& portManager = kPlanReportPortManager)
    {
        // Streams of an earlier report would otherwise be counted with those of this one.
        m_streams->Clear();
        {
            // The inner block destroys the report before the streams are read, so its whole life
            // lies behind the result.
            CMonitoringPlanReport report(portManager);
            report.Build(kPlanPort);
        }
        auto streams = m_streams->Streams();
        // A wrong number of sessions gives an empty result instead of a failed check here; the
        // caller's next comparison fails on it.
        if (static_cast<int>(streams.size()) != nExpected)
            return {};
        return streams;
    }
    std::vector<std::string> Stream()
    {
        const auto streams = Report();
        return streams.empty() ? std::vector<std::string>{} : streams[0];
    }
    void SetPlan(const B::MONITORING_PLAN_HEADER_TAG& header,
                 const std::vector<B::MONITORING_PLAN_MEAS_TAG>& present)
    {
        Set([&](T::IFakeCentralPrx& c) { c.SetPlan(kPlanPort, 0, header, PlanSlots(present)); });
    }

private slots:
    // The && keeps the order: the client logs in to a server that must already be running and
    // connected, and a failed step stops the later ones.
    void initTestCase() { QVERIFY(StartFakeCentralSite() && ConnectFakeCentral() && StartAdminHarness()); }
    void cleanupTestCase() { StopFakeCentralSite(); }
    void init()
    {
        Set([](T::IFakeCentralPrx& c) { c.Clear(); });
        // The label and the node that summary() expects in the cells after "Port:" and
        // "Location:".
        Set(
            [](T::IFakeCentralPrx& c) {
                c.SetPort(kPlanPort, 0, B::GENERALPROP{0, "Port 4711", "user", "Node 9", 0});
            });
        // The units and the page setup belong to the application, not to the case. limits() ends
        // with dBm, which would change the headings and levels of the cases after it.
        App().m_units.SetUnits(0);
        m_harness->Ui().messageBoxes.clear();
        App().GetPageSetup()->m_bMPTitleSet = FALSE;
    }

    // The whole stream of a plan of three measurements against its golden file.
    void planStream()
    {
        // The measurements are given against the printed order, slots 7, 3 and 1 at 10, 10 and 5.
        // The flags star T2 and IT, and lastModified 0 keeps a change date out of the golden file.
        SetPlan(PlanHeader(0, {0, 1, 0, 0, 1}),
                {PlanMeas(7, 10.0, 700, 0, 1, 1, {{1, 0, 10}, {1, 1, -2.5}, {0, 1, 3}, {1, 0, 0}}, {1, 1, 4}),
                 PlanMeas(3, 10.0, 300, 3, 2, 2), PlanMeas(1, 5.0, 100, 1, 5, 3)});
        const auto stream = Stream();
        const std::string diff = CompareStream(Golden("plan-three-measurements"), stream);
        // Writes the actual lines to the dump directory for comparison with the golden file. This
        // has to come before QVERIFY2, which leaves the function when it fails.
        if (!diff.empty())
        {
            std::ofstream out(std::filesystem::path(ZP_REPORTS_DUMP_DIR) / "plan-three-measurements.txt");
            for (const auto& line : stream)
                out << line << "\n";
        }
        QVERIFY2(diff.empty(), diff.c_str());
        QVERIFY(m_harness->Messages().empty());
    }

    // Ascending frequency, equal frequencies in slot order; the detector and bandwidth codes.
    void rows()
    {
        // Slots 7 and 3 share 10.0 and must come out as 3, 7. Slot 2 at 30.0 must come last, so a
        // report sorted by slot alone would fail.
        SetPlan(PlanHeader(1700000000), {PlanMeas(7, 10.0, 700, 3, 5, 5), PlanMeas(3, 10.0, 300, 0, 2, 4),
                                         PlanMeas(1, 5.0, 100, 0, 1, 3), PlanMeas(9, 20.0, 900, 1, 1, 2),
                                         PlanMeas(2, 30.0, 200, 1, 1, 1)});
        const auto rows = PlanRows(Stream());
        QCOMPARE(rows.size(), std::size_t(5));
        const char* off = "------";
        // Slot 1 traced: detector 0 is MIN, RBW code 1 is 1000, VBW code 3 is 100. Across the rows
        // the detector codes 1 and 3 both print MAX, RBW codes 1, 2, 5 print 1000, 300, 30, and
        // VBW codes 1 to 5 print 1000, 300, 100, 30, 10.
        QCOMPARE(rows[0], PlanRow({"5.000", "100", "MIN", "1000", "100", off, off, off, off, off}));
        QCOMPARE(rows[1], PlanRow({"10.000", "300", "MIN", "300", "30", off, off, off, off, off}));
        QCOMPARE(rows[2], PlanRow({"10.000", "700", "MAX", "30", "10", off, off, off, off, off}));
        QCOMPARE(rows[3], PlanRow({"20.000", "900", "MAX", "1000", "300", off, off, off, off, off}));
        QCOMPARE(rows[4], PlanRow({"30.000", "200", "MAX", "1000", "1000", off, off, off, off, off}));
    }

    // The limit cells and the headings in the user's units; a threshold that needs acknowledging is starred.
    void limits_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("t2Heading");
        QTest::newRow("dBmV") << 0 << QStringList{"<+10.0", ">-2.5", "------", "<+0.0", ">+4.0"}
                              << "T2 * \\n dBmV";
        // The levels fit a shift of 48.75 from dBmV, with exact ties going to the even digit: 10
        // gives -38.75 and prints as -38.8, while -2.5 gives -51.25 and prints as -51.2. A change
        // to the constant or to the rounding shows up here.
        QTest::newRow("dBm") << 1 << QStringList{"<-38.8", ">-51.2", "------", "<-48.8", ">-44.8"}
                             << "T2 * \\n dBm";
    }
    void limits()
    {
        QFETCH(int, units);
        QFETCH(QStringList, cells);
        QFETCH(QString, t2Heading);
        App().m_units.SetUnits(units);
        // The third limit is switched off but has level 99, which must not reach the report. The
        // fourth is switched on with level 0, which must print as a value and not as dashes.
        SetPlan(
            PlanHeader(1700000000, {0, 1, 0, 0, 0}),
            {PlanMeas(0, 10.0, 100, 1, 1, 1, {{1, 0, 10}, {1, 1, -2.5}, {0, 1, 99}, {1, 0, 0}}, {1, 1, 4})});
        const auto stream = Stream();
        const auto rows = PlanRows(stream);
        QCOMPARE(rows.size(), std::size_t(1));
        // The limit cells follow the five cells of the measurement settings, so T1 is at index 5
        // and IT at index 9.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rows[0][static_cast<size_t>(5 + i)], PlanCell(cells[i].toStdString()));
        const std::string unitsText = units == 1 ? "dBm" : "dBmV";
        const auto all = PlanCells(stream);
        // Headings without a star have two spaces where the star would stand between them.
        for (const char* t : {"T1  ", "T3  ", "T4  ", "IT  "})
            QVERIFY(std::find(all.begin(), all.end(), PlanCell(std::string(t) + "\\n " + unitsText)) !=
                    all.end());
        QVERIFY(std::find(all.begin(), all.end(), PlanCell(t2Heading.toStdString())) != all.end());
    }

    // Never changed but with measurements: the text of a plan not yet created and the real count; no
    // measurement at all: the heading row and one row of ten blanks.
    void summary_data()
    {
        QTest::addColumn<int>("measurements");
        QTest::addColumn<int>("blankRows");
        QTest::newRow("two measurements") << 2 << 0;
        QTest::newRow("none") << 0 << 1;
    }
    void summary()
    {
        QFETCH(int, measurements);
        QFETCH(int, blankRows);
        std::vector<B::MONITORING_PLAN_MEAS_TAG> present;
        for (int i = 0; i < measurements; ++i)
            present.push_back(PlanMeas(i, 5.0 + i, 100));
        SetPlan(PlanHeader(0), present);
        const auto stream = Stream();
        const auto cells = PlanCells(stream);
        // Gives the cell right after the first one with this label. A label that is absent or last
        // gives an empty string, so the comparison fails without reading past the end.
        auto after = [&](const std::string& label)
        {
            const auto it = std::find(cells.begin(), cells.end(), PlanCell(label));
            return it != cells.end() && it + 1 != cells.end() ? *(it + 1) : std::string();
        };
        QCOMPARE(after("Last Changed:"), PlanCell("Plan has not yet been created."));
        QCOMPARE(after("Number of Frequencies:"), PlanCell(std::to_string(measurements)));
        QCOMPARE(after("Port:"), PlanCell("Port 4711"));
        QCOMPARE(after("Location:"), PlanCell("Node 9"));
        QCOMPARE(after("Plan Version:"), PlanCell("2.3"));
        const auto rows = PlanRows(stream);
        // Two measurements give 2 + 0 rows, an empty plan gives 0 + 1.
        QCOMPARE(rows.size(), static_cast<std::size_t>(measurements + blankRows));
        if (blankRows)
            QCOMPARE(rows[0], std::vector<std::string>(10, PlanCell(" ")));
    }

    // The server's clock (the security server's object, under IZephrinPingSS) and both port manager objects
    // (under IZephrinPingZP) are in the keep-alive list while the report runs (seen at its message box) and
    // leave it with the report.
    void keepAlive()
    {
        // Makes GetAll fail so that the report shows a message box, the moment at which the test
        // can look at the list while the report is running.
        Set([](T::IFakeCentralPrx& c)
            { c.SetPort(kPlanPort, static_cast<int>(0x80044005u), B::GENERALPROP{}); });
        // The list may already hold entries of the client itself, so the hook reads from this
        // index on. That relies on new entries being appended.
        const auto before = App().GetPingList().Entries().size();
        std::vector<std::string> during;
        {
            CMessageBoxHookUi hook(
                [&]
                {
                    const auto& entries = App().GetPingList().Entries();
                    for (size_t i = before; i < entries.size(); ++i)
                        during.push_back(entries[i].strPingIid);
                });
            // Declared after the hook, so the report is destroyed first and the hook is in place
            // for its whole life. The comparison with before has to stand outside this block.
            CMonitoringPlanReport report;
            report.Build(kPlanPort);
        }
        QCOMPARE(during, (std::vector<std::string>{"IZephrinPingSS", "IZephrinPingZP", "IZephrinPingZP"}));
        QCOMPARE(App().GetPingList().Entries().size(), before);
    }

    // The server's refusals: the messages in order, and no report program started.
    void failures_data()
    {
        QTest::addColumn<QString>("leaveOut");
        QTest::addColumn<int>("getAll");
        QTest::addColumn<int>("messages");
        QTest::newRow("plan interface missing") << "IMonitoringPlanEdit" << 0 << 2;
        QTest::newRow("properties interface missing") << "IJBNPortProperties" << 0 << 2;
        QTest::newRow("GetAll failing") << "" << static_cast<int>(0x80044005u) << 1;
    }
    void failures()
    {
        QFETCH(QString, leaveOut);
        QFETCH(int, getAll);
        QFETCH(int, messages);
        SetPlan(PlanHeader(1700000000), {PlanMeas(0, 5.0, 100)});
        // Replaces the working port from init(); the plan stays valid, so the failure comes from
        // GetAll.
        if (getAll != 0)
            Set([&](T::IFakeCentralPrx& c) { c.SetPort(kPlanPort, getAll, B::GENERALPROP{}); });
        Set([&](T::IFakeCentralPrx& c) { c.LeaveOut(leaveOut.toStdString()); });
        QVERIFY(
            Report(0, leaveOut.isEmpty() ? kPlanReportPortManager : zp::front::CLSID_JBNPortManagerCentral)
                .empty());
        // Report() returns an empty result for an unexpected session too, so the streams
        // themselves are checked here.
        QVERIFY(m_streams->Streams().empty());
        const auto shown = m_harness->Messages();
        std::string all;
        for (const auto& text : shown)
            all += "[" + text + "]";
        // Must precede the reads of shown[0] and shown[1]: on a wrong count it leaves the function
        // and lists the texts that did appear.
        QVERIFY2(static_cast<int>(shown.size()) == messages, all.c_str());
        if (leaveOut == "IMonitoringPlanEdit")
        {
            const std::string head = "The server was unable to correctly respond to this command.\n";
            QVERIFY2(shown[0].rfind(head, 0) == 0, shown[0].c_str());
            const std::string rest = shown[0].substr(head.size());
            // The code is taken from the message and then used to build the expected rest, so the
            // case fixes the layout and the repetition of the code but not its value.
            const auto code = rest.substr(0, rest.find('\n'));
            QVERIFY2(code.rfind("0x", 0) == 0, code.c_str());
            QCOMPARE(rest, code + "\n\n HRESULT = " + code);
        }
        else if (leaveOut == "IJBNPortProperties")
            QCOMPARE(shown[0], GetServerErrorText(E_NOINTERFACE));
        else
            QCOMPARE(shown[0], GetServerErrorText(static_cast<HRESULT>(getAll)));
        if (messages == 2)
            QCOMPARE(shown[1], std::string("Could not get server interfaces."));
    }
};

ZP_QTEST_SUITE(AldmoorReportsPlan, AldmoorReportsPlanTest)
#include "AldmoorReportsPlanTest.moc"
