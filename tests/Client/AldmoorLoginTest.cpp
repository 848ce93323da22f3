// Logging in through the dialog against the real servers of a site: the main window after a login, the
// device tree loading from the hierarchy model, the threshold names, the dialog's refusals, the recent
// servers, and the restart after a logout.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginDlg.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Common/ClientSession.h"
#include "Common/ServerVersion.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "UiTesting.h"

#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <QComboBox>
#include <QSplitter>
#include <QTreeWidget>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace zp::client::test;

namespace
{
// The stream is read to its end instead of by its size, so the /proc files, which report size 0,
// come out whole too. A file that cannot be opened gives an empty string, which lets callers poll
// for one.
std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The socket inodes among a process's descriptors.
std::set<std::string> Sockets(const std::string& pid)
{
    std::set<std::string> sockets;
    std::error_code error;
    // With the error code, a process that is gone or may not be looked into gives an empty set
    // instead of an exception. A descriptor closed between listing and reading has an empty target
    // and fails the prefix test below.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error))
    {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The target reads like socket:[12345]; the number stays the same across processes that
        // share the socket, so equal strings in two processes mean an inherited one.
        if (target.rfind("socket:", 0) == 0)
            sockets.insert(target);
    }
    return sockets;
}

int CountOf(const std::vector<std::string>& names, const std::string& name)
{
    int n = 0;
    for (const auto& each : names)
        n += each == name ? 1 : 0;
    return n;
}

std::string ComputerName()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Searches all levels and gives null when no item matches, so it can be the condition of a timed
// wait while the tree is still filling.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}
} // namespace

class AldmoorLoginTest : public QObject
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

    // Nine attempts run through one dialog and eight of them bring a message box, the empty server
    // none. After the ninth the queue is empty, the harness clicks Exit, and Start therefore
    // returns false with an exit code of 0.
    void refusalsKeepTheDialogAndTheInput()
    {
        std::size_t calls = 0;
        std::size_t authenticateCall = 0;
        // Call number 0 with S_OK fails nothing and serves to restart the counting; Calls() then
        // tells how many modal calls came after.
        auto count = [] { zp::remote::CModalFaults::FailCall(0, S_OK); };
        auto noted = [&] { calls = zp::remote::CModalFaults::Calls(); };
        CAldmoorHarness harness;
        // This attempt measures for the last one. A wrong password is refused by the
        // authentication call, so the count after it is that call's number: if it were 3, the
        // ninth attempt would fail its third call. The value is captured by reference and read
        // only when the ninth attempt runs.
        harness.QueueLogin({"localhost", "admin", "wrongpassword", false, count,
                            [&] { authenticateCall = zp::remote::CModalFaults::Calls(); }});
        harness.QueueLogin({"localhost", "nobody", "whatever1"});
        harness.QueueLogin({"localhost", kDisabledUser, "lockedpass1"});
        harness.QueueLogin({"localhost", kNoPasswordUser, "whatever1"});
        // The count restarts here and not before the two attempts that follow, so the last reading
        // covers all three. One call by any of them would make the final value differ from 0.
        harness.QueueLogin({"localhost", "ad_min", "whatever1", false, count, noted});
        harness.QueueLogin({"localhost", "a b", "whatever1", false, nullptr, noted});
        harness.QueueLogin({"", "admin", "whatever1", false, nullptr, noted});
        harness.QueueLogin({"nosuchhost.invalid", "admin", "whatever1"});
        // The security server gone once the login interface exists: its call fails.
        harness.QueueLogin(
            {"localhost", "admin", kAdminPassword, false,
             [&] { zp::remote::CModalFaults::FailCall(authenticateCall, static_cast<HRESULT>(0x800706BAu)); },
             [] { zp::remote::CModalFaults::Stop(); }});
        QVERIFY(!harness.Start());
        QCOMPARE(harness.Exit(), 0);
        const auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(8));
        QCOMPARE(messages[0], std::string("Invalid Password"));
        QCOMPARE(messages[1], std::string("User does not exist."));
        QCOMPARE(messages[2],
                 std::string("This account has been disabled.  Please contact your system administrator."));
        QCOMPARE(messages[3], std::string("Invalid Password"));
        QCOMPARE(messages[4], std::string("Invalid Username Format. Format should be Alphanumeric."));
        QCOMPARE(messages[5], std::string("Invalid Username Format. Format should be Alphanumeric."));
        // Message and attempt numbers part here: the empty server, attempt 6 counted from 0,
        // showed no box, so this text belongs to attempt 7, the unknown host. Only the start is
        // compared, as the error code follows it.
        QVERIFY2(messages[6].rfind("Unable to initialize login interface (0x", 0) == 0, messages[6].c_str());
        QCOMPARE(messages[7],
                 std::string("There was an error connecting to the server machine.  Please contact "
                             "your system administrator."));
        // No call for the refused names and the empty server.
        QCOMPARE(calls, std::size_t(0));
        QCOMPARE(harness.states.size(), std::size_t(9));
        for (const auto& state : harness.states)
            QVERIFY(state.bOpen);
        QCOMPARE(harness.states[0].password, std::string("wrongpassword"));
        QCOMPARE(harness.states[2].user, std::string(kDisabledUser));
        QCOMPARE(harness.states[6].nFocusId, IDC_SERVER);
        QCOMPARE(harness.states[7].nFocusId, IDC_SERVER);
        QCOMPARE(harness.states[7].server, std::string("nosuchhost.invalid"));
    }

    void adminOpensTheMainWindowWithTheTree()
    {
        // A session of the test's own beside the application's. Its token writes the hierarchy
        // elements below and can still list the users after the application has logged out.
        const CTestSession admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(admin.code, 0);
        CAldmoorHarness harness("AldmoorLogin");
        harness.QueueLogin({"localhost", "Admin", kAdminPassword});
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        QCOMPARE(harness.states.at(0).user, std::string("admin"));
        QCOMPARE(app.GetUserName(), std::string("admin"));
        QCOMPARE(app.GetServerName(), std::string("localhost"));
        QVERIFY(app.GetSecurityToken() != 0);
        CMainFrame* frame = app.GetMainFrame();
        QVERIFY(frame != nullptr && frame->isVisible());
        QCOMPARE(frame->windowTitle(), QString("Morvane Zephrin"));
        QCOMPARE(frame->GetPaneText(1), std::string("Username: admin") + std::string(14, ' '));
        QCOMPARE(frame->GetPaneText(2),
                 std::string("Critical:0         Major:0         Minor:0         Warning:0"));
        for (int i = 0; i < 4; ++i)
        {
            QVERIFY(!app.GetThresholdNames()[static_cast<std::size_t>(i)].empty());
            QCOMPARE(app.GetThresholdViolationNames()[static_cast<std::size_t>(i)],
                     app.GetThresholdNames()[static_cast<std::size_t>(i)] + " Violation");
        }
        // The central server's version through the front, with the session's token.
        QVERIFY(IsServerVersionAtLeast(2, 5, 0));
        QVERIFY(!IsServerVersionAtLeast(99, 0, 0));
        // The recent servers remember the login.
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(app.GetAppSectionKey("ServerNames", key), static_cast<LONG>(ERROR_SUCCESS));
            QCOMPARE(key.ReadString("ServerName1").value_or(""), std::string("localhost"));
        }

        // The device tree: the system controller under the computer name.
        auto* pane = dynamic_cast<CHierarchyFormView*>(frame->Splitter()->widget(0));
        QVERIFY(pane != nullptr);
        QVERIFY(pane->HierarchyCookie() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(FindItem(pane->Tree(), QString::fromStdString(ComputerName())) != nullptr,
                                 10000);
        QTreeWidgetItem* system = FindItem(pane->Tree(), QString::fromStdString(ComputerName()));
        const int systemUid = system->data(0, Qt::UserRole).toInt();

        // Elements written as the central server writes them appear under their parents at once.
        zp::remote::RemoteQI qi{"IHierarchyUpdate", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &object), S_OK);
        const auto update = Ice::uncheckedCast<Zephrin::Pimbrook::IHierarchyUpdatePrx>(qi.itf);
        // Modal lets the event loop go on while the call is under way, so the window can take in
        // the changes; the count of synchronous calls checked further down must stay 0.
        auto add = [&](int uid, int parent, int type, const std::string& name)
        {
            return zp::remote::Modal(
                [&] { return update->Add(admin.token, uid, parent, type, 0, 1, 0, 1, 0, 0, name); });
        };
        QCOMPARE(add(900001, systemUid, 1, "Unit A"), S_OK);
        QCOMPARE(add(900002, 900001, 2, "Card 1"), S_OK);
        QCOMPARE(add(900003, 900002, 3, "Port 1"), S_OK);
        QCOMPARE(zp::remote::Modal([&] { return update->UpdateName(admin.token, 900002, "Card One"); }),
                 S_OK);
        // Waiting for both the last added port and the rename covers the whole chain. The null
        // test comes first, because the second half uses an item that may not be there yet.
        QTRY_VERIFY_WITH_TIMEOUT(pane->Item(900003) != nullptr && pane->Item(900002)->text(0) == "Card One",
                                 5000);
        QCOMPARE(pane->Item(900001)->parent(), pane->Item(systemUid));
        QCOMPARE(pane->Item(900002)->parent(), pane->Item(900001));
        QCOMPARE(pane->Item(900003)->parent(), pane->Item(900002));
        zp::ui::testing::SaveScreenshot(frame, "AldmoorLogin-main-window-tree");
        QCOMPARE(zp::remote::SynchronousCallsOnApartment(), 0L);

        // The restart after a logout: a new process of the real program, alone with descriptors 0 to 2.
        QCOMPARE(CountOf(LoggedInUsers(admin.token), "admin"), 2);
        // Taken while the application's connections are still open; a list taken after Exit could
        // miss sockets that the new process inherited.
        const std::set<std::string> ours = Sockets("self");
        // The line must be in the log now, because its disappearance is used below as the sign
        // that the new program has begun the log anew.
        QVERIFY(Read(m_site->Path() / "ClientLog.txt").find("CLoginDlg::CheckLogin") != std::string::npos);
        // Both settings have to be in place before Exit, which starts the new process; its pid is
        // read only afterwards.
        app.m_bRestartAfterExit = TRUE;
        app.SetRestartExecutable(ZP_ALDMOOR_EXE);
        QCOMPARE(harness.Exit(), 0);
        const int pid = app.GetRestartedPid();
        QVERIFY(pid > 0);
        const std::string process = std::to_string(pid);
        // Arguments in cmdline each end in a null, so the path with one null means a start without
        // arguments. Until the exec has happened the file still shows the old command line, and
        // descriptors marked close-on-exec are still open, so the sockets are compared only after
        // this wait.
        QTRY_VERIFY_WITH_TIMEOUT(Read("/proc/" + process + "/cmdline") == std::string(ZP_ALDMOOR_EXE) + '\0',
                                 5000);
        for (const auto& socket : Sockets(process))
            QVERIFY2(ours.count(socket) == 0, socket.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(
            Read(m_site->Path() / "ClientLog.txt").find("CLoginDlg::CheckLogin") == std::string::npos, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(CountOf(LoggedInUsers(admin.token), "admin"), 1, 10000);
        ::kill(pid, SIGKILL);
    }

    void sessionEndedDuringTheStart()
    {
        // A pane that, while the main window is made, has the session ended and then asks a right.
        class CKickingPanes final : public CPaneFactory
        {
        public:
            explicit CKickingPanes(int token) : m_token(token) {}
            QWidget* CreateHierarchyPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
            {
                // The session is ended on the server first; the privilege question then makes the
                // client find out. Its answer is dropped, since what counts is the logged-off
                // state and the message it brings about in the middle of the start.
                ended = KickOffClientSessions(m_token, "admin", "v2.7");
                (void)GetLoginSession()->HasPrivilege(2048);
                return new QWidget(parent);
            }
            QWidget* CreateAlarmPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
            {
                return new QWidget(parent);
            }
            int ended = 0;

        private:
            int m_token;
        };
        const CTestSession admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(admin.code, 0);
        auto panes = std::make_unique<CKickingPanes>(admin.token);
        // The factory's ownership moves into SetPaneFactory, so this plain pointer holds only
        // while the factory is installed. The count is copied out before the reset, and the reset
        // comes before the first check, because a failing QVERIFY returns and would leave the
        // kicking panes to the tests that follow.
        CKickingPanes* pPanes = panes.get();
        SetPaneFactory(std::move(panes));
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        const BOOL bStarted = harness.Start();
        const int ended = pPanes->ended;
        SetPaneFactory(nullptr);
        QVERIFY(!bStarted);
        QCOMPARE(ended, 1);
        QVERIFY(harness.App().GetLoginSession()->IsLoggedOff());
        QCOMPARE(harness.Messages(),
                 std::vector<std::string>{"The administrator has logged you off the system. "
                                          "Please exit the application and log back in. "});
        QCOMPARE(harness.Exit(), 1);
    }

    void simulatorOnRequest()
    {
        // The test's own loopback block is 127.0.54.x.
        QVERIFY(m_site->StartSimulator("127.0.54.2"));
    }

    void recentServers()
    {
        zp::ui::testing::CScratchHives hives;
        CAldmoorApp app;
        app.SetVersionRegistryKey(IDS_REGISTRY_KEY);
        auto write = [&](const std::vector<std::string>& names)
        {
            zp::reg::CRegistryKey key;
            QCOMPARE(app.GetAppSectionKey("ServerNames", key), static_cast<LONG>(ERROR_SUCCESS));
            // Values are counted from 1, and older ones beyond the list stay. The third case
            // leaves a ServerName4, so a case with three names placed after it would still find a
            // fourth; the stored lists must not get shorter along the table.
            for (std::size_t i = 0; i < names.size(); ++i)
                (void)key.WriteString("ServerName" + std::to_string(i + 1), names[i]);
        };
        auto read = [&](int n)
        {
            zp::reg::CRegistryKey key;
            (void)app.GetAppSectionKey("ServerNames", key);
            return key.ReadString("ServerName" + std::to_string(n)).value_or("");
        };
        struct Case
        {
            std::vector<std::string> stored;
            std::string chosen;
            std::vector<std::pair<int, std::string>> expected;
        };
        std::vector<std::string> sixty;
        for (int i = 1; i <= 60; ++i)
            sixty.push_back("host" + std::to_string(i));
        // The chosen name moves to the front and the others keep their order: A out of B, A, C
        // gives A, B, C. A new name pushes the rest down by one, and at 60 names the last, host60,
        // drops out, leaving host59 in place 60.
        const std::vector<Case> cases = {
            {{"B", "A", "C"}, "A", {{1, "A"}, {2, "B"}, {3, "C"}}},
            {{"B", "A", "C"}, "B", {{1, "B"}, {2, "A"}, {3, "C"}}},
            {{"B", "A", "C"}, "D", {{1, "D"}, {2, "B"}, {3, "A"}, {4, "C"}}},
            {sixty, "new", {{1, "new"}, {2, "host1"}, {60, "host59"}}},
        };
        for (const Case& c : cases)
        {
            {
                zp::reg::CRegistryKey key;
                (void)app.GetAppSectionKey("", key);
                (void)zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER,
                                                    "Software\\Kestrow\\Morvane Zephrin\\All Versions",
                                                    KEY_ALL_ACCESS, key);
            }
            write(c.stored);
            CLoginDlg dialog(app);
            dialog.LoadRecentNames();
            auto* server = static_cast<QComboBox*>(dialog.GetDlgItem(IDC_SERVER));
            QCOMPARE(server->count(), static_cast<int>(c.stored.size()));
            QCOMPARE(server->currentText().toStdString(), c.stored[0]);
            server->setEditText(QString::fromStdString(c.chosen));
            dialog.SaveRecentNames();
            for (const auto& [n, name] : c.expected)
                QCOMPARE(read(n), name);
            for (const auto& name : c.stored)
                if (name == "host60")
                    for (int n = 1; n <= 60; ++n)
                        QVERIFY(read(n) != "host60");
            // A known name keeps the count at 3, D makes it 4, and the name new would make it 61
            // but is held at 60.
            QCOMPARE(server->count(), std::min(static_cast<int>(c.stored.size()) +
                                                   (c.chosen == "D" || c.chosen == "new" ? 1 : 0),
                                               60));
        }
    }

private:
    std::unique_ptr<CClientTestSite> m_site;
};

ZP_QTEST_SUITE(AldmoorLogin, AldmoorLoginTest)
#include "AldmoorLoginTest.moc"
