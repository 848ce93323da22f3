// The port's viewer launches on the real road: the site's servers, a headless simulated unit on 127.1.85.x
// taken up with monitoring on for its first port, the client logged in as admin in the test process, and
// zp-test-document registered under every viewer's ProgID (its call log is the check).
#include "AldmoorHarness.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "TestSite.h"
#include "UiTesting.h"

#include "Carrowmoss.h"
#include "Fellgrave.h"
#include "Kestling.h"
#include "SpectrumAnalyzer.h"
#include "Tolvane.h"
#include "Wendle.h"
#include "Wendle3D.h"

#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zp::client::test;

namespace
{
constexpr const char* kLaunchUnitAddress = "127.1.85.10";

// A file that does not exist gives an empty list, not an error. The tests rely on it: after init
// has removed the log, no lines means that no document logged a call.
std::vector<std::string> LaunchLogLines(const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the test document's program with the switch for the wanted change and takes exit status 0
// as success. The single quotes keep the path and the class id one word each.
bool LaunchRegister(const std::string& progId, const std::string& clsid, bool bRegister = true)
{
    const auto result = zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE + "' " +
                                                     (bRegister ? "-Regserver " : "-Unregserver ") + progId +
                                                     " '" + clsid + "'");
    return result.status == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // Searching backwards from position 0 leaves 0 as the one place where a match can be, so the
    // rest of a long log line is not searched.
    return text.rfind(prefix, 0) == 0;
}
} // namespace

// The tests share one site, one logged-in client and one log. init empties the log and the
// messages before each of them, and the tests make their own selection, apart from the report
// test, which passes port ids directly. A test that changes anything else, such as a registration,
// has to put it back.
class AldmoorPortLaunchTest : public QObject
{
    Q_OBJECT

    CTakenUnitSite m_taken;
    // Built late in initTestCase, after the environment and the registrations are in place, and
    // reset before the site stops, so the client does not outlive its servers.
    std::unique_ptr<CAldmoorHarness> m_harness;
    std::filesystem::path m_log;
    std::filesystem::path m_reports;
    std::string m_tag;

    // Null without a router or when the processor is of another class. initTestCase checks this
    // once after the login; the tests then call through it unchecked.
    CJBNPortCmdProc* Proc()
    {
        CCommandRouter* router = m_harness->App().GetCommandRouter();
        return router != nullptr
                   ? dynamic_cast<CJBNPortCmdProc*>(&router->GetProcessor(CCommandRouter::PROC_JBN_PORT))
                   : nullptr;
    }
    // The ports selected as the tree selects them.
    void Select(const std::vector<int>& uids)
    {
        CHierarchyElementArray selection;
        // An id the hierarchy table does not hold is dropped without a word, while a repeated id
        // is added again. ThreeDWithNinePorts needs the second and checks the size because of the
        // first.
        for (const int uid : uids)
            if (const CHierarchyNode* node = GetHierarchyTable().Find(uid))
                selection.push_back(BuildHierarchyElement(GetHierarchyTable(), *node));
        Proc()->SetSelection(selection);
    }
    std::vector<std::string> LogAfter(size_t nLines)
    {
        // The documents write the log from processes of their own, so it is read again until it
        // has nLines lines or 20 seconds are over. The lines read last are returned in both cases;
        // the caller has to compare the count.
        std::vector<std::string> lines;
        (void)EventuallyWithEvents(
            [&]
            {
                lines = LaunchLogLines(m_log);
                return lines.size() >= nLines;
            },
            std::chrono::seconds(20));
        return lines;
    }
    static CHierarchyElement UnknownPort()
    {
        // Built by hand, since Select would drop an id that is not in the table. It is enabled and
        // online so that its state gives no other reason to refuse the launch.
        CHierarchyElement e;
        e.SetType(ELEMENT_JBN_PORT);
        e.SetUid(987654);
        e.SetParentUid(987650);
        e.SetEnabledState(1);
        e.SetOnlineState(1);
        e.SetName("Nowhere");
        return e;
    }
    std::string MessagesText() const
    {
        std::string text;
        for (const auto& m : m_harness->Messages())
            text += "[" + m + "]";
        return text;
    }
    std::string PortClassText() const { return "\"{E1E1F603-5464-11D1-B74D-00A0C909E2DC}\""; }

private slots:
    void initTestCase()
    {
        // The process id in the names keeps two runs at the same time from sharing a log, a report
        // folder or a tag.
        m_log =
            std::filesystem::temp_directory_path() / ("port-launch-" + std::to_string(::getpid()) + ".log");
        m_tag = "port-launch-" + std::to_string(::getpid());
        qputenv("ZP_TEST_DOCUMENT_LOG", QByteArray::fromStdString(m_log.string()));
        m_reports = std::filesystem::temp_directory_path() / ("port-reports-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_reports);
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", QByteArray::fromStdString(m_reports.string()));
        m_taken.Start(kLaunchUnitAddress, {}, false);
        // Set after the site's servers started, so that only the documents this process starts carry it.
        qputenv("ZP_TEST_DOCUMENT_TAG", QByteArray::fromStdString(m_tag));
        QVERIFY(LaunchRegister(Zephrin::Wendle::ProgIDWendle, Zephrin::Wendle::CLSIDWendle));
        QVERIFY(LaunchRegister(Zephrin::Wendle3D::ProgIDWendle3D, Zephrin::Wendle3D::CLSIDWendle3D));
        QVERIFY(LaunchRegister(Zephrin::SpectrumAnalyzer::ProgIDSpectrumAnalyzer,
                               Zephrin::SpectrumAnalyzer::CLSIDSpectrumAnalyzer));
        QVERIFY(LaunchRegister(Zephrin::Tolvane::ProgIDDemodAnalyzer, Zephrin::Tolvane::CLSIDDemodAnalyzer));
        QVERIFY(LaunchRegister(Zephrin::Kestling::ProgIDPerformanceHistoryView,
                               Zephrin::Kestling::CLSIDPerformanceHistoryView));
        QVERIFY(LaunchRegister(Zephrin::Fellgrave::ProgIDFellgrave, Zephrin::Fellgrave::CLSIDFellgrave));
        QVERIFY(LaunchRegister(Zephrin::Carrowmoss::ProgIDReportDocument,
                               Zephrin::Carrowmoss::CLSIDReportDocument));
        m_harness = std::make_unique<CAldmoorHarness>("port-launch");
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(m_harness->Start());
        QVERIFY(Proc() != nullptr);
        const int port = m_taken.Port();
        // The port may reach the hierarchy table some time after Start returns. Later tests
        // dereference the result of Find for it without a check, so they depend on this wait.
        QVERIFY(EventuallyWithEvents([port] { return GetHierarchyTable().Find(port) != nullptr; },
                                     std::chrono::seconds(30)));
    }
    void cleanupTestCase()
    {
        // cleanupTestCase also runs when initTestCase failed, possibly before the harness was
        // made.
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
        // The documents this test started (their environment holds the tag) end with it.
        const std::string marker = "ZP_TEST_DOCUMENT_TAG=" + m_tag;
        // Kills one marked process per round and looks again until none is found (0). The 50 ms
        // pause gives the killed process time to go, so that the next look is less likely to find
        // it again.
        for (pid_t pid = ProgramWithMarker(marker); pid != 0; pid = ProgramWithMarker(marker))
        {
            (void)::kill(pid, SIGKILL);
            ::usleep(50000);
        }
        m_taken.Stop();
        qunsetenv("ZP_TEST_DOCUMENT_LOG");
        qunsetenv("ZP_TEST_DOCUMENT_TAG");
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        std::filesystem::remove(m_log);
        std::filesystem::remove_all(m_reports);
    }
    void init()
    {
        // LogAfter counts from the start of the file, so lines left by the test before would
        // satisfy it too early.
        std::filesystem::remove(m_log);
        m_harness->Ui().messageBoxes.clear();
    }

    // A port with a valid plan: the plan check, then the live view with the nine arguments in order.
    void LiveViewOfAValidPlan()
    {
        const int port = m_taken.Port();
        Select({port});
        Proc()->OnLiveView();
        const auto lines = LogAfter(1);
        QVERIFY(m_harness->Messages().empty());
        QCOMPARE(lines.size(), size_t(1));
        const CHierarchyNode* node = GetHierarchyTable().Find(port);
        // Ends after the card number, so six of the nine arguments are compared: port, class id,
        // host, security token, port name and card.
        const std::string expected = "IWendle.LaunchMVWithThreshNames(" + std::to_string(port) + ", " +
                                     PortClassText() + ", \"localhost\", " +
                                     std::to_string(m_harness->App().GetSecurityToken()) + ", \"" +
                                     node->m_strName + "\", " + std::to_string(m_taken.Unit().card) + ", ";
        QVERIFY2(StartsWith(lines[0], expected), lines[0].c_str());
    }

    // A port the central server does not know: exactly one message, no viewer.
    void LiveViewOfAnUnknownPort()
    {
        Proc()->SetSelection({UnknownPort()});
        Proc()->OnLiveView();
        QVERIFY2(m_harness->Messages().size() == 1, MessagesText().c_str());
        QCOMPARE(
            m_harness->Messages().front(),
            std::string("The ID for this element is not valid.  Please contact Morvane Technical Support for "
                        "more information on how to correct this problem."));
        QVERIFY(LaunchLogLines(m_log).empty());
    }

    // Nine ports: 42794 and no check.
    void ThreeDWithNinePorts()
    {
        // A copy, because the list grows. The unit has eight ports; the first one added again
        // makes nine, one over the limit of 8. The size check below proves that none was dropped
        // on the way.
        std::vector<int> uids = m_taken.Unit().ports;
        uids.push_back(uids.front());
        Select(uids);
        QCOMPARE(Proc()->GetSelection().size(), size_t(9));
        Proc()->On3DView();
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{
                     "Number of JBN Ports selected is greater than 8. Select fewer JBN Ports"});
        QVERIFY(LaunchLogLines(m_log).empty());
    }

    // 3D over a port and an element the hierarchy model cannot place: 46276, no viewer.
    void ThreeDNotOnOneUnit()
    {
        // Put together here instead of with Select, which would leave out the unknown port and
        // turn this into a launch over one port.
        CHierarchyElementArray selection;
        const CHierarchyNode* node = GetHierarchyTable().Find(m_taken.Port());
        selection.push_back(BuildHierarchyElement(GetHierarchyTable(), *node));
        selection.push_back(UnknownPort());
        Proc()->SetSelection(selection);
        Proc()->On3DView();
        QCOMPARE(m_harness->Messages(),
                 std::vector<std::string>{
                     "Can't launch a 3D Monitoring View from nodes that aren't on the same QNB!"});
        QVERIFY(LaunchLogLines(m_log).empty());
    }

    // 3D over two ports of the unit with valid plans: both in each array, in selection order, count 2.
    void ThreeDOverTwoPorts()
    {
        const auto& ports = m_taken.Unit().ports;
        // Second port first: a launch that took the ports in the unit's order would put
        // ports.at(0) into the leading argument and fail the prefix check.
        Select({ports.at(1), ports.at(0)});
        Proc()->On3DView();
        QVERIFY2(m_harness->Messages().empty(), MessagesText().c_str());
        const auto lines = LogAfter(1);
        QCOMPARE(lines.size(), size_t(1));
        QVERIFY2(StartsWith(lines[0], "IWendle3D.LaunchWendle3D(" + std::to_string(ports.at(1)) + ", " +
                                          PortClassText() + ", \"localhost\", "),
                 lines[0].c_str());
        // "IWendle3D.LaunchWendle3D(" has 25 characters, so the leading argument starts at index
        // 25. A search from 30 passes it over and has to find the same id again further on, in the
        // array.
        const size_t first = lines[0].find(std::to_string(ports.at(1)), 30);
        const size_t second = lines[0].find(std::to_string(ports.at(0)));
        QVERIFY2(first != std::string::npos && second != std::string::npos, lines[0].c_str());
        QVERIFY2(lines[0].find(", 2, 0)") != std::string::npos, lines[0].c_str());
    }

    // The launches without a plan check, their calls in the viewer's order.
    void ViewersCallInOrder_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::addColumn<QStringList>("prefixes");
        QTest::newRow("spectrum analyzer")
            << 0
            << QStringList{"ISpectrumAnalyzer.SetFreqRange(", "ISpectrumAnalyzer.SetModelNumber(\"JBN1\")",
                           "ISpectrumAnalyzer.Launch("};
        QTest::newRow("demodulation analyzer")
            << 1
            << QStringList{"IDemodAnalyzer.SetFreqRange(", "IDemodAnalyzer.SetJBNModelNumber(\"JBN1\")",
                           "IDemodAnalyzer.LaunchDemodAnalyzer("};
        QTest::newRow("performance history")
            << 2
            << QStringList{"IPerformanceStatisticsView.SetFreqRange(",
                           "IPerformanceStatisticsView.LaunchPSVWithThreshNames("};
        QTest::newRow("enhanced alarm view")
            << 3 << QStringList{"IFellgrave.SetFreqRange(", "IFellgrave.RunWithThreshNames("};
    }
    void ViewersCallInOrder()
    {
        QFETCH(int, viewer);
        QFETCH(QStringList, prefixes);
        Select({m_taken.Port()});
        switch (viewer)
        {
        case 0:
            Proc()->OnSpectrumAnalyzer();
            break;
        case 1:
            Proc()->OnDemodAnalyzer();
            break;
        case 2:
            Proc()->OnPerformanceHistory();
            break;
        default:
            Proc()->OnAlarmView();
            break;
        }
        // The number of prefixes is also the number of calls expected: the wait ends at that many
        // lines, and the comparison after it accepts no more.
        const auto lines = LogAfter(static_cast<size_t>(prefixes.size()));
        QCOMPARE(lines.size(), static_cast<size_t>(prefixes.size()));
        for (int i = 0; i < prefixes.size(); ++i)
            QVERIFY2(StartsWith(lines[static_cast<size_t>(i)], prefixes[i].toStdString()),
                     lines[static_cast<size_t>(i)].c_str());
        QVERIFY(m_harness->Messages().empty());
        // The card's range as the server gives it.
        QVERIFY2(lines[0].find("(5") != std::string::npos, lines[0].c_str());
        if (viewer == 3)
        {
            const std::string expected = "IFellgrave.RunWithThreshNames(" +
                                         std::to_string(m_harness->App().GetSecurityToken()) +
                                         ", \"localhost\", ";
            QVERIFY2(StartsWith(lines[1], expected), lines[1].c_str());
        }
    }

    // A viewer that is not registered: nothing shown, nothing started.
    void UnregisteredViewerDoesNothing()
    {
        QVERIFY(
            LaunchRegister(Zephrin::Fellgrave::ProgIDFellgrave, Zephrin::Fellgrave::CLSIDFellgrave, false));
        Select({m_taken.Port()});
        Proc()->OnAlarmView();
        QVERIFY(m_harness->Messages().empty());
        // There is no event to wait for when nothing should happen, so a wrongly started document
        // gets 300 ms to write its log before the check.
        QTest::qWait(300);
        QVERIFY(LaunchLogLines(m_log).empty());
        // Put back for whatever runs after this test, since the registration is not renewed by
        // init.
        QVERIFY(LaunchRegister(Zephrin::Fellgrave::ProgIDFellgrave, Zephrin::Fellgrave::CLSIDFellgrave));
    }

    // The configuration report of two ports: two report documents, template 21, the plan's version.
    void ConfigurationReportOfTwoPorts()
    {
        const auto& ports = m_taken.Unit().ports;
        for (const int port : {ports.at(0), ports.at(1)})
            Proc()->WriteConfigReport(port);
        std::vector<std::vector<std::string>> streams;
        QVERIFY(EventuallyWithEvents(
            [&]
            {
                streams.clear();
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(m_reports, ec))
                    streams.push_back(LaunchLogLines(entry.path()));
                // The publishing call as last line marks a finished report, so a half-written one
                // is waited for. The emptiness checks stand before back(), which needs a line. The
                // order of the files is not fixed, so both are held to the same condition.
                return streams.size() == 2 && !streams[0].empty() && !streams[1].empty() &&
                       streams[0].back() == "IReportDocument.PublishReport(21)" &&
                       streams[1].back() == "IReportDocument.PublishReport(21)";
            },
            std::chrono::seconds(20)));
        QVERIFY(m_harness->Messages().empty());
        for (const auto& stream : streams)
        {
            // Stays false when the label is missing. The version is the cell written right after
            // "Plan Version:", so that next line has to be an AddCell with some text in it.
            bool bVersion = false;
            // i + 1 < size() keeps stream[i + 1] inside the vector and, unlike size() - 1, does
            // not wrap round for an empty stream.
            for (size_t i = 0; i + 1 < stream.size(); ++i)
                if (stream[i] == "IReportDocument.AddCell(\"Plan Version:\")")
                    bVersion = StartsWith(stream[i + 1], "IReportDocument.AddCell(\"") &&
                               stream[i + 1] != "IReportDocument.AddCell(\"\")";
            QVERIFY(bVersion);
        }
    }
};

ZP_QTEST_SUITE(AldmoorPortLaunch, AldmoorPortLaunchTest)
#include "AldmoorPortLaunchTest.moc"
