/*
 * Serves a test object that fires ITestEvents at its sinks and reports counters of its process.
 * MakeEventSource creates one State, puts its connection point and a CEventSource into the
 * caller's facets, and lists the State weakly in g_objects, through which FireAll reaches the
 * process's other objects. Sinks arrive by two paths: the connection point, which Fire uses, and
 * AdviseBare, whose list BareCalls walks itself. Both mutexes are held to copy or change a list
 * and released before a sink is called.
 */
#include "EventSourceObject.h"

#include "Remote/ConnectionPointFacet.h"
#include "Remote/Modal.h"

#include "SideServerEventsTest.h"

#include <Ice/Ice.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zp::sideserver::test
{
namespace
{
using namespace zp::remote;
using ZpSideEventsTest::ITestEventsPrx;

struct State
{
    CConnectionPointFacet points;
    std::mutex mutex; // guards bare
    std::vector<std::shared_ptr<ITestEventsPrx>> bare;
};

// Every live object of the process, oldest first.
std::mutex g_mutex;
std::vector<std::weak_ptr<State>> g_objects;

class CEventSource final : public ZpSideEventsTest::ITestEventSource
{
public:
    explicit CEventSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    int Fire(int n, const Ice::Current&) override { return FireOn(*m_state, n); }

    int FireAll(int n, ZpSideEventsTest::HResultSeq& results, const Ice::Current&) override
    {
        // Strong references keep each object's State alive until its firing ends, even if the
        // object is released meanwhile. With three entries of which one has expired, results gets
        // two values, oldest object first.
        std::vector<std::shared_ptr<State>> live;
        {
            std::lock_guard lock(g_mutex);
            for (const auto& object : g_objects)
                if (auto state = object.lock())
                    live.push_back(state);
        }
        results.clear();
        for (const auto& state : live)
            results.push_back(FireOn(*state, n));
        return S_OK;
    }

    // Hands out no cookie and checks for no duplicates: a sink passed twice is called twice by
    // each BareCalls.
    int AdviseBare(std::shared_ptr<Ice::ObjectPrx> sink, const Ice::Current& current) override
    {
        if (!sink)
            return E_POINTER;
        auto bound =
            Ice::uncheckedCast<ITestEventsPrx>(BindSinkToCaller(sink->ice_facet("ITestEvents"), current));
        std::lock_guard lock(m_state->mutex);
        m_state->bare.push_back(bound);
        return S_OK;
    }

    int BareCalls(int n, const Ice::Current&) override
    {
        std::vector<std::shared_ptr<ITestEventsPrx>> sinks;
        {
            std::lock_guard lock(m_state->mutex);
            sinks = m_state->bare;
        }
        // Each answer overwrites the one before, so a failure followed by S_OK returns S_OK, as
        // does an empty list.
        HRESULT last = S_OK;
        for (const auto& sink : sinks)
            last = Modal([&] { return sink->OnTestEvent(n); });
        return last;
    }

    int Counters(int& liveObjects, int& sinks, int& syncCalls, int& pid, const Ice::Current&) override
    {
        liveObjects = static_cast<int>(LiveObjectCount());
        sinks = static_cast<int>(m_state->points.ConnectionCount("ITestEvents"));
        syncCalls = static_cast<int>(SynchronousCallsOnApartment());
        pid = static_cast<int>(::getpid());
        return S_OK;
    }

private:
    static HRESULT FireOn(State& state, int n)
    {
        return state.points.Fire<ITestEventsPrx>([&](const auto& sink) { return sink->OnTestEvent(n); });
    }

    const std::shared_ptr<State> m_state;
};
} // namespace

HRESULT MakeEventSource(CObjectFacets& made)
{
    auto state = std::make_shared<State>();
    state->points.AddPoint<ITestEventsPrx>();
    state->points.AddTo(made);
    made.facets["ITestEventSource"] = std::make_shared<CEventSource>(state);
    {
        std::lock_guard lock(g_mutex);
        g_objects.push_back(state);
    }
    // The raw pointer is only compared, never dereferenced; capturing the shared_ptr would let
    // this callback prolong the State's life. If the State is already gone, lock() yields null and
    // matches nothing, so the expired() test removes the entry.
    made.destroyed = [raw = state.get()]
    {
        std::lock_guard lock(g_mutex);
        std::erase_if(g_objects,
                      [&](const std::weak_ptr<State>& o) { return o.lock().get() == raw || o.expired(); });
    };
    return S_OK;
}
} // namespace zp::sideserver::test
