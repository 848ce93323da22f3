// One unit's card that stops answering beside another unit, through real processes: two headless Brackwater
// units on the site (127.122.N.2 and 127.122.N.3) taken up through the control-unit manager, a viewer that
// reads a port of the first every 200 ms, and a second viewer whose push request reaches the second unit
// while its simulator is stopped (SIGSTOP: the connection stays, nothing answers).
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Remote/Modal.h"

#include "BRENMARSHLib.h"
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

    int m_liveCard = 0;
    int m_livePort = 0;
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
    ASSERT_EQ(0, ::kill(m_sim->Pid(), SIGSTOP));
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
} // namespace
} // namespace zp::server::test
