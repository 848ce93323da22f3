// The units' events on a main thread that waits on a silent unit, in one process: the test's main thread is
// the apartment with the server's message filter and serves an IProcessEvent recorder; a sender thread
// offers an event as the event sinks do (again every 50 ms while it is refused) while the apartment waits on
// a call to the scriptable test unit that never answers.
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Drivers/Frame/CDriverConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/Bstr.h"
#include "Com/ThreadWait.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibEvents.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace zp::driver;
using Clock = std::chrono::steady_clock;

constexpr const char* kSilentEventUnit = "127.130.0.10";
constexpr int kUnitTimeOutSeconds = 4;

// What the recorder saw of the one event.
struct Processed
{
    std::mutex mutex;
    std::optional<Clock::time_point> at;
    bool onApartment = false;
    int waitDepth = -1;
};

class CEventRecorder final : public B::IProcessEvent
{
public:
    explicit CEventRecorder(Processed& seen) : m_seen(seen) {}
    int ProcessEvent(B::my_QNBEventStc, const Ice::Current&) override
    {
        std::lock_guard lock(m_seen.mutex);
        m_seen.at = Clock::now();
        m_seen.onApartment = zp::remote::CApartment::Current() != nullptr;
        m_seen.waitDepth = zp::com::BlockingWaitDepth();
        return S_OK;
    }
    int ProcessBootMessage(B::my_QNBEventStc, std::string, const Ice::Current&) override { return S_OK; }
    int ProcessJournalEvents(B::JournalEventSeq, const Ice::Current&) override { return S_OK; }

private:
    Processed& m_seen;
};

// The process's apartment is the test's main thread, with the server's filter; the run time starts once.
class SilentUnitEventTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_loop = new zp::remote::CMessageLoop();
        static char arg0[] = "SilentUnitEventTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.130.0.1";
        static char arg2[] = "--Zephrin.Transport=tcp";
        static char arg3[] = "--Zephrin.ServerTimeout=60";
        static char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
        int argc = 4;
        ASSERT_HR(S_OK, zp::remote::CRemoteRuntime::Initialize(argc, argv,
                                                               zp::remote::ApartmentModel::SingleThreaded,
                                                               s_loop, zp::remote::ProcessRole::Server));
        zp::remote::CRemoteRuntime::ActivateAdapter();
        ASSERT_HR(S_OK, zp::remote::CoRegisterMessageFilter(std::make_shared<MessageFilter>()));
    }
    static void TearDownTestSuite()
    {
        EXPECT_HR(S_OK, zp::remote::CoRegisterMessageFilter(nullptr));
        zp::remote::CRemoteRuntime::Uninitialize();
        delete s_loop;
    }
    void SetUp() override
    {
        ASSERT_HR(S_OK, m_unit.Start(kSilentEventUnit, 0, {"QNBCFGSVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        SetCallTimeoutForTesting(kUnitTimeOutSeconds);
        zp::remote::CObjectFacets facets;
        facets.facets["IProcessEvent"] = std::make_shared<CEventRecorder>(m_seen);
        m_events = Ice::uncheckedCast<B::IProcessEventPrx>(
            zp::remote::ExportObject(std::move(facets))->ice_facet("IProcessEvent"));
    }
    void TearDown() override
    {
        SetCallTimeoutForTesting(0);
        zp::device::SetDevicePortMapperPort(0);
        m_unit.Stop();
    }

    // Offers one event while the apartment calls the silent unit (the event a moment after the call began,
    // refused calls offered again every 50 ms), the call made inside an update transaction when asked; when
    // the event was sent and when the unit's call ended.
    void EventDuringASilentCall(bool inUpdateTransaction, Clock::time_point& sent,
                                Clock::time_point& callEnded)
    {
        CDriverConnection link(QNBCFGSVR);
        ASSERT_HR(S_OK, ConnectLink(link, zp::com::CBstr(kSilentEventUnit).Get(), qnbcfgsvr_connect_1));
        m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetLabel);
        std::atomic<bool> calling{false};
        HRESULT offered = E_UNEXPECTED;
        std::thread sender(
            [&]
            {
                while (!calling)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                B::my_QNBEventStc event;
                event.ulEventID = 0x30008;
                event.ulSrcUID = 4711;
                event.ulPayload.assign(5, 0);
                sent = Clock::now();
                for (const auto until = sent + std::chrono::seconds(30); Clock::now() < until;)
                {
                    offered = zp::remote::Modal([&] { return m_events->ProcessEvent(event); });
                    if (offered != RPC_E_CALL_REJECTED)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
        calling = true;
        if (inUpdateTransaction)
            zp::com::NoteUpdateTransactionBegun();
        QNBRetString40Stc result{};
        const HRESULT hr = CallGet<void>(link, qnbcfgsvr_getlabel_1, nullptr, result);
        callEnded = Clock::now();
        if (inUpdateTransaction)
            zp::com::NoteUpdateTransactionEnded();
        // The apartment serves the sender's last offer if it comes after the call.
        for (const auto until = callEnded + std::chrono::seconds(30); !Seen() && Clock::now() < until;)
            s_loop->PumpFor(std::chrono::milliseconds(50));
        sender.join();
        EXPECT_HR(DEVERR_COMM_FAILURE, hr) << "the silent unit's call ends with its time-out";
        EXPECT_HR(S_OK, offered);
    }

    std::optional<Clock::time_point> Seen()
    {
        std::lock_guard lock(m_seen.mutex);
        return m_seen.at;
    }

    static zp::remote::CMessageLoop* s_loop;
    CTestUnit m_unit;
    Processed m_seen;
    std::shared_ptr<B::IProcessEventPrx> m_events;
};
zp::remote::CMessageLoop* SilentUnitEventTest::s_loop = nullptr;

// An event offered while the main thread waits on the silent unit runs at once on the main thread, inside
// that wait, long before the unit's time-out.
TEST_F(SilentUnitEventTest, AnEventRunsWhileTheMainThreadWaitsOnASilentUnit)
{
    Clock::time_point sent, callEnded;
    ASSERT_NO_FATAL_FAILURE(EventDuringASilentCall(false, sent, callEnded));
    const auto at = Seen();
    ASSERT_TRUE(at.has_value()) << "the event never ran";
    EXPECT_LT(*at, callEnded) << "the event waited for the unit's time-out";
    EXPECT_LT(*at - sent, std::chrono::seconds(1));
    EXPECT_TRUE(m_seen.onApartment);
    EXPECT_EQ(1, m_seen.waitDepth) << "the event runs inside the unit call's wait";
}

// With an update transaction open across the unit call the event would join it: it is refused until the
// call is over, then runs.
TEST_F(SilentUnitEventTest, AnEventWaitsForAUnitCallMadeInsideAnUpdateTransaction)
{
    Clock::time_point sent, callEnded;
    ASSERT_NO_FATAL_FAILURE(EventDuringASilentCall(true, sent, callEnded));
    const auto at = Seen();
    ASSERT_TRUE(at.has_value()) << "the event never ran";
    EXPECT_GE(*at, callEnded) << "the event ran inside the open update transaction";
    EXPECT_EQ(0, m_seen.waitDepth);
}
} // namespace
} // namespace zp::server
