// One process with a single-threaded apartment: own threads' calls land on the apartment, refused calls are
// retried as the caller's filter says, plain synchronous calls on the apartment are caught, window work waits
// for the end of an outgoing call, the forwarder relays replies unchanged without holding them on the
// apartment thread, calls end at their bound, nested calls get call threads of their own, machine names are
// checked, and the lock count holds whatever hooks and callers do.
#include "Remote/Apartment.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/CallThreads.h"
#include "Remote/Forwarder.h"
#include "Remote/InterfaceTable.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "ZpRemote.h"
#include "ZpTesting.h"

#include <Ice/Communicator.h>
#include <Ice/Current.h>
#include <Ice/DispatchInterceptor.h>
#include <Ice/Identity.h>
#include <Ice/Initialize.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>
#include <Ice/UUID.h>

#include <atomic>
#include <chrono>
#include <compare>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace zp::remote;

// The process's apartment is the test's main thread; the run time starts once for all tests here.
class ApartmentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_loop = new CMessageLoop();
        static char arg0[] = "RemoteTests";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.0.1";
        static char arg2[] = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP, asked for
        // A short bound for the time-out tests; the twins here send no heartbeats, so silence does not count.
        static char arg3[] = "--Zephrin.CallTimeout=2000";
        static char arg4[] = "--Zephrin.ServerTimeout=60";
        // A fresh list each time: the run time takes its arguments out of it, and a second suite of this
        // fixture starts the run time again.
        char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
        int argc = 5;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Server));
        CRemoteRuntime::ActivateAdapter();
    }
    static void TearDownTestSuite()
    {
        EXPECT_HR(S_OK, CoRegisterMessageFilter(nullptr));
        CRemoteRuntime::Uninitialize();
        delete s_loop;
    }
    void TearDown() override { EXPECT_HR(S_OK, CoRegisterMessageFilter(nullptr)); }

    static std::shared_ptr<Ice::ObjectPrx> NewTestObject()
    {
        CObjectFacets made;
        EXPECT_HR(S_OK, test::MakeTestObject(made));
        return ExportObject(made);
    }

    static CMessageLoop* s_loop;
};
CMessageLoop* ApartmentTest::s_loop = nullptr;

// Answers every call to ITestFiltered with "retry later"; its own retries follow a script.
class CScriptedFilter final : public IMessageFilter
{
public:
    explicit CScriptedFilter(std::vector<DWORD> answers) : m_answers(std::move(answers)) {}
    DWORD HandleInComingCall(DWORD type, DWORD, const INTERFACEINFO* info) override
    {
        lastCallType = type;
        return info->iid == "ITestFiltered" ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
    }
    DWORD RetryRejectedCall(DWORD, DWORD) override
    {
        return retries < m_answers.size() ? m_answers[retries++] : 0xFFFFFFFFu;
    }
    DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
    size_t retries = 0;
    DWORD lastCallType = 0;

private:
    std::vector<DWORD> m_answers;
};

TEST_F(ApartmentTest, CallFromOwnThreadRunsOnTheApartmentThread)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    bool onApartment = false;
    int pid = 0;
    HRESULT hr = E_FAIL;
    std::thread own([&] { hr = Modal([&] { return calls->WhereAmI(onApartment, pid); }); });
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            own.join();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, hr);
    EXPECT_TRUE(onApartment);
    EXPECT_EQ(0, SynchronousCallsOnApartment());
}

TEST_F(ApartmentTest, RefusedCallIsRetriedAsTheCallersFilterSays)
{
    // Both forms of Modal: the inline one (this apartment's own object) retries inline.
    for (const bool inlineForm : {false, true})
    {
        SCOPED_TRACE(inlineForm ? "inline form" : "modal form");
        // Retry twice after 100 ms, then give up: three attempts, then RPC_E_CALL_REJECTED.
        auto filter = std::make_shared<CScriptedFilter>(std::vector<DWORD>{100, 100});
        ASSERT_HR(S_OK, CoRegisterMessageFilter(filter));
        auto filtered =
            Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
        int pid = 0;
        int attempts = 0, onThisThread = 0;
        const auto touch = [&]
        {
            ++attempts;
            onThisThread += s_loop->IsApartmentThread() ? 1 : 0;
            return filtered->Touch(pid);
        };
        EXPECT_HR(RPC_E_CALL_REJECTED, inlineForm ? Modal(filtered, touch) : Modal(touch));
        EXPECT_EQ(3u, filter->retries + 1);
        EXPECT_EQ(3, attempts);
        EXPECT_EQ(inlineForm ? 3 : 0, onThisThread);
        EXPECT_EQ(zp::remote::CALLTYPE_NESTED, filter->lastCallType)
            << "the apartment's own call comes back nested";
    }
}

// Modal's inline form: from the apartment thread, a call to an object that this apartment serves (reached
// collocated, without a time-out) is made right there; every other proxy, and any other thread, goes the
// modal way. Neither counts as a plain synchronous call.
TEST_F(ApartmentTest, OnlyCallsToThisApartmentsOwnObjectsRunInline)
{
    auto object = NewTestObject();
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(object->ice_facet("ITestCalls"));
    // Another communicator's adapter, served by its own threads: the endpoints of another process.
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    Ice::CommunicatorHolder other(Ice::initialize(init));
    auto otherAdapter = other->createObjectAdapterWithEndpoints("Other", "tcp -h 127.101.0.1");
    otherAdapter->activate();
    auto unknown = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
        calls->ice_identity(Ice::Identity{Ice::generateUUID(), "o"}));
    struct Row
    {
        const char* what;
        std::shared_ptr<ZpTest::ITestCallsPrx> proxy;
        bool runsInline;
        bool answers; // else a failure: no such object where the proxy leads
    };
    const std::vector<Row> rows{
        {"this apartment's object", calls, true, true},
        {"the same with an invocation time-out", calls->ice_invocationTimeout(5000), false, true},
        {"the same over the loopback link (collocation off)", calls->ice_collocationOptimized(false), false,
         true},
        {"its identity at another process's endpoints", calls->ice_endpoints(otherAdapter->getEndpoints()),
         false, false},
        {"an identity this process does not serve", unknown, false, false},
    };
    const long before = SynchronousCallsOnApartment();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::thread::id ranOn;
        bool onApartment = false;
        int pid = 0;
        const HRESULT hr = Modal(row.proxy,
                                 [&]
                                 {
                                     ranOn = std::this_thread::get_id();
                                     return row.proxy->WhereAmI(onApartment, pid);
                                 });
        EXPECT_EQ(row.runsInline, ranOn == std::this_thread::get_id());
        if (row.answers)
        {
            EXPECT_HR(S_OK, hr);
            EXPECT_TRUE(onApartment) << "the servant runs on the apartment in either form";
        }
        else
            EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
    }
    // A plain thread makes it on its own thread, as ever.
    std::thread::id ranOn, plainThread;
    HRESULT plainHr = E_FAIL;
    std::thread plain(
        [&]
        {
            plainThread = std::this_thread::get_id();
            bool onApartment = false;
            int pid = 0;
            plainHr = Modal(calls,
                            [&]
                            {
                                ranOn = std::this_thread::get_id();
                                return calls->WhereAmI(onApartment, pid);
                            });
        });
    ASSERT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, plainHr);
    EXPECT_EQ(plainThread, ranOn);
    EXPECT_EQ(before, SynchronousCallsOnApartment());
}

// What the callee of an inline call does runs as during a modal wait: it is inside the caller's outgoing
// call, its own calls nest (inline again when they may), and a plain synchronous call of its own is still
// caught.
class CInlineCallee final : public ZpTest::ITestSink
{
public:
    explicit CInlineCallee(std::shared_ptr<ZpTest::ITestCallsPrx> peer) : m_peer(std::move(peer)) {}
    int OnEvent(int n, const Ice::Current&) override
    {
        depth = CApartment::Current() ? CApartment::Current()->OutgoingDepth() : -1;
        int doubled = 0;
        if (n == 1)
            return m_peer->Echo(n, doubled); // plain: caught
        return Modal(m_peer,
                     [&]
                     {
                         peerRanInline = CApartment::Current() != nullptr;
                         return m_peer->Echo(n, doubled);
                     });
    }
    int depth = 0;
    bool peerRanInline = false;

private:
    std::shared_ptr<ZpTest::ITestCallsPrx> m_peer;
};

TEST_F(ApartmentTest, TheCalleeOfAnInlineCallRunsAsInAModalWait)
{
    auto peer = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    auto callee = std::make_shared<CInlineCallee>(peer);
    CObjectFacets facets;
    facets.facets["ITestSink"] = callee;
    auto sink =
        Ice::uncheckedCast<ZpTest::ITestSinkPrx>(ExportObject(std::move(facets))->ice_facet("ITestSink"));
    struct Row
    {
        int n;
        long caught; // plain synchronous calls counted
        bool peerInline;
    };
    for (const Row& row : {Row{1, 1, false}, Row{2, 0, true}})
    {
        SCOPED_TRACE(row.n);
        const long before = SynchronousCallsOnApartment();
        callee->peerRanInline = false;
        EXPECT_HR(S_OK, Modal(sink, [&] { return sink->OnEvent(row.n); }));
        EXPECT_EQ(1, callee->depth) << "inside the caller's outgoing call";
        EXPECT_EQ(row.peerInline, callee->peerRanInline);
        EXPECT_EQ(before + row.caught, SynchronousCallsOnApartment());
    }
    UnexportObject(sink);
}

TEST_F(ApartmentTest, PlainThreadGetsRefusalAtOnce)
{
    auto filter = std::make_shared<CScriptedFilter>(std::vector<DWORD>{100});
    ASSERT_HR(S_OK, CoRegisterMessageFilter(filter));
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
    HRESULT hr = E_FAIL;
    std::thread plain(
        [&]
        {
            int pid = 0;
            hr = Modal([&] { return filtered->Touch(pid); });
        });
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_HR(RPC_E_CALL_REJECTED, hr);
    EXPECT_EQ(0u, filter->retries) << "no filter is asked on a thread without apartment";
}

TEST_F(ApartmentTest, PlainSynchronousCallOnTheApartmentIsCounted)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    const long before = SynchronousCallsOnApartment();
    int doubled = 0;
    EXPECT_HR(S_OK, calls->Echo(2, doubled)); // collocated: runs inline, but is not the modal form
    EXPECT_EQ(before + 1, SynchronousCallsOnApartment());
    EXPECT_HR(S_OK, Modal([&] { return calls->Echo(3, doubled); }));
    EXPECT_EQ(6, doubled);
    EXPECT_EQ(before + 1, SynchronousCallsOnApartment());
}

TEST_F(ApartmentTest, WindowWorkWaitsUntilTheOutgoingCallEnds)
{
    auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    bool ranDuringCall = false;
    bool callRunning = false;
    s_loop->PostMessage(
        [&]
        {
            ranDuringCall = callRunning;
            s_loop->Quit();
        });
    callRunning = true;
    ASSERT_HR(S_OK, Modal([&] { return calls->Sleep(50); }));
    callRunning = false;
    s_loop->Run(); // the message runs now
    EXPECT_FALSE(ranDuringCall);
}

TEST_F(ApartmentTest, ForwarderAnswersWhatTheTwinAnswers)
{
    auto twin = NewTestObject();
    auto forwarder = std::make_shared<CForwarder>(twin);
    forwarder->AnswerLocally("ITestCalls", "Sleep", E_NOTIMPL);
    forwarder->Refuse("ITestCalls", "Fire");
    CObjectFacets front;
    front.facets["ITestCalls"] = forwarder;
    auto viaFront = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(ExportObject(front)->ice_facet("ITestCalls"));

    int doubled = 0;
    EXPECT_HR(S_OK, Modal([&] { return viaFront->Echo(21, doubled); }));
    EXPECT_EQ(42, doubled);
    // Success codes other than S_OK and failure codes come back unchanged.
    for (HRESULT code : {static_cast<HRESULT>(0x00044313), static_cast<HRESULT>(0x00042207),
                         static_cast<HRESULT>(0x8004200Cu)})
        EXPECT_HR(code, Modal([&] { return viaFront->ReturnCode(code); }));
    EXPECT_HR(E_NOTIMPL, Modal([&] { return viaFront->Sleep(1000); }));
    EXPECT_HR(RPC_S_PROCNUM_OUT_OF_RANGE_HR, Modal([&] { return viaFront->Fire(1); }));

    CObjectFacets orphan;
    orphan.facets["ITestCalls"] = std::make_shared<CForwarder>(nullptr);
    auto noTwin = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(ExportObject(orphan)->ice_facet("ITestCalls"));
    EXPECT_HR(RPC_E_DISCONNECTED, Modal([&] { return noTwin->Echo(1, doubled); }));
}

// Holds the call it passes on until the test opens it, and says when the call has come in.
class CGate final : public Ice::DispatchInterceptor
{
public:
    explicit CGate(std::shared_ptr<Ice::Object> servant) : m_servant(std::move(servant)) {}
    bool dispatch(Ice::Request& request) override
    {
        arrived.set_value();
        opened.wait();
        return m_servant->ice_dispatch(request);
    }
    std::promise<void> arrived;
    std::shared_future<void> opened;

private:
    std::shared_ptr<Ice::Object> m_servant;
};

// The twin's reply goes on to the caller while the front's apartment thread is busy elsewhere (here: not
// pumping at all); a twin that cannot be reached gives the caller a failure, never success or a hang.
TEST_F(ApartmentTest, ForwardedReplyDoesNotWaitForTheFrontsApartment)
{
    // The twin lives in a communicator of its own, without an apartment, so it answers by itself.
    auto twinCommunicator = Ice::initialize();
    auto twinAdapter = twinCommunicator->createObjectAdapterWithEndpoints("Twin", "tcp -h 127.0.0.1");
    CObjectFacets twinObject;
    ASSERT_HR(S_OK, test::MakeTestObject(twinObject));
    auto gate = std::make_shared<CGate>(twinObject.facets.at("ITestCalls"));
    std::promise<void> open;
    gate->opened = open.get_future().share();
    auto twinProxy = twinAdapter->addFacet(gate, Ice::Identity{"twin", "o"}, "ITestCalls");
    twinAdapter->activate();

    auto twin = CRemoteRuntime::Communicator()->stringToProxy(twinCommunicator->proxyToString(twinProxy));
    CObjectFacets front;
    front.facets["ITestCalls"] = std::make_shared<CForwarder>(twin);
    auto frontProxy = ExportObject(front);
    // The time-out only bounds a failing run.
    auto viaFront = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
        frontProxy->ice_facet("ITestCalls")->ice_invocationTimeout(10000));

    // Pumps the apartment until the future is ready or 5 s have passed.
    auto pumpUntil = [](auto& future)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < limit)
            s_loop->PumpFor(std::chrono::milliseconds(10));
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };

    // A plain thread calls the front; the apartment runs the front's dispatch, which relays to the twin.
    int doubled = 0;
    auto call =
        std::async(std::launch::async, [&] { return Modal([&] { return viaFront->Echo(21, doubled); }); });
    auto arrived = gate->arrived.get_future();
    ASSERT_TRUE(pumpUntil(arrived)) << "the relay never reached the twin";

    // From here on the apartment thread does not pump: the reply must find its way without it.
    open.set_value();
    const bool answeredWithoutApartment = call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ASSERT_TRUE(pumpUntil(call)); // a reply held for the apartment gets through now, so the thread ends
    EXPECT_TRUE(answeredWithoutApartment);
    EXPECT_HR(S_OK, call.get());
    EXPECT_EQ(42, doubled);

    // The twin goes away: the relay fails and the caller reads a failure.
    twinCommunicator->destroy();
    call = std::async(std::launch::async, [&] { return Modal([&] { return viaFront->Echo(1, doubled); }); });
    ASSERT_TRUE(pumpUntil(call));
    EXPECT_HR(RPC_S_CALL_FAILED_HR, call.get());
    UnexportObject(frontProxy);
}

// Asks its first `refusals` calls to retry later (as a message filter does), then passes calls on; counts.
class CRefusingTwin final : public Ice::DispatchInterceptor
{
public:
    CRefusingTwin(std::shared_ptr<Ice::Object> servant, int refusals)
        : m_servant(std::move(servant)), m_refusals(refusals)
    {
    }
    bool dispatch(Ice::Request& request) override
    {
        if (request.getCurrent().operation == "Echo" && ++calls <= m_refusals)
            throw Zephrin::Remote::RetryLater();
        return m_servant->ice_dispatch(request);
    }
    std::atomic<int> calls{0};

private:
    std::shared_ptr<Ice::Object> m_servant;
    int m_refusals;
};

// The front's own filter: retry after 100 ms up to a bound.
class CBoundedRetryFilter final : public IMessageFilter
{
public:
    explicit CBoundedRetryFilter(DWORD boundMs) : m_boundMs(boundMs) {}
    DWORD HandleInComingCall(DWORD, DWORD, const INTERFACEINFO*) override { return SERVERCALL_ISHANDLED; }
    DWORD RetryRejectedCall(DWORD tick, DWORD) override { return tick < m_boundMs ? 100 : 0xFFFFFFFFu; }
    DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }

private:
    DWORD m_boundMs;
};

// With retries on, a refused call is sent again as the front's filter says until the twin takes it, or
// fails with RPC_E_CALL_REJECTED when the filter gives up; without them the refusal reaches the caller,
// whose own Modal retries. A facet that answers its type itself is found without a twin.
TEST_F(ApartmentTest, ForwarderRetriesRefusedCallsAsItsFilterSays)
{
    auto twinCommunicator = Ice::initialize();
    auto twinAdapter = twinCommunicator->createObjectAdapterWithEndpoints("Twin", "tcp -h 127.0.0.1");
    CObjectFacets twinObject;
    ASSERT_HR(S_OK, test::MakeTestObject(twinObject));
    auto refuseThree = std::make_shared<CRefusingTwin>(twinObject.facets.at("ITestCalls"), 3);
    auto refuseAll = std::make_shared<CRefusingTwin>(twinObject.facets.at("ITestCalls"), 1 << 30);
    auto threeProxy = twinAdapter->addFacet(refuseThree, Ice::Identity{"three", "o"}, "ITestCalls");
    auto allProxy = twinAdapter->addFacet(refuseAll, Ice::Identity{"all", "o"}, "ITestCalls");
    twinAdapter->activate();
    auto toLayer = [&](const std::shared_ptr<Ice::ObjectPrx>& p)
    { return CRemoteRuntime::Communicator()->stringToProxy(twinCommunicator->proxyToString(p)); };

    auto relay = [&](const std::shared_ptr<Ice::ObjectPrx>& twin, bool retry)
    {
        auto forwarder = std::make_shared<CForwarder>(toLayer(twin));
        forwarder->RetryRefusedCalls(retry);
        CObjectFacets front;
        front.facets["ITestCalls"] = forwarder;
        return ExportObject(front);
    };
    ASSERT_HR(S_OK, CoRegisterMessageFilter(std::make_shared<CBoundedRetryFilter>(700)));
    // Calls from a plain thread, so that the apartment (this thread) relays meanwhile.
    auto callEcho = [&](const std::shared_ptr<Ice::ObjectPrx>& front, int& doubled)
    {
        auto viaFront = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(front->ice_facet("ITestCalls"));
        auto call = std::async(std::launch::async, [&doubled, viaFront]
                               { return Modal([&] { return viaFront->Echo(21, doubled); }); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < limit)
            s_loop->PumpFor(std::chrono::milliseconds(10));
        return call.get();
    };

    auto retrying = relay(threeProxy, true);
    int doubled = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_HR(S_OK, callEcho(retrying, doubled));
    EXPECT_EQ(42, doubled);
    EXPECT_EQ(4, refuseThree->calls.load());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    // The twin keeps refusing: the caller reads the rejection once the front's bound has passed.
    auto boundless = relay(allProxy, true);
    EXPECT_HR(RPC_E_CALL_REJECTED, callEcho(boundless, doubled));
    EXPECT_GE(refuseAll->calls.load(), 7);
    EXPECT_LE(refuseAll->calls.load(), 10);

    // Without retries the refusal goes to the caller untouched (a plain thread's Modal has no filter to
    // ask and gives up at once): the twin saw the call once.
    refuseAll->calls = 0;
    auto plain = relay(allProxy, false);
    EXPECT_HR(RPC_E_CALL_REJECTED, callEcho(plain, doubled));
    EXPECT_EQ(1, refuseAll->calls.load());

    // A facet without twin that answers its type: found by a checked cast, its calls disconnected.
    auto orphan = std::make_shared<CForwarder>(nullptr);
    orphan->AnswerTypeLocally("ITestCalls", ZpTest::ITestCalls::ice_staticId());
    CObjectFacets noTwin;
    noTwin.facets["ITestCalls"] = orphan;
    auto noTwinProxy = ExportObject(noTwin);
    auto typed = std::async(std::launch::async,
                            [&]
                            {
                                bool isA = false, isOther = true;
                                const HRESULT hr = Modal(
                                    [&]
                                    {
                                        auto facet = noTwinProxy->ice_facet("ITestCalls");
                                        isA = facet->ice_isA(ZpTest::ITestCalls::ice_staticId()) &&
                                              facet->ice_isA("::Ice::Object");
                                        isOther = facet->ice_isA(ZpTest::ITestFiltered::ice_staticId());
                                        facet->ice_ping();
                                        return S_OK;
                                    });
                                return SUCCEEDED(hr) && isA && !isOther;
                            });
    while (typed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        s_loop->PumpFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(typed.get());
    EXPECT_HR(RPC_E_DISCONNECTED, callEcho(noTwinProxy, doubled));

    for (const auto& p : {retrying, boundless, plain, noTwinProxy})
        UnexportObject(p);
    twinCommunicator->destroy();
}

TEST_F(ApartmentTest, InterfaceTableHandsEntriesToAnyThread)
{
    CInterfaceTable table;
    const DWORD proxyCookie = table.RegisterInterfaceInGlobal(NewTestObject());
    const DWORD localCookie = table.RegisterInProcessInGlobal(std::make_shared<int>(7));
    EXPECT_NE(0u, proxyCookie);
    std::shared_ptr<Ice::ObjectPrx> proxy;
    std::shared_ptr<void> local;
    std::thread other(
        [&]
        {
            EXPECT_HR(S_OK, table.GetInterfaceFromGlobal(proxyCookie, proxy));
            EXPECT_HR(S_OK, table.GetInProcessFromGlobal(localCookie, local));
        });
    other.join();
    EXPECT_TRUE(proxy);
    EXPECT_EQ(7, *std::static_pointer_cast<int>(local));
    EXPECT_HR(E_INVALIDARG, table.GetInProcessFromGlobal(proxyCookie, local));
    EXPECT_HR(S_OK, table.RevokeInterfaceFromGlobal(proxyCookie));
    EXPECT_HR(E_INVALIDARG, table.GetInterfaceFromGlobal(proxyCookie, proxy));
    EXPECT_HR(E_INVALIDARG, table.RevokeInterfaceFromGlobal(0));
}

// A communicator of its own, without apartment or heartbeats, serving one test object: a peer that answers by
// itself.
struct CTwin
{
    CTwin()
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        init.properties->setProperty("Ice.ThreadPool.Server.Size", "4");
        communicator = Ice::initialize(init);
        auto adapter = communicator->createObjectAdapterWithEndpoints("Twin", "tcp -h 127.0.0.1");
        CObjectFacets object;
        EXPECT_HR(S_OK, test::MakeTestObject(object));
        auto proxy =
            adapter->addFacet(object.facets.at("ITestCalls"), Ice::Identity{"twin", "o"}, "ITestCalls");
        adapter->activate();
        calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
            CRemoteRuntime::Communicator()->stringToProxy(communicator->proxyToString(proxy)));
    }
    ~CTwin() { communicator->destroy(); }
    std::shared_ptr<Ice::Communicator> communicator;
    std::shared_ptr<ZpTest::ITestCallsPrx> calls; // through this process's communicator
};

// A call ends at Zephrin.CallTimeout (2 s here) unless its proxy gives it another bound; the time-out is
// logged.
TEST_F(ApartmentTest, CallEndsAtItsBound)
{
    CTwin twin;
    struct Row
    {
        const char* name;
        int boundMs; // 0: the setting's
        HRESULT expected;
    };
    const Row rows[] = {
        {"longer than the setting", 0, RPC_E_TIMEOUT},
        {"a long operation's own bound", 10000, S_OK},
        {"a short bound of its own", 300, RPC_E_TIMEOUT},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        zp::log::CCapture log;
        auto calls = row.boundMs ? twin.calls->ice_invocationTimeout(row.boundMs) : twin.calls;
        EXPECT_HR(row.expected, Modal([&] { return calls->Sleep(3000); }));
        EXPECT_EQ(row.expected == RPC_E_TIMEOUT ? 1u : 0u,
                  log.Count({"warning", "remote", "Sleep", "timed out"}));
    }
}

// An incoming call during an outgoing one is offered to the filter with the time the apartment has waited.
TEST_F(ApartmentTest, FilterIsToldHowLongTheApartmentHasWaited)
{
    struct CRecorder final : IMessageFilter
    {
        DWORD HandleInComingCall(DWORD type, DWORD ticks, const INTERFACEINFO* info) override
        {
            if (info->operation == "Echo")
            {
                callType = type;
                tickCount = ticks;
            }
            return SERVERCALL_ISHANDLED;
        }
        DWORD RetryRejectedCall(DWORD, DWORD) override { return 0xFFFFFFFFu; }
        DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
        DWORD callType = 0;
        DWORD tickCount = 0;
    };
    auto recorder = std::make_shared<CRecorder>();
    ASSERT_HR(S_OK, CoRegisterMessageFilter(recorder));
    CTwin twin;
    auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    HRESULT echoHr = E_FAIL;
    std::thread plain(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int doubled = 0;
            echoHr = Modal([&] { return self->Echo(1, doubled); });
        });
    EXPECT_HR(S_OK, Modal([&] { return twin.calls->Sleep(700); }));
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, echoHr);
    EXPECT_EQ(CALLTYPE_TOPLEVEL_CALLPENDING, recorder->callType);
    EXPECT_GE(recorder->tickCount, 200u) << "the Echo came about 300 ms into the wait";
}

// A job queued while the only idle call thread has been told of another job, but has not woken yet, gets a
// thread of its own: here the first job (an outer call) waits for the second (its nested call).
TEST_F(ApartmentTest, NestedCallNeverQueuesBehindItsOuterCall)
{
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        detail::CCallThreads threads;
        std::promise<void> warm;
        threads.Run([&] { warm.set_value(); });
        warm.get_future().wait();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (threads.IdleThreads() != 1 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_EQ(1, threads.IdleThreads());

        std::promise<void> inner;
        auto innerRan = inner.get_future().share();
        std::promise<bool> outer;
        threads.Run(
            [&]
            { outer.set_value(innerRan.wait_for(std::chrono::seconds(1)) == std::future_status::ready); });
        threads.Run([&] { inner.set_value(); });
        EXPECT_TRUE(outer.get_future().get()) << "the nested job waited behind the outer one";
    }
}

// CreateInstanceEx takes a host name or an IP address; anything else (which would reach the proxy text) is
// refused before it is used.
TEST_F(ApartmentTest, MachineNameIsAHostNameOrAnAddress)
{
    struct Row
    {
        std::string name;
        bool valid;
    };
    const Row rows[] = {
        {"two words", false},
        {"host:tcp -h 127.0.0.9 -p 9", false},
        {"host -p 9", false},
        {"-h", false},
        {"a..b", false},
        {".lead", false},
        {"trail-.example", false},
        {"quo\"te", false},
        {"tab\tname", false},
        {std::string(64, 'x') + ".example", false},
        {"server-7", true},
        {"ops.example.net", true},
        {std::string(63, 'x') + ".example", true},
        {"127.77.0.1", true},
        {"::1", true},
        {"fe80::2", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.valid, IsMachineName(row.name));
        if (row.valid)
            continue;
        RemoteQI qi{"ITestCalls", nullptr, S_OK};
        std::shared_ptr<CRemoteObject> object;
        EXPECT_HR(E_INVALIDARG, CreateInstanceEx(test::CLSID_TestA, row.name, 1, &qi, &object));
        EXPECT_HR(E_NOINTERFACE, qi.hr);
        EXPECT_FALSE(object);
    }
    // An accepted address is where the creation goes: nobody listens there.
    RemoteQI qi{"ITestCalls", nullptr, S_OK};
    std::shared_ptr<CRemoteObject> object;
    EXPECT_HR(RPC_S_SERVER_UNAVAILABLE_HR,
              CreateInstanceEx(test::CLSID_TestA, "127.77.0.1", 1, &qi, &object));
}

// LockServer(FALSE) without a lock of the caller's own is refused; an object whose destroyed hook throws
// still gives its lock back.
TEST_F(ApartmentTest, LockCountHoldsWhateverHooksAndCallersDo)
{
    // This process must not reach 0 here: it would stop taking creations. (The new count is not needed.)
    (void)CoAddRefServerProcess();
    const CLSID clsid = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000E5}");
    DWORD cookie = 0;
    ASSERT_HR(S_OK, CoRegisterClassObject(
                        clsid,
                        [](CObjectFacets& made)
                        {
                            const HRESULT hr = test::MakeTestObject(made);
                            made.destroyed = [] { throw std::runtime_error("the hook fails"); };
                            return hr;
                        },
                        &cookie));
    auto factory =
        Ice::uncheckedCast<Zephrin::Remote::ClassFactoryPrx>(CRemoteRuntime::Adapter()->createProxy(
            Ice::stringToIdentity("ClassFactory/" + StringFromGUID(clsid))));
    const ULONG before = ServerLockCount();

    EXPECT_HR(E_UNEXPECTED, Modal([&] { return factory->LockServer(false); }));
    EXPECT_EQ(before, ServerLockCount());
    EXPECT_HR(S_OK, Modal([&] { return factory->LockServer(true); }));
    EXPECT_EQ(before + 1, ServerLockCount());
    EXPECT_HR(S_OK, Modal([&] { return factory->LockServer(false); }));
    EXPECT_EQ(before, ServerLockCount());

    zp::log::CCapture log;
    std::shared_ptr<Ice::ObjectPrx> made;
    Zephrin::Remote::HResultSeq results;
    ASSERT_HR(S_OK, Modal([&] { return factory->CreateInstance({"ITestCalls"}, made, results); }));
    EXPECT_EQ(before + 1, ServerLockCount());
    EXPECT_HR(S_OK, Modal(
                        [&]
                        {
                            Ice::uncheckedCast<Zephrin::Remote::ObjectControlPrx>(made)->Release();
                            return S_OK;
                        }));
    EXPECT_EQ(before, ServerLockCount());
    EXPECT_EQ(1u, log.Count({"error", "remote", "the hook fails"}));
    EXPECT_HR(S_OK, CoRevokeClassObject(cookie));
}
// Modal's asynchronous form: begun on the apartment thread, its reply ends the wait without a call thread,
// incoming calls are admitted meanwhile as during any outgoing call, and the call counts as no plain
// synchronous call. A plain thread waits for the reply itself.
TEST_F(ApartmentTest, AsyncFormEndsItsWaitWithTheReply)
{
    struct CRecorder final : IMessageFilter
    {
        DWORD HandleInComingCall(DWORD type, DWORD ticks, const INTERFACEINFO* info) override
        {
            if (info->operation == "Echo")
            {
                callType = type;
                tickCount = ticks;
                idleCallThreads = detail::CCallThreads::Process().IdleThreads();
            }
            return SERVERCALL_ISHANDLED;
        }
        DWORD RetryRejectedCall(DWORD, DWORD) override { return 0xFFFFFFFFu; }
        DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
        DWORD callType = 0;
        DWORD tickCount = 0;
        int idleCallThreads = -1;
    };
    auto recorder = std::make_shared<CRecorder>();
    ASSERT_HR(S_OK, CoRegisterMessageFilter(recorder));
    CTwin twin;
    auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    // A call thread parked beforehand: the asynchronous wait leaves it parked.
    ASSERT_HR(S_OK, Modal([] { return S_OK; }));
    // The call thread hands the answer over before it parks: give it the moment it needs.
    for (int i = 0; i < 200 && detail::CCallThreads::Process().IdleThreads() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int idleBefore = detail::CCallThreads::Process().IdleThreads();
    ASSERT_GE(idleBefore, 1);
    const long syncBefore = SynchronousCallsOnApartment();

    HRESULT echoHr = E_FAIL;
    std::thread plain(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int doubled = 0;
            echoHr = Modal([&] { return self->Echo(1, doubled); });
        });
    bool startedOnApartment = false, finishedOnApartment = false;
    int slept = -1;
    EXPECT_HR(S_OK, ModalAsync(
                        [&]<template <class> class P>()
                        {
                            startedOnApartment = s_loop->IsApartmentThread();
                            return twin.calls->SleepAsync<P>(700);
                        },
                        [&](int answer)
                        {
                            finishedOnApartment = s_loop->IsApartmentThread();
                            slept = answer;
                            return static_cast<HRESULT>(answer);
                        }));
    ASSERT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_TRUE(startedOnApartment);
    EXPECT_TRUE(finishedOnApartment);
    EXPECT_EQ(S_OK, slept);
    EXPECT_HR(S_OK, echoHr);
    EXPECT_EQ(CALLTYPE_TOPLEVEL_CALLPENDING, recorder->callType);
    EXPECT_GE(recorder->tickCount, 200u) << "the Echo came about 300 ms into the wait";
    // A call thread busy with earlier work may park meanwhile; the wait itself must not take one.
    EXPECT_GE(recorder->idleCallThreads, idleBefore) << "the wait took a call thread";
    EXPECT_EQ(syncBefore, SynchronousCallsOnApartment());

    // From a plain thread the caller waits for the reply itself; the results come back through finish.
    int doubled = 0;
    HRESULT plainHr = E_FAIL;
    std::thread other(
        [&]
        {
            plainHr = ModalAsync([&]<template <class> class P>() { return twin.calls->EchoAsync<P>(21); },
                                 [&](ZpTest::ITestCalls::EchoResult&& answer)
                                 {
                                     doubled = answer.doubled;
                                     return static_cast<HRESULT>(answer.returnValue);
                                 });
        });
    ASSERT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            other.join();
                            return S_OK;
                        }));
    EXPECT_HR(S_OK, plainHr);
    EXPECT_EQ(42, doubled);
}

// The asynchronous form's failures are Modal's: the time-out and a lost peer answer their codes with their
// log lines, a refusal is retried as the filter says and the callee sees the call nested, and the fault
// shim fails the call without beginning it.
TEST_F(ApartmentTest, AsyncFormFailsAsTheModalFormDoes)
{
    CTwin twin;
    {
        SCOPED_TRACE("time-out");
        zp::log::CCapture log;
        auto bounded = twin.calls->ice_invocationTimeout(300);
        bool finished = false;
        EXPECT_HR(RPC_E_TIMEOUT,
                  ModalAsync([&]<template <class> class P>() { return bounded->SleepAsync<P>(1000); },
                             [&](int)
                             {
                                 finished = true;
                                 return S_OK;
                             }));
        EXPECT_FALSE(finished);
        EXPECT_EQ(1u, log.Count({"warning", "remote", "Sleep", "timed out"}));
    }
    {
        SCOPED_TRACE("no peer");
        // Nothing listens on port 1.
        auto unreachable = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
            CRemoteRuntime::Communicator()->stringToProxy("o/nobody:tcp -h 127.136.0.1 -p 1"));
        zp::log::CCapture log;
        EXPECT_HR(RPC_S_SERVER_UNAVAILABLE_HR,
                  ModalAsync([&]<template <class> class P>() { return unreachable->EchoAsync<P>(1); },
                             [](ZpTest::ITestCalls::EchoResult&&) { return S_OK; }));
        EXPECT_EQ(1u, log.Count({"warning", "remote", "Echo", "failed"}));
    }
    {
        SCOPED_TRACE("refused, retried, nested");
        auto filter = std::make_shared<CScriptedFilter>(std::vector<DWORD>{100, 0});
        ASSERT_HR(S_OK, CoRegisterMessageFilter(filter));
        auto filtered =
            Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
        int started = 0;
        EXPECT_HR(RPC_E_CALL_REJECTED, ModalAsync(
                                           [&]<template <class> class P>()
                                           {
                                               ++started;
                                               return filtered->TouchAsync<P>();
                                           },
                                           [](ZpTest::ITestFiltered::TouchResult&&) { return S_OK; }));
        EXPECT_EQ(3, started) << "two retries as the filter said, then it gave up";
        EXPECT_EQ(zp::remote::CALLTYPE_NESTED, filter->lastCallType)
            << "the call comes back with the wait's causality";
        EXPECT_HR(S_OK, CoRegisterMessageFilter(nullptr));
    }
    {
        SCOPED_TRACE("fault shim");
        CModalFaults::FailCall(1, E_ABORT);
        bool began = false;
        EXPECT_HR(E_ABORT, ModalAsync(
                               [&]<template <class> class P>()
                               {
                                   began = true;
                                   return twin.calls->EchoAsync<P>(1);
                               },
                               [](ZpTest::ITestCalls::EchoResult&&) { return S_OK; }));
        EXPECT_EQ(1u, CModalFaults::Calls());
        CModalFaults::Stop();
        EXPECT_FALSE(began);
    }
    {
        SCOPED_TRACE("the synchronous form for the apartment's own object");
        auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
        bool onThisThread = false, asynchronously = false;
        bool onApartment = false;
        int pid = 0;
        EXPECT_HR(S_OK, ModalAsync(
                            self,
                            [&]
                            {
                                onThisThread = s_loop->IsApartmentThread();
                                return self->WhereAmI(onApartment, pid);
                            },
                            [&]<template <class> class P>()
                            {
                                asynchronously = true;
                                return self->WhereAmIAsync<P>();
                            },
                            [](ZpTest::ITestCalls::WhereAmIResult&&) { return S_OK; }));
        EXPECT_TRUE(onThisThread);
        EXPECT_FALSE(asynchronously);
        EXPECT_TRUE(onApartment);
    }
}

// The asynchronous wait's own ways to go wrong, as suites of their own: a reply that comes after its wait
// ended, and the calls that arrive while the apartment waits.
class CostPerCallAsyncWait : public ApartmentTest
{
};

// A call that timed out has ended its wait: its reply, when it comes later, ends no other wait and reaches no
// finish, while the apartment goes on with the next calls and serves what comes in meanwhile.
TEST_F(CostPerCallAsyncWait, ReplyAfterTheTimeOutEndsNoOtherWait)
{
    CTwin twin;
    auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    auto bounded = twin.calls->ice_invocationTimeout(200);
    int lateFinishes = 0;
    const long syncBefore = SynchronousCallsOnApartment();
    zp::log::CCapture log;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_HR(RPC_E_TIMEOUT,
              ModalAsync([&]<template <class> class P>() { return bounded->SleepAsync<P>(600); },
                         [&](int)
                         {
                             ++lateFinishes;
                             return S_OK;
                         }));
    EXPECT_EQ(1u, log.Count({"warning", "remote", "Sleep", "timed out"}));

    // The next wait spans the first call's reply (about 600 ms after it began); a plain thread's call comes
    // in during it as well.
    HRESULT echoHr = E_FAIL;
    int echoed = 0;
    std::thread plain(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            echoHr = Modal([&] { return self->Echo(4, echoed); });
        });
    int secondFinishes = 0;
    HRESULT secondAnswer = E_FAIL;
    EXPECT_HR(S_OK, ModalAsync([&]<template <class> class P>() { return twin.calls->SleepAsync<P>(900); },
                               [&](int answer)
                               {
                                   ++secondFinishes;
                                   secondAnswer = answer;
                                   return static_cast<HRESULT>(answer);
                               }));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(900))
        << "the second wait ended with its own reply, not with the first call's";
    ASSERT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    EXPECT_EQ(1, secondFinishes);
    EXPECT_HR(S_OK, secondAnswer);
    EXPECT_EQ(0, lateFinishes);
    EXPECT_HR(S_OK, echoHr);
    EXPECT_EQ(8, echoed);

    // And a third call gets its own results, whatever came in before.
    int doubled = 0;
    EXPECT_HR(S_OK, ModalAsync([&]<template <class> class P>() { return twin.calls->EchoAsync<P>(21); },
                               [&](ZpTest::ITestCalls::EchoResult&& answer)
                               {
                                   doubled = answer.doubled;
                                   return static_cast<HRESULT>(answer.returnValue);
                               }));
    EXPECT_EQ(42, doubled);
    EXPECT_EQ(0, lateFinishes);
    EXPECT_EQ(syncBefore, SynchronousCallsOnApartment());
}

// While the apartment waits on an outgoing call, each incoming call gets the filter's answer, the same in
// the asynchronous form as in the modal one: an admitted call runs (a top-level call during a pending one),
// a refused one is refused, and the outgoing call's result is unchanged.
TEST_F(CostPerCallAsyncWait, IncomingCallsGetTheFiltersAnswerAsInTheModalForm)
{
    struct CRecorder final : IMessageFilter
    {
        DWORD HandleInComingCall(DWORD type, DWORD, const INTERFACEINFO* info) override
        {
            std::lock_guard lock(mutex);
            seen.push_back({std::string(info->iid) + "." + std::string(info->operation), type});
            return info->iid == "ITestFiltered" ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
        }
        DWORD RetryRejectedCall(DWORD, DWORD) override { return 0xFFFFFFFFu; }
        DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }
        std::mutex mutex;
        std::vector<std::pair<std::string, DWORD>> seen;
    };
    struct Outcome
    {
        HRESULT wait = E_FAIL, echo = E_FAIL, touch = E_FAIL;
        int doubled = 0;
        std::vector<std::pair<std::string, DWORD>> seen;
    };
    CTwin twin;
    auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(NewTestObject()->ice_facet("ITestCalls"));
    auto filtered = Ice::uncheckedCast<ZpTest::ITestFilteredPrx>(NewTestObject()->ice_facet("ITestFiltered"));
    const auto run = [&](bool asynchronously)
    {
        auto recorder = std::make_shared<CRecorder>();
        EXPECT_HR(S_OK, CoRegisterMessageFilter(recorder));
        Outcome outcome;
        std::thread plain(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                outcome.echo = Modal([&] { return self->Echo(5, outcome.doubled); });
                int pid = 0;
                outcome.touch = Modal([&] { return filtered->Touch(pid); });
            });
        if (asynchronously)
            outcome.wait =
                ModalAsync([&]<template <class> class P>() { return twin.calls->SleepAsync<P>(700); },
                           [](int answer) { return static_cast<HRESULT>(answer); });
        else
            outcome.wait = Modal([&] { return twin.calls->Sleep(700); });
        EXPECT_HR(S_OK, PumpWhile(
                            [&]
                            {
                                plain.join();
                                return S_OK;
                            }));
        EXPECT_HR(S_OK, CoRegisterMessageFilter(nullptr));
        std::lock_guard lock(recorder->mutex);
        outcome.seen = recorder->seen;
        return outcome;
    };
    const Outcome modal = run(false);
    const Outcome async = run(true);
    for (const Outcome* outcome : {&modal, &async})
    {
        SCOPED_TRACE(outcome == &modal ? "modal form" : "asynchronous form");
        EXPECT_HR(S_OK, outcome->wait);
        EXPECT_HR(S_OK, outcome->echo);
        EXPECT_EQ(10, outcome->doubled);
        EXPECT_HR(RPC_E_CALL_REJECTED, outcome->touch);
        const std::vector<std::pair<std::string, DWORD>> expected = {
            {"ITestCalls.Echo", CALLTYPE_TOPLEVEL_CALLPENDING},
            {"ITestFiltered.Touch", CALLTYPE_TOPLEVEL_CALLPENDING},
        };
        EXPECT_EQ(expected, outcome->seen);
    }
}
} // namespace
