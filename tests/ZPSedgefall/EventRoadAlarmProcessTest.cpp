// Sedgefall across processes with three subscribed clients, one of them SIGSTOPped: the two others are told
// every change, in order, while the stopped one's sink call is still waiting; the stopped one, resumed, is
// told by its next call (its ping) that it was switched off, gets nothing more until it reloads, and then
// everything again. And with the site's own link time-outs, a client stopped for longer than them, whose
// link and object the server has let go: its next call answers the switched-off code all the same.
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "RecorderProcess.h"

#include "Interfaces/Slice/SideServerClasses.h"

#include "Registry/Registry.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "SEDGEFALLLib.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using ::testing::ElementsAreArray;
using zp::sideserver::test::CRecorderProcess;
namespace A = Zephrin::Sedgefall;

const std::string kRoadRecorder = std::string(ZP_SEDGEFALL_BIN_DIR) + "/zp_sedgefall_recorder";
constexpr int kRoadToken = 7;
// The sink time-out of the site: a stopped client's call fails after it. The link of a silent peer is kept
// for longer here (the connection watch and the server's idle check, 4 s by default, close it and free the
// client's objects): the stopped client plays one whose sinks stop answering while its link lives, as a
// client whose thread of sinks hangs does.
constexpr auto kRoadSinkTimeout = 6s;

class EventRoadAlarmFanOutTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSite({"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=6000", "Zephrin.ServerTimeout=20",
                   "Zephrin.ClientTimeout=20"});
    }
    static void StartSite(const std::vector<std::string>& settings)
    {
        const std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + "\n";
        s_site = new CSideServerSite(manifest, settings);
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ASSERT_EQ(ERROR_SUCCESS,
                  CSideServerSite::WriteServerValue("ZPAlarmDatabase",
                                                    (s_site->Path() / "databases" / "ZPAlarm.db").string()));
        s_site->WriteSecurityScript("check 7 * 1 0\nuser 7 zpserver\n");
        ASSERT_HR(S_OK, CSideServerSite::StartClient("EventRoadAlarmProcessTests"));
        const auto init = zp::remote::test::RunCommand(
            "cd " + s_site->Path().string() + " && ZP_SITE=" + s_site->Path().string() + " " +
            std::string(ZP_SEDGEFALL_BIN_DIR) + "/Sedgefall -DBINIT");
        ASSERT_EQ(0, init.status) << init.output;
    }
    static void TearDownTestSuite()
    {
        s_objects.clear();
        CRemoteRuntime::Uninitialize();
        delete s_site;
        s_site = nullptr;
    }

    std::unique_ptr<CRecorderProcess> Client()
    {
        auto r = std::make_unique<CRecorderProcess>(m_dir.path(), kRoadRecorder);
        EXPECT_TRUE(r->Started()) << "recorder " << kRoadRecorder << " did not start";
        Subscribe(*r, "R");
        return r;
    }
    // A new object of the client, named `name` as its sink, advised and switched on.
    static void Subscribe(CRecorderProcess& r, const std::string& name)
    {
        EXPECT_EQ("create " + name + " 0x00000000",
                  r.Send("create " + name + " " + StringFromGUID(CLSID_AlarmManager)));
        r.Send("sink " + name + " alarms");
        EXPECT_THAT(r.Send("advise " + name + " IAlarmUpdate " + name), ::testing::HasSubstr(" 0x00000000"));
        EXPECT_EQ("security 0x00000000", r.Send("security " + name + " 1"));
    }
    static std::shared_ptr<A::IAlarmManagerPrx> Manager()
    {
        std::shared_ptr<CRemoteObject> object;
        auto proxy = CreateServerObject<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager", object);
        s_objects.push_back(object);
        return proxy;
    }
    // The call lines of a client until it has count of them or `within` passed.
    static std::vector<std::string> Lines(CRecorderProcess& r, std::size_t count,
                                          std::chrono::milliseconds within)
    {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            auto more = r.Calls(50);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    }
    static int Raise(const std::shared_ptr<A::IAlarmManagerPrx>& m, int uid, const std::string& source)
    {
        int id = 0;
        EXPECT_HR(S_OK,
                  Modal(
                      [&] {
                          return m->NewAlarm({uid, A::ALARMS_MINOR, source, 24, 40000.0, 0}, kRoadToken, id);
                      }));
        return id;
    }

    zp::testing::ScratchDir m_dir;
    static CSideServerSite* s_site;
    static std::vector<std::shared_ptr<CRemoteObject>> s_objects;
};
CSideServerSite* EventRoadAlarmFanOutTest::s_site = nullptr;
std::vector<std::shared_ptr<CRemoteObject>> EventRoadAlarmFanOutTest::s_objects;

TEST_F(EventRoadAlarmFanOutTest, AStoppedClientDelaysNoOtherAndIsToldOnItsNextCall)
{
    auto first = Client();
    auto second = Client();
    auto stopped = Client();
    auto m = Manager();
    ASSERT_TRUE(m);
    stopped->Signal(SIGSTOP);
    const auto stoppedAt = std::chrono::steady_clock::now();

    // Raises, an escalation, an acknowledgement, a rename and a clear by source: every kind of change.
    EXPECT_EQ(1, Raise(m, 40, "Port 1"));
    EXPECT_EQ(2, Raise(m, 41, "Port 2"));
    EXPECT_HR(S_OK,
              Modal(
                  [&] {
                      return m->UpdateAlarm(1, {40, A::ALARMS_MAJOR, "", 25, 40001.0, 0}, kRoadToken, 0);
                  }));
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateAckState(2, 1, "", kRoadToken); }));
    EXPECT_EQ(3, Raise(m, 42, "Port 3"));
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateSourceName(42, "Port 3b", kRoadToken); }));
    EXPECT_HR(
        S_OK,
        Modal(
            [&] {
                return m->UpdateAlarm(0, {42, A::ALARMS_CLEARED, "Port 3b", 25, 40002.0, 0}, kRoadToken, 0);
            }));
    const std::vector<std::string> expected{
        "call R NewAlarm 1 40 0 0 3 3 Port 1 0x00000000",
        "call R NewAlarm 2 41 0 0 3 3 Port 2 0x00000000",
        "call R UpdateAlarm 1 40 0 0 4 4 Port 1 0x00000000",
        "call R DeleteAlarm 2 41 24 0x00000000",
        "call R NewAlarm 3 42 0 0 3 3 Port 3 0x00000000",
        "call R UpdateSource 42 Port 3b 0x00000000",
        "call R DeleteAlarm 3 42 24 0x00000000",
    };
    // The live clients have every change while the stopped client's first sink call still waits for its
    // time-out: they do not queue behind it.
    const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(kRoadSinkTimeout / 2);
    EXPECT_THAT(Lines(*first, expected.size(), half), ElementsAreArray(expected));
    EXPECT_THAT(Lines(*second, expected.size(), half), ElementsAreArray(expected));
    ASSERT_LT(std::chrono::steady_clock::now() - stoppedAt, kRoadSinkTimeout)
        << "the test itself was too slow";

    // Past the time-out the server has switched the stopped client off.
    std::this_thread::sleep_until(stoppedAt + kRoadSinkTimeout + 2s);
    stopped->Signal(SIGCONT);
    EXPECT_EQ("ping 0x80042206", stopped->Send("ping R")) << "told on its next call";
    EXPECT_EQ("ping 0x00000000", stopped->Send("ping R")) << "told once";
    EXPECT_EQ(4, Raise(m, 43, "Port 4"));
    const std::string fourth = "call R NewAlarm 4 43 0 0 3 3 Port 4 0x00000000";
    EXPECT_THAT(Lines(*first, 1, 20s), ElementsAreArray({fourth}));
    EXPECT_THAT(Lines(*second, 1, 20s), ElementsAreArray({fourth}));
    // The one call that was under way when it stopped (its answer came too late), the second ping's call of
    // the sinks, and nothing of what was queued after the first call.
    EXPECT_THAT(Lines(*stopped, 3, 1s),
                ElementsAreArray({expected.front(), std::string("call R Ping 0x00000000")}));

    // The reload: the active list (read when the client's worker comes to it, so it is waited for before the
    // next change), then every change again.
    EXPECT_EQ("sendactive 0x00000000", stopped->Send("sendactive R 7"));
    EXPECT_THAT(Lines(*stopped, 2, 20s),
                ElementsAreArray({"call R ActiveAlarm 1 40 0 0 4 4 Port 1 0x00000000",
                                  "call R ActiveAlarm 4 43 0 0 3 3 Port 4 0x00000000"}));
    EXPECT_EQ(5, Raise(m, 44, "Port 5"));
    EXPECT_THAT(Lines(*stopped, 1, 20s),
                ElementsAreArray({"call R NewAlarm 5 44 0 0 3 3 Port 5 0x00000000"}));
}
// The site's own link time-outs (Zephrin.ServerTimeout and Zephrin.ClientTimeout, 4 s): the server closes the
// link of a client that stays silent past them, and the client's object goes with it.
constexpr auto kRoadLinkTimeout = 4s;

class EventRoadAlarmLinkLossTest : public EventRoadAlarmFanOutTest
{
protected:
    static void SetUpTestSuite() { StartSite({"Zephrin.IdleExit=5"}); }
};

TEST_F(EventRoadAlarmLinkLossTest, AClientStoppedPastItsLinkIsToldOnItsNextCallNotByATransportFailure)
{
    auto live = Client();
    auto stopped = Client();
    // An object that never took changes (as the central server's, which only raises): its loss is told as
    // before, so that its caller makes a new one and sends again.
    auto idle = std::make_unique<CRecorderProcess>(m_dir.path(), kRoadRecorder);
    ASSERT_TRUE(idle->Started());
    ASSERT_EQ("create I 0x00000000", idle->Send("create I " + StringFromGUID(CLSID_AlarmManager)));
    auto m = Manager();
    ASSERT_TRUE(m);
    stopped->Signal(SIGSTOP);
    idle->Signal(SIGSTOP);
    const auto stoppedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(1, Raise(m, 50, "Port 1"));
    EXPECT_THAT(Lines(*live, 1, 5s), ElementsAreArray({"call R NewAlarm 1 50 0 0 3 3 Port 1 0x00000000"}));

    // Past the link's time-out, the watch's period and the sink time-out: the link is closed, the object
    // gone.
    std::this_thread::sleep_until(stoppedAt + kRoadLinkTimeout + 4s);
    EXPECT_EQ(2, Raise(m, 51, "Port 2"));
    stopped->Signal(SIGCONT);
    idle->Signal(SIGCONT);
    // The resumed client's run time first reads the close of its old link (its next call then makes a new one
    // rather than fail on the old).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ("ping 0x80010108", idle->Send("ping I")) << "RPC_E_DISCONNECTED";
    EXPECT_EQ("ping 0x80042206", stopped->Send("ping R")) << "told on its next call, over its new link";
    // Told once: what is left is the object's absence, which a client that was told makes anew.
    EXPECT_EQ("ping 0x80010108", stopped->Send("ping R")) << "RPC_E_DISCONNECTED";
    Subscribe(*stopped, "S");
    EXPECT_EQ("sendactive 0x00000000", stopped->Send("sendactive S 7"));
    // Its old sink may still print the call that was under way when it stopped; the new one has the list.
    std::vector<std::string> reloaded;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (reloaded.size() < 2 && std::chrono::steady_clock::now() < deadline)
        for (const std::string& line : stopped->Calls(50))
            if (line.rfind("call S ", 0) == 0)
                reloaded.push_back(line);
    EXPECT_THAT(reloaded, ElementsAreArray({"call S ActiveAlarm 1 50 0 0 3 3 Port 1 0x00000000",
                                            "call S ActiveAlarm 2 51 0 0 3 3 Port 2 0x00000000"}));
    EXPECT_THAT(Lines(*live, 1, 5s), ElementsAreArray({"call R NewAlarm 2 51 0 0 3 3 Port 2 0x00000000"}));
}
} // namespace
} // namespace zp::server::test
