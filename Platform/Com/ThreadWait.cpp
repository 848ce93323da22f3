// Per-thread pump and open-transaction count; the record of calls made inside update transactions.
#include "ThreadWait.h"

#include <atomic>
#include <cstdio>

namespace zp::com
{
namespace
{
thread_local ThreadPump t_pump;
thread_local int t_updateTransactions = 0;
thread_local int t_blockingWaits = 0;
thread_local WaitKind t_innermostWait = WaitKind::None;
std::atomic<long> g_callsInUpdateTransactions{0};
std::atomic<long> g_blockingCallsInUpdateTransactions{0};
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
    if (t_updateTransactions > 0)
        --t_updateTransactions;
}

int OpenUpdateTransactions()
{
    return t_updateTransactions;
}

void NoteOutgoingCall(const char* what)
{
    if (t_updateTransactions == 0)
        return;
    ++g_callsInUpdateTransactions;
    std::fprintf(
        stderr,
        "zp: debug: outgoing call (%s) while an update transaction is open on this thread: the write "
        "lock is held across the remote wait\n",
        what);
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
        std::fprintf(stderr,
                     "zp: debug: blocking call (%s) while an update transaction is open on this thread: the "
                     "write lock is held across the wait\n",
                     what);
    }
    if (t_pump.m_wait)
    {
        ++t_blockingWaits;
        const WaitKind outer = t_innermostWait;
        t_innermostWait = WaitKind::Device;
        const bool waited = t_pump.m_wait(t_pump.m_context, call);
        t_innermostWait = outer;
        --t_blockingWaits;
        if (waited)
            return;
    }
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
