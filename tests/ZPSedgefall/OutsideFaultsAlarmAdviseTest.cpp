// The alarm server's own Advise on its IAlarmUpdate point, in one process: an AlarmManager object as the
// server's class object makes it, and a sink of this process. The server's check of the sink (its
// QueryInterface, a checked cast) is made to fail through CModalFaults: 0x800706D3 once is retried without
// authentication and the sink is stored; 0x800706D3 again, or any other failure, is not retried and stores
// nothing.
#include "Server/ZPSedgefall/AlarmServer.h"

#include "Remote/Modal.h"
#include "Remote/RemoteConnectionPoint.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "SEDGEFALLLib.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
namespace A = Zephrin::Sedgefall;

class CQuietAlarmSink final : public A::IAlarmUpdate
{
public:
    int NewAlarm(A::ALARMDISPLAYINFO, const Ice::Current&) override { return S_OK; }
    int UpdateAlarm(A::ALARMDISPLAYINFO, const Ice::Current&) override { return S_OK; }
    int ActiveAlarm(A::ALARMDISPLAYINFO, const Ice::Current&) override { return S_OK; }
    int DeleteAlarm(int, int, int, const Ice::Current&) override { return S_OK; }
    int UpdateAck(int, int, int, std::string, int, const Ice::Current&) override { return S_OK; }
    int UpdateSource(int, std::string, const Ice::Current&) override { return S_OK; }
    int Ping(const Ice::Current&) override { return S_OK; }
};

class OutsideFaultsAlarmAdviseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static char arg0[] = "OutsideFaultsSedgefallTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
        static char arg2[] = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP, asked for
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                   ProcessRole::Server));
        CRemoteRuntime::ActivateAdapter();
    }
    static void TearDownTestSuite() { CRemoteRuntime::Uninitialize(); }

    void SetUp() override
    {
        CObjectFacets made;
        ASSERT_HR(S_OK, m_server.AlarmManagerMaker()(made));
        m_destroyed = made.destroyed;
        m_alarms = ExportObject(std::move(made));
        CObjectFacets sink;
        sink.facets["IAlarmUpdate"] = std::make_shared<CQuietAlarmSink>();
        m_sink = ExportObject(std::move(sink));
    }
    void TearDown() override
    {
        CModalFaults::Stop();
        UnexportObject(m_alarms);
        UnexportObject(m_sink);
        if (m_destroyed)
            m_destroyed();
        m_server.Stop();
    }

    zp::sedgefall::CAlarmServer m_server;
    std::function<void()> m_destroyed;
    std::shared_ptr<Ice::ObjectPrx> m_alarms;
    std::shared_ptr<Ice::ObjectPrx> m_sink;
};

// Calls from the arming on: 1 the client's Advise, 2 the server's checked cast, 3 its retry. Rows: the
// unknown authentication service once (retried, stored), from then on (retried once, refused with that code),
// and another link failure (not retried).
TEST_F(OutsideFaultsAlarmAdviseTest, AdviseRetriesTheSinkCheckOnceOnUnknownAuthenticationService)
{
    struct Row
    {
        const char* name;
        HRESULT fail;
        bool fromThenOn;
        HRESULT advise;
        std::size_t calls;
    };
    const Row rows[] = {
        {"0x800706D3 once", RPC_S_UNKNOWN_AUTHN_SERVICE_HR, false, S_OK, 3},
        {"0x800706D3 from then on", RPC_S_UNKNOWN_AUTHN_SERVICE_HR, true, RPC_S_UNKNOWN_AUTHN_SERVICE_HR, 3},
        {"0x800706BE once", RPC_S_CALL_FAILED_HR, false, RPC_S_CALL_FAILED_HR, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CRemoteConnectionPoint> point;
        ASSERT_HR(S_OK, CRemoteConnectionPoint::Find(m_alarms, "IAlarmUpdate", point));
        CModalFaults::FailCall(2, row.fail, row.fromThenOn);
        DWORD cookie = 0xFFFFFFFFu;
        EXPECT_HR(row.advise, point->Advise(m_sink, &cookie));
        CModalFaults::Stop();
        EXPECT_EQ(row.calls, CModalFaults::Calls());
        EXPECT_EQ(SUCCEEDED(row.advise), cookie != 0) << cookie;
        // A stored sink is there to take away again.
        if (cookie != 0)
        {
            EXPECT_HR(S_OK, point->Unadvise(cookie));
        }
    }
}
} // namespace
