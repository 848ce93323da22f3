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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
class CApartment;
struct ModalWait;

namespace detail
{
// One attempt of an asynchronous call (Modal's asynchronous form): what the promise that Ice holds shares
// with the waiting Modal. Finish is the call's end: on an apartment thread it completes the modal wait, on
// any other thread it wakes the waiting thread.
class CAsyncState
{
public:
    // apartment and wait: the apartment thread's wait that the call's end completes; null: a plain thread
    // waits in Wait().
    CAsyncState(CApartment* apartment, ModalWait* wait, const std::type_info& type);
    virtual ~CAsyncState();
    CAsyncState(const CAsyncState&) = delete;
    CAsyncState& operator=(const CAsyncState&) = delete;

    // The call ended (error null: its result is stored). The first end counts; any thread. After it the
    // wait and the apartment are not touched again.
    void Finish(std::exception_ptr error) noexcept;
    // A plain thread's wait for Finish.
    void Wait();
    const std::exception_ptr& Error() const { return m_error; }
    const std::type_info& Type() const { return m_type; }

private:
    CApartment* m_apartment;
    ModalWait* m_wait;
    const std::type_info& m_type;
    std::exception_ptr m_error;
    std::atomic<bool> m_finished{false};
    // A plain thread's wait.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

template <class R> class CAsyncResult final : public CAsyncState
{
public:
    CAsyncResult(CApartment* apartment, ModalWait* wait) : CAsyncState(apartment, wait, typeid(R)) {}
    std::optional<R> value;
};
template <> class CAsyncResult<void> final : public CAsyncState
{
public:
    CAsyncResult(CApartment* apartment, ModalWait* wait) : CAsyncState(apartment, wait, typeid(void)) {}
};

// The state that the next promise made on this thread takes (the one call that `start` makes); null when
// none is pending or its result type is another.
std::shared_ptr<CAsyncState> TakePendingAsync(const std::type_info& type);
void SetPendingAsync(std::shared_ptr<CAsyncState> state);

template <class R> class CModalFuture
{
public:
    using value_type = R;
};

// The promise type that Modal's asynchronous form hands to Ice's future-form calls (opAsync<P>): the reply
// (or the failure) is stored and ends the wait on the Ice thread that reads it, without a call thread.
template <class R> class CModalPromise
{
public:
    CModalPromise() : m_state(std::static_pointer_cast<CAsyncResult<R>>(TakePendingAsync(typeid(R)))) {}
    // A call that Ice drops without an end (which it does not do) still ends its wait.
    ~CModalPromise()
    {
        if (m_state)
            m_state->Finish(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    }
    CModalPromise(const CModalPromise&) = delete;
    CModalPromise& operator=(const CModalPromise&) = delete;

    template <class V> void set_value(V&& value)
    {
        if (!m_state)
            return;
        m_state->value.emplace(std::forward<V>(value));
        m_state->Finish(nullptr);
    }
    void set_exception(std::exception_ptr error)
    {
        if (m_state)
            m_state->Finish(std::move(error));
    }
    CModalFuture<R> get_future() { return {}; }

private:
    std::shared_ptr<CAsyncResult<R>> m_state;
};
template <> class CModalPromise<void>
{
public:
    CModalPromise() : m_state(TakePendingAsync(typeid(void))) {}
    ~CModalPromise()
    {
        if (m_state)
            m_state->Finish(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    }
    CModalPromise(const CModalPromise&) = delete;
    CModalPromise& operator=(const CModalPromise&) = delete;

    void set_value()
    {
        if (m_state)
            m_state->Finish(nullptr);
    }
    void set_exception(std::exception_ptr error)
    {
        if (m_state)
            m_state->Finish(std::move(error));
    }
    CModalFuture<void> get_future() { return {}; }

private:
    std::shared_ptr<CAsyncState> m_state;
};

// The asynchronous form, without its types: start begins one attempt (a state of its own, bound to the
// wait, taken by the call's promise; null when the lambda began no call) and finish hands its result to
// the caller.
struct AsyncCall
{
    std::function<std::shared_ptr<CAsyncState>(CApartment*, ModalWait*)> start;
    std::function<HRESULT(CAsyncState&)> finish;
};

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
// async: the asynchronous form, made on the apartment thread (call, if any, runs inline or on a plain
// thread).
HRESULT RunModal(const std::function<HRESULT()>& call, ModalKind kind,
                 const std::shared_ptr<Ice::ObjectPrx>* target = nullptr,
                 const AsyncCall* async = nullptr) noexcept;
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

// Modal's asynchronous form. start begins the one Ice call in its future form with the promise type it is
// given, and the call's end (its reply, a refusal, a failure, the time-out) completes the wait on the Ice
// thread that reads it, without a call thread in between; finish then takes the result on the calling
// thread and answers the HRESULT:
//
//     HRESULT hr = zp::remote::ModalAsync(
//         [&]<template <class> class P>() { return check->CheckPermissionAsync<P>(token, bit); },
//         [&](ICheckPermission::CheckPermissionResult&& r) { granted = r.granted; return r.returnValue; });
//
// The wait is the modal wait: incoming calls run meanwhile, each judged by the message filter first, and a
// call that comes back with the call's causality is nested; a refusal is retried as the filter says (start
// runs again); the time-outs, the log lines, CModalFaults and the check of synchronous calls are as for
// Modal. start only begins the call (it makes no other call) and runs on the calling thread. On a thread
// that is not an apartment thread the caller waits for the end.
template <class Start, class Finish>
[[nodiscard]] HRESULT ModalAsync(Start&& start, Finish&& finish) noexcept;

// The same, for a call on `target` that has a synchronous form as well: when the apartment thread calls an
// object that it serves itself (as Modal(target, call)) the call is made inline, and a plain thread makes it
// as it stands; every other call from an apartment thread takes the asynchronous form.
template <class Call, class Start, class Finish>
[[nodiscard]] HRESULT ModalAsync(const std::shared_ptr<Ice::ObjectPrx>& target, Call&& call, Start&& start,
                                 Finish&& finish) noexcept;

namespace detail
{
// Clears the pending state; true when no promise took it (start began no call).
bool ClearPendingAsync();

template <class Start, class Finish> AsyncCall MakeAsyncCall(Start& start, Finish& finish)
{
    using Future = decltype(start.template operator()<CModalPromise>());
    using R = typename Future::value_type;
    AsyncCall async;
    async.start = [&start](CApartment* apartment, ModalWait* wait) -> std::shared_ptr<CAsyncState>
    {
        auto state = std::make_shared<CAsyncResult<R>>(apartment, wait);
        SetPendingAsync(state);
        try
        {
            (void)start.template operator()<CModalPromise>();
        }
        catch (...)
        {
            // A call that began ends through its promise, failure or not; without one the failure is start's.
            if (ClearPendingAsync())
                throw;
        }
        if (ClearPendingAsync())
            return nullptr;
        return state;
    };
    async.finish = [&finish](CAsyncState& state) -> HRESULT
    {
        if constexpr (std::is_void_v<R>)
            return finish();
        else
            return finish(std::move(*static_cast<CAsyncResult<R>&>(state).value));
    };
    return async;
}
} // namespace detail

template <class Start, class Finish> HRESULT ModalAsync(Start&& start, Finish&& finish) noexcept
{
    detail::AsyncCall async;
    try
    {
        async = detail::MakeAsyncCall(start, finish);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    return detail::RunModal(std::function<HRESULT()>(), detail::ModalKind::Call, nullptr, &async);
}

template <class Call, class Start, class Finish>
HRESULT ModalAsync(const std::shared_ptr<Ice::ObjectPrx>& target, Call&& call, Start&& start,
                   Finish&& finish) noexcept
{
    detail::AsyncCall async;
    try
    {
        async = detail::MakeAsyncCall(start, finish);
    }
    catch (...)
    {
        return E_OUTOFMEMORY;
    }
    return detail::RunModal(std::function<HRESULT()>([&]() -> HRESULT { return std::forward<Call>(call)(); }),
                            detail::ModalKind::Call, &target, &async);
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
