// The live road through real processes: the site's ZPSecurity, Brenmarsh and the side servers' stand-ins
// under IceGrid, a headless Brackwater playing a unit with a card of type 2 in slot 2 (127.104.N.2, one N per
// test, on the site's port-mapper port; its data sockets reach the server at 127.0.0.1), the unit added
// through the control-unit manager (whose take-up adds the card and its eight ports), monitoring switched on
// through each port's plan, and test viewer processes (zp_live_testviewer) that read the traces through
// port managers of their own.
#include "LiveRoadSite.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr HRESULT kNoNewData = static_cast<HRESULT>(0x00044315);
constexpr HRESULT kQueueEmpty = static_cast<HRESULT>(0x00044313);
constexpr HRESULT kNoFreeConnection = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kNoSuchConnection = static_cast<HRESULT>(0x80044311u);
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kWaitingOnParent = static_cast<HRESULT>(0x80044010u);
constexpr int kQueue = 10;
constexpr int kInterval = 200000; // microseconds: a set every 200 ms

// The frequency trace comes first (card and port 0, packed with base 0.5 and step 0.005), then the ports'
// traces in the order of the connection's port list, every trace with the frequency trace's points.
void ExpectSetOf(const CReadAnswer& set, const std::vector<int>& ports, int planSlots)
{
    ASSERT_EQ(static_cast<int>(ports.size()) + 1, set.traces) << set.line;
    ASSERT_EQ(static_cast<std::size_t>(set.traces), set.info.size()) << set.line;
    EXPECT_GT(set.points, 0) << set.line;
    EXPECT_EQ(0, set.info[0].card) << "the frequency trace first: " << set.line;
    EXPECT_EQ(0, set.info[0].port) << set.line;
    ASSERT_GE(set.base.size(), 1u) << set.line;
    ASSERT_GE(set.step.size(), 1u) << set.line;
    EXPECT_DOUBLE_EQ(0.5, set.base[0]) << set.line;
    EXPECT_DOUBLE_EQ(0.005, set.step[0]) << set.line;
    for (std::size_t k = 0; k < ports.size(); ++k)
    {
        EXPECT_EQ(static_cast<int>(kCardSlot), set.info[k + 1].card) << set.line;
        EXPECT_EQ(ports[k], set.info[k + 1].port) << set.line;
        EXPECT_EQ(set.points, set.info[k + 1].points) << set.line;
    }
    const auto& revision = set.info.back();
    EXPECT_TRUE(revision.major != 0 || revision.minor != 0)
        << "a set names its plan's revision: " << set.line;
    EXPECT_HR(S_OK, set.plan) << "MVGetMonitoringPlan of the set's revision: " << set.line;
    EXPECT_EQ(planSlots, set.planSize) << "the plan's present slots: " << set.line;
}

// The sets of a watch; every other read found nothing new, with one of the two codes that say so.
std::vector<CReadAnswer> SetsOf(const std::vector<CReadAnswer>& reads)
{
    std::vector<CReadAnswer> sets;
    for (const auto& read : reads)
    {
        if (read.hr == S_OK)
            sets.push_back(read);
        else
            EXPECT_TRUE(read.hr == kNoNewData || read.hr == kQueueEmpty) << read.line;
    }
    return sets;
}

// A new port manager object of the viewer that connects one port of the card (queue 10) and asks for a set
// every 200 ms: the connection id.
void LiveOnOnePort(CLiveViewer& viewer, const std::string& object, int card, int port, int& id)
{
    ASSERT_EQ(Hex(S_OK), viewer.Command("make " + object));
    ASSERT_HR(S_OK, viewer.Connect(object, kQueue, {{card, port}}, id));
    ASSERT_EQ(Hex(S_OK), viewer.Command(Args("request", object, id, port, kInterval)));
}

// The main road: the take-up's card and ports; one port's traces read for ten seconds, a set about every
// 200 ms through a second port manager with the first one's id; a reader that pauses finds no more than its
// queue; an eight-port connection; the ninth data connection of the unit refused.
TEST_F(LiveRoadProcessTest, TheViewerReadsTheCardsLiveTracesThroughTheServer)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.104.1.2"));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn());
    CLiveViewer viewer(Site());
    ASSERT_NO_FATAL_FAILURE(viewer.Begin());
    const int port = m_ports[0];
    int id = -1;
    ASSERT_NO_FATAL_FAILURE(LiveOnOnePort(viewer, "main", m_card, port, id));
    EXPECT_EQ(0, id) << "the port's first live slot";
    ASSERT_EQ(Hex(S_OK), viewer.Command("make reader"));

    const auto reads = viewer.Watch("reader", id, port, 10s);
    ASSERT_GE(reads.size(), 25u) << "a read every 200 ms for ten seconds";
    const auto sets = SetsOf(reads);
    EXPECT_GE(sets.size(), 25u) << "a set about every 200 ms";
    for (const auto& set : sets)
        ASSERT_NO_FATAL_FAILURE(ExpectSetOf(set, {0}, m_planSlots[0]));
    for (const auto& read : reads)
        EXPECT_LE(read.queued, kQueue) << read.line;

    // A reader that pauses: the queue keeps the newest ten sets.
    std::this_thread::sleep_for(3s);
    const CReadAnswer paused = viewer.Read("reader", id, port, 0);
    ASSERT_HR(S_OK, paused.hr) << paused.line;
    EXPECT_LE(paused.queued, kQueue) << paused.line;
    EXPECT_GE(paused.queued, 2) << "sets waited during the pause: " << paused.line;
    ASSERT_NO_FATAL_FAILURE(ExpectSetOf(paused, {0}, m_planSlots[0]));

    // Eight ports in one connection: nine traces.
    std::vector<std::pair<int, int>> all;
    for (const int p : m_ports)
        all.emplace_back(m_card, p);
    ASSERT_EQ(Hex(S_OK), viewer.Command("make eight"));
    int eight = -1;
    ASSERT_HR(S_OK, viewer.Connect("eight", kQueue, all, eight));
    ASSERT_EQ(Hex(S_OK), viewer.Command(Args("request eight", eight, m_ports[0], kInterval)));
    const auto eightSets = SetsOf(viewer.Watch("reader", eight, m_ports[0], 3s));
    ASSERT_FALSE(eightSets.empty()) << "no set of the eight-port connection";
    for (const auto& set : eightSets)
        ASSERT_NO_FATAL_FAILURE(ExpectSetOf(set, {0, 1, 2, 3, 4, 5, 6, 7}, m_planSlots[0]));

    // The unit takes eight data connections: six more are taken, the ninth is refused by the card.
    for (int n = 0; n < 6; ++n)
    {
        const std::string object = "more" + std::to_string(n);
        ASSERT_EQ(Hex(S_OK), viewer.Command("make " + object));
        int more = -1;
        ASSERT_HR(S_OK, viewer.Connect(object, kQueue, {{m_card, m_ports[1 + n]}}, more))
            << "connection " << n + 3;
    }
    int ninth = -1;
    ASSERT_EQ(Hex(S_OK), viewer.Command("make ninth"));
    EXPECT_HR(kNoFreeConnection, viewer.Connect("ninth", kQueue, {{m_card, m_ports[7]}}, ninth));
    EXPECT_TRUE(SimulatorSays("Too many connections already in use....Sorry"));
    EXPECT_HR(kNotConnected, viewer.Check("reader", 0, m_ports[7]))
        << "the refused connection's slot is free";

    // The view's end: halt and disconnect through the object that connected; the slot is free again.
    EXPECT_EQ(Hex(S_OK), viewer.Command(Args("halt main", id, port)));
    EXPECT_EQ(Hex(S_OK), viewer.Command(Args("disconnect main", id, port)));
    EXPECT_HR(kNotConnected, viewer.Check("reader", id, port));
}

// A viewer killed with SIGKILL: once its link is gone its port manager's final release halts and disconnects
// the connection, within the heartbeat time-out; another object then finds the slot free.
TEST_F(LiveRoadProcessTest, AKilledViewersSlotIsFreedWithinTheHeartbeatTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.104.2.2"));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    const int port = m_ports[0];
    CLiveViewer doomed(Site());
    ASSERT_NO_FATAL_FAILURE(doomed.Begin());
    int id = -1;
    ASSERT_NO_FATAL_FAILURE(LiveOnOnePort(doomed, "main", m_card, port, id));

    CLiveViewer other(Site());
    ASSERT_NO_FATAL_FAILURE(other.Begin());
    ASSERT_EQ(Hex(S_OK), other.Command("make watcher"));
    ASSERT_HR(S_OK, other.Check("watcher", id, port)) << "the doomed viewer's connection is open";

    ASSERT_EQ(128 + SIGKILL, doomed.Kill());
    // The server sees the link go when the kernel closes it, and at the latest when the client has been
    // silent for the heartbeat time-out; a second more leaves room for the check's own round trips.
    EXPECT_TRUE(zp::testing::Eventually([&] { return other.Check("watcher", id, port) == kNotConnected; },
                                        HeartbeatTimeOut() + 1s))
        << "the killed viewer's slot was not freed within the heartbeat time-out";
    // The slot is taken again by the next connect.
    int again = -1;
    ASSERT_HR(S_OK, other.Connect("watcher", kQueue, {{m_card, port}}, again));
    EXPECT_EQ(id, again);
}

// Brenmarsh killed: IceGrid starts it again on the next creation; the old connection id names no
// connection there, and a new connect reads the card's traces again.
TEST_F(LiveRoadProcessTest, AfterBrenmarshIsKilledAndStartedAgainTheOldIdIsGoneAndANewConnectWorks)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.104.3.2"));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
    const int port = m_ports[0];
    CLiveViewer viewer(Site());
    ASSERT_NO_FATAL_FAILURE(viewer.Begin());
    int id = -1;
    ASSERT_NO_FATAL_FAILURE(LiveOnOnePort(viewer, "main", m_card, port, id));
    ASSERT_FALSE(SetsOf(viewer.Watch("main", id, port, 2s)).empty()) << "no set before the kill";

    const int pid = m_site->ServerPid();
    ASSERT_NE(0, pid);
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() != pid; }, 30s))
        << "the node still reports the killed server";
    ForgetServerObjects();

    // The next creation starts Brenmarsh again.
    ASSERT_EQ(Hex(S_OK), viewer.Command("make fresh"));
    EXPECT_NE(0, m_site->ServerPid());
    EXPECT_NE(pid, m_site->ServerPid());
    EXPECT_HR(kNoSuchConnection, viewer.Read("fresh", id, port, 1).hr);

    // Connected again once the new process's keeper has reached the unit. Until then two answers are
    // expected: "waiting on the parent" while the card's stored status says so, and "cannot connect" while
    // the stored status still says connected (the killed process wrote it last) but the keeper's link test
    // has not yet passed; that answer also asks the keeper to connect, so a later try finds the unit.
    int fresh = -1;
    HRESULT hr = E_PENDING;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            hr = viewer.Connect("fresh", kQueue, {{m_card, port}}, fresh);
            return hr != kWaitingOnParent && hr != kNotConnected;
        },
        60s));
    ASSERT_HR(S_OK, hr);
    ASSERT_EQ(Hex(S_OK), viewer.Command(Args("request fresh", fresh, port, kInterval)));
    const auto sets = SetsOf(viewer.Watch("fresh", fresh, port, 3s));
    ASSERT_FALSE(sets.empty()) << "no set after the restart";
    for (const auto& set : sets)
        ASSERT_NO_FATAL_FAILURE(ExpectSetOf(set, {0}, m_planSlots[0]));
}
} // namespace
} // namespace zp::server::test
