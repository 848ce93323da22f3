// The central server through IceGrid in a temporary site with the security server: started on a request and
// as a service (with the node, and again after it was killed), its login with the service account from the
// secrets store, the stop control and the order of the shutdown; and its removal report at the security
// server, made from this process with the same login.
#include "BrenmarshSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Proxy.h>

#include <csignal>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;

constexpr short VT_ARRAY = 0x2000;

class BrenmarshProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_site = std::make_unique<CBrenmarshSite>(true);
        ASSERT_TRUE(m_site->Ready()) << "site in " << m_site->Path();
        m_sitePath = Quoted(m_site->Path().string());
    }
    void TearDown() override
    {
        if (CRemoteRuntime::IsInitialized())
        {
            server_logout();
            m_objects.clear();
            CRemoteRuntime::Uninitialize();
        }
        m_site.reset();
    }

    void StartServer()
    {
        const auto started = m_site->Script("server " + m_sitePath + " start Brenmarsh");
        ASSERT_EQ(0, started.status) << started.output;
    }
    // The server's pid once its loop serves.
    int WaitServing()
    {
        EXPECT_TRUE(zp::testing::Eventually([&] { return m_site->LogHasInOrder({"start: serving"}); }, 30s))
            << m_site->Log();
        return m_site->ServerPid();
    }

    // This process as a client of the site.
    void BeClient()
    {
        static char arg0[] = "BrenmarshProcessTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                   ProcessRole::Client));
    }
    template <class Prx> std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& iid)
    {
        RemoteQI qi{iid, nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> object;
        EXPECT_HR(S_OK, CreateInstanceEx(clsid, {}, 1, &qi, &object));
        m_objects.push_back(object);
        return qi.itf ? Ice::uncheckedCast<Prx>(qi.itf) : nullptr;
    }
    int AdminToken()
    {
        auto login = Make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx");
        std::string version;
        int token = 0, code = -1;
        EXPECT_HR(S_OK, Modal(
                            [&] {
                                return login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version,
                                                                  token, code);
                            }));
        EXPECT_EQ(0, code);
        return token;
    }
    // The user names of the sessions the security server holds.
    std::vector<std::string> LoggedInUsers(int adminToken)
    {
        auto query = Make<S::ISecurityQueryExPrx>(CLSID_SecurityQuery, "ISecurityQueryEx");
        std::shared_ptr<Variant> sessions;
        int code = -1;
        EXPECT_HR(S_OK, Modal([&] { return query->GetLoggedInUsers(adminToken, sessions, code); }));
        std::vector<std::string> users;
        if (code != 0 || !sessions || sessions->bounds.empty())
            return users;
        const int rows = sessions->bounds[0].cElements;
        for (int r = 0; r < rows; ++r)
            users.push_back(sessions->variants[static_cast<size_t>(r + rows)]->text);
        return users;
    }
    static bool Has(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    std::unique_ptr<CBrenmarshSite> m_site;
    std::string m_sitePath;
    std::vector<std::shared_ptr<CRemoteObject>> m_objects;
};

// Started on a request, the server logs in with the service account: the security server holds its session.
TEST_F(BrenmarshProcessTest, StartedOnRequestItLogsIn)
{
    StartServer();
    EXPECT_GT(WaitServing(), 0);
    EXPECT_TRUE(m_site->LogHasInOrder({"start: globals initialised", "start: logged in", "start: serving"}))
        << m_site->Log();
    BeClient();
    const int admin = AdminToken();
    EXPECT_TRUE(zp::testing::Eventually([&] { return Has(LoggedInUsers(admin), "zpserver"); }, 10s));
    // The password is in no log.
    EXPECT_EQ(std::string::npos, m_site->Log().find("serverpw"));
}

class SiteRightsServiceSessionTest : public BrenmarshProcessTest
{
};

// The security server ends (killed here; IceGrid starts it again on the next request): every session of
// before is gone with it, the central server's own included, and the central server logs in again at once,
// with one line in its log.
TEST_F(SiteRightsServiceSessionTest, RenewedWhenTheSecurityServerRestarts)
{
    StartServer();
    ASSERT_GT(WaitServing(), 0);
    BeClient();
    const int admin = AdminToken();
    ASSERT_TRUE(zp::testing::Eventually([&] { return Has(LoggedInUsers(admin), "zpserver"); }, 10s));
    const auto pid = m_site->Script("server " + m_sitePath + " pid Security");
    ASSERT_EQ(0, pid.status) << pid.output;
    const int security = std::atoi(pid.output.c_str());
    ASSERT_GT(security, 0);
    ASSERT_EQ(0, ::kill(security, SIGKILL));
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(security); }, 20s));

    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            // A login of the test's own, quietly: the first attempts may find no security server yet.
            m_objects.clear();
            RemoteQI qi{"ILoginEx", nullptr, E_NOINTERFACE};
            std::shared_ptr<CRemoteObject> object;
            if (FAILED(CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &object)) || !qi.itf)
                return false;
            m_objects.push_back(object);
            std::string version;
            int again = 0, code = -1;
            const HRESULT hr = Modal(
                [&]
                {
                    return Ice::uncheckedCast<S::ILoginExPrx>(qi.itf)->AuthenticateLoginEx(
                        "admin", "adminpass", "v2.7", version, again, code);
                });
            return SUCCEEDED(hr) && code == 0 && Has(LoggedInUsers(again), "zpserver");
        },
        30s))
        << m_site->Log();
    // The session is listed once the security server made it, a moment before the server's login returns.
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            return m_site->LogHasInOrder({"start: serving", "the service account's session ended",
                                          "logged in to the security server"});
        },
        10s))
        << m_site->Log();
}

// A refused login leaves token 0, and the server runs on.
TEST_F(BrenmarshProcessTest, WithAWrongPasswordItRunsOnWithTokenZero)
{
    ASSERT_TRUE(m_site->SetSecret("ZPServerPassword", "not-the-password"));
    StartServer();
    const int pid = WaitServing();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(m_site->LogHasInOrder({"start: login failed, token 0", "start: serving"})) << m_site->Log();
    EXPECT_EQ(std::string::npos, m_site->Log().find("not-the-password"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pid, m_site->ServerPid());
}

// SIGTERM is the stop control: the loop ends and the shutdown runs in its order.
TEST_F(BrenmarshProcessTest, TheStopSignalEndsTheLoopAndTheShutdownRunsInOrder)
{
    StartServer();
    const int pid = WaitServing();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 20s));
    EXPECT_TRUE(m_site->LogHasInOrder({"start: serving", "stop control", "shutdown: message loop ended",
                                       "shutdown: globals cleaned up", "shutdown: logged out",
                                       "shutdown: class objects revoked", "shutdown: done"}))
        << m_site->Log();
}

// Installed as a service it is always active: the node starts it, again after it was killed, and with
// itself; it runs until the stop control, whatever its lock count.
TEST_F(BrenmarshProcessTest, AsAServiceTheNodeKeepsItRunning)
{
    const auto installed = RunBrenmarsh({"-Service"});
    ASSERT_EQ(0, installed.status) << installed.output;
    int pid = 0;
    ASSERT_TRUE(zp::testing::Eventually([&] { return (pid = m_site->ServerPid()) > 0; }, 30s));
    ASSERT_TRUE(zp::testing::Eventually(
        [&] {
            return m_site->LogHasInOrder({"start: running as a service", "start: serving"});
        },
        30s))
        << m_site->Log();

    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    int again = 0;
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return (again = m_site->ServerPid()) > 0 && again != pid; }, 30s));

    const auto stopped = m_site->Script("stop " + m_sitePath);
    ASSERT_EQ(0, stopped.status) << stopped.output;
    const auto log = m_site->Log().size();
    const auto started = m_site->Script("start " + m_sitePath);
    ASSERT_EQ(0, started.status) << started.output;
    EXPECT_TRUE(zp::testing::Eventually(
        [&] {
            return m_site->LogHasInOrder({"start: running as a service", "start: serving"}, log);
        },
        30s))
        << m_site->Log();

    // Started by hand although installed, it runs as a local server: its texts go to stdout.
    {
        const auto before = m_site->Log().size();
        zp::remote::test::CChildProcess byHand({kBrenmarsh});
        const auto line = byHand.ReadLine(20s);
        ASSERT_TRUE(line) << m_site->Log();
        EXPECT_EQ("Service started", *line);
        EXPECT_TRUE(zp::testing::Eventually(
            [&]
            {
                return m_site->LogHasInOrder(
                    {"not started by the node: running as a local server", "start: serving"}, before);
            },
            20s))
            << m_site->Log();
        byHand.Signal(SIGTERM);
        EXPECT_EQ(0, byHand.Wait(20s).value_or(-1));
    }

    const auto removed = RunBrenmarsh({"-UnregServer"});
    EXPECT_EQ(0, removed.status) << removed.output;
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() == 0; }, 30s));
}

// The login from this process: a token with the right password, 0 with a wrong one.
TEST_F(BrenmarshProcessTest, TheLoginKeepsTheTokenOrZero)
{
    BeClient();
    EXPECT_HR(S_OK, server_login());
    EXPECT_NE(0, get_server_token());
    server_logout();
    EXPECT_EQ(0, get_server_token());
    ASSERT_TRUE(m_site->SetSecret("ZPServerPassword", "not-the-password"));
    EXPECT_FALSE(SUCCEEDED(server_login()));
    EXPECT_EQ(0, get_server_token());
}

// The removal report: every group forgets the removed unit, the other units stay hidden.
TEST_F(BrenmarshProcessTest, TheRemovalReportClearsTheUnitFromTheGroups)
{
    BeClient();
    ASSERT_HR(S_OK, server_login());
    const int admin = AdminToken();
    auto adminItf = Make<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    ASSERT_TRUE(adminItf);
    auto hidden = std::make_shared<Variant>();
    hidden->vt = VT_ARRAY;
    hidden->bounds = {{2, 0}};
    hidden->integers = {77, 78};
    int code = -1;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            return adminItf->AddGroup(admin, "Units", "hides units", 1, 1,
                                                      std::make_shared<Variant>(), hidden, code);
                        }));
    ASSERT_EQ(0, code);
    auto query = Make<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    std::shared_ptr<Variant> groups;
    ASSERT_HR(S_OK, Modal([&] { return query->GetGroupList(admin, groups, code); }));
    ASSERT_EQ(0, code);
    ASSERT_EQ(2u, groups->bounds.size());
    const int rows = groups->bounds[0].cElements;
    short group = 0;
    for (int r = 0; r < rows; ++r)
        if (groups->variants[static_cast<size_t>(r + rows)]->text == "Units")
            group = static_cast<short>(groups->variants[static_cast<size_t>(r)]->integer);
    ASSERT_NE(0, group);
    ASSERT_HR(S_OK,
              Modal([&] { return adminItf->AddUser(admin, "wendy", "Wendy", "", "", "", 1, group, code); }));
    ASSERT_EQ(0, code);
    ASSERT_HR(S_OK, Modal([&] { return adminItf->IsQNBHiddenForUser(admin, "wendy", 77, code); }));
    ASSERT_EQ(CALL_QNB_HIDDEN, code);

    EXPECT_HR(S_OK, report_qnb_removed(77));
    ASSERT_HR(S_OK, Modal([&] { return adminItf->IsQNBHiddenForUser(admin, "wendy", 77, code); }));
    EXPECT_EQ(0, code);
    ASSERT_HR(S_OK, Modal([&] { return adminItf->IsQNBHiddenForUser(admin, "wendy", 78, code); }));
    EXPECT_EQ(CALL_QNB_HIDDEN, code);
}
} // namespace
} // namespace zp::server::test
