// The security server as every program meets it: ZPSecurity started on demand by IceGrid in a temporary site
// (TLS with the site's CA), accounts made and passwords set with the administrator command, this test as a
// multithreaded client and a second client process that sees its session end.
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/TokenGuessLimiter.h"

#include "Common/ZPRemoteServerClock.h"
#include "Common/ZPServerDateTime.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "TestSite.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Connection.h>
#include <Ice/Exception.h>
#include <Ice/LocalException.h>
#include <Ice/Proxy.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;
using namespace std::chrono_literals;
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;

const std::string kBin = ZP_SECURITY_BIN_DIR;
constexpr short VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_VARIANT = 12, VT_ARRAY = 0x2000;

std::string Manifest()
{
    std::string line = "Security ZPSecurity mta";
    for (const CLSID& c : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck, CLSID_SecuritySession,
                           CLSID_SecurityQuery, CLSID_SecurityAdmin, CLSID_SecurityServerDateTime})
        line += " " + StringFromGUID(c);
    return line + "\n";
}

// Runs the administrator command; true on exit status 0.
bool Tool(const std::string& args)
{
    const std::string command = "'" + kBin + "/zp-security' " + args + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Keeps a session in use from a thread of its own, a valid check every 200 ms on the proxy's connection,
// and counts the answers that were not CALL_OK.
class CSessionUser
{
public:
    CSessionUser(std::shared_ptr<S::ICheckPermissionPrx> check, int token)
        : m_thread(
              [this, check = std::move(check), token]
              {
                  while (!m_stop)
                  {
                      int granted = 0, code = -1, hr = -1;
                      try
                      {
                          hr = check->CheckPermission(token, PRIV_ADMINISTER, granted, code);
                      }
                      catch (const Ice::Exception&)
                      {
                          hr = -1;
                      }
                      if (hr != S_OK || code != CALL_OK)
                          ++m_refused;
                      std::this_thread::sleep_for(200ms);
                  }
              })
    {
    }
    ~CSessionUser() { Stop(); }
    // Ends the thread; how many checks were refused.
    int Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_refused;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};

class SecurityProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Sessions end after 2 s without a ping here, so that expiry is seen quickly.
        s_site = new CTestSite(Manifest(),
                               {"Zephrin.IdleExit=5", "Zephrin.Security.SessionTimeout=2",
                                "Zephrin.Security.HashCost=minimal",
                                "Zephrin.Security.LogFile=logs/ZPSecurity.log"},
                               "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ::setenv("ZP_SITE", s_site->Path().c_str(), 1);
        const std::string db = (s_site->Path() / "databases" / "ZPSecurity.db").string();
        const std::string pw = (s_site->Path() / "pw").string();
        std::ofstream(pw) << "adminpass\n";
        ASSERT_TRUE(Tool("init --database '" + db + "'"));
        ASSERT_TRUE(Tool("passwd admin --cost minimal --file '" + pw + "' --database '" + db + "'"));
        std::ofstream(pw) << "serverpw\n";
        ASSERT_TRUE(Tool("passwd zpserver --cost minimal --file '" + pw + "' --database '" + db + "'"));
        ASSERT_FALSE(Tool("passwd nobody --file '" + pw + "' --database '" + db + "'"));
        static char arg0[] = "SecurityProcessTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                   ProcessRole::Client));
    }
    static void TearDownTestSuite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }

    template <class Prx>
    static std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& iid,
                                     std::shared_ptr<CRemoteObject>& object)
    {
        RemoteQI qi{iid, nullptr, E_NOINTERFACE};
        EXPECT_HR(S_OK, CreateInstanceEx(clsid, {}, 1, &qi, &object));
        return qi.itf ? Ice::uncheckedCast<Prx>(qi.itf) : nullptr;
    }

    // A login through ILoginEx; the code, with the token in *token.
    int Login(const std::string& user, const std::string& password, int* token,
              const std::string& version = "v2.7")
    {
        if (!m_login)
            m_login = Make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", m_loginObject);
        std::string serverVersion;
        int code = -1;
        EXPECT_HR(S_OK, Modal(
                            [&] {
                                return m_login->AuthenticateLoginEx(user, password, version, serverVersion,
                                                                    *token, code);
                            }));
        EXPECT_EQ(kSecurityServerVersion, serverVersion);
        return code;
    }

    int Check(int token, int bit, int* granted = nullptr)
    {
        if (!m_check)
            m_check = Make<S::ICheckPermissionPrx>(CLSID_SecurityPermissionCheck, "ICheckPermission",
                                                   m_checkObject);
        int g = -1, code = -1;
        EXPECT_HR(S_OK, Modal([&] { return m_check->CheckPermission(token, bit, g, code); }));
        if (granted)
            *granted = g;
        return code;
    }

    // The security server's log as far as it is written.
    static std::string ServerLog()
    {
        std::ifstream in(s_site->Path() / "logs" / "ZPSecurity.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t CountInLog(const std::string& piece)
    {
        const std::string log = ServerLog();
        size_t n = 0;
        for (auto at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
            ++n;
        return n;
    }
    // Adds an ordinary account and sets its password with the administrator command.
    void AddAccount(int adminToken, const std::string& user, const std::string& password, short group = 1)
    {
        std::shared_ptr<CRemoteObject> adminObject;
        auto admin = Make<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", adminObject);
        int code = -1;
        EXPECT_HR(
            S_OK,
            Modal([&]
                  { return admin->AddUser(adminToken, user, "Full " + user, "", "", "", 1, group, code); }));
        EXPECT_EQ(CALL_OK, code) << user;
        const std::string pw = (s_site->Path() / ("pw-" + user)).string();
        std::ofstream(pw) << password << "\n";
        EXPECT_TRUE(Tool("passwd " + user + " --cost minimal --file '" + pw + "'")) << user;
    }

    static CTestSite* s_site;
    std::shared_ptr<CRemoteObject> m_loginObject, m_checkObject;
    std::shared_ptr<S::ILoginExPrx> m_login;
    std::shared_ptr<S::ICheckPermissionPrx> m_check;
};
CTestSite* SecurityProcessTest::s_site = nullptr;

// Logins over the wire with their codes, and the permission check by the group's mask, for the client and
// for the central server's service account (its "v2.7" and the rights the side servers check).
TEST_F(SecurityProcessTest, LoginAndPermissionThroughIceGrid)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("Admin", "adminpass", &token));
    EXPECT_NE(0, token);
    int other = 0;
    EXPECT_EQ(CALL_NO_PERMISSION, Login("admin", "wrong", &other));
    EXPECT_EQ(CALL_NO_USER_EXISTS, Login("ghost", "x", &other));
    EXPECT_EQ(CALL_VERSION_MISMATCH, Login("admin", "adminpass", &other, "v1.0"));
    EXPECT_EQ(0, other);
    int granted = 0;
    EXPECT_EQ(CALL_OK, Check(token, PRIV_ADMINISTER, &granted));
    EXPECT_EQ(1, granted);

    int server = 0;
    ASSERT_EQ(CALL_OK, Login("zpserver", "serverpw", &server));
    for (int bit : {PRIV_ADD_DELETE_ELEMENTS, PRIV_EDIT_BROADCAST, PRIV_CLEAR_ALARMS, PRIV_ADMINISTER})
    {
        EXPECT_EQ(CALL_OK, Check(server, bit, &granted)) << bit;
        EXPECT_EQ(1, granted) << bit;
    }
    EXPECT_EQ(CALL_NO_PERMISSION, Check(server, PRIV_REBOOT, &granted));

    // The old interface of the same object.
    auto old = Ice::uncheckedCast<S::ILoginPrx>(m_loginObject->Object()->ice_facet("ILogin"));
    int code = -1, oldToken = 0;
    EXPECT_HR(S_OK, Modal([&] { return old->AuthenticateLogin("admin", "adminpass", oldToken, code); }));
    EXPECT_EQ(CALL_OK, code);

    // The session's details for the servers' user lookup.
    std::shared_ptr<CRemoteObject> sessionObject;
    auto session = Make<S::ISecuritySessionPrx>(CLSID_SecuritySession, "ISecuritySession", sessionObject);
    std::string user, full, group, version;
    short groupId = 0;
    EXPECT_HR(
        S_OK,
        Modal([&] { return session->GetSessionInfo(server, user, full, group, groupId, version, code); }));
    EXPECT_EQ(CALL_OK, code);
    EXPECT_EQ("zpserver", user);
    EXPECT_EQ("Central Server", group);
    EXPECT_EQ("v2.7", version);
}

// The administration lists in their VARIANT forms: [row][column] tables, I2 group ids, the hidden units as a
// VT_ARRAY of I4 going in and coming back.
TEST_F(SecurityProcessTest, AdministrationWireForms)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &token));
    std::shared_ptr<CRemoteObject> queryObject, adminObject;
    auto query = Make<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery", queryObject);
    auto admin = Make<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", adminObject);
    ASSERT_TRUE(query && admin);

    auto hidden = std::make_shared<Variant>();
    hidden->vt = VT_ARRAY; // as the group sheet sends it: the type word VT_ARRAY alone, I4 elements
    hidden->bounds = {{2, 0}};
    hidden->integers = {11, 12};
    int code = -1;
    EXPECT_HR(S_OK, Modal(
                        [&]
                        {
                            return admin->AddGroup(token, "Wire", "over the wire", PRIV_LAUNCH_MONITORING, 1,
                                                   std::make_shared<Variant>(), hidden, code);
                        }));
    ASSERT_EQ(CALL_OK, code);

    std::shared_ptr<Variant> groups;
    EXPECT_HR(S_OK, Modal([&] { return query->GetGroupList(token, groups, code); }));
    ASSERT_EQ(CALL_OK, code);
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, groups->vt);
    ASSERT_EQ(2u, groups->bounds.size());
    const int rows = groups->bounds[0].cElements;
    ASSERT_EQ(3, groups->bounds[1].cElements);
    short wireId = 0;
    for (int r = 0; r < rows; ++r)
    {
        const auto& id = groups->variants[static_cast<size_t>(r)];
        const auto& name = groups->variants[static_cast<size_t>(r + rows)];
        EXPECT_EQ(VT_I2, id->vt);
        EXPECT_EQ(VT_BSTR, name->vt);
        if (name->text == "Wire")
            wireId = static_cast<short>(id->integer);
    }
    ASSERT_NE(0, wireId);

    std::string name, description;
    int mask = 0, pass = 0;
    std::shared_ptr<Variant> users, units;
    EXPECT_HR(
        S_OK,
        Modal([&]
              { return query->GetGroup(token, wireId, name, description, mask, pass, users, units, code); }));
    EXPECT_EQ(CALL_OK, code);
    EXPECT_EQ("over the wire", description);
    EXPECT_EQ(PRIV_LAUNCH_MONITORING, mask);
    EXPECT_EQ(VT_ARRAY | VT_I4, units->vt);
    EXPECT_EQ((std::vector<long long>{11, 12}),
              std::vector<long long>(units->integers.begin(), units->integers.end()));

    EXPECT_HR(S_OK, Modal(
                        [&] {
                            return admin->AddUser(token, "wendy", "Wendy W", "", "", "w@example.org", 1,
                                                  wireId, code);
                        }));
    EXPECT_EQ(CALL_OK, code);
    EXPECT_HR(S_OK, Modal([&] { return admin->IsQNBHiddenForUser(token, "wendy", 12, code); }));
    EXPECT_EQ(CALL_QNB_HIDDEN, code);
    std::shared_ptr<Variant> users2;
    EXPECT_HR(S_OK, Modal([&] { return query->GetUserList(token, users2, code); }));
    ASSERT_EQ(CALL_OK, code);
    const int userRows = users2->bounds[0].cElements;
    bool found = false;
    for (int r = 0; r < userRows; ++r)
        if (users2->variants[static_cast<size_t>(r)]->text == "wendy")
        {
            found = true;
            EXPECT_EQ("Wendy W", users2->variants[static_cast<size_t>(r + userRows)]->text);
            EXPECT_EQ("Wire", users2->variants[static_cast<size_t>(r + 4 * userRows)]->text);
        }
    EXPECT_TRUE(found);
    EXPECT_HR(S_OK, Modal([&] { return admin->DeleteGroup(token, wireId, code); }));
    EXPECT_EQ(CALL_OK, code);
}

// A second client process logged in as an ordinary session sees code 30 after the administrator kicks it off
// through the opaque session id that the logged-in list gives.
TEST_F(SecurityProcessTest, SecondClientSeesItsSessionEnd)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &token));
    const std::string pw = (s_site->Path() / "client-pw").string();
    std::ofstream(pw) << "serverpw\n";
    CChildProcess child({kBin + "/zp_security_testclient", "zpserver", pw},
                        {"ZP_SITE=" + s_site->Path().string()});
    auto line = child.ReadLine(15s);
    ASSERT_TRUE(line) << "no answer from the second client";
    ASSERT_EQ("logged in", *line);

    std::shared_ptr<CRemoteObject> queryObject, adminObject;
    auto query = Make<S::ISecurityQueryExPrx>(CLSID_SecurityQuery, "ISecurityQueryEx", queryObject);
    auto admin = Make<S::ISecurityAdminExPrx>(CLSID_SecurityAdmin, "ISecurityAdminEx", adminObject);
    std::shared_ptr<Variant> sessions;
    int code = -1;
    EXPECT_HR(S_OK, Modal([&] { return query->GetLoggedInUsers(token, sessions, code); }));
    ASSERT_EQ(CALL_OK, code);
    const int rows = sessions->bounds[0].cElements;
    int sessionId = 0;
    for (int r = 0; r < rows; ++r)
        if (sessions->variants[static_cast<size_t>(r + rows)]->text == "zpserver")
            sessionId = static_cast<int>(sessions->variants[static_cast<size_t>(r + 3 * rows)]->integer);
    ASSERT_NE(0, sessionId);
    EXPECT_HR(S_OK, Modal([&] { return admin->KickOffUser(token, sessionId, 0, code); }));
    EXPECT_EQ(CALL_OK, code);
    line = child.ReadLine(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ("ended 30", *line);
    EXPECT_EQ(0, child.Wait(15s).value_or(-1));
}

// Pings of the login object keep a session alive past the time-out; without them it ends with code 30.
TEST_F(SecurityProcessTest, SessionEndsWhenPingsStop)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &token));
    auto ping =
        Ice::uncheckedCast<S::IZephrinPingSSPrx>(m_loginObject->Object()->ice_facet("IZephrinPingSS"));
    for (int i = 0; i < 8; ++i) // 4 s of pings, twice the time-out
    {
        EXPECT_HR(S_OK, Modal([&] { return ping->Ping(); }));
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(CALL_OK, Check(token, 0));
    std::this_thread::sleep_for(3s);
    int granted = -1;
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Check(token, 0, &granted));
    EXPECT_EQ(0, granted);
}

// Releasing the login object ends the sessions it made (a client that exits or loses its connection).
TEST_F(SecurityProcessTest, ReleasedLoginObjectEndsItsSession)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &token));
    ASSERT_EQ(CALL_OK, Check(token, 0));
    m_login.reset();
    m_loginObject.reset();
    EXPECT_TRUE(WaitFor([&] { return Check(token, 0) == CALL_USER_NOT_LOGGED; }, 10s));
}

// CZPServerDateTime reads the server machine's clock through the security server once the remote clock is
// installed.
TEST_F(SecurityProcessTest, ServerClockFeedsTheDateTimeClass)
{
    InstallRemoteServerClock();
    CZPServerDateTime now("");
    ASSERT_TRUE(now.HasServerClock());
    const time_t server = now.Now().GetTimeT();
    EXPECT_LT(std::abs(static_cast<long long>(server - std::time(nullptr))), 60);
    (void)CZPServerDateTime::SetServerClockFactory({}); // the local clock again; the remote one is done with
}
// Unknown tokens from one connection: the first 20 are answered at once, the 100th waits (a growing delay,
// in a line), while a valid token on another connection, and a valid and an ended token on the same one,
// are answered at once; a connection that keeps guessing is closed; the burst and the close get log lines
// with the peer's address, never a token. The guesses go through a proxy fixed to its one connection, since
// Ice would send calls still unsent at the close again on a new connection, which has a budget of its own.
TEST_F(SecurityProcessTest, UnknownTokensFromOneConnectionAreDelayed)
{
    int token = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &token));
    ASSERT_EQ(CALL_OK, Check(token, PRIV_ADMINISTER));
    // Sessions end here after 2 s unused, and a loaded machine may take longer than that for a step.
    CSessionUser user(m_check, token);
    // An ended token: a session whose login object was released.
    int ended = 0;
    {
        std::shared_ptr<CRemoteObject> other;
        auto login = Make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", other);
        std::string version;
        int code = -1;
        ASSERT_HR(S_OK, Modal(
                            [&] {
                                return login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version,
                                                                  ended, code);
                            }));
        ASSERT_EQ(CALL_OK, code);
    }
    ASSERT_TRUE(WaitFor([&] { return Check(ended, 0) == CALL_USER_NOT_LOGGED; }, 10s));

    auto guesser = m_check->ice_connectionId("guesser");
    const Ice::ConnectionPtr connection = guesser->ice_getConnection();
    ASSERT_TRUE(connection);
    ASSERT_NE(m_check->ice_getConnection(), connection);
    guesser = guesser->ice_fixed(connection);
    auto closed = std::make_shared<std::atomic<bool>>(false);
    connection->setCloseCallback([closed](const Ice::ConnectionPtr&) { *closed = true; });

    std::vector<std::future<S::ICheckPermission::CheckPermissionResult>> answers;
    auto unknown = [&](int i) { return static_cast<int>(0x5EC00000u + static_cast<unsigned>(i) * 7919u); };
    // The server may take pipelined calls of one connection in any order: whichever 20 come first are
    // answered at once, the rest wait.
    for (int i = 1; i <= 99; ++i)
    {
        ASSERT_NE(token, unknown(i));
        answers.push_back(guesser->CheckPermissionAsync(unknown(i), 0));
    }
    auto ready = [&]
    {
        return std::count_if(answers.begin(), answers.end(),
                             [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
    };
    EXPECT_TRUE(WaitFor([&] { return ready() >= 20; }, 10s)) << ready();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(ready(), 40) << "most of the 99 wait";
    answers.push_back(guesser->CheckPermissionAsync(unknown(100), 0));
    // Valid checks on another connection and on the guessing one, and the ended token on the guessing one,
    // are answered while the 100th guess still waits.
    EXPECT_EQ(CALL_OK, Check(token, PRIV_ADMINISTER));
    int granted = 0, code = -1;
    EXPECT_EQ(S_OK, guesser->CheckPermission(token, PRIV_ADMINISTER, granted, code));
    EXPECT_EQ(CALL_OK, code);
    EXPECT_EQ(1, granted);
    EXPECT_EQ(S_OK, guesser->CheckPermission(ended, 0, granted, code));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, code);
    EXPECT_EQ(std::future_status::timeout, answers[99].wait_for(1s)) << "the 100th unknown token is delayed";
    EXPECT_EQ(CALL_OK, Check(token, PRIV_ADMINISTER));
    EXPECT_TRUE(WaitFor([] { return CountInLog("unknown session tokens from 127.0.0.1") == 1; }, 10s))
        << ServerLog();

    // Guessing on: past the hard limit the server closes the connection, and every call still waiting on it
    // fails (none is answered late, none hangs).
    for (int i = 101; i <= 400; ++i)
        answers.push_back(guesser->CheckPermissionAsync(unknown(i), 0));
    EXPECT_TRUE(WaitFor([&] { return closed->load(); }, 60s)) << "the server closes the guessing connection";
    EXPECT_TRUE(WaitFor([&] { return ready() == static_cast<long>(answers.size()); }, 10s)) << ready();
    int answered = 0, failed = 0;
    for (auto& f : answers)
    {
        if (f.wait_for(0s) != std::future_status::ready)
            continue;
        try
        {
            EXPECT_EQ(CALL_NO_PERMISSION, f.get().code);
            ++answered;
        }
        catch (const Ice::LocalException&)
        {
            ++failed;
        }
    }
    EXPECT_EQ(400, answered + failed);
    EXPECT_GE(failed, 400 - zp::security::kTokenBudgetPerMinute - zp::security::kTokenPendingLimit)
        << answered << " answered";
    EXPECT_TRUE(WaitFor([] { return CountInLog("closed the connection from 127.0.0.1") == 1; }, 10s))
        << ServerLog();
    EXPECT_EQ(1u, CountInLog("unknown session tokens from 127.0.0.1")) << "one connection, one burst";
    EXPECT_EQ(CALL_OK, Check(token, PRIV_ADMINISTER)) << "other connections are untouched";
    EXPECT_EQ(0, user.Stop()) << "valid checks on another connection were refused meanwhile";
    const std::string log = ServerLog();
    EXPECT_EQ(std::string::npos, log.find(std::to_string(token)));
    EXPECT_EQ(std::string::npos, log.find(std::to_string(unknown(100))));
}

// Repeated wrong passwords delay the next attempt (here the seventh, after six failures: 2 s), and the right
// password is still accepted afterwards: slowed, never locked out. Each refusal has a log line with the user
// and the address, and no password.
TEST_F(SecurityProcessTest, RepeatedFailedLoginsAreDelayedNotLockedOut)
{
    int admin = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &admin));
    AddAccount(admin, "gus", "guspassword");
    int token = 0;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CALL_NO_PERMISSION, Login("gus", "guess" + std::to_string(i) + "xyz", &token));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CALL_OK, Login("gus", "guspassword", &token));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms) << "the attempt after six failures waits";
    EXPECT_EQ(CALL_OK, Check(token, 0));
    EXPECT_TRUE(WaitFor([] { return CountInLog("login of gus from 127.0.0.1 accepted") == 1; }, 10s))
        << ServerLog();
    EXPECT_EQ(6u, CountInLog("login of gus from 127.0.0.1 refused: wrong password"));
    EXPECT_EQ(0u, CountInLog("guspassword"));
    EXPECT_EQ(0u, CountInLog("guess0xyz"));
}

// A reset over the wire ends the sessions of the account (a second client process sees code 30) and leaves
// no way in through ChangePassword; the reset gets a log line with the administrator, the address and the
// outcome.
TEST_F(SecurityProcessTest, ResetPasswordEndsTheAccountsSessions)
{
    int admin = 0;
    ASSERT_EQ(CALL_OK, Login("admin", "adminpass", &admin));
    AddAccount(admin, "rita", "ritapassword");
    const std::string pw = (s_site->Path() / "pw-rita").string();
    CChildProcess child({kBin + "/zp_security_testclient", "rita", pw},
                        {"ZP_SITE=" + s_site->Path().string()});
    auto line = child.ReadLine(15s);
    ASSERT_TRUE(line) << "no answer from the second client";
    ASSERT_EQ("logged in", *line);
    std::shared_ptr<CRemoteObject> adminObject;
    auto adminItf = Make<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin", adminObject);
    int code = -1;
    EXPECT_HR(S_OK, Modal([&] { return adminItf->ResetPassword(admin, "rita", code); }));
    EXPECT_EQ(CALL_OK, code);
    line = child.ReadLine(15s);
    ASSERT_TRUE(line);
    EXPECT_EQ("ended 30", *line);
    EXPECT_EQ(0, child.Wait(15s).value_or(-1));
    int token = 0;
    EXPECT_EQ(CALL_NO_PERMISSION, Login("rita", "ritapassword", &token));
    EXPECT_TRUE(WaitFor(
        [] {
            return CountInLog("password reset of rita (its sessions end) by admin from 127.0.0.1: done") == 1;
        },
        10s))
        << ServerLog();
}

// The administrator command: a password shorter than 8 characters is refused; init makes a database that a
// site left open (0664) private again.
TEST_F(SecurityProcessTest, ToolRefusesShortPasswordsAndMakesTheDatabasePrivate)
{
    const std::string pw = (s_site->Path() / "short-pw").string();
    std::ofstream(pw) << "seven77\n";
    EXPECT_FALSE(Tool("passwd admin --cost minimal --file '" + pw + "'"));
    int token = 0;
    EXPECT_EQ(CALL_OK, Login("admin", "adminpass", &token)) << "the password stays";
    const auto db = s_site->Path() / "databases" / "ZPSecurity.db";
    ASSERT_EQ(0, ::chmod(db.c_str(), 0664));
    EXPECT_TRUE(Tool("init"));
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(db.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}
} // namespace
