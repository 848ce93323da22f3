// The test object.
#include "TestObjects.h"

#include "Remote/Activation.h"
#include "Remote/Apartment.h"
#include "Remote/Forwarder.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BigReply.h"
#include "RemoteTest.h"

#include <Ice/Current.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zp::remote::test
{
namespace
{
// Every sink of every live test object in the process, by owning object; Fire calls them all.
std::mutex g_sinkMutex;
// Provides server objects and a message filter for the remoting tests: calls that echo, sleep,
// call a peer, call back into their own object or fire sinks, and a front object that forwards to
// a twin. The sinks sit in one process-wide map keyed by the address of the owning object's state,
// and g_sinkMutex guards it. Advise adds to the map, Fire walks it across all objects, and the
// state's destructor removes its own entries.
std::multimap<const void*, std::shared_ptr<ZpTest::ITestSinkPrx>> g_sinks;

// Shared ownership by the calls facet sets its lifetime: when the last reference goes, all sinks
// advised through that object go with it. Its address is the map key, so it must be the same
// pointer that Advise uses.
struct TestState
{
    ~TestState()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sinks.erase(this);
    }
};

bool OnApartment()
{
    return CApartment::Current() != nullptr;
}

class CTestCalls final : public ZpTest::ITestCalls
{
public:
    explicit CTestCalls(std::shared_ptr<TestState> state) : m_state(std::move(state)) {}

    int Echo(int value, int& doubled, const Ice::Current&) override
    {
        doubled = value * 2;
        return S_OK;
    }

    int WhereAmI(bool& onApartment, int& pid, const Ice::Current&) override
    {
        onApartment = OnApartment();
        pid = ::getpid();
        return S_OK;
    }

    int Sleep(int ms, const Ice::Current&) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return S_OK;
    }

    // Makes an outgoing call from inside an incoming one: it creates the peer, then has it sleep
    // for ms. The local reference holds the peer until that call has returned.
    int CallPeer(std::string peerClsid, int ms, const Ice::Current&) override
    {
        CLSID clsid;
        if (FAILED(GUIDFromString(peerClsid, &clsid)))
            return E_INVALIDARG;
        RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> peer;
        HRESULT hr = CreateInstanceEx(clsid, {}, 1, &qi, &peer);
        if (FAILED(hr))
            return hr;
        auto calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
        return Modal([&] { return calls->Sleep(ms); });
    }

    // Has a plain thread call WhereAmI on this same object while the apartment pumps, and reports
    // where that call was run. A bare join here would block the apartment that the thread's call
    // needs.
    int CallSelfFromThread(bool& ranOnApartment, const Ice::Current& current) override
    {
        auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
            current.adapter->createProxy(current.id)->ice_facet("ITestCalls"));
        HRESULT hr = E_FAIL;
        bool where = false;
        int pid = 0;
        std::thread own([&] { hr = Modal([&] { return self->WhereAmI(where, pid); }); });
        // The own thread's call needs this apartment: wait for the thread in the modal form.
        const HRESULT joined = PumpWhile(
            [&]
            {
                own.join();
                return S_OK;
            });
        // Both paths join before returning: the thread writes to locals of this frame, and
        // destroying a std::thread that is still joinable terminates the process.
        if (FAILED(joined))
        {
            own.join(); // no call thread: the own thread's call ends at its bound
            return joined;
        }
        ranOnApartment = where;
        return hr;
    }

    int Big(ZpTest::IntSeqSeq& words, ZpTest::SmallSeq& records, const Ice::Current&) override
    {
        FillBigReply(words, records);
        return S_OK;
    }

    int Advise(std::shared_ptr<ZpTest::ITestSinkPrx> sink, const Ice::Current& current) override
    {
        if (!sink)
            return E_POINTER;
        // The map keeps the bound proxy, not the one passed in. A sink advised twice gets two
        // entries and is called twice by Fire.
        auto bound = Ice::uncheckedCast<ZpTest::ITestSinkPrx>(BindSinkToCaller(sink, current));
        std::lock_guard lock(g_sinkMutex);
        g_sinks.emplace(m_state.get(), bound);
        return S_OK;
    }

    int Fire(int n, const Ice::Current&) override
    {
        // The proxies are copied out so that no sink is called with the mutex held; otherwise an
        // Advise, or the end of a state, during such a call would block on it.
        std::vector<std::shared_ptr<ZpTest::ITestSinkPrx>> sinks;
        {
            std::lock_guard lock(g_sinkMutex);
            for (const auto& [owner, sink] : g_sinks)
                sinks.push_back(sink);
        }
        // With no sinks the answer is S_OK; otherwise it is the code of the last sink called.
        HRESULT last = S_OK;
        for (const auto& sink : sinks)
            last = Modal([&] { return sink->OnEvent(n); });
        return last;
    }

    int Counters(int& liveObjects, int& sinks, int& syncCalls, int& pid, const Ice::Current&) override
    {
        liveObjects = static_cast<int>(LiveObjectCount());
        sinks = LiveSinkCount();
        syncCalls = static_cast<int>(SynchronousCallsOnApartment());
        pid = ::getpid();
        return S_OK;
    }

    int ReturnCode(int code, const Ice::Current&) override { return code; }

    int SyncCallOnApartment(const Ice::Current& current) override
    {
        // A collocated call runs inline on the apartment thread, so this does not hang; it is still counted.
        auto self = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
            current.adapter->createProxy(current.id)->ice_facet("ITestCalls"));
        int doubled = 0;
        // Goes straight to the proxy, without the Modal wrapper that the other proxy calls here
        // use; Counters reports the resulting count as syncCalls.
        return self->Echo(1, doubled);
    }

private:
    std::shared_ptr<TestState> m_state;
};

class CTestFiltered final : public ZpTest::ITestFiltered
{
public:
    int Touch(int& pid, const Ice::Current&) override
    {
        pid = ::getpid();
        return S_OK;
    }
};
} // namespace

HRESULT MakeTestObject(CObjectFacets& made)
{
    auto state = std::make_shared<TestState>();
    made.facets["ITestCalls"] = std::make_shared<CTestCalls>(state);
    made.facets["ITestFiltered"] = std::make_shared<CTestFiltered>();
    return S_OK;
}

// Builds an object whose ITestCalls facet passes calls on to a CLSID_TestB object, except Sleep,
// which is answered here with E_NOTIMPL. A failed creation of the twin is not reported: the result
// is S_OK either way.
HRESULT MakeFrontObject(CObjectFacets& made)
{
    RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> twin;
    const HRESULT hr = CreateInstanceEx(CLSID_TestB, {}, 1, &qi, &twin);
    // As the front does: the object exists even without its twin; its calls then fail.
    auto forwarder = std::make_shared<CForwarder>(SUCCEEDED(hr) ? twin->Object() : nullptr);
    forwarder->AnswerLocally("ITestCalls", "Sleep", E_NOTIMPL);
    made.facets["ITestCalls"] = forwarder;
    // The hook owns a reference to the twin, which outlives this function through it; mutable is
    // needed because reset changes the captured copy.
    made.destroyed = [twin]() mutable { twin.reset(); }; // the twin lives exactly as long
    return S_OK;
}

// Counts the sinks of all objects together. It takes g_sinkMutex itself, so a caller must not hold
// it.
int LiveSinkCount()
{
    std::lock_guard lock(g_sinkMutex);
    return static_cast<int>(g_sinks.size());
}

// Turns a call away only when it is a new top-level call arriving while an outgoing one is
// pending, and only for ITestFiltered. Without interface information the call is handled.
DWORD CTestMessageFilter::HandleInComingCall(DWORD dwCallType, DWORD, const INTERFACEINFO* info)
{
    if (dwCallType != CALLTYPE_TOPLEVEL_CALLPENDING)
        return SERVERCALL_ISHANDLED;
    return info && info->iid == "ITestFiltered" ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
}

DWORD CTestMessageFilter::RetryRejectedCall(DWORD dwTickCount, DWORD)
{
    // In COM's convention a value of 100 or more is the wait in milliseconds before the next try,
    // and 0xFFFFFFFF gives up. With a limit of 300, a call rejected after 299 ms is tried again
    // 100 ms later; at 300 ms it is cancelled.
    return dwTickCount < m_retryLimitMs ? 100 : 0xFFFFFFFFu;
}
} // namespace zp::remote::test
