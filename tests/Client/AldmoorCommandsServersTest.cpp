// The client's commands against the real servers of a site, logged in as admin through the dialog: Import
// QAM Data handing the file to the demodulation analyzer's document (the test document registered under
// its ProgID), Reboot through a unit processor on the central server's IQNBManagement, and Logout from the
// menu restarting the real program.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CmdProc.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Common/ReportServerError.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "TestSite.h"
#include "Ui/CmdTarget.h"
#include "Ui/DialogCodes.h"
#include "UiTesting.h"
#include "VariantSpelling.h"
#include "ZpTesting.h"

#include "BRENMARSHLibUnits.h"
#include "Tolvane.h"

#include <Ice/Proxy.h>

#include <QAction>
#include <QMenu>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zp::client::test;

namespace
{
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadText(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int AdminSessions(int token)
{
    int n = 0;
    for (const auto& name : LoggedInUsers(token))
        n += name == "admin" ? 1 : 0;
    return n;
}

// As a person chooses a menu item: the menu opens (its items are updated), then the item is clicked.
// False when the item is missing or greyed.
bool ChooseMenuItem(CMainFrame& frame, const char* menuName, UINT nID)
{
    QMenu* menu = frame.findChild<QMenu*>(menuName);
    QAction* action = frame.FindCommand(nID);
    if (menu == nullptr || action == nullptr)
        return false;
    QMetaObject::invokeMethod(menu, "aboutToShow");
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// The control-unit processor until its issue: its server interface is the central server's
// IQNBManagement; it records the resets that reach it.
class CServerUnitProcessor final : public CCmdProc
{
public:
    void CreateServerInterface() override
    {
        zp::remote::RemoteQI qi{"IQNBManagement", nullptr, E_NOINTERFACE};
        if (SUCCEEDED(
                zp::remote::CreateInstanceEx(zp::server::CLSID_QNBManager, "localhost", 1, &qi, &m_object)) &&
            SUCCEEDED(qi.hr))
            m_management = Ice::uncheckedCast<Zephrin::Brenmarsh::IQNBManagementPrx>(qi.itf);
    }
    HRESULT ResetQNB(long nToken, long nUid) override
    {
        resets.emplace_back(nToken, nUid);
        if (!m_management)
            return E_NOINTERFACE;
        hrLast = zp::remote::Modal(
            [&] {
                return static_cast<HRESULT>(
                    m_management->ResetQNB(static_cast<int>(nToken), static_cast<int>(nUid)));
            });
        return hrLast;
    }
    bool HasInterface() const { return m_management != nullptr; }

    std::vector<std::pair<long, long>> resets;
    HRESULT hrLast = S_OK;

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::Brenmarsh::IQNBManagementPrx> m_management;
};
} // namespace

class AldmoorCommandsServersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<CClientTestSite>();
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(m_site->WriteClientDir(), static_cast<long>(ERROR_SUCCESS));
        qputenv("ZP_TEST_DOCUMENT_LOG", m_log.c_str());
        QCOMPARE(StartClient(), S_OK);
        m_admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(m_admin.code, 0);
    }
    void cleanupTestCase()
    {
        m_admin = {};
        StopClient();
        m_site.reset();
        qunsetenv("ZP_TEST_DOCUMENT_LOG");
    }
    void init() { std::filesystem::remove(m_log); }

    // The chosen file reaches the analyzer's document once, with the session's token and the server; the
    // proposed name is the site's Exports folder.
    void importQamDataLaunchesTheAnalyzer()
    {
        const auto registered = zp::remote::test::RunCommand(
            std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " +
            Zephrin::Tolvane::ProgIDDemodAnalyzer + " '" + Zephrin::Tolvane::CLSIDDemodAnalyzer + "'");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        const std::string chosen = (m_site->Path() / "Exports" / "qam \"one\".csv").string();
        harness.Ui().QueueFileName(chosen);
        QVERIFY(ChooseMenuItem(*app.GetMainFrame(), "Tools", ID_IMPORT_QAM_DATA));
        QCOMPARE(harness.Ui().fileDialogs.size(), std::size_t(1));
        QCOMPARE(harness.Ui().fileDialogs[0].request.fileName, m_site->Path().string() + "/Exports/*.csv");
        const std::vector<std::string> expected = {
            "IDemodAnalyzer.LaunchDemodAnalyzerImport(" + zp::test::Quote(chosen) + ", " +
            std::to_string(app.GetSecurityToken()) + ", \"localhost\")"};
        QTRY_VERIFY_WITH_TIMEOUT(Lines(m_log) == expected, 10000);
        QTest::qWait(300);
        QCOMPARE(Lines(m_log), expected);
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // No analyzer registered: the file dialog, then nothing, and no message.
    void importQamDataWithoutTheAnalyzerDoesNothing()
    {
        zp::com::ClassRegistration registration;
        QCOMPARE(GUIDFromString(Zephrin::Tolvane::CLSIDDemodAnalyzer, &registration.clsid), S_OK);
        const std::string versioned = Zephrin::Tolvane::ProgIDDemodAnalyzer + ".1";
        registration.progId = versioned;
        registration.versionIndependentProgId = Zephrin::Tolvane::ProgIDDemodAnalyzer;
        (void)zp::remote::UnregisterAutomationDocument(registration);
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        harness.Ui().QueueFileName((m_site->Path() / "Exports" / "qam.csv").string());
        QVERIFY(ChooseMenuItem(*app.GetMainFrame(), "Tools", ID_IMPORT_QAM_DATA));
        QCOMPARE(harness.Ui().fileDialogs.size(), std::size_t(1));
        QTest::qWait(500);
        QVERIFY(Lines(m_log).empty());
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // One unit selected, Reboot, Yes: the reset reaches the central server with the session's token and
    // the unit's id; its refusal (no such unit) is shown as ReportServerError shows it.
    void rebootReachesTheUnitManager()
    {
        CServerUnitProcessor* unit = nullptr;
        SetCmdProcFactory(
            [&](CCommandRouter::Processor which) -> std::unique_ptr<CCmdProc>
            {
                if (which != CCommandRouter::PROC_QNB)
                    return nullptr;
                auto processor = std::make_unique<CServerUnitProcessor>();
                unit = processor.get();
                return processor;
            });
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        const BOOL bStarted = harness.Start();
        SetCmdProcFactory({});
        QVERIFY(bStarted);
        CAldmoorApp& app = harness.App();
        QVERIFY(unit != nullptr && unit->HasInterface());
        CHierarchyElement element;
        element.SetWord(3, 1); // a control unit
        element.SetWord(4, 1); // in the state that allows Reboot
        element.SetWord(8, 987654);
        app.GetCommandRouter()->SetSelection({element});
        CMainFrame& frame = *app.GetMainFrame();
        QAction* reboot = frame.FindCommand(ID_REBOOT);
        QVERIFY(reboot != nullptr);
        zp::ui::CCmdUI ui(reboot);
        ui.DoUpdate(*frame.GetRoutingStart());
        QVERIFY(reboot->isEnabled());
        harness.Ui().QueueAnswer(zp::ui::IDYES);
        reboot->trigger();
        QCOMPARE(unit->resets.size(), std::size_t(1));
        QCOMPARE(unit->resets[0], std::make_pair(app.GetSecurityToken(), 987654L));
        // The central server's own answer for a unit it does not hold ("no element of the kind").
        QCOMPARE(static_cast<unsigned>(unit->hrLast), 0x80044020u);
        const auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(2)); // the question, then the server's refusal
        QCOMPARE(messages[1], GetServerErrorText(unit->hrLast));
        QCOMPARE(harness.Exit(), 0);
    }

    // Logout from the File menu, with and without a modeless window open: the window closes, the real
    // program starts again and waits at its login dialog, and the old session is gone.
    void logoutRestartsTheProgram_data()
    {
        QTest::addColumn<bool>("modeless");
        QTest::newRow("main window alone") << false;
        QTest::newRow("with the New Alarm notice") << true;
    }
    void logoutRestartsTheProgram()
    {
        QFETCH(bool, modeless);
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        QCOMPARE(AdminSessions(m_admin.token), 2);
        CMainFrame* frame = app.GetMainFrame();
        QVERIFY(frame->isVisible());
        if (modeless)
        {
            app.m_bAlarmNotify = TRUE;
            app.ShowNewAlarmNotice();
            QVERIFY(app.GetAlarmNotice() != nullptr && app.GetAlarmNotice()->isVisible());
        }
        app.SetRestartExecutable(ZP_ALDMOOR_EXE);
        QVERIFY(ChooseMenuItem(*frame, "File", ID_LOGOUT));
        QVERIFY(!frame->isVisible());
        QVERIFY(app.GetAlarmNotice() == nullptr || !app.GetAlarmNotice()->isVisible());
        QCOMPARE(harness.Exit(), 0);
        const int pid = app.GetRestartedPid();
        QVERIFY(pid > 0);
        const std::string process = std::to_string(pid);
        QTRY_VERIFY_WITH_TIMEOUT(
            ReadText("/proc/" + process + "/cmdline") == std::string(ZP_ALDMOOR_EXE) + '\0', 5000);
        // The new program's start empties the client log; then it waits for its user at the login dialog
        // (it would end at once after a failed start).
        QTRY_VERIFY_WITH_TIMEOUT(ReadText(m_site->Path() / "ClientLog.txt").find("CLoginDlg::CheckLogin") ==
                                     std::string::npos,
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(AdminSessions(m_admin.token), 1, 10000);
        QTest::qWait(1000);
        QVERIFY2(::kill(pid, 0) == 0, "the restarted program ended instead of showing its login dialog");
        ::kill(pid, SIGKILL);
    }

private:
    std::unique_ptr<CClientTestSite> m_site;
    CTestSession m_admin;
    zp::testing::ScratchDir m_dir;
    std::filesystem::path m_log = m_dir.path() / "calls.log";
};

ZP_QTEST_SUITE(AldmoorCommandsServers, AldmoorCommandsServersTest)
#include "AldmoorCommandsServersTest.moc"
