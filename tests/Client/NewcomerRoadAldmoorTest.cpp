// What a newcomer sees in the main client when a server goes away, and the login answers the main client and
// the live spectrum viewer show for the same refusal: against the real servers of a temporary site.
#include "AldmoorHarness.h"
#include "ChildProcess.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/ViewerCommon/ViewerLoginText.h"
#include "Common/PingList.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "TestSite.h"
#include "UiTesting.h"
#include "ZpTesting.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace zp::client::test;

namespace
{
std::string NewcomerFileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The boxes a program run offscreen recorded (ZP_UI_MESSAGE_LOG), each text with its line ends back.
std::vector<std::string> NewcomerRecordedBoxes(const std::filesystem::path& path)
{
    std::vector<std::string> boxes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        const auto tab = line.find('\t');
        std::string text = tab == std::string::npos ? line : line.substr(tab + 1);
        for (std::size_t at; (at = text.find("\\n")) != std::string::npos;)
            text.replace(at, 2, "\n");
        boxes.push_back(text);
    }
    return boxes;
}
} // namespace

class NewcomerRoadAldmoorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_site =
            std::make_unique<CClientTestSite>(std::vector<std::string>{"Zephrin.Client.PingTimeout=3000"});
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(m_site->WriteClientDir(), static_cast<long>(ERROR_SUCCESS));
        QCOMPARE(StartClient(), S_OK);
        QVERIFY(m_site->MakeAccounts());
    }
    void cleanupTestCase()
    {
        StopClient();
        m_site.reset();
    }

    // Which ends of a ping count as "not reachable": the calls that never reached a server, not a code a
    // server answered.
    void onlyCallsThatReachedNoServerCount()
    {
        struct Case
        {
            HRESULT hr;
            bool unreachable;
        };
        const Case cases[] = {
            {static_cast<HRESULT>(0x800706BAu), true}, // refused, no endpoint
            {static_cast<HRESULT>(0x800706BEu), true}, // lost, reset
            {static_cast<HRESULT>(0x800706BFu), true},
            {RPC_E_TIMEOUT, true},
            {S_OK, false},
            {E_NOINTERFACE, false},      // the object has no ping facet
            {RPC_E_DISCONNECTED, false}, // the server answered: no such object
            {static_cast<HRESULT>(0x80044005u), false},
        };
        for (const Case& c : cases)
            QVERIFY2(CPingList::IsUnreachableCode(c.hr) == c.unreachable,
                     std::to_string(static_cast<std::uint32_t>(c.hr)).c_str());
    }

    // A pass whose pings cannot reach the server shows in the first pane (and the client log) with the
    // time of the first such pass; a pass that reaches it again clears the pane. The passes are driven
    // here, not by the 120-s timer.
    void aServerNotReachedShowsInTheFirstPaneUntilAPassReachesIt()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CMainFrame* frame = app.GetMainFrame();
        QVERIFY(frame != nullptr);
        QVERIFY(!app.GetPingList().Entries().empty());
        QCOMPARE(frame->PingTimerInterval(), 120000);

        app.PingServers();
        QCOMPARE(frame->GetPaneText(0), std::string());

        // A server's own answer is no lost server.
        zp::remote::CModalFaults::FailFrom(1, E_NOINTERFACE);
        app.PingServers();
        zp::remote::CModalFaults::Stop();
        QCOMPARE(frame->GetPaneText(0), std::string());

        zp::remote::CModalFaults::FailFrom(1, static_cast<HRESULT>(0x800706BAu));
        app.PingServers();
        const std::size_t failed = zp::remote::CModalFaults::FailedCalls();
        zp::remote::CModalFaults::Stop();
        QVERIFY(failed >= 1);
        const std::string shown = frame->GetPaneText(0);
        QVERIFY2(
            std::regex_match(shown, std::regex("Server localhost not reachable since \\d\\d:\\d\\d:\\d\\d")),
            shown.c_str());
        QCOMPARE(app.GetUnreachableText(), shown);
        zp::ui::testing::SaveScreenshot(frame, "NewcomerRoad-main-frame-not-reachable");

        // A later failed pass keeps the time of the first.
        zp::remote::CModalFaults::FailFrom(1, RPC_E_TIMEOUT);
        app.PingServers();
        zp::remote::CModalFaults::Stop();
        QCOMPARE(frame->GetPaneText(0), shown);

        app.PingServers();
        QCOMPARE(frame->GetPaneText(0), std::string());
        const std::string log = NewcomerFileText(m_site->Path() / "ClientLog.txt");
        QVERIFY2(log.find(shown + " (ping: 0x800706BA)") != std::string::npos, log.c_str());
        QVERIFY2(log.find("Server localhost reachable again") != std::string::npos, log.c_str());
        (void)harness.Exit();
    }

    // The same refusal reads the same in the main client's login dialog and in the viewer's --user login:
    // the security server's own answer.
    void aRefusedLoginReadsTheSameInTheClientAndTheViewer()
    {
        struct Case
        {
            const char* user;
            const char* password;
            long code;
            const char* text;
        };
        const Case cases[] = {
            {"admin", "wrongpassword", CALL_NO_PERMISSION, "Invalid Password"},
            {"nobody", "whatever1", CALL_NO_USER_EXISTS, "User does not exist."},
            {kDisabledUser, "lockedpass1", CALL_ACCOUNT_DISABLED,
             "This account has been disabled.  Please contact your system administrator."},
        };
        for (const Case& c : cases)
        {
            QCOMPARE(LoginAnswerText(c.code), std::string(c.text));
            CAldmoorHarness harness;
            harness.QueueLogin({"localhost", c.user, c.password});
            QVERIFY(!harness.Start());
            QCOMPARE(harness.Exit(), 0);
            QCOMPARE(harness.Messages(), std::vector<std::string>{c.text});

            const auto boxes = m_site->Path() / (std::string("wendle-login-") + c.user + ".log");
            std::ofstream(m_site->Path() / "wendle-password") << c.password << "\n";
            const auto run = zp::remote::test::RunCommand(
                "QT_QPA_PLATFORM=offscreen ZP_SITE='" + m_site->Path().string() + "' ZP_UI_MESSAGE_LOG='" +
                boxes.string() + "' timeout 60 '" ZP_WENDLE_EXE "' --port 1 --card 1 --user " + c.user +
                " <'" + (m_site->Path() / "wendle-password").string() + "'");
            QCOMPARE(run.status, 1);
            QVERIFY2(run.output.find(std::string("the login was refused: ") + c.text) != std::string::npos,
                     run.output.c_str());
            QCOMPARE(NewcomerRecordedBoxes(boxes), std::vector<std::string>{c.text});
        }
    }

    // SIGTERM while the viewer's start-up box is up (the refused login's, kept up a minute): the box ends,
    // the window closes and the process ends; it does not live on without a window.
    void aSigtermDuringTheStartupBoxEndsTheViewer()
    {
        const auto boxes = m_site->Path() / "wendle-sigterm.log";
        zp::testing::CChildProcess wendle(
            "/bin/sh",
            {"-c", "exec env QT_QPA_PLATFORM=offscreen ZP_SITE='" + m_site->Path().string() +
                       "' ZP_UI_MESSAGE_LOG='" + boxes.string() +
                       "' ZP_UI_MESSAGE_HOLD_MS=60000 '" ZP_WENDLE_EXE "' --port 1 --card 1 --user admin"},
            m_site->Path());
        QVERIFY(wendle.Started());
        (void)wendle.Command("wrongpassword", 1);
        QVERIFY2(QTest::qWaitFor([&] { return !NewcomerRecordedBoxes(boxes).empty(); }, 60000),
                 "no box was shown");
        QCOMPARE(NewcomerRecordedBoxes(boxes), std::vector<std::string>{"Invalid Password"});
        QCOMPARE(::kill(wendle.Pid(), SIGTERM), 0);
        const int status = wendle.Wait(5000);
        if (status == -1)
            (void)::kill(wendle.Pid(), SIGKILL);
        QVERIFY2(status != -1, "the viewer still runs 5 s after SIGTERM");
    }

    // A start without the site's settings: both programs show their start-up text in a box, with the
    // remoting layer's reason on the second line.
    void aStartWithoutItsSiteSaysWhy()
    {
        zp::testing::ScratchDir empty;
        struct Case
        {
            const char* program;
            const char* args;
            const char* first;
        };
        const Case cases[] = {
            {ZP_WENDLE_EXE, " --port 1 --card 1 --user admin </dev/null",
             "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
            {ZP_ALDMOOR_EXE, " </dev/null", "AfxOleInit failed in Aldmoor"},
        };
        for (const Case& c : cases)
        {
            const auto boxes = empty.path() / "boxes.log";
            std::filesystem::remove(boxes);
            const auto run = zp::remote::test::RunCommand(
                "QT_QPA_PLATFORM=offscreen ZP_SITE='" + empty.path().string() + "' ZP_UI_MESSAGE_LOG='" +
                boxes.string() + "' timeout 60 '" + c.program + "'" + c.args);
            QCOMPARE(run.status, 1);
            const std::string expected = std::string(c.first) + "\nthe site settings " +
                                         empty.path().string() + "/icegrid/client.cfg do not exist";
            QCOMPARE(NewcomerRecordedBoxes(boxes), std::vector<std::string>{expected});
        }
    }

private:
    std::unique_ptr<CClientTestSite> m_site;
};

ZP_QTEST_MAIN(NewcomerRoadAldmoorTest)
#include "NewcomerRoadAldmoorTest.moc"
