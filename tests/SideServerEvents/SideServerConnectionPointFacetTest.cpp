// The connection-point facet and its client's side in one process: the authentication retry of Advise's
// checked cast (made to fail through CModalFaults), and how an object without the point or without any point
// answers.
#include "Remote/ConnectionPointFacet.h"
#include "Remote/Modal.h"
#include "Remote/RemoteConnectionPoint.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "SideServerEventsTest.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
using ZpSideEventsTest::ITestEventsPrx;

// Servant behind the ITestEvents facet that Advise's checked cast looks for. The counter is atomic
// because Ice may dispatch the call on a thread other than the test's.
class CCountingSink final : public ZpSideEventsTest::ITestEvents
{
public:
    int OnTestEvent(int, const Ice::Current&) override
    {
        ++calls;
        return S_OK;
    }
    std::atomic<int> calls{0};
};

// Holds two exported objects: m_source carries the connection points, m_sinkObject nothing but the
// sink's facet. The tests reach both through proxies, as a remote client would, and look at
// m_points directly for the server's view.
class SideServerConnectionPointFacetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static char arg0[] = "SideServerEventsUnitTests";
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
        m_points = std::make_shared<CConnectionPointFacet>();
        m_points->AddPoint<ITestEventsPrx>();
        CObjectFacets source;
        m_points->AddTo(source);
        m_source = ExportObject(std::move(source));
        CObjectFacets sink;
        // The facet's key is the interface name. This object gets no connection-point facet, which
        // is what makes Find answer E_NOINTERFACE on it.
        sink.facets["ITestEvents"] = m_sink;
        m_sinkObject = ExportObject(std::move(sink));
    }
    void TearDown() override
    {
        // The faults are armed through static functions and not tied to the fixture, so a test
        // that ends early must not leave them to the next one.
        CModalFaults::Stop();
        UnexportObject(m_source);
        UnexportObject(m_sinkObject);
    }

    std::shared_ptr<CConnectionPointFacet> m_points;
    std::shared_ptr<Ice::ObjectPrx> m_source;
    std::shared_ptr<CCountingSink> m_sink = std::make_shared<CCountingSink>();
    std::shared_ptr<Ice::ObjectPrx> m_sinkObject;
};

// Calls from the arming on: 1 the client's Advise, 2 the server's checked cast, 3 its retry.
TEST_F(SideServerConnectionPointFacetTest, AdviseRetriesTheCheckedCastOnceOnUnknownAuthenticationService)
{
    struct Row
    {
        HRESULT fail;
        bool fromThenOn;
        HRESULT advise;
        std::size_t calls;
    };
    // Row 1 fails call 2 alone, so the retry as call 3 succeeds. Row 2 fails calls 2 and 3, and a
    // count of 3 shows there is no second retry. Row 3 has another code, so the count stops at 2.
    for (const Row& row : {Row{RPC_S_UNKNOWN_AUTHN_SERVICE_HR, false, S_OK, 3},
                           Row{RPC_S_UNKNOWN_AUTHN_SERVICE_HR, true, RPC_S_UNKNOWN_AUTHN_SERVICE_HR, 3},
                           Row{RPC_S_CALL_FAILED_HR, false, RPC_S_CALL_FAILED_HR, 2}})
    {
        SCOPED_TRACE(HResultText(row.fail) + (row.fromThenOn ? " from then on" : " once"));
        std::unique_ptr<CRemoteConnectionPoint> point;
        // Find runs before the faults are armed, so its own calls do not shift the numbering.
        ASSERT_HR(S_OK, CRemoteConnectionPoint::Find(m_source, "ITestEvents", point));
        CModalFaults::FailCall(2, row.fail, row.fromThenOn);
        // Starts non-zero so that a failed Advise has to write 0 itself to pass the check below.
        DWORD cookie = 0xFFFFFFFFu;
        EXPECT_HR(row.advise, point->Advise(m_sinkObject, &cookie));
        CModalFaults::Stop();
        EXPECT_EQ(row.calls, CModalFaults::Calls());
        EXPECT_EQ(SUCCEEDED(row.advise) ? 1u : 0u, m_points->ConnectionCount("ITestEvents"));
        EXPECT_EQ(SUCCEEDED(row.advise), cookie != 0) << cookie;
        if (cookie != 0)
        {
            // The rows share m_points; without this the next row would count this connection too.
            EXPECT_HR(S_OK, point->Unadvise(cookie));
        }
    }
}

TEST_F(SideServerConnectionPointFacetTest, AnObjectWithoutThePointOrWithoutPointsAnswersAsInProcess)
{
    std::unique_ptr<CRemoteConnectionPoint> point;
    EXPECT_HR(CONNECT_E_NOCONNECTION, CRemoteConnectionPoint::Find(m_source, "IOtherEvents", point));
    EXPECT_EQ(nullptr, point);
    EXPECT_HR(E_NOINTERFACE, CRemoteConnectionPoint::Find(m_sinkObject, "ITestEvents", point));
    EXPECT_HR(E_POINTER, CRemoteConnectionPoint::Find(nullptr, "ITestEvents", point));
    ASSERT_HR(S_OK, CRemoteConnectionPoint::Find(m_source, "ITestEvents", point));
    EXPECT_HR(E_POINTER, point->Advise(m_sinkObject, nullptr));
}
} // namespace
