// The connection keeper in this process on the moved clock: a unit that answers (the simulator), one that
// stops answering (a CTestUnit that is stopped), watchdog notices, a new watchdog time, the backup lock,
// the shutdown, a clock set back, and a unit the keeper does not know.
#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Registry/RegistryKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
constexpr auto kPass = 59000ms;

class ConnectionKeeperTest : public ControlUnitSiteTest
{
protected:
    // A unit with a sink of its own and its keeper started, as the start notice leaves them.
    int StartKeeper(const std::string& address, ULONG watchdogTime = 3600)
    {
        const LONG sink = create_sink();
        const int uid = AddUnit(address,
                                [&](CQNB& u)
                                {
                                    u.m_eventSink = sink;
                                    u.m_advanced.m_watchdogTime = watchdogTime;
                                });
        start_connection_keeper(uid);
        EXPECT_TRUE(m_clock.Test().AwaitWaiters(1, 20s)) << "the keeper's first pass";
        return uid;
    }
    // Steps of one wait each until the wall clock has moved by at least `span`.
    bool StepFor(std::chrono::milliseconds span)
    {
        const std::uint32_t until =
            WallSeconds() + static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(span).count());
        while (WallSeconds() < until)
            if (!Step(kPass))
                return false;
        return true;
    }
    std::vector<std::uint32_t> ForwardTimes(int uid)
    {
        std::vector<std::uint32_t> times;
        for (const auto& [u, t] : Forwarded())
            if (u == uid)
                times.push_back(t);
        return times;
    }
    // Sets the unit's event and waits for the pass it wakes.
    bool Wake(const char* pattern, int uid)
    {
        const std::size_t before = m_clock.Waits();
        if (!set_unit_event(pattern, uid))
            return false;
        return zp::testing::Eventually(
            [&] { return m_clock.Waits() > before && m_clock.Test().Waiters() >= 1; }, 30s);
    }
};

// The simulator answers every test: the table shows 1 after the first pass, the channel is advised once,
// and no 0xF0001 is forwarded in three hours.
TEST_F(ConnectionKeeperTest, AUnitThatAnswersIsConnectedOnceAndNeverReported)
{
    CSimulatorProcess sim("127.0.66.50", PortMapperPort(), m_dir.path(), true);
    ASSERT_TRUE(sim.Ready());
    const int uid = StartKeeper("127.0.66.50");
    EXPECT_EQ(1, lookup_connection_state(uid));
    LONG sink = -1;
    WithUnit(uid, [&](Transaction&, CQNB& unit) { sink = unit.m_eventSink; });
    ASSERT_TRUE(zp::testing::Eventually([&] { return is_sink_socket_valid(sink) == 1; }, 10s))
        << "the simulator's event socket";
    ASSERT_TRUE(StepFor(3h));
    EXPECT_EQ(1, lookup_connection_state(uid));
    EXPECT_TRUE(ForwardTimes(uid).empty());
    EXPECT_EQ(1, is_sink_socket_valid(sink)) << "the first channel stays";
}

// A unit that stops answering: the table goes to 0 at the next pass; 0xF0001 once the last contact is over
// 7200 s old, then every 3600 s.
TEST_F(ConnectionKeeperTest, ASilentUnitIsReportedAfterTwiceThenOnceTheWatchdogTime)
{
    StartTestUnit("127.0.66.51", {"QNBSERVICESVR", "QNBEVTSVR"});
    const std::uint32_t start = WallSeconds();
    const int uid = StartKeeper("127.0.66.51");
    EXPECT_EQ(1, lookup_connection_state(uid));
    m_unit.Stop();
    ASSERT_TRUE(Step(kPass));
    EXPECT_EQ(0, lookup_connection_state(uid));
    ASSERT_TRUE(StepFor(7200s - 2 * kPass));
    EXPECT_TRUE(ForwardTimes(uid).empty()) << "last contact not yet over 7200 s old";
    ASSERT_TRUE(StepFor(3h));
    const auto times = ForwardTimes(uid);
    ASSERT_GE(times.size(), 3u);
    EXPECT_GT(times[0] - start, 7200u);
    EXPECT_LE(times[0] - start, 7200u + 59u);
    for (std::size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GT(times[i] - times[i - 1], 3600u) << i;
        EXPECT_LE(times[i] - times[i - 1], 3600u + 59u) << i;
    }
}

// Watchdog notices every few minutes keep 0xF0001 away although the link tests fail.
TEST_F(ConnectionKeeperTest, WatchdogNoticesKeepTheReportAway)
{
    const int uid = StartKeeper("127.0.66.52");
    for (int i = 0; i < 60; ++i)
    {
        ASSERT_TRUE(Step(kPass * 5));
        ASSERT_TRUE(Wake(kWatchdogEvent, uid));
    }
    EXPECT_EQ(0, lookup_connection_state(uid));
    EXPECT_TRUE(ForwardTimes(uid).empty());
}

// A new watchdog time with WATCHDOG_MODIFIED: the new period, the silence counted from then.
TEST_F(ConnectionKeeperTest, ANewWatchdogTimeIsTakenAndTheSilenceCountedFromThen)
{
    const int uid = StartKeeper("127.0.66.53");
    ASSERT_TRUE(StepFor(3000s));
    WithUnit(uid, [](Transaction&, CQNB& unit) { unit.m_advanced.m_watchdogTime = 600; });
    const std::uint32_t changed = WallSeconds();
    ASSERT_TRUE(Wake(kWatchdogModifiedEvent, uid));
    ASSERT_TRUE(StepFor(1300s));
    const auto times = ForwardTimes(uid);
    ASSERT_FALSE(times.empty());
    EXPECT_GT(times[0] - changed, 1200u);
    EXPECT_LE(times[0] - changed, 1200u + 59u);
}

// Locked for backup: no link tests (the table state stays), the silence test still runs.
TEST_F(ConnectionKeeperTest, AUnitLockedForBackupKeepsItsStateButIsStillReported)
{
    StartTestUnit("127.0.66.54", {"QNBSERVICESVR", "QNBEVTSVR"});
    const int uid = StartKeeper("127.0.66.54");
    EXPECT_EQ(1, lookup_connection_state(uid));
    set_backup_locked_uid_source([uid] { return uid; });
    m_unit.Stop();
    ASSERT_TRUE(StepFor(7300s));
    EXPECT_EQ(1, lookup_connection_state(uid)) << "no link test while locked";
    EXPECT_EQ(1u, ForwardTimes(uid).size());
}

// SHUTDOWN_CK ends the keeper within one pass; the keeper hands its shutdown text over.
TEST_F(ConnectionKeeperTest, ShutdownEndsTheKeeperWithItsText)
{
    const int uid = StartKeeper("127.0.66.55");
    ASSERT_EQ(1u, running_keeper_threads());
    ASSERT_TRUE(set_unit_event(kShutdownEvent, uid));
    EXPECT_TRUE(zp::testing::Eventually([] { return running_keeper_threads() == 0; }, 10s));
    EXPECT_EQ(
        std::vector<std::string>{"Connection polling thread for the following QNB has been shutdown: ."},
        Messages());
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return !open_named_event(unit_event_name(kShutdownEvent, uid)); }, 10s))
        << "the events went with the keeper";
}

// The clock set back: the unsigned difference is large, so the silence test runs at the next pass.
TEST_F(ConnectionKeeperTest, AClockSetBackRunsTheSilenceTestAtTheNextPass)
{
    const int uid = StartKeeper("127.0.66.56");
    ASSERT_TRUE(Step(kPass));
    EXPECT_TRUE(ForwardTimes(uid).empty());
    m_clock.Test().SetWall(m_clock.Wall() - 1h);
    ASSERT_TRUE(Step(kPass));
    EXPECT_EQ(1u, ForwardTimes(uid).size());
}

// A unit the keeper does not know: the polling-problem text, and the thread ends.
TEST_F(ConnectionKeeperTest, AnUnknownUnitEndsTheKeeperWithThePollingProblemText)
{
    start_connection_keeper(4242);
    EXPECT_TRUE(zp::testing::Eventually([] { return running_keeper_threads() == 0; }, 10s));
    EXPECT_EQ(std::vector<std::string>{"A problem occurred with connection polling for the following QNB: ."},
              Messages());
}
using EventRoadConnectionKeeperTest = ConnectionKeeperTest;

// The simulator's channel with a watchdog time of 600 s: watchdog notices every 300 s keep it as it is;
// without them it is made anew once they have stopped for longer than the watchdog time and a pass, and told
// once for each time, the channel working again afterwards.
TEST_F(EventRoadConnectionKeeperTest, AChannelWithoutWatchdogNoticesIsMadeAnew)
{
    constexpr const char* kSilent = "Event channel reset for the following QNB: no watchdog event for ";
    const auto resets = [&]
    {
        const auto messages = Messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.rfind(kSilent, 0) == 0; });
    };
    CSimulatorProcess sim("127.0.66.57", PortMapperPort(), m_dir.path(), true);
    ASSERT_TRUE(sim.Ready());
    const int uid = StartKeeper("127.0.66.57", 600);
    LONG sink = -1;
    WithUnit(uid, [&](Transaction&, CQNB& unit) { sink = unit.m_eventSink; });
    ASSERT_TRUE(zp::testing::Eventually([&] { return is_sink_socket_valid(sink) == 1; }, 10s));

    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(StepFor(300s));
        ASSERT_TRUE(Wake(kWatchdogEvent, uid));
    }
    EXPECT_EQ(0, resets()) << "notices every 300 s";

    ASSERT_TRUE(StepFor(600s - kPass));
    EXPECT_EQ(0, resets()) << "not yet longer than the watchdog time and a pass";
    ASSERT_TRUE(StepFor(3 * kPass));
    EXPECT_EQ(1, resets());
    ASSERT_TRUE(StepFor(700s));
    EXPECT_EQ(2, resets()) << "made anew again after another watchdog time without a notice";
    EXPECT_TRUE(zp::testing::Eventually([&] { return is_sink_socket_valid(sink) == 1; }, 10s));
    EXPECT_EQ(1, lookup_connection_state(uid));
    EXPECT_TRUE(ForwardTimes(uid).empty()) << "the unit answers its link tests";
}
// "KeeperWatchdogTime" replaces the unit's stored watchdog time (3600 s) for the keeper: without notices the
// channel is made anew after 600 s and a pass.
TEST_F(EventRoadConnectionKeeperTest, TheWatchdogTimeOfTheSettingReplacesTheStoredOne)
{
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteDword(kKeeperWatchdogTimeValue, 600));
    CSimulatorProcess sim("127.0.66.59", PortMapperPort(), m_dir.path(), true);
    ASSERT_TRUE(sim.Ready());
    const int uid = StartKeeper("127.0.66.59", 3600);
    ASSERT_TRUE(StepFor(600s + 2 * kPass));
    const auto messages = Messages();
    EXPECT_EQ(1, std::count_if(messages.begin(), messages.end(),
                               [](const std::string& m) {
                                   return m.rfind("Event channel reset for the following QNB: no watchdog",
                                                  0) == 0;
                               }));
    EXPECT_EQ(1, lookup_connection_state(uid));
    EXPECT_EQ(ERROR_SUCCESS, key.WriteDword(kKeeperWatchdogTimeValue, 0));
}

// A unit that refuses the channel's Connect (it holds an earlier host's channel): told to let go, then a
// Connect again; refused once more, its connections are reset and a third Connect made; a unit that refuses
// even then is not asked again. Each channel taken back so is logged once, a failure not as a reset.
TEST_F(EventRoadConnectionKeeperTest, ARefusedChannelIsLetGoThenResetThenGivenUp)
{
    StartTestUnit("127.0.66.58", {"QNBEVTSVR", "QNBCOMMSVR"});
    struct Case
    {
        const char* name;
        int refusals;
        HRESULT result;
        std::size_t connects;
        std::size_t resets;
        const char* logged;
    };
    const Case cases[] = {
        {"lets go when told", 1, S_OK, 2, 0, "the unit let go of the channel of an earlier connection"},
        {"lets go at the reset", 2, S_OK, 3, 1, "the unit's connections were reset"},
        {"refuses even after the reset", 99, DEVERR_NOT_CONNECTED, 3, 1, nullptr},
    };
    auto texts = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    set_internal_event_recorder(
        [texts](const std::string& text, int, LONG, LONG)
        {
            std::lock_guard lock(texts->first);
            if (text.rfind("Event channel reset", 0) == 0)
                texts->second.push_back(text);
        });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.ClearRequests();
        {
            std::lock_guard lock(texts->first);
            texts->second.clear();
        }
        auto left = std::make_shared<std::atomic<int>>(c.refusals);
        m_unit.AnswerWith("QNBEVTSVR", QNBEVTSVR_Connect,
                          [left](void* result)
                          {
                              *static_cast<u_int*>(result) =
                                  left->fetch_sub(1) > 0
                                      ? zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS)
                                      : 0;
                          });
        const LONG sink = create_sink();
        ChannelClearing how = ChannelClearing::None;
        EXPECT_HR(c.result, reconnect_events_of(1, sink, "127.0.66.58", false, &how));
        EXPECT_EQ(c.connects, m_unit.CountOf("QNBEVTSVR", QNBEVTSVR_Connect));
        EXPECT_EQ(c.resets, m_unit.CountOf("QNBCOMMSVR", QNBCOMMSVR_ResetConnections));
        std::lock_guard lock(texts->first);
        if (c.logged)
        {
            ASSERT_EQ(1u, texts->second.size());
            EXPECT_NE(std::string::npos, texts->second[0].find(c.logged)) << texts->second[0];
        }
        else
        {
            EXPECT_TRUE(texts->second.empty());
            EXPECT_EQ(ChannelClearing::None, how);
        }
    }
    set_internal_event_recorder(nullptr);
}
} // namespace
} // namespace zp::server::test
