// What a blocking wait below the remoting layer needs to know about its thread, without depending on it: the
// thread's pump (an apartment thread installs one, so that a wait there keeps serving incoming calls), the
// way it waits on a blocking call to a peer outside the layer (a device call: as on an outgoing call), what
// its innermost wait is, and the number of update transactions the thread holds open (an outgoing call made
// meanwhile keeps the write lock across a remote wait, which is reported).
#pragma once

#include <chrono>
#include <functional>

namespace zp::com
{
// Runs the thread's pending incoming work for up to `duration`; `context` is the installer's own.
struct ThreadPump
{
    void (*m_pump)(void* context, std::chrono::milliseconds duration) = nullptr;
    void* m_context = nullptr;
    // Runs `call` to its end while the thread serves incoming work as during an outgoing call; false when it
    // could not (no thread to run it on): the call has then not run. Null: such calls block the thread.
    bool (*m_wait)(void* context, const std::function<void()>& call) = nullptr;
};

// Installs the calling thread's pump and returns the one it replaces (an empty one clears it). The installer
// puts the previous pump back when its loop ends on that thread.
ThreadPump SetThreadPump(ThreadPump pump);
// Pumps the calling thread for up to `duration`; false (and nothing run) when the thread has no pump.
bool PumpThreadFor(std::chrono::milliseconds duration);
bool ThreadHasPump();

// Update transactions open on the calling thread (the object store counts its top-level ones).
void NoteUpdateTransactionBegun();
void NoteUpdateTransactionEnded();
int OpenUpdateTransactions();

// Called by the remoting layer before an outgoing call: with an update transaction open on the thread the
// call is counted, and logged at debug level (Platform/Log) the first time for its call site: `what` and
// `site` (an address in the caller's code, null when unknown) name it.
void NoteOutgoingCall(const char* what, const void* site = nullptr);
// How many outgoing calls this process made while an update transaction was open on their thread.
long OutgoingCallsInUpdateTransactions();

// Makes a blocking call to a peer outside the remoting layer (a device RPC) the way the thread waits on an
// outgoing call: on an apartment thread `call` runs on a call thread while the apartment serves incoming
// calls, each offered to its message filter first; on any other thread, or when no call thread can be had,
// it runs here. Returns when `call` has returned; `call` must not throw. With an update transaction open on
// the thread the call is counted, and logged at debug level once per call site (`what` and the caller).
void RunBlockingCall(const char* what, const std::function<void()>& call);
// How many such calls this process made while an update transaction was open on their thread.
long BlockingCallsInUpdateTransactions();
// How many such calls the calling thread waits on now, one inside another (0: none). Work that a wait runs
// meanwhile sees a depth above that of the code that waits.
int BlockingWaitDepth();

// What the calling thread waits on at its innermost: nothing, an outgoing call of the remoting layer (its
// modal wait, also for work that only waits), or a blocking call of RunBlockingCall (a device call). Work
// that a wait runs meanwhile sees the kind of that wait, until it waits itself.
enum class WaitKind
{
    None,
    Outgoing,
    Device,
};
WaitKind InnermostWait();

// Marks the thread's wait on an outgoing call for its scope (the remoting layer's modal wait); nests, and
// puts the outer kind back at its end.
class COutgoingWaitScope
{
public:
    COutgoingWaitScope();
    ~COutgoingWaitScope();
    COutgoingWaitScope(const COutgoingWaitScope&) = delete;
    COutgoingWaitScope& operator=(const COutgoingWaitScope&) = delete;

private:
    WaitKind m_outer;
};
} // namespace zp::com
