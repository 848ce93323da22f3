// The one way the system's code makes an outgoing remote call:
//
//     HRESULT hr = zp::remote::Modal([&] { return pPort->GetAll(lToken, rec, lReturn); });
//
// The lambda makes one ordinary (synchronous) Ice call and returns its HRESULT. On a thread that is not an
// apartment thread it runs as it stands. On an apartment thread it runs on a call thread while the apartment
// thread pumps: incoming calls keep running (each offered to the message filter first), so a first call on
// a new connection cannot block for ever and a callee's call back does not deadlock. A call that the callee's
// filter refuses with "retry later" is made again as this process's filter says (RetryRejectedCall), or fails
// with RPC_E_CALL_REJECTED. Ice failures come back as HRESULTs (RemoteError.h); nothing is thrown.
//
// No call waits for ever. Every call ends after Zephrin.CallTimeout ms (default 20 s) with RPC_E_TIMEOUT; an
// operation that may take longer gets its bound on its proxy
// (pPort->ice_invocationTimeout(60000)->Scan(...)). A call whose server went silent (stopped, hung host)
// fails sooner, after Zephrin.ServerTimeout seconds without a reply or a heartbeat (default 4), with
// RPC_S_CALL_FAILED. Either writes a line to the log.
//
// A plain synchronous call made on an apartment thread outside Modal is counted and logged as an error
// (SynchronousCallsOnApartment); tests check that the count stays 0.
//
// Modal(proxy, lambda), for a lambda whose one call is on `proxy` itself (a cast of it), saves the hand-off
// when the apartment thread calls an object that this process serves on that apartment (an object it
// exported, reached collocated without a time-out: ServerObjects.h, ServedInlineHere): the call is made on
// the apartment thread, Ice dispatches it inline there, and the callee's filter sees it as nested, as it
// would during the modal wait; only no other incoming call runs meanwhile. Any other proxy or thread goes the
// modal way above. Refusals, retries, faults and the count of calls are the same in both forms.
//
// Being the one door, Modal is where a test makes calls fail (CModalFaults); work that only waits in the
// modal form and calls nobody (joining a thread, the run time's start and stop) goes through PumpWhile,
// which the faults leave alone.
#pragma once

#include "Com/HResult.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
namespace detail
{
// What RunModal runs: a call of the system's code through Modal (which CModalFaults counts and may fail),
// work that only waits (PumpWhile), or a blocking call to a peer outside the layer (a device RPC, through
// zp::com::RunBlockingCall, which counts it itself; the faults leave it alone as well).
enum class ModalKind
{
    Call,
    Work,
    Device,
};
// target: the proxy that the call uses, when the caller names it (Modal's inline form).
HRESULT RunModal(const std::function<HRESULT()>& call, ModalKind kind,
                 const std::shared_ptr<Ice::ObjectPrx>* target = nullptr) noexcept;
// The run time tells the calling thread's invocations, so that a failure's log line can name its operation.
void NoteInvocation(const std::string& operation);
// The run time asks, as an invocation starts on an apartment thread, whether it is the call that Modal's
// inline form makes there (on its proxy): that one is no plain synchronous call. Only the first invocation
// after the inline form began is, so that the callee's own calls are judged as ever.
bool TakeInlineInvocation(const std::shared_ptr<Ice::ObjectPrx>& proxy);
} // namespace detail

template <class F> [[nodiscard]] HRESULT Modal(F&& call) noexcept
{
    return detail::RunModal(std::function<HRESULT()>([&]() -> HRESULT { return std::forward<F>(call)(); }),
                            detail::ModalKind::Call);
}

template <class F>
[[nodiscard]] HRESULT Modal(const std::shared_ptr<Ice::ObjectPrx>& target, F&& call) noexcept
{
    return detail::RunModal(std::function<HRESULT()>([&]() -> HRESULT { return std::forward<F>(call)(); }),
                            detail::ModalKind::Call, &target);
}

// Runs work that waits for something this apartment must serve meanwhile (a thread that calls into it,
// the communicator's start or stop) as Modal runs a call, but is no outgoing call: CModalFaults neither
// counts nor fails it. Any thread.
template <class F> [[nodiscard]] HRESULT PumpWhile(F&& work) noexcept
{
    return detail::RunModal(std::function<HRESULT()>([&]() -> HRESULT { return std::forward<F>(work)(); }),
                            detail::ModalKind::Work);
}

// Fault loops: a process-wide shim in Modal that counts the outgoing calls and makes the n-th fail, so that
// a test can run an operation with n = 1, 2, ... and check that each failure is reported and leaves the
// caller sound, until FailedCalls() is 0 (the operation made fewer than n calls and must succeed). A failed
// call is not made: Modal answers the chosen code at once, as for a peer that cannot be reached. For tests;
// off unless armed, and then every thread's calls count. README.md "A fault loop against remote peers".
class CModalFaults
{
public:
    // From here on the calls are counted again from 1; the n-th (1: the next one) fails with hr, and with
    // fromThenOn every call after it as well. n = 0 only counts.
    static void FailCall(std::size_t n, HRESULT hr, bool fromThenOn = false);
    static void FailFrom(std::size_t n, HRESULT hr) { FailCall(n, hr, true); }
    // Neither counts nor fails any more; the counts stay readable.
    static void Stop();
    // The calls through Modal since the last FailCall, failed ones included, and of them the failed ones.
    static std::size_t Calls();
    static std::size_t FailedCalls();
};

// For the layer's own calls that cannot block (a oneway release on an open connection, the run time's own
// asynchronous work): exempts the calling thread from the synchronous-call check while it lives. With
// false, puts the check back for the scope (the dispatch of an incoming call).
class CDirectCallScope
{
public:
    explicit CDirectCallScope(bool allowed = true);
    ~CDirectCallScope();
    CDirectCallScope(const CDirectCallScope&) = delete;
    CDirectCallScope& operator=(const CDirectCallScope&) = delete;

    static bool Active();

private:
    bool m_previous;
};

// How many plain synchronous remote calls this process made on an apartment thread (should be 0).
long SynchronousCallsOnApartment();
void NoteSynchronousCallOnApartment(const char* operation);
} // namespace zp::remote
