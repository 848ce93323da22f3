// Sedgefall against ZPSecurity itself: the central server's account holds every right Sedgefall asks for,
// a user whose group lacks bit 256 may neither raise nor reconcile, and an unknown token or an ended session
// is refused (the job methods' rule only refuses: 0x80042205, never code 30). And a killed client's object is
// destroyed when its link is lost: once every other object is released, the server ends.
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "RecorderProcess.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/Registry.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "SEDGEFALLLib.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using zp::remote::test::RunCommand;
using zp::sideserver::test::CRecorderProcess;
namespace A = Zephrin::Sedgefall;
namespace S = Zephrin::Security;

const std::string kBin = ZP_SEDGEFALL_BIN_DIR;
constexpr HRESULT kNoPermission = static_cast<HRESULT>(0x80042205);
constexpr const char* kViewerPassword = "viewerpass";

class SedgefallRealSiteTest : public ::testing::Test
{
protected:
    static void StartSite()
    {
        const std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + "\n";
        s_site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=1500"},
                                     CSideServerSite::Security::Real);
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ASSERT_EQ(ERROR_SUCCESS,
                  CSideServerSite::WriteServerValue("ZPAlarmDatabase",
                                                    (s_site->Path() / "databases" / "ZPAlarm.db").string()));
        ASSERT_HR(S_OK, CSideServerSite::StartClient("SedgefallRealSecurityTests"));
    }
    static void StopSite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_site;
        s_site = nullptr;
    }
    static void SetUpTestSuite() { StartSite(); }
    static void TearDownTestSuite() { StopSite(); }

    void SetUp() override
    {
        const auto made =
            RunCommand("ZP_SITE='" + s_site->Path().string() + "' '" + kBin + "/Sedgefall' -DBINIT");
        ASSERT_EQ(0, made.status) << made.output;
    }
    void TearDown() override { m_objects.clear(); }

    template <class Prx> std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& facet)
    {
        std::shared_ptr<CRemoteObject> object;
        auto proxy = CreateServerObject<Prx>(clsid, facet, object);
        if (object)
            m_objects.push_back(object);
        return proxy;
    }

    // Logs in; the session lives as long as the login object (kept in `login`, or among the test's objects).
    int Login(const std::string& user, const std::string& password,
              std::shared_ptr<CRemoteObject>* login = nullptr)
    {
        RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> object;
        EXPECT_HR(S_OK, CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &object));
        int token = 0, code = -1;
        if (qi.itf)
        {
            EXPECT_HR(S_OK, Modal(
                                [&] {
                                    return Ice::uncheckedCast<S::ILoginPrx>(qi.itf)->AuthenticateLogin(
                                        user, password, token, code);
                                }));
        }
        EXPECT_EQ(CALL_OK, code) << user;
        if (login)
            *login = object;
        else
            m_objects.push_back(object);
        return token;
    }

    // A recorder with one object "R" and its sink "R", advised and switched on with the token.
    std::unique_ptr<CRecorderProcess> Recorder(int token)
    {
        auto r = std::make_unique<CRecorderProcess>(m_dir.path(), kBin + "/zp_sedgefall_recorder");
        EXPECT_TRUE(r->Started());
        EXPECT_EQ("create R 0x00000000", r->Send("create R " + StringFromGUID(CLSID_AlarmManager)));
        r->Send("sink R alarms");
        EXPECT_THAT(r->Send("advise R IAlarmUpdate R"), StartsWith("advise R 0x00000000"));
        EXPECT_EQ("security 0x00000000", r->Send("security R " + std::to_string(token)));
        return r;
    }

    static std::vector<std::string> CallsUntil(CRecorderProcess& r, std::size_t count)
    {
        std::vector<std::string> calls;
        for (int i = 0; i < 300 && calls.size() < count; ++i)
        {
            auto more = r.Calls(100);
            calls.insert(calls.end(), more.begin(), more.end());
        }
        return calls;
    }

    int Raise(const std::shared_ptr<A::IAlarmManagerPrx>& m, int token, int uid, const std::string& source,
              HRESULT expected = S_OK)
    {
        int id = -1;
        EXPECT_HR(expected,
                  Modal(
                      [&] {
                          return m->NewAlarm({uid, A::ALARMS_MINOR, source, 24, 40000.0, 1}, token, id);
                      }));
        return id;
    }

    zp::testing::ScratchDir m_dir;
    std::vector<std::shared_ptr<CRemoteObject>> m_objects;
    static CSideServerSite* s_site;
};
CSideServerSite* SedgefallRealSiteTest::s_site = nullptr;

class SedgefallRealSecurityTest : public SedgefallRealSiteTest
{
protected:
    // A user of a group with only the monitoring right (no bit 256), made through ISecurityAdmin; its token.
    int Viewer(int admin)
    {
        auto security = Make<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
        auto query = Make<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
        if (!security || !query)
            return 0;
        int code = -1;
        EXPECT_HR(S_OK, Modal(
                            [&]
                            {
                                return security->AddGroup(admin, "Viewers", "", PRIV_LAUNCH_MONITORING, 1,
                                                          std::make_shared<Zephrin::Types::Variant>(),
                                                          std::make_shared<Zephrin::Types::Variant>(), code);
                            }));
        EXPECT_EQ(CALL_OK, code);
        std::shared_ptr<Zephrin::Types::Variant> groups;
        EXPECT_HR(S_OK, Modal([&] { return query->GetGroupList(admin, groups, code); }));
        if (!groups || groups->bounds.size() != 2)
            return 0;
        const int rows = groups->bounds[0].cElements;
        short group = 0;
        for (int r = 0; r < rows; ++r)
            if (groups->variants[static_cast<size_t>(r + rows)]->text == "Viewers")
                group = static_cast<short>(groups->variants[static_cast<size_t>(r)]->integer);
        EXPECT_NE(0, group);
        EXPECT_HR(
            S_OK,
            Modal([&] { return security->AddUser(admin, "viewer", "Viewer", "", "", "", 1, group, code); }));
        EXPECT_EQ(CALL_OK, code);
        const std::string file = (m_dir.path() / "pw").string();
        std::ofstream(file) << kViewerPassword << "\n";
        const auto set =
            RunCommand("'" + kBin + "/zp-security' passwd viewer --cost minimal --file '" + file +
                       "' --database '" + (s_site->Path() / "databases" / "ZPSecurity.db").string() + "'");
        EXPECT_EQ(0, set.status) << set.output;
        return Login("viewer", kViewerPassword);
    }
};

TEST_F(SedgefallRealSecurityTest, TheCentralServersAccountAUserWithoutBit256AndEndedSessions)
{
    const int server = Login("zpserver", CSideServerSite::kServerPassword);
    const int admin = Login("admin", CSideServerSite::kAdminPassword);
    const int viewer = Viewer(admin);
    ASSERT_NE(0, viewer);
    auto r = Recorder(server);
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    auto sync = Make<A::IAlarmSyncPrx>(CLSID_AlarmManager, "IAlarmSync");
    ASSERT_TRUE(m && sync);

    // The central server's account: the job methods and the reconciliation (bit 256 of its group).
    EXPECT_EQ(1, Raise(m, server, 40, "by the server"));
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateSourceName(40, "renamed", server); }));
    A::IdSeq checked;
    short count = 0;
    EXPECT_HR(S_OK, Modal([&] { return sync->CheckAlarms(server, 40, {1}, 1, checked, count); }));
    EXPECT_EQ((A::IdSeq{1}), checked);

    // A session without bit 256: raising is the central server's, the reconciliation needs the bit.
    EXPECT_EQ(0, Raise(m, viewer, 41, "by the viewer", kNoPermission));
    EXPECT_EQ(2, Raise(m, server, 41, "second"));
    EXPECT_HR(kNoPermission, Modal([&] { return sync->CheckAlarms(viewer, 40, {}, 0, checked, count); }));
    EXPECT_HR(kNoPermission, Modal([&] { return sync->CheckElements(viewer, {}, 0); }));
    EXPECT_THAT(CallsUntil(*r, 3), ElementsAre("call R NewAlarm 1 40 0 1 3 3 by the server 0x00000000",
                                               "call R UpdateSource 40 renamed 0x00000000",
                                               "call R NewAlarm 2 41 0 1 3 3 second 0x00000000"));

    // An unknown token and a session that ended: refused, nothing changed, nothing sent.
    std::shared_ptr<CRemoteObject> login;
    const int ended = Login("zpserver", CSideServerSite::kServerPassword, &login);
    EXPECT_EQ(3, Raise(m, ended, 42, "before the end"));
    CallsUntil(*r, 1);
    login.reset(); // the session ends with its login object
    // (an acknowledgement of an id that names no record changes nothing while the session lives)
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return Modal([&] { return m->UpdateAckState(999, 1, "", ended); }) == kNoPermission; }, 10s));
    for (int token : {ended, 12345})
    {
        EXPECT_EQ(0, Raise(m, token, 43, "refused", kNoPermission)) << token;
        EXPECT_HR(kNoPermission, Modal([&] { return m->UpdateAckState(1, 1, "", token); })) << token;
        EXPECT_HR(kNoPermission, Modal([&] { return m->UpdateSourceName(40, "refused", token); })) << token;
        EXPECT_HR(kNoPermission, Modal([&] { return sync->CheckElements(token, {}, 0); })) << token;
        EXPECT_EQ("sendactive 0x80042205", r->Send("sendactive R " + std::to_string(token))) << token;
    }
    EXPECT_TRUE(r->Calls(300).empty()) << "a refused call changed something";
    EXPECT_EQ("sendactive 0x00000000", r->Send("sendactive R " + std::to_string(server)));
    EXPECT_THAT(CallsUntil(*r, 3), ElementsAre("call R ActiveAlarm 1 40 0 1 3 3 renamed 0x00000000",
                                               "call R ActiveAlarm 2 41 0 1 3 3 second 0x00000000",
                                               "call R ActiveAlarm 3 42 0 1 3 3 before the end 0x00000000"));
}

class SiteRightsSedgefallTest : public SedgefallRealSecurityTest
{
};

// Every alarm method that takes a token, for each kind of caller: raising, updating and renaming are the
// central server's (its service session here; its certificate on a site), acknowledging takes Clear Alarms
// as the central server's own acknowledgement does. Refused calls change nothing and tell no client.
TEST_F(SiteRightsSedgefallTest, EachMethodForEachCaller)
{
    const int server = Login("zpserver", CSideServerSite::kServerPassword);
    const int admin = Login("admin", CSideServerSite::kAdminPassword);
    const int viewer = Viewer(admin);
    ASSERT_NE(0, viewer);
    std::shared_ptr<CRemoteObject> login;
    const int ended = Login("zpserver", CSideServerSite::kServerPassword, &login);
    login.reset();
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    ASSERT_TRUE(m);
    ASSERT_EQ(1, Raise(m, server, 40, "first"));
    ASSERT_EQ(2, Raise(m, server, 41, "second"));
    auto r = Recorder(server);

    const auto newAlarm = [&](int token)
    {
        int id = -1;
        return Modal(
            [&] {
                return m->NewAlarm({42, A::ALARMS_CRITICAL, "forged", 24, 40000.0, 1}, token, id);
            });
    };
    const auto update = [&](int token)
    {
        return Modal(
            [&] {
                return m->UpdateAlarm(1, {40, A::ALARMS_MAJOR, "first", 24, 40001.0, 1}, token, 0);
            });
    };
    const auto rename = [&](int token)
    { return Modal([&] { return m->UpdateSourceName(40, "renamed", token); }); };
    const auto ack = [&](int token) { return Modal([&] { return m->UpdateAckState(1, 1, "", token); }); };
    const struct
    {
        const char* who;
        int token;
        bool raises, acknowledges;
    } rows[] = {
        {"no token", 0, false, false},
        {"a logged-out token", ended, false, false},
        {"a Viewers user", viewer, false, false},
        {"an administrator", admin, false, true},
        {"the central server's session", server, true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.who);
        const auto judged = [&](HRESULT hr, bool allowed)
        { return allowed ? hr != kNoPermission : hr == kNoPermission; };
        if (row.token == ended)
        {
            EXPECT_TRUE(zp::testing::Eventually([&] { return rename(ended) == kNoPermission; }, 10s));
        }
        EXPECT_TRUE(judged(newAlarm(row.token), row.raises));
        EXPECT_TRUE(judged(update(row.token), row.raises));
        EXPECT_TRUE(judged(rename(row.token), row.raises));
        if (!row.acknowledges)
        {
            EXPECT_HR(kNoPermission, ack(row.token));
            EXPECT_TRUE(r->Calls(300).empty()) << "a refused call changed something";
        }
        else
        {
            EXPECT_HR(S_OK, ack(row.token));
        }
    }
}

// The call of a site server: a process presenting the site's server certificate raises an alarm without any
// session; the same process with the client certificate is refused.
TEST_F(SiteRightsSedgefallTest, TheSitesServerCertificateIsTheCentralServersCall)
{
    const auto answer = [&](const std::string& config)
    {
        const std::string site = s_site->Path().string();
        const auto result = RunCommand("ZP_SITE='" + site + "' '" + kBin +
                                       "/zp_siterights_alarmclient' --Zephrin.SiteConfig='" + site +
                                       "/icegrid/" + config + "' 0 </dev/null");
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.size() == 8 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
                return line;
        return "no answer: " + result.output;
    };
    EXPECT_EQ("00000000", answer("site.cfg"));
    EXPECT_EQ("80042205", answer("client.cfg"));
}

class SedgefallLinkLossTest : public SedgefallRealSiteTest
{
};

// A killed client's object is switched off by the first broadcast, the others are not held up, and it is
// destroyed when its connection is lost: once the test and the live client release theirs, the server ends.
TEST_F(SedgefallLinkLossTest, AKilledClientsObjectIsDestroyedWhenItsLinkIsLost)
{
    std::shared_ptr<CRemoteObject> login;
    const int server = Login("zpserver", CSideServerSite::kServerPassword, &login);
    auto live = Recorder(server);
    auto killed = Recorder(server);
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    ASSERT_TRUE(m);
    const auto pids = s_site->ServerPids("Sedgefall");
    ASSERT_EQ(1u, pids.size());
    killed->Signal(SIGKILL);
    EXPECT_EQ(1, Raise(m, server, 40, "one"));
    EXPECT_EQ(2, Raise(m, server, 41, "two"));
    EXPECT_THAT(CallsUntil(*live, 2), ElementsAre("call R NewAlarm 1 40 0 1 3 3 one 0x00000000",
                                                  "call R NewAlarm 2 41 0 1 3 3 two 0x00000000"));
    live->Send("release R");
    m.reset();
    m_objects.clear();
    EXPECT_TRUE(s_site->WaitForServersGone("Sedgefall", 20s)) << "the killed client's object stayed";
    // (An ended server stays a zombie until the IceGrid node reaps it, which under load takes a while.)
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pids[0]); }, 10s));
}
} // namespace
} // namespace zp::server::test
