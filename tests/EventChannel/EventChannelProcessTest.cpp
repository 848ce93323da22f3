// A unit's event channel that comes back by itself, through real processes (the live road's site: Brenmarsh,
// ZPSecurity and the side servers' stand-ins under IceGrid, headless Brackwater units on 127.150.N.x taken up
// through the control-unit manager): after a kill -9 of the central server, which leaves the unit holding the
// dead server's channel, and after a stall of the unit itself (SIGSTOP for 60 s while the server calls it).
// The keepers pass every two seconds, and send their messages up to severity 0 (Severity_Level_Action as the
// shipped hive has it), both settings of the site's server key.
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibUnits.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace B = Zephrin::Brenmarsh;

constexpr auto kPass = 2s;
constexpr int kChannelQueue = 10;
constexpr int kChannelInterval = 200000; // microseconds: a set every 200 ms
constexpr const char* kChannelReset = "Event channel reset";

double ChannelSecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int ChannelCallsWith(const std::vector<Zephrin::StandIn::CallRecord>& calls, const std::string& operation,
                     const std::string& text)
{
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(),
        [&](const auto& c) { return c.operation == operation && c.args.find(text) != std::string::npos; }));
}

class EventRoadChannelProcessTest : public LiveRoadProcessTest
{
protected:
    void SetUp() override
    {
        LiveRoadProcessTest::SetUp();
        if (HasFatalFailure())
            return;
        // Read by Brenmarsh when it starts (at the test's first creation of one of its classes).
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        ASSERT_EQ(ERROR_SUCCESS,
                  key.WriteDword(kKeeperPassTimeValue,
                                 static_cast<DWORD>(std::chrono::milliseconds(kPass).count())));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteDword(kSeverityLevelActionValue, 0));
        m_log = Control(CLSID_LogEvent);
        ASSERT_NE(nullptr, m_log) << "the event log's stand-in";
        // Held for the whole test: a stand-in ends with its last object, its record with it.
        m_logObject = m_objects.back();
    }
    void TearDown() override
    {
        for (auto* sim : {&m_sim, &m_otherSim})
            if (*sim)
                (void)::kill((*sim)->Pid(), SIGCONT);
        if (m_otherSim)
        {
            (void)m_otherSim->Command("quit");
            (void)m_otherSim->Wait(5000);
            m_otherSim.reset();
        }
        m_logObject.reset();
        LiveRoadProcessTest::TearDown();
    }

    static bool TransferEnabled(zp::testing::CChildProcess& sim)
    {
        return sim.Command("status").find("transfer enabled") != std::string::npos;
    }

    // Raises and clears limit `limit` of the port in turn (a limit event each time) until the event log has
    // an entry from the port, or the time is up: the seconds it took, -1 when none came.
    double LimitEventLogged(zp::testing::CChildProcess& sim, int port, int limit, std::chrono::seconds within)
    {
        const std::string source = "source=" + std::to_string(port) + " ";
        const int before = ChannelCallsWith(m_log->Calls(), "LogEvent", source);
        const auto t0 = Clock::now();
        bool on = true;
        while (Clock::now() < t0 + within)
        {
            EXPECT_EQ("ok", sim.Command(Args("limit", kCardSlot, 0, limit, on ? "on" : "off")));
            on = !on;
            for (const auto until = Clock::now() + 500ms; Clock::now() < until;)
            {
                if (ChannelCallsWith(m_log->Calls(), "LogEvent", source) > before)
                    return ChannelSecondsSince(t0);
                std::this_thread::sleep_for(20ms);
            }
        }
        return -1;
    }

    int ResetsLogged(int uid)
    {
        int count = 0;
        for (const auto& call : m_log->Calls())
            if (call.operation == "LogInternalEvent" && call.args.find(kChannelReset) != std::string::npos &&
                call.args.find("source=" + std::to_string(uid) + " ") != std::string::npos)
                ++count;
        return count;
    }

    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_log;
    std::shared_ptr<zp::remote::CRemoteObject> m_logObject;
    std::unique_ptr<zp::testing::CChildProcess> m_otherSim;
};

// Killed with SIGKILL, the server leaves the unit holding its channel (the unit refuses a second Connect).
// Started again, its keeper makes the unit let go and connects: the next limit event is in the event log
// within the keeper's pass and 5 s, and the reset is logged once.
TEST_F(EventRoadChannelProcessTest, AfterAKillOfTheServerTheUnitsEventsAreLoggedAgain)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.150.1.2"));
    const int port = m_ports[0];
    ASSERT_TRUE(zp::testing::Eventually([&] { return TransferEnabled(*m_sim); }, 60s))
        << m_sim->Command("status");
    ASSERT_GE(LimitEventLogged(*m_sim, port, 0, 20s), 0) << "no limit event logged before the kill";

    const int pid = m_site->ServerPid();
    ASSERT_NE(0, pid);
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() != pid; }, 30s))
        << "the node still reports the killed server";
    ForgetServerObjects();
    EXPECT_NE(std::string::npos, m_sim->Command("status").find("transfer enabled"))
        << "the unit still holds the killed server's channel";

    // The next creation (by a client of its own: this process's locator cache still names the killed
    // server) starts Brenmarsh again; its keepers start with it.
    CLiveViewer client(Site());
    ASSERT_NO_FATAL_FAILURE(client.Begin());
    ASSERT_EQ(Hex(S_OK), client.Command("make fresh")) << "Brenmarsh started again";
    const int restarted = m_site->ServerPid();
    EXPECT_NE(0, restarted);
    EXPECT_NE(pid, restarted);
    const double logged = LimitEventLogged(*m_sim, port, 1, 60s);
    ASSERT_GE(logged, 0) << "no limit event logged after the restart";
    EXPECT_LT(logged, std::chrono::duration<double>(kPass).count() + 5.0)
        << "the limit event after the restart came late";

    // Three more passes: the channel stays, the reset was logged once.
    std::this_thread::sleep_for(3 * kPass);
    EXPECT_EQ(1, ResetsLogged(m_unit)) << "the channel reset, logged once";
    EXPECT_GE(LimitEventLogged(*m_sim, port, 2, 10s), 0) << "the channel works on";
    EXPECT_EQ(restarted, m_site->ServerPid());
    std::printf("limit event logged %.1f s after the restarted server answered\n", logged);
}

// A unit stopped for 60 s (SIGSTOP) while the server calls it, then resumed: the keeper takes it up again by
// itself, its live data and its events work again without a boot; the other unit's live data and events never
// stop meanwhile.
TEST_F(EventRoadChannelProcessTest, AUnitStoppedForAMinuteComesBackWithoutABoot)
{
    // The live unit first, kept aside; the one that stalls stays the fixture's (m_sim, m_card, m_ports).
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.150.2.2"));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    const int liveUnit = m_unit;
    const int liveCard = m_card;
    const int livePort = m_ports[0];
    m_otherSim = std::move(m_sim);
    m_card = 0;
    m_ports.clear();
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.150.2.3"));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    const int stalledPort = m_ports[0];
    ASSERT_TRUE(zp::testing::Eventually(
        [&] { return TransferEnabled(*m_otherSim) && TransferEnabled(*m_sim); }, 60s));

    CLiveViewer viewer(Site());
    ASSERT_NO_FATAL_FAILURE(viewer.Begin());
    int id = -1;
    ASSERT_EQ(Hex(S_OK), viewer.Command("make main"));
    ASSERT_HR(S_OK, viewer.Connect("main", kChannelQueue, {{liveCard, livePort}}, id));
    ASSERT_EQ(Hex(S_OK), viewer.Command(Args("request main", id, livePort, kChannelInterval)));

    // While the unit is stopped, its port is asked for live data and the unit for its hardware: the server's
    // calls to it time out, and the unit takes each of them in once it goes on, the configuration Connect
    // whose caller is long gone among them.
    auto properties = MakeAs<B::IQNBPropertiesPrx>(CLSID_QNBManager, "IQNBProperties");
    ASSERT_NE(nullptr, properties) << "the control-unit manager's IQNBProperties";
    const auto patient = properties->ice_invocationTimeout(120000);
    const auto liveHardware = [&]
    {
        B::QNBHARDWAREPROP hardware;
        return Patiently([&] { return patient->GetLiveHWProperties(m_token, m_unit, hardware); });
    };
    ASSERT_HR(S_OK, liveHardware()) << "the unit's hardware before the stop";
    CLiveViewer pusher(Site());
    ASSERT_NO_FATAL_FAILURE(pusher.Begin());
    int stalledId = -1;
    ASSERT_EQ(Hex(S_OK), pusher.Command("make other"));
    ASSERT_HR(S_OK, pusher.Connect("other", kChannelQueue, {{m_card, stalledPort}}, stalledId));
    ASSERT_TRUE(zp::testing::StopProcess(m_sim->Pid())) << "the process did not stop";
    const auto stopped = Clock::now();
    // The hardware first: a call that waits on the unit makes the server refuse the next one meanwhile.
    HRESULT duringStop = S_OK;
    std::thread ask([&] { duringStop = liveHardware(); });
    std::this_thread::sleep_for(1s);
    std::thread push(
        [&]
        { (void)pusher.Command(Args("request other", stalledId, stalledPort, kChannelInterval), 120000); });

    // Meanwhile the live unit's events, every ten seconds, each logged within a few seconds.
    std::atomic<bool> watching{true};
    std::vector<double> liveEvents;
    std::thread events(
        [&]
        {
            for (int limit = 0; watching; limit = (limit + 1) % 4)
            {
                liveEvents.push_back(LimitEventLogged(*m_otherSim, livePort, limit, 10s));
                std::this_thread::sleep_for(5s);
            }
        });
    const auto reads = viewer.Watch("main", id, livePort, 60s);
    watching = false;
    events.join();
    ASSERT_EQ(0, ::kill(m_sim->Pid(), SIGCONT));
    const double stoppedFor = ChannelSecondsSince(stopped);
    push.join();
    ask.join();
    EXPECT_TRUE(FAILED(duringStop)) << "the stopped unit's hardware was read";

    // The live unit's sets came all along: the reads (one every 200 ms) never went 2 s without one.
    int sets = 0;
    int withoutSet = 0;
    int longestWithoutSet = 0;
    for (const auto& read : reads)
    {
        sets += read.hr == S_OK ? 1 : 0;
        withoutSet = read.hr == S_OK ? 0 : withoutSet + 1;
        longestWithoutSet = std::max(longestWithoutSet, withoutSet);
    }
    EXPECT_GE(sets, 150) << "a set about every 200 ms for a minute: " << reads.size() << " reads";
    EXPECT_LT(longestWithoutSet, 10) << "reads in a row without a set";
    ASSERT_FALSE(liveEvents.empty());
    for (std::size_t i = 0; i < liveEvents.size(); ++i)
    {
        EXPECT_GE(liveEvents[i], 0) << "the live unit's event " << i << " was never logged";
        EXPECT_LT(liveEvents[i], 3.0) << "the live unit's event " << i << " came late";
    }

    // The stalled unit, resumed: its events are logged again, and a new live connection gives sets, with
    // nobody's help but the keeper's.
    double back = -1;
    const auto resumed = Clock::now();
    back = LimitEventLogged(*m_sim, stalledPort, 0, 90s);
    EXPECT_GE(back, 0) << "the resumed unit's events are never logged: " << m_sim->Command("status");
    HRESULT hardware = E_PENDING;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            hardware = liveHardware();
            return hardware == S_OK;
        },
        60s))
        << "the resumed unit's hardware: " << Hex(hardware);
    const double called = ChannelSecondsSince(resumed);
    int fresh = -1;
    HRESULT hr = E_PENDING;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            (void)pusher.Command("make fresh");
            hr = pusher.Connect("fresh", kChannelQueue, {{m_card, stalledPort}}, fresh);
            return hr == S_OK;
        },
        60s))
        << "the resumed unit's port: " << Hex(hr);
    ASSERT_HR(S_OK, hr);
    ASSERT_EQ(Hex(S_OK), pusher.Command(Args("request fresh", fresh, stalledPort, kChannelInterval)));
    const auto freshReads = pusher.Watch("fresh", fresh, stalledPort, 3s);
    EXPECT_TRUE(std::any_of(freshReads.begin(), freshReads.end(), [](const auto& r) { return r.hr == S_OK; }))
        << "no set of the resumed unit";
    // The stalled unit's connections were reset once (its configuration connection was left taken), the
    // live unit's channel never.
    EXPECT_EQ(1, ResetsLogged(m_unit));
    EXPECT_EQ(0, ResetsLogged(liveUnit));
    std::printf(
        "stopped for %.1f s; %d sets of the live unit meanwhile, %zu of its events logged; the resumed "
        "unit's event logged %.1f s after the resume, its hardware read after %.1f s, its port connected "
        "after %.1f s\n",
        stoppedFor, sets, liveEvents.size(), back, called, ChannelSecondsSince(resumed));
}
} // namespace
} // namespace zp::server::test
