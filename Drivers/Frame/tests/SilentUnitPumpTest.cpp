// A unit call made on an apartment thread against the scriptable test unit: while the unit is silent the
// apartment keeps running its incoming work (judged as during an outgoing call), the call still ends with the
// unit's time-out, a call made inside an update transaction is counted, and a link closed by work that ran
// during its own call outlives that call.
#include "Drivers/Frame/CDriverConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "Com/ThreadWait.h"
#include "Remote/MessageLoop.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace zp::driver;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char* kSilentPumpUnit = "127.122.0.10";

HRESULT GetLabelOf(const CDriverConnection& link)
{
    QNBRetString40Stc result{};
    return CallGet<void>(link, qnbcfgsvr_getlabel_1, nullptr, result);
}

HRESULT PutLabelOf(const CDriverConnection& link)
{
    DeviceString text = const_cast<char*>("label");
    return CallPut<DeviceString>(link, qnbcfgsvr_putlabel_1, &text);
}

class SilentUnitPumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK, m_unit.Start(kSilentPumpUnit, 0, {"QNBCFGSVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        SetCallTimeoutForTesting(2);
    }
    void TearDown() override
    {
        SetCallTimeoutForTesting(0);
        zp::device::SetDevicePortMapperPort(0);
    }

    // Runs body on a thread of its own that is a single-threaded apartment, with a ticker posting one piece
    // of work to it every 20 ms meanwhile; tick runs on the apartment for each.
    void OnApartment(const std::function<void(zp::remote::CMessageLoop&)>& body,
                     const std::function<void()>& tick = {})
    {
        std::thread(
            [&]
            {
                zp::remote::CMessageLoop loop;
                std::atomic<bool> stop{false};
                std::thread ticker(
                    [&]
                    {
                        while (!stop)
                        {
                            loop.Post(
                                [&]
                                {
                                    m_ticks.push_back(Clock::now());
                                    m_depths.push_back(loop.OutgoingDepth());
                                    if (tick)
                                        tick();
                                });
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    });
                body(loop);
                stop = true;
                ticker.join();
            })
            .join();
    }

    static HRESULT Connect(CDriverConnection& link)
    {
        const HRESULT hr = link.Open(kSilentPumpUnit);
        if (FAILED(hr))
            return hr;
        return link.CallConnect(
            [](CLIENT* client, std::uint32_t& ulStatus)
            {
                ApplyCallTimeout(client);
                u_int status = 0;
                const clnt_stat stat = qnbcfgsvr_connect_1(nullptr, &status, client);
                ulStatus = status;
                return stat;
            });
    }

    CTestUnit m_unit;
    std::vector<Clock::time_point> m_ticks; // apartment thread only
    std::vector<int> m_depths;              // apartment thread only
};
} // namespace

// The silent unit's call ends with its time-out; meanwhile the apartment ran its work about every 20 ms, each
// piece inside the outgoing call (so that the message filter judges what arrives as during any other call).
TEST_F(SilentUnitPumpTest, TheApartmentServesWhileTheUnitIsSilent)
{
    OnApartment(
        [&](zp::remote::CMessageLoop&)
        {
            CDriverConnection link(QNBCFGSVR);
            ASSERT_HR(S_OK, Connect(link));
            m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetLabel);
            m_ticks.clear();
            m_depths.clear();
            const auto t0 = Clock::now();
            EXPECT_HR(DEVERR_COMM_FAILURE, GetLabelOf(link));
            const auto spent = Clock::now() - t0;
            EXPECT_GE(spent, std::chrono::milliseconds(1500))
                << "the call should have waited for the time-out";
            EXPECT_LT(spent, std::chrono::seconds(20));
            ASSERT_GE(m_ticks.size(), 10u) << "the apartment ran almost nothing during the silent call";
            Clock::duration widest{};
            for (std::size_t i = 1; i < m_ticks.size(); ++i)
                widest = std::max(widest, m_ticks[i] - m_ticks[i - 1]);
            // 20 ms apart; a loaded machine may stretch that, a blocked apartment would show the whole call.
            EXPECT_LT(widest, std::chrono::milliseconds(1000));
            EXPECT_TRUE(std::all_of(m_depths.begin(), m_depths.end(), [](int d) { return d == 1; }))
                << "work during the call runs inside the outgoing call";
        });
}

// A unit call made while the thread holds an update transaction open is counted, on an apartment thread and
// on a plain one; one made outside it is not.
TEST_F(SilentUnitPumpTest, AUnitCallInsideAnUpdateTransactionIsCounted)
{
    const auto check = [&]
    {
        CDriverConnection link(QNBCFGSVR);
        ASSERT_HR(S_OK, Connect(link));
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        EXPECT_HR(S_OK, PutLabelOf(link));
        EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions());
        zp::com::NoteUpdateTransactionBegun();
        EXPECT_HR(S_OK, PutLabelOf(link));
        zp::com::NoteUpdateTransactionEnded();
        EXPECT_EQ(before + 1, zp::com::BlockingCallsInUpdateTransactions());
    };
    OnApartment([&](zp::remote::CMessageLoop&) { check(); });
    std::thread(check).join();
}

// Work that runs during a silent call closes the link and calls the unit on another link: the call in flight
// keeps its client until it has returned, and the other link's call runs at once beside it.
TEST_F(SilentUnitPumpTest, WorkDuringTheCallMayCloseItsLinkAndCallOtherLinks)
{
    CDriverConnection* inFlight = nullptr;
    bool closed = false;
    HRESULT other = E_UNEXPECTED;
    Clock::duration otherSpent{};
    OnApartment(
        [&](zp::remote::CMessageLoop&)
        {
            CDriverConnection link(QNBCFGSVR);
            ASSERT_HR(S_OK, Connect(link));
            m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetLabel);
            inFlight = &link;
            EXPECT_HR(DEVERR_COMM_FAILURE, GetLabelOf(link));
            inFlight = nullptr;
            EXPECT_TRUE(closed);
            EXPECT_FALSE(link.IsConnected());
            EXPECT_HR(DEVERR_NOT_CONNECTED, GetLabelOf(link));
        },
        [&]
        {
            if (!inFlight || closed || m_ticks.size() < 5)
                return;
            closed = true;
            CDriverConnection second(QNBCFGSVR);
            if (SUCCEEDED(Connect(second)))
            {
                const auto t0 = Clock::now();
                other = PutLabelOf(second);
                otherSpent = Clock::now() - t0;
            }
            inFlight->Close();
        });
    EXPECT_HR(S_OK, other);
    EXPECT_LT(otherSpent, std::chrono::milliseconds(1500)) << "the other link waited on the silent one";
}
