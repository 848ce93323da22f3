// The watch thread, the heartbeats of calls in hand and the close of silent connections.
#include "Remote/ConnectionWatch.h"

#include "Log/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zp::remote::detail
{
namespace
{
using Clock = std::chrono::steady_clock;
using Instant = std::atomic<Clock::rep>; // a steady_clock time, written without the lock

// The watch thread checks this only at each look, so a beat goes out about 1000 to 1250 ms after
// the one before. The permitted silence has to be clearly longer than that.
constexpr auto kHeartbeatEvery = std::chrono::seconds(1);
// Also the delay with which silence is noticed: with a limit of 10 s, a connection is closed
// roughly 10 to 10.25 s after its last sign of life.
constexpr auto kLookEvery = std::chrono::milliseconds(250);

// Plain ticks, so that an atomic can hold them. The steady clock does not jump when the system
// time is set, which would otherwise look like silence.
Clock::rep Now()
{
    return Clock::now().time_since_epoch().count();
}

// Copied out of the table by the watch thread, so that proxy and info stay alive after the lock is
// released, even if the call ends meanwhile.
struct PendingCall
{
    std::shared_ptr<Ice::ObjectPrx> proxy;
    std::string operation;
    std::shared_ptr<Ice::ConnectionInfo> info; // of the connection the request went out on
    Clock::rep sent = 0;
    // Set when a look picks the call for closing, so that later looks pass over it until detach
    // removes the entry.
    bool closing = false;
};

// An entry exists only while at least one request from the connection is being dispatched; its
// shared_ptr keeps the connection, and so the address used as key, from being reused.
struct Dispatching
{
    std::shared_ptr<Ice::Connection> connection;
    int count = 0;
    Clock::rep lastBeat = 0;
};

// Everything below is guarded by g_mutex, a leaf lock: nothing calls into Ice while holding it.
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_running = false;
bool g_stop = false;
std::thread g_thread;
// Written only while no watch thread runs, which is why Watch may read it for the log line after
// releasing the lock.
Clock::duration g_silence{};
// When each connection last received a byte, by the info Ice hands to the observers (one per connection).
std::unordered_map<const Ice::ConnectionInfo*, std::shared_ptr<Instant>> g_received;
std::unordered_map<const void*, PendingCall> g_pending; // twoway calls sent and not answered, by observer
std::unordered_map<const Ice::Connection*, Dispatching> g_dispatching;

std::string PeerText(const std::shared_ptr<Ice::ConnectionInfo>& info)
{
    // The address sits in an inner layer when the transport is wrapped, for example by SSL, so the
    // chain is followed down to the first IP layer.
    for (auto i = info; i; i = i->underlying)
        if (auto ip = std::dynamic_pointer_cast<Ice::IPConnectionInfo>(i))
            return ip->remoteAddress + ":" + std::to_string(ip->remotePort);
    return "the peer";
}

class CConnectionObserver final : public Ice::Instrumentation::ConnectionObserver
{
public:
    CConnectionObserver(const Ice::ConnectionInfo* key, std::shared_ptr<Instant> received)
        : m_key(key), m_received(std::move(received))
    {
    }
    void attach() override {}
    void detach() override {}
    void failed(const std::string&) override {}
    void sentBytes(int) override {}
    // Runs for every read, hence no lock. Relaxed order is enough because the time stands alone
    // and announces no other data.
    void receivedBytes(int) override { m_received->store(Now(), std::memory_order_relaxed); }

    const Ice::ConnectionInfo* Key() const { return m_key; }
    const std::shared_ptr<Instant>& Received() const { return m_received; }

private:
    // Compared and looked up, never dereferenced, so it does not need to keep the info alive.
    const Ice::ConnectionInfo* m_key;
    // Shared with g_received, so a late write stays valid after the table's entry is erased.
    std::shared_ptr<Instant> m_received;
};

class CInvocationObserver final : public Ice::Instrumentation::InvocationObserver
{
public:
    CInvocationObserver(std::shared_ptr<Ice::ObjectPrx> proxy, std::string operation)
        : m_proxy(std::move(proxy)), m_operation(std::move(operation))
    {
    }
    void attach() override {}
    // The end of the invocation, answered or failed. Erasing is harmless when there is no entry,
    // as for a oneway call.
    void detach() override
    {
        std::lock_guard lock(g_mutex);
        g_pending.erase(this);
    }
    void failed(const std::string&) override {}
    void retried() override {}
    void userException() override {}

    std::shared_ptr<Ice::Instrumentation::RemoteObserver>
    getRemoteObserver(const std::shared_ptr<Ice::ConnectionInfo>& info, const std::shared_ptr<Ice::Endpoint>&,
                      int requestId, int) override
    {
        if (requestId == 0 || !info) // oneway or batch: nothing comes back
            return nullptr;
        std::lock_guard lock(g_mutex);
        // If the same invocation is sent again on another connection, this overwrites the entry:
        // the new info and a fresh start time count from then on.
        g_pending[this] = PendingCall{m_proxy, m_operation, info, Now(), false};
        return nullptr;
    }
    std::shared_ptr<Ice::Instrumentation::CollocatedObserver>
    getCollocatedObserver(const std::shared_ptr<Ice::ObjectAdapter>&, int, int) override
    {
        // A collocated call uses no connection, so there is none to watch or close.
        return nullptr;
    }

private:
    std::shared_ptr<Ice::ObjectPrx> m_proxy;
    std::string m_operation;
};

// Each look has two halves: under the lock it picks the connections to beat and the calls that
// have waited too long, then it releases the lock and acts on its copies.
void Watch()
{
    std::unique_lock lock(g_mutex);
    // False means the time ran out and a look is due; true means stop, which ends the thread at
    // once instead of after the interval.
    while (!g_cv.wait_for(lock, kLookEvery, [] { return g_stop; }))
    {
        const Clock::rep now = Now();
        const Clock::rep beatEvery = std::chrono::duration_cast<Clock::duration>(kHeartbeatEvery).count();
        std::vector<std::shared_ptr<Ice::Connection>> beats;
        for (auto& [key, d] : g_dispatching)
            if (now - d.lastBeat >= beatEvery)
            {
                // Noted before the beat is sent, so a failing connection is tried again after a
                // full interval and not at every look.
                d.lastBeat = now;
                beats.push_back(d.connection);
            }
        std::vector<PendingCall> silent;
        for (auto& [key, call] : g_pending)
        {
            if (call.closing)
                continue;
            // Silence counts from the later of sending and last receipt. With a limit of 10 s, a
            // last byte at 100 s and a call sent at 500 s, the connection is due at 510 s; judged
            // by the last byte alone, it would be closed at once for having been idle.
            Clock::rep heard = call.sent;
            if (auto it = g_received.find(call.info.get()); it != g_received.end())
                heard = std::max(heard, it->second->load(std::memory_order_relaxed));
            if (now - heard >= g_silence.count())
            {
                call.closing = true;
                silent.push_back(call);
            }
        }
        // Closing a connection makes its calls fail, which leads to detach() and WatchConnection,
        // and both take g_mutex. Holding it here could deadlock.
        lock.unlock();
        for (const auto& connection : beats)
        {
            try
            {
                connection->heartbeatAsync([](std::exception_ptr) {}); // a closed connection needs none
            }
            catch (const std::exception&)
            {
            }
        }
        for (const auto& call : silent)
        {
            try
            {
                auto connection = call.proxy->ice_getCachedConnection();
                // Compared by identity: closing whatever connection the proxy uses now would break
                // calls that are not silent.
                if (!connection || connection->getInfo() != call.info)
                    continue; // the call has moved on to another connection
                zp::log::Write(
                    zp::log::Level::Warning, "remote",
                    "closing the connection to %s: no answer to \"%s\" and no heartbeat for %lld ms",
                    PeerText(call.info).c_str(), call.operation.c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(g_silence).count()));
                // Forcefully, because a graceful close would wait for the very answers that are
                // not coming. The other calls in hand on this connection fail with it.
                connection->close(Ice::ConnectionClose::Forcefully);
            }
            catch (const std::exception&)
            {
                // already closed: its calls have failed
            }
        }
        lock.lock();
    }
}
} // namespace

void StartConnectionWatch(std::chrono::milliseconds silence)
{
    // A start while the watch runs changes nothing, not even the silence. The new thread waits for
    // this lock before its first look.
    std::lock_guard lock(g_mutex);
    if (g_running)
        return;
    g_silence = silence;
    g_stop = false;
    g_running = true;
    g_thread = std::thread(Watch);
}

void StopConnectionWatch()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_running)
            return;
        g_stop = true;
    }
    g_cv.notify_all();
    // Joined without the lock, since Watch must take it again to leave its wait. g_running stays
    // true until the join is over, so a start in between returns instead of assigning to a thread
    // that is still joinable.
    g_thread.join();
    std::lock_guard lock(g_mutex);
    g_running = false;
    // Calls and dispatches that end later find no entry, and detach and DispatchEnds accept that.
    g_pending.clear();
    g_dispatching.clear();
    g_received.clear();
}

std::shared_ptr<Ice::Instrumentation::InvocationObserver>
WatchInvocation(const std::shared_ptr<Ice::ObjectPrx>& proxy, const std::string& operation)
{
    // The layer's objects ("o/...") and class factories; not the registry's own objects, nor the run time's
    // own messages (heartbeats, batch flushes), which have no proxy.
    if (!proxy)
        return nullptr;
    const auto& category = proxy->ice_getIdentity().category;
    if (category != "o" && category != "ClassFactory")
        return nullptr;
    return std::make_shared<CInvocationObserver>(proxy, operation);
}

std::shared_ptr<Ice::Instrumentation::ConnectionObserver>
WatchConnection(const std::shared_ptr<Ice::ConnectionInfo>& info, Ice::Instrumentation::ConnectionState state,
                const std::shared_ptr<Ice::Instrumentation::ConnectionObserver>& previous)
{
    auto mine = std::dynamic_pointer_cast<CConnectionObserver>(previous);
    std::lock_guard lock(g_mutex);
    // The old key goes at once: its info may be freed and the address given to another
    // connection's info.
    if (mine && mine->Key() != info.get())
        g_received.erase(mine->Key());
    if (state == Ice::Instrumentation::ConnectionState::ConnectionStateClosed || !info)
    {
        g_received.erase(info.get());
        return nullptr;
    }
    if (mine && mine->Key() == info.get())
        return mine;
    // When the info object changes, the time of last receipt is carried over, so the change does
    // not count as a sign of life. A new connection starts at the present time.
    auto received = mine ? mine->Received() : std::make_shared<Instant>(Now());
    g_received[info.get()] = received;
    return std::make_shared<CConnectionObserver>(info.get(), received);
}

void DispatchBegins(const std::shared_ptr<Ice::Connection>& connection)
{
    if (!connection)
        return;
    std::lock_guard lock(g_mutex);
    auto& d = g_dispatching[connection.get()];
    // Only the first of several simultaneous requests starts the beat clock. Since it starts at
    // the present time, a dispatch shorter than a second sends no heartbeat.
    if (d.count++ == 0)
    {
        d.connection = connection;
        d.lastBeat = Now();
    }
}

void DispatchEnds(const std::shared_ptr<Ice::Connection>& connection)
{
    if (!connection)
        return;
    std::lock_guard lock(g_mutex);
    auto it = g_dispatching.find(connection.get());
    // Each begin needs its end: with two requests in hand the count goes from 2 to 1 and the beats
    // go on; at 0 the entry is erased and they stop.
    if (it != g_dispatching.end() && --it->second.count == 0)
        g_dispatching.erase(it);
}
} // namespace zp::remote::detail
