// Per-thread pump and open-transaction count; the record of calls made inside update transactions.
#include "ThreadWait.h"

#include "Log/Log.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

namespace zp::com
{
namespace
{
// The pump and the wait state are per thread and need no lock; the two call counters below are
// shared by the process and therefore atomic.
thread_local ThreadPump t_pump;
thread_local int t_updateTransactions = 0;
thread_local int t_blockingWaits = 0;
thread_local WaitKind t_innermostWait = WaitKind::None;
std::atomic<long> g_callsInUpdateTransactions{0};
std::atomic<long> g_blockingCallsInUpdateTransactions{0};

// The call sites already logged: a site that calls out inside a transaction does so at every pass.
std::mutex g_sitesLock;
std::unordered_set<std::string> g_loggedSites;

// The site as a person finds it again: the module, the offset in it and the function when it is exported.
std::string SiteText(const char* what, const void* site)
{
    std::string text = what;
    Dl_info info{};
    // The offset from the module's load base stays the same wherever the module is loaded: a site
    // at 0x7f0000001a40 in a module based at 0x7f0000000000 reads "+0x1a40". Without a module the
    // raw address is used.
    if (site && dladdr(site, &info) != 0 && info.dli_fname)
    {
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%zx",
                      static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(site) -
                                               reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
        text += std::string(" at ") + info.dli_fname + offset;
        if (info.dli_sname)
            text += std::string(" (") + info.dli_sname + ")";
    }
    else if (site)
    {
        char address[32];
        std::snprintf(address, sizeof address, " at %p", site);
        text += address;
    }
    return text;
}

// True the first time the site is seen.
bool FirstAtSite(const std::string& key)
{
    std::lock_guard lock(g_sitesLock);
    // Entries are never removed, so a site stays logged for the life of the process.
    return g_loggedSites.insert(key).second;
}

void LogOncePerSite(const char* kind, const char* what, const void* site, const char* held)
{
    // Checked before the site is recorded, so a site passed while debug logging is off can still
    // be logged once it is on.
    if (!zp::log::Enabled(zp::log::Level::Debug))
        return;
    const std::string where = SiteText(what, site);
    // The kind is part of the key, so one site can be logged once as outgoing and once as
    // blocking.
    if (!FirstAtSite(std::string(kind) + "|" + where))
        return;
    zp::log::Write(zp::log::Level::Debug, "transaction",
                   "%s call (%s) while an update transaction is open on this thread: %s (logged once for "
                   "this call site)",
                   kind, where.c_str(), held);
}
} // namespace

ThreadPump SetThreadPump(ThreadPump pump)
{
    const ThreadPump previous = t_pump;
    t_pump = pump;
    return previous;
}

bool PumpThreadFor(std::chrono::milliseconds duration)
{
    if (!t_pump.m_pump)
        return false;
    t_pump.m_pump(t_pump.m_context, duration);
    return true;
}

bool ThreadHasPump()
{
    return t_pump.m_pump != nullptr;
}

void NoteUpdateTransactionBegun()
{
    ++t_updateTransactions;
}

void NoteUpdateTransactionEnded()
{
    // An end without a begin is ignored. A negative count would pass for an open transaction in
    // NoteOutgoingCall, which tests for exactly 0.
    if (t_updateTransactions > 0)
        --t_updateTransactions;
}

int OpenUpdateTransactions()
{
    return t_updateTransactions;
}

void NoteOutgoingCall(const char* what, const void* site)
{
    if (t_updateTransactions == 0)
        return;
    ++g_callsInUpdateTransactions;
    LogOncePerSite("outgoing", what, site, "the write lock is held across the remote wait");
}

long OutgoingCallsInUpdateTransactions()
{
    return g_callsInUpdateTransactions.load();
}

void RunBlockingCall(const char* what, const std::function<void()>& call)
{
    if (t_updateTransactions > 0)
    {
        ++g_blockingCallsInUpdateTransactions;
        // The return address is taken here, not in a helper, so that it names the caller of
        // RunBlockingCall.
        LogOncePerSite("blocking", what, __builtin_return_address(0),
                       "the write lock is held across the wait");
    }
    if (t_pump.m_wait)
    {
        // Both values are set before the wait, because work served during it may ask for them. A
        // device wait inside an outgoing one changes the kind from Outgoing to Device and back.
        ++t_blockingWaits;
        const WaitKind outer = t_innermostWait;
        t_innermostWait = WaitKind::Device;
        const bool waited = t_pump.m_wait(t_pump.m_context, call);
        t_innermostWait = outer;
        --t_blockingWaits;
        if (waited)
            return;
    }
    // Reached when the thread has no wait function or when that function reported that it did not
    // run the call, so the call is not run twice. The depth and the kind are back at their outer
    // values here.
    call();
}

int BlockingWaitDepth()
{
    return t_blockingWaits;
}

WaitKind InnermostWait()
{
    return t_innermostWait;
}

// The outer kind is saved before it is overwritten. Since the kind is thread-local, a scope must
// end on the thread that opened it, and nested scopes must end in reverse order.
COutgoingWaitScope::COutgoingWaitScope() : m_outer(t_innermostWait)
{
    t_innermostWait = WaitKind::Outgoing;
}

COutgoingWaitScope::~COutgoingWaitScope()
{
    t_innermostWait = m_outer;
}

long BlockingCallsInUpdateTransactions()
{
    return g_blockingCallsInUpdateTransactions.load();
}
} // namespace zp::com
