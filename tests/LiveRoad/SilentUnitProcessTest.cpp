// One unit's card that stops answering beside another unit, through real processes: two headless Brackwater
// units on the site (127.122.N.2 and 127.122.N.3, or 127.130.N.x) taken up through the control-unit manager,
// a viewer that reads a port of the first every 200 ms, the first unit's limit event, and a second viewer
// whose push request reaches the second unit while its simulator is stopped (SIGSTOP: the connection stays,
// nothing answers).
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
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
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSilentQueue = 10;
constexpr int kSilentInterval = 200000; // microseconds: a set every 200 ms

double MillisecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class SilentUnitProcessTest : public LiveRoadProcessTest
{
protected:
    void TearDown() override
    {
        // A stopped simulator cannot end: it goes on first.
        if (m_sim)
            (void)::kill(m_sim->Pid(), SIGCONT);
        if (m_push.joinable())
            m_push.join();
        if (m_liveSim)
        {
            (void)m_liveSim->Command("quit");
            (void)m_liveSim->Wait(5000);
            m_liveSim.reset();
        }
        LiveRoadProcessTest::TearDown();
    }

    // The first unit taken up and kept aside (its card, its first port, its simulator), then the second,
    // which stays the fixture's own (m_card, m_ports, m_sim).
    void TakeUpTwoUnits(const std::string& live, const std::string& silent)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(live));
        ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
        m_liveCard = m_card;
        m_livePort = m_ports[0];
        m_liveSim = std::move(m_sim);
        m_card = 0;
        m_ports.clear();
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(silent));
    }

    // A second viewer connected to the silent unit's first port whose push request is sent (in a thread of
    // its own) after the unit's simulator was stopped; StartSilentPush returns once the request has had time
    // to reach the server, EndSilentPush waits for its answer and lets the simulator go on.
    void StartSilentPush()
    {
        const int silentPort = m_ports[0];
        m_pusher = std::make_unique<CLiveViewer>(Site());
        ASSERT_NO_FATAL_FAILURE(m_pusher->Begin());
        int silentId = -1;
        ASSERT_EQ(Hex(S_OK), m_pusher->Command("make other"));
        ASSERT_HR(S_OK, m_pusher->Connect("other", kSilentQueue, {{m_card, silentPort}}, silentId));
        ASSERT_TRUE(zp::testing::StopProcess(m_sim->Pid())) << "the process did not stop";
        m_push = std::thread(
            [this, silentId, silentPort]
            {
                m_pushAnswer =
                    m_pusher->Command(Args("request other", silentId, silentPort, kSilentInterval), 120000);
                m_pushEnded = true;
            });
        std::this_thread::sleep_for(1s);
    }
    void EndSilentPush()
    {
        if (m_push.joinable())
            m_push.join();
        (void)::kill(m_sim->Pid(), SIGCONT);
    }

    int m_liveCard = 0;
    int m_livePort = 0;
    std::unique_ptr<CLiveViewer> m_pusher;
    std::thread m_push;
    std::atomic<bool> m_pushEnded{false};
    std::string m_pushAnswer;
    std::unique_ptr<zp::testing::CChildProcess> m_liveSim;
};

// While the second unit's push request waits on its silent card, the first unit's viewer keeps reading a set
// about every 200 ms with no read held by that wait, and a command on a refused interface is told to retry
// later until the wait is over, then done.
TEST_F(SilentUnitProcessTest, AViewerOfOneUnitReadsOnWhileAnotherUnitsCardIsSilent)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpTwoUnits("127.122.1.2", "127.122.1.3"));
    const int silentPort = m_ports[0];

    CLiveViewer viewer(Site());
    ASSERT_NO_FATAL_FAILURE(viewer.Begin());
    int id = -1;
    ASSERT_EQ(Hex(S_OK), viewer.Command("make main"));
    ASSERT_HR(S_OK, viewer.Connect("main", kSilentQueue, {{m_liveCard, m_livePort}}, id));
    ASSERT_EQ(Hex(S_OK), viewer.Command(Args("request main", id, m_livePort, kSilentInterval)));
    ASSERT_EQ(Hex(S_OK), viewer.Command("make reader"));
    // The first set has come before the silent card's time begins.
    bool flowing = false;
    for (const auto until = Clock::now() + 20s; !flowing && Clock::now() < until;)
    {
        flowing = viewer.Read("reader", id, m_livePort, 0).hr == S_OK;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(flowing) << "no set of the live unit";

    CLiveViewer pusher(Site());
    ASSERT_NO_FATAL_FAILURE(pusher.Begin());
    int silentId = -1;
    ASSERT_EQ(Hex(S_OK), pusher.Command("make other"));
    ASSERT_HR(S_OK, pusher.Connect("other", kSilentQueue, {{m_card, silentPort}}, silentId));
    auto properties = MakeAs<B::IJBNPortPropertiesPrx>(CLSID_JBNPortManager, "IJBNPortProperties");
    ASSERT_NE(nullptr, properties) << "the port manager's IJBNPortProperties";
    const auto portOf = [&]
    {
        int slot = -1, number = -1;
        std::string own, unit;
        HRESULT hr = E_UNEXPECTED;
        const HRESULT call = zp::remote::Modal(
            [&]
            {
                hr = properties->GetJBNPortID(m_livePort, slot, number, own, unit);
                return S_OK;
            });
        return FAILED(call) ? call : hr;
    };
    ASSERT_HR(S_OK, portOf()) << "the refused interface answers while the server is idle";

    // The second unit's card stops answering; its push request waits on it in the server.
    ASSERT_TRUE(zp::testing::StopProcess(m_sim->Pid())) << "the process did not stop";
    std::atomic<bool> pushEnded{false};
    std::string pushAnswer;
    double pushMs = 0;
    std::thread push(
        [&]
        {
            const auto t0 = Clock::now();
            pushAnswer = pusher.Command(Args("request other", silentId, silentPort, kSilentInterval), 120000);
            pushMs = MillisecondsSince(t0);
            pushEnded = true;
        });
    std::this_thread::sleep_for(500ms);

    std::vector<double> readMs;
    int sets = 0;
    HRESULT refused = E_UNEXPECTED;
    const auto window = Clock::now() + 8s;
    while (Clock::now() < window && !pushEnded)
    {
        const auto t0 = Clock::now();
        const CReadAnswer read = viewer.Read("reader", id, m_livePort, 0);
        readMs.push_back(MillisecondsSince(t0));
        if (read.hr == S_OK)
            ++sets;
        if (readMs.size() == 10)
            refused = portOf();
        std::this_thread::sleep_for(200ms);
    }
    const bool stillWaiting = !pushEnded;
    // Retried, as a client's filter retries, until the server is free again.
    HRESULT later = refused;
    const auto retryStart = Clock::now();
    for (const auto until = Clock::now() + 60s; FAILED(later) && Clock::now() < until;)
    {
        std::this_thread::sleep_for(200ms);
        later = portOf();
    }
    const double retriedMs = MillisecondsSince(retryStart);
    push.join();
    ASSERT_EQ(0, ::kill(m_sim->Pid(), SIGCONT));

    EXPECT_TRUE(stillWaiting) << "the push request ended before the reads did: " << pushAnswer;
    EXPECT_NE(0u, pushAnswer.rfind(Hex(S_OK), 0)) << "the silent card's request failed: " << pushAnswer;
    ASSERT_GE(readMs.size(), 20u) << "a read about every 200 ms for eight seconds";
    const double slowest = *std::max_element(readMs.begin(), readMs.end());
    // Held by the wait, a read would take the rest of the card's 25-second time-out. Generous for a loaded
    // machine; the bench gives the figure.
    EXPECT_LT(slowest, 2000.0) << readMs.size() << " reads";
    EXPECT_GE(sets, static_cast<int>(readMs.size()) / 2) << "a set about every 200 ms";
    EXPECT_HR(RPC_E_CALL_REJECTED, refused) << "a refused interface during the wait is told to retry later";
    EXPECT_HR(S_OK, later) << "the command once the wait is over";
    std::printf("reads during the silent card's wait: %zu (%d sets), slowest %.1f ms; push answered after "
                "%.1f s; the refused command done after %.1f s more\n",
                readMs.size(), sets, slowest, pushMs / 1000.0, retriedMs / 1000.0);
}

// The stand-in's recorded calls of the operation whose arguments hold the text.
int CallsWith(const std::vector<Zephrin::StandIn::CallRecord>& calls, const std::string& operation,
              const std::string& text)
{
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(),
        [&](const auto& c) { return c.operation == operation && c.args.find(text) != std::string::npos; }));
}

// While the second unit's push request waits on its silent card, the first unit's limit event is logged and
// its alarm raised at once, long before that wait ends (the unit's own events are let in during a wait on a
// unit, as the trace reads are).
TEST_F(SilentUnitProcessTest, AnotherUnitsLimitEventIsLoggedAndAlarmedWhileACardIsSilent)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpTwoUnits("127.130.1.2", "127.130.1.3"));
    // The first unit's event channel is up before the other card goes silent.
    const bool transfer = zp::testing::Eventually(
        [&] { return m_liveSim->Command("status").find("transfer enabled") != std::string::npos; }, 60s);
    ASSERT_TRUE(transfer) << "the first unit's event transfer was never enabled: "
                          << m_liveSim->Command("status");
    auto log = Control(CLSID_LogEvent);
    auto alarms = Control(CLSID_AlarmManager);
    ASSERT_NE(nullptr, log);
    ASSERT_NE(nullptr, alarms);

    ASSERT_NO_FATAL_FAILURE(StartSilentPush());
    ASSERT_FALSE(m_pushEnded) << "the silent card's request ended at once: " << m_pushAnswer;
    log->ClearCalls();
    alarms->ClearCalls();
    const std::string source = "source=" + std::to_string(m_livePort) + " ";
    const std::string uid = "uid=" + std::to_string(m_livePort) + " ";
    const auto t0 = Clock::now();
    ASSERT_EQ("ok", m_liveSim->Command(Args("limit", kCardSlot, 0, 0, "on")));
    double loggedMs = -1, alarmedMs = -1;
    bool waitedMeanwhile = true;
    for (const auto until = t0 + 20s; (loggedMs < 0 || alarmedMs < 0) && Clock::now() < until;)
    {
        if (loggedMs < 0 && CallsWith(log->Calls(), "LogEvent", source) > 0)
            loggedMs = MillisecondsSince(t0);
        if (alarmedMs < 0 && CallsWith(alarms->Calls(), "NewAlarm", uid) > 0)
            alarmedMs = MillisecondsSince(t0);
        waitedMeanwhile = waitedMeanwhile && !m_pushEnded;
        std::this_thread::sleep_for(20ms);
    }
    EndSilentPush();

    EXPECT_GE(loggedMs, 0) << "the first unit's limit event was never logged";
    EXPECT_GE(alarmedMs, 0) << "the first unit's limit alarm was never raised";
    EXPECT_TRUE(waitedMeanwhile) << "the silent card's request ended before the event was through: "
                                 << m_pushAnswer;
    // Held by the wait, the event would come after the rest of the card's 25-second time-out. Generous for a
    // loaded machine.
    EXPECT_LT(loggedMs, 3000.0);
    EXPECT_LT(alarmedMs, 3000.0);
    EXPECT_NE(0u, m_pushAnswer.rfind(Hex(S_OK), 0)) << "the silent card's request failed: " << m_pushAnswer;
    std::printf("the first unit's limit event during the silent card's wait: logged after %.1f ms, alarm "
                "raised after %.1f ms\n",
                loggedMs, alarmedMs);
}
} // namespace
} // namespace zp::server::test
