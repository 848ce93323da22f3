// A card read of a unit that stopped answering (SIGSTOP: its connections stay, nothing answers), through real
// processes: two headless Brackwater units on the site (127.171.1.2 and 127.171.1.3) taken up through the
// control-unit manager, the forwarding front deployed beside the central server, and the keepers' passes
// only when asked for. The first read of each silent unit waits out the unit's device time-out (25 s) and
// answers the server's own code for it, directly and through the front, where the callers' default bound of
// 20 s used to answer RPC_E_TIMEOUT; later reads of a unit that timed out answer 0x80044023 at once until its
// keeper reaches it again.
#include "LiveRoadSite.h"

#include "Server/ForwardingFront/FrontClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "TestSite.h"

#include "BRENMARSHLibCards.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class OutsideFaultsSilentUnitProcessTest : public LiveRoadProcessTest
{
protected:
    std::string SideManifest() const override
    {
        return LiveRoadProcessTest::SideManifest() + ShippedManifestLine("Yarrowfen") + "\n";
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveRoadProcessTest::SetUp());
        // The keepers start with the take-up. Their passes come only when asked for (a pass every 2 minutes),
        // so that no link test of their own marks a silent unit before its calls do.
        zp::reg::CRegistryKey server;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteDword(kKeeperPassTimeValue, 120000));
        const auto registered = zp::remote::test::RunCommand(kBin + "/Yarrowfen -RegServer");
        ASSERT_EQ(0, registered.status) << registered.output;
    }
    void TearDown() override
    {
        // A stopped simulator cannot end: it goes on first.
        for (auto* sim : {m_sim.get(), m_firstSim.get()})
            if (sim)
                (void)::kill(sim->Pid(), SIGCONT);
        if (m_firstSim)
        {
            (void)m_firstSim->Command("quit");
            (void)m_firstSim->Wait(5000);
            m_firstSim.reset();
        }
        m_direct.reset();
        m_front.reset();
        LiveRoadProcessTest::TearDown();
    }

    // The card's live read through the proxy: the method's answer, or the call's failure.
    HRESULT LiveRead(const std::shared_ptr<B::IJBNPropertiesPrx>& cards, int card)
    {
        B::JBNHARDWAREPROP hardware;
        HRESULT hr = E_UNEXPECTED;
        const HRESULT call = zp::remote::Modal(
            [&]
            {
                hr = cards->GetLiveHWProperties(m_token, card, hardware);
                return S_OK;
            });
        return FAILED(call) ? call : hr;
    }

    std::unique_ptr<zp::testing::CChildProcess> m_firstSim;
    std::shared_ptr<B::IJBNPropertiesPrx> m_direct;
    std::shared_ptr<B::IJBNPropertiesPrx> m_front;
};

TEST_F(OutsideFaultsSilentUnitProcessTest, ASilentUnitsCallAnswersTheServersCodeThenNotConnectedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.171.1.2"));
    const int firstCard = m_card;
    m_firstSim = std::move(m_sim);
    m_card = 0;
    m_ports.clear();
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.171.1.3"));
    const int secondCard = m_card;

    m_direct = MakeAs<B::IJBNPropertiesPrx>(CLSID_JBNManager, "IJBNProperties");
    m_front = MakeAs<B::IJBNPropertiesPrx>(zp::front::CLSID_JBNManagerFwd, "IJBNProperties");
    ASSERT_NE(nullptr, m_direct);
    ASSERT_NE(nullptr, m_front);
    EXPECT_LT(25000, m_direct->ice_getInvocationTimeout()) << "the caller's bound of a unit's interface";
    EXPECT_HR(S_OK, LiveRead(m_direct, firstCard));
    EXPECT_HR(S_OK, LiveRead(m_front, secondCard));

    // The first read of a silent unit waits out the unit's time-out and answers the server's code for a
    // unit it cannot reach, not the caller's time-out; then the unit's calls answer "not connected" at once.
    // Directly for the first unit, then through the front for the second.
    struct Reads
    {
        HRESULT first = E_UNEXPECTED;
        double firstSeconds = 0;
        HRESULT again = E_UNEXPECTED;
        double againSeconds = 0;
    };
    const auto read_silent =
        [&](zp::testing::CChildProcess& sim, const std::shared_ptr<B::IJBNPropertiesPrx>& cards, int card)
    {
        Reads reads;
        EXPECT_TRUE(zp::testing::StopProcess(sim.Pid())) << "the process did not stop";
        auto t0 = Clock::now();
        reads.first = LiveRead(cards, card);
        reads.firstSeconds = SecondsSince(t0);
        t0 = Clock::now();
        reads.again = LiveRead(cards, card);
        reads.againSeconds = SecondsSince(t0);
        return reads;
    };
    const Reads direct = read_silent(*m_firstSim, m_direct, firstCard);
    const Reads forwarded = read_silent(*m_sim, m_front, secondCard);
    EXPECT_HR(ZPS_E_NO_CONNECTION, direct.first) << "after " << direct.firstSeconds << " s";
    EXPECT_HR(ZPS_E_NO_CONNECTION, forwarded.first) << "after " << forwarded.firstSeconds << " s";
    EXPECT_GT(forwarded.firstSeconds, 20.0) << "a forwarded call longer than the default bound";
    EXPECT_HR(ZPS_E_NOT_CONNECTED, direct.again);
    EXPECT_HR(ZPS_E_NOT_CONNECTED, forwarded.again);
    // A device call would take the unit's 25 s again. Generous for a loaded machine.
    EXPECT_LT(direct.againSeconds, 5.0);
    EXPECT_LT(forwarded.againSeconds, 5.0);

    // The first unit goes on: once its keeper has reached it, its reads work again; the second stays silent
    // and keeps answering at once.
    ASSERT_EQ(0, ::kill(m_firstSim->Pid(), SIGCONT));
    auto t0 = Clock::now();
    HRESULT back = E_UNEXPECTED;
    while (SecondsSince(t0) < 90 && (back = LiveRead(m_direct, firstCard)) != S_OK)
        std::this_thread::sleep_for(500ms);
    const double backSeconds = SecondsSince(t0);
    EXPECT_HR(S_OK, back) << "the resumed unit after " << backSeconds << " s";
    t0 = Clock::now();
    EXPECT_HR(ZPS_E_NOT_CONNECTED, LiveRead(m_front, secondCard));
    EXPECT_LT(SecondsSince(t0), 5.0);
    std::printf("silent units: direct %.1f s, through the front %.1f s; then %.2f s and %.2f s; the resumed "
                "unit read again after %.1f s\n",
                direct.firstSeconds, forwarded.firstSeconds, direct.againSeconds, forwarded.againSeconds,
                backSeconds);
}
} // namespace
} // namespace zp::server::test
