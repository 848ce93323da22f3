// The fault loop of the remoting layer: an operation of several outgoing calls (create an object, attach
// its callbacks, ask for an interface, advise a sink, fire it, call) is run with its n-th call failing, for
// n = 1, 2, ..., from the apartment thread and from a plain thread. Each failure must come back to the
// caller as the chosen code and leave nothing behind (no object, no sink, no lock); from the call on which
// the loop stops failing, the operation succeeds. The pattern for servers that call remote peers.
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Apartment.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "ZpRemote.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <chrono>
#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace zp::remote;
using namespace std::chrono_literals;

const CLSID CLSID_FaultTest = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000F6}");

class CCountingSink final : public ZpTest::ITestSink
{
public:
    int OnEvent(int n, const Ice::Current&) override
    {
        last = n;
        ++events;
        return S_OK;
    }
    std::atomic<int> events{0};
    std::atomic<int> last{0};
};

// The process's apartment is the test's main thread, and the same process serves the objects.
class RemoteFaultTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_loop = new CMessageLoop();
        static char arg0[] = "RemoteFaultTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
        static char arg2[] = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP, asked for
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Server));
        CRemoteRuntime::ActivateAdapter();
        zp::log::SetThreshold(zp::log::Level::Info); // the shim's lines are counted
        // The objects' releases must not bring the lock count to 0: the process would stop taking creations.
        ASSERT_EQ(1u, CoAddRefServerProcess());
        ASSERT_HR(S_OK, CoRegisterClassObject(CLSID_FaultTest, test::MakeTestObject, &s_cookie));
    }
    static void TearDownTestSuite()
    {
        CModalFaults::Stop();
        EXPECT_HR(S_OK, CoRevokeClassObject(s_cookie));
        CRemoteRuntime::Uninitialize();
        delete s_loop;
    }
    void TearDown() override { CModalFaults::Stop(); }

    // Pumps the apartment until done() holds or 5 s have passed (the objects' releases are oneway calls
    // that the apartment runs).
    template <class F> static bool PumpUntil(F done)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            CApartment::Current()->PumpFor(10ms);
        }
        return true;
    }

    static CMessageLoop* s_loop;
    static DWORD s_cookie;
};
CMessageLoop* RemoteFaultTest::s_loop = nullptr;
DWORD RemoteFaultTest::s_cookie = 0;

// What a client of a server does to start its work: seven outgoing calls, each through the door. The first
// failure ends it with its code; the object goes with the function's reference to it.
HRESULT OpenSession(const std::shared_ptr<ZpTest::ITestSinkPrx>& sink, int& doubled)
{
    doubled = 0;
    auto factory =
        Ice::uncheckedCast<Zephrin::Remote::ClassFactoryPrx>(CRemoteRuntime::Adapter()->createProxy(
            Ice::stringToIdentity("ClassFactory/" + StringFromGUID(CLSID_FaultTest))));
    std::shared_ptr<Ice::ObjectPrx> made;
    Zephrin::Remote::HResultSeq results;
    HRESULT hr = Modal([&] { return factory->CreateInstance({"ITestCalls"}, made, results); }); // call 1
    if (FAILED(hr))
        return hr;
    const auto object = std::make_shared<CRemoteObject>(made);
    if (hr = AttachCallbacks(made); FAILED(hr)) // 2
        return hr;
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (hr = object->QueryInterface("ITestCalls", itf); FAILED(hr)) // 3
        return hr;
    const auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(itf);
    if (hr = Modal([&] { return calls->Advise(sink); }); FAILED(hr)) // 4
        return hr;
    if (hr = Modal([&] { return calls->Fire(7); }); FAILED(hr)) // 5, and the server's call of the sink: 6
        return hr;
    return Modal([&] { return calls->Echo(21, doubled); }); // 7
}
constexpr std::size_t kSessionCalls = 7;

TEST_F(RemoteFaultTest, FaultLoopFailsTheNthCall)
{
    auto sinkServant = std::make_shared<CCountingSink>();
    CObjectFacets sinkObject;
    sinkObject.facets["ITestSink"] = sinkServant;
    const auto sinkProxy = ExportObject(sinkObject);
    const auto sink = Ice::uncheckedCast<ZpTest::ITestSinkPrx>(sinkProxy->ice_facet("ITestSink"));
    const long liveBefore = LiveObjectCount();
    const ULONG locksBefore = ServerLockCount();

    struct Row
    {
        const char* name;
        bool plainThread; // the operation runs on a plain thread while the apartment pumps
        bool fromThenOn;
        HRESULT hr;
    };
    const Row rows[] = {
        {"apartment thread, the n-th call", false, false, RPC_S_SERVER_UNAVAILABLE_HR},
        {"apartment thread, from the n-th call on", false, true, RPC_E_TIMEOUT},
        {"plain thread, the n-th call", true, false, RPC_S_CALL_FAILED_HR},
        {"plain thread, from the n-th call on", true, true, E_OUTOFMEMORY},
    };
    const auto run = [&](const Row& row, int& doubled)
    {
        if (!row.plainThread)
            return OpenSession(sink, doubled);
        HRESULT hr = E_UNEXPECTED;
        std::thread plain([&] { hr = OpenSession(sink, doubled); });
        // Waiting for the thread is no outgoing call: the shim leaves it alone.
        EXPECT_HR(S_OK, PumpWhile(
                            [&]
                            {
                                plain.join();
                                return S_OK;
                            }));
        return hr;
    };

    for (const Row& row : rows)
        for (std::size_t n = 1;; ++n)
        {
            SCOPED_TRACE(std::string(row.name) + ", failing call " + std::to_string(n));
            sinkServant->events = 0;
            zp::log::CCapture log;
            CModalFaults::FailCall(n, row.hr, row.fromThenOn);
            int doubled = 0;
            const HRESULT hr = run(row, doubled);
            const std::size_t failed = CModalFaults::FailedCalls();
            if (failed == 0)
            {
                // Fewer calls than n: the whole operation ran, and succeeded.
                EXPECT_HR(S_OK, hr);
                EXPECT_EQ(42, doubled);
                EXPECT_EQ(1, sinkServant->events.load());
                EXPECT_EQ(n, kSessionCalls + 1);
                EXPECT_EQ(kSessionCalls, CModalFaults::Calls());
                break;
            }
            ASSERT_LE(n, kSessionCalls);
            // The failure is the caller's answer, as chosen, and it ended the operation at that call.
            EXPECT_HR(row.hr, hr);
            EXPECT_EQ(1u, failed);
            EXPECT_EQ(n, CModalFaults::Calls());
            EXPECT_EQ(n > 6 ? 1 : 0, sinkServant->events.load()) << "the sink is called by call 6";
            EXPECT_EQ(1u, log.Count({"info", "remote", "fault loop: call " + std::to_string(n)}));
            if (row.fromThenOn)
            {
                EXPECT_HR(row.hr, Modal([] { return S_OK; }));
                EXPECT_EQ(2u, CModalFaults::FailedCalls());
            }
            else
            {
                EXPECT_HR(S_OK, Modal([] { return S_OK; })) << "only the n-th call fails";
                EXPECT_EQ(1u, CModalFaults::FailedCalls());
            }

            // Nothing is left behind: the object and its sink are gone, its lock given back.
            EXPECT_TRUE(PumpUntil([&] { return LiveObjectCount() == liveBefore; }))
                << LiveObjectCount() << " objects live, " << liveBefore << " before";
            EXPECT_EQ(0, test::LiveSinkCount());
            EXPECT_EQ(locksBefore, ServerLockCount());
            EXPECT_EQ(0, SynchronousCallsOnApartment());

            // And the caller is sound: without the shim the same operation succeeds at once.
            CModalFaults::Stop();
            sinkServant->events = 0;
            EXPECT_HR(S_OK, run(row, doubled));
            EXPECT_EQ(42, doubled);
            EXPECT_EQ(1, sinkServant->events.load());
            EXPECT_TRUE(PumpUntil([&] { return LiveObjectCount() == liveBefore; }));
            EXPECT_EQ(0, test::LiveSinkCount());
        }
    EXPECT_EQ(7, sinkServant->last.load());
    UnexportObject(sinkProxy);
}

// The shim counts from each FailCall, n = 0 only counts, Stop ends both, and the modal form of work that
// is no call (PumpWhile) is neither counted nor failed.
TEST_F(RemoteFaultTest, FaultShimCountsOnlyOutgoingCalls)
{
    CModalFaults::FailCall(0, E_FAIL);
    for (int i = 0; i < 3; ++i)
        EXPECT_HR(S_OK, Modal([] { return S_OK; }));
    EXPECT_EQ(3u, CModalFaults::Calls());
    EXPECT_EQ(0u, CModalFaults::FailedCalls());

    CModalFaults::FailFrom(1, E_ACCESSDENIED);
    EXPECT_EQ(0u, CModalFaults::Calls()) << "the count starts again";
    bool ran = false;
    EXPECT_HR(E_ACCESSDENIED, Modal(
                                  [&]
                                  {
                                      ran = true;
                                      return S_OK;
                                  }));
    EXPECT_FALSE(ran) << "a failed call is not made";
    EXPECT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            ran = true;
                            return S_OK;
                        }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(1u, CModalFaults::Calls());

    CModalFaults::Stop();
    EXPECT_HR(S_OK, Modal([] { return S_OK; }));
    EXPECT_EQ(1u, CModalFaults::Calls()) << "stopped, it counts no more; the count stays readable";
    EXPECT_EQ(1u, CModalFaults::FailedCalls());
}
} // namespace
