// The modal call: the outgoing call on a call thread while the apartment thread pumps, and the retry of
// calls that the callee's message filter refused.
#include "Remote/Modal.h"

#include "Remote/Apartment.h"
#include "Remote/CallInterceptor.h"
#include "Remote/CallThreads.h"
#include "Remote/MessageFilter.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "Com/ThreadWait.h"
#include "Log/Log.h"

#include <Ice/Communicator.h>
#include <Ice/Exception.h>
#include <Ice/ImplicitContext.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <unistd.h>

namespace zp::remote
{
namespace
{
thread_local bool t_directAllowed = false;
// The proxy of the inline call that the thread is about to make (Modal's inline form), until its invocation
// starts.
thread_local const Ice::ObjectPrx* t_inlineTarget = nullptr;
thread_local std::string t_lastOperation; // the operation of the thread's last invocation, for the log
std::atomic<long> g_syncCallsOnApartment{0};
std::atomic<unsigned long long> g_causalityCounter{0};

std::string NewCausality()
{
    static const std::string prefix = std::to_string(::getpid()) + ":";
    return prefix + std::to_string(++g_causalityCounter);
}

constexpr const char* kCausalityKey = "zp.cid";

// The fault shim's state. armed is read without the lock so that an unarmed process pays one load a call.
struct FaultShim
{
    std::atomic<bool> armed{false};
    std::mutex mutex;       // guards the fields below
    std::size_t failAt = 0; // 0: count only
    bool fromThenOn = false;
    HRESULT hr = S_OK;
    std::size_t calls = 0;
    std::size_t failed = 0;
};
FaultShim g_faults;

// Counts an outgoing call; S_OK, or the failure the shim chose for it.
HRESULT CountOutgoingCall()
{
    if (!g_faults.armed.load(std::memory_order_acquire))
        return S_OK;
    std::lock_guard lock(g_faults.mutex);
    const std::size_t n = ++g_faults.calls;
    const bool fails =
        g_faults.failAt != 0 && (n == g_faults.failAt || (g_faults.fromThenOn && n > g_faults.failAt));
    if (!fails)
        return S_OK;
    ++g_faults.failed;
    zp::log::Write(zp::log::Level::Info, "remote", "fault loop: call %zu fails with %s", n,
                   HResultText(g_faults.hr).c_str());
    return g_faults.hr;
}

// One line for a call that timed out or whose peer could not be reached or was lost.
void LogFailure(HRESULT hr, const std::exception_ptr& error, const std::string& operation,
                std::chrono::steady_clock::time_point start)
{
    if (hr != RPC_E_TIMEOUT && hr != RPC_S_CALL_FAILED_HR && hr != RPC_S_SERVER_UNAVAILABLE_HR)
        return;
    std::string what = "unknown exception";
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Ice::Exception& e)
    {
        what = e.ice_id();
    }
    catch (const std::exception& e)
    {
        what = e.what();
    }
    catch (...)
    {
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    zp::log::Write(zp::log::Level::Warning, "remote", "call \"%s\" %s after %lld ms: %s (%s)",
                   operation.c_str(), hr == RPC_E_TIMEOUT ? "timed out" : "failed",
                   static_cast<long long>(ms), what.c_str(), HResultText(hr).c_str());
}

// Sets the causality that the thread's calls send, for the scope.
class CCausalityScope
{
public:
    CCausalityScope(Ice::ImplicitContextPtr context, const std::string& causality)
        : m_context(std::move(context))
    {
        if (!m_context || causality.empty())
        {
            m_context = nullptr;
            return;
        }
        m_previous = m_context->put(kCausalityKey, causality);
    }
    ~CCausalityScope()
    {
        if (!m_context)
            return;
        if (m_previous.empty())
            m_context->remove(kCausalityKey);
        else
            m_context->put(kCausalityKey, m_previous);
    }
    CCausalityScope(const CCausalityScope&) = delete;
    CCausalityScope& operator=(const CCausalityScope&) = delete;

private:
    Ice::ImplicitContextPtr m_context;
    std::string m_previous;
};

Ice::ImplicitContextPtr ImplicitContext()
{
    auto communicator = CRemoteRuntime::Communicator();
    return communicator ? communicator->getImplicitContext() : nullptr;
}
} // namespace

namespace detail
{
namespace
{
// The state that the next promise made on this thread takes (ModalAsync's start).
thread_local std::shared_ptr<CAsyncState> t_pendingAsync;
} // namespace

CAsyncState::CAsyncState(CApartment* apartment, ModalWait* wait, const std::type_info& type)
    : m_apartment(apartment), m_wait(wait), m_type(type)
{
}

CAsyncState::~CAsyncState() = default;

void CAsyncState::Finish(std::exception_ptr error) noexcept
{
    if (m_finished.exchange(true, std::memory_order_acq_rel))
        return;
    m_error = std::move(error);
    if (m_apartment)
    {
        // The last touch of the wait: the apartment may return from it at once.
        m_apartment->Complete(*m_wait);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_cv.notify_all();
}

void CAsyncState::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_done; });
}

std::shared_ptr<CAsyncState> TakePendingAsync(const std::type_info& type)
{
    if (!t_pendingAsync || t_pendingAsync->Type() != type)
        return nullptr;
    return std::exchange(t_pendingAsync, nullptr);
}

void SetPendingAsync(std::shared_ptr<CAsyncState> state)
{
    t_pendingAsync = std::move(state);
}

bool ClearPendingAsync()
{
    return std::exchange(t_pendingAsync, nullptr) != nullptr;
}

namespace
{
// Begins one attempt of the asynchronous form on the calling thread: its invocation sends the causality
// of the wait, and it is no plain synchronous call (start only begins it). Null and error set when no call
// began; null and no error when start began none.
std::shared_ptr<CAsyncState> StartAsync(const AsyncCall& async, CApartment* apartment, ModalWait* wait,
                                        const Ice::ImplicitContextPtr& context, const std::string& causality,
                                        std::exception_ptr& error, std::string& operation)
{
    std::shared_ptr<CAsyncState> state;
    try
    {
        CCausalityScope scope(context, causality);
        CDirectCallScope started;
        t_lastOperation.clear();
        state = async.start(apartment, wait);
    }
    catch (...)
    {
        error = std::current_exception();
    }
    operation = t_lastOperation;
    return state;
}

// The result of an attempt that ended: its failure, or what finish makes of its result.
HRESULT FinishAsync(const AsyncCall& async, CAsyncState& state, std::exception_ptr& error)
{
    if (state.Error())
    {
        error = state.Error();
        return E_UNEXPECTED;
    }
    try
    {
        return async.finish(state);
    }
    catch (...)
    {
        error = std::current_exception();
        return E_UNEXPECTED;
    }
}
} // namespace

HRESULT RunModal(const std::function<HRESULT()>& call, ModalKind kind,
                 const std::shared_ptr<Ice::ObjectPrx>* target, const AsyncCall* async) noexcept
{
    if (kind != ModalKind::Device)
        zp::com::NoteOutgoingCall("Modal", __builtin_return_address(0));
    if (kind == ModalKind::Call)
        if (const HRESULT injected = CountOutgoingCall(); FAILED(injected))
            return injected;
    // A device call marks its wait itself (zp::com::RunBlockingCall); the filter may ask which one it is.
    std::optional<zp::com::COutgoingWaitScope> outgoing;
    if (kind != ModalKind::Device)
        outgoing.emplace();
    CApartment* apartment = CApartment::Current();
    const auto start = std::chrono::steady_clock::now();
    bool inlineCall = false;
    try
    {
        inlineCall = apartment && target && call && ServedInlineHere(*target);
    }
    catch (...)
    {
        // Undecided (out of memory): the modal way is always safe.
    }
    for (;;)
    {
        HRESULT hr = E_UNEXPECTED;
        std::exception_ptr error;
        std::string operation;
        if (!apartment)
        {
            // Not an apartment thread: the call blocks this thread only. In a call that a multithreaded
            // process serves, it goes on with that call's causality, so that the caller sees its callee's
            // calls back as nested.
            if (call)
            {
                try
                {
                    CCausalityScope causality(ImplicitContext(), DispatchCausalityOfThread());
                    hr = call();
                }
                catch (...)
                {
                    error = std::current_exception();
                    operation = t_lastOperation;
                }
            }
            else if (auto state = StartAsync(*async, nullptr, nullptr, ImplicitContext(),
                                             DispatchCausalityOfThread(), error, operation))
            {
                state->Wait();
                hr = FinishAsync(*async, *state, error);
            }
            else if (!error)
                return E_UNEXPECTED; // start began no call
            // Without an apartment there is no message filter to ask: a refused call fails at once.
            if (!error)
                return hr;
            hr = HResultFromException(error);
            LogFailure(hr, error, operation, start);
            return hr;
        }

        ModalWait wait;
        wait.causality =
            apartment->DispatchCausality().empty() ? NewCausality() : apartment->DispatchCausality();
        const auto context = ImplicitContext();
        if (inlineCall)
        {
            // The callee is served by this very thread: the call runs inline, as the modal wait would run
            // it, without the two threads in between.
            try
            {
                apartment->RunInline(wait,
                                     [&]
                                     {
                                         CCausalityScope causality(context, wait.causality);
                                         t_inlineTarget = target->get();
                                         struct Clear
                                         {
                                             ~Clear() { t_inlineTarget = nullptr; }
                                         } clear;
                                         hr = call();
                                     });
            }
            catch (...)
            {
                error = std::current_exception();
                operation = t_lastOperation;
            }
        }
        else if (async)
        {
            // Begun here; its end completes the wait on the Ice thread that reads the reply.
            if (auto state = StartAsync(*async, apartment, &wait, context, wait.causality, error, operation))
            {
                apartment->ModalPump(wait);
                hr = FinishAsync(*async, *state, error);
            }
            else if (!error)
                return E_UNEXPECTED; // start began no call
        }
        else
        {
            try
            {
                detail::CCallThreads::Process().Run(
                    [&, apartment]
                    {
                        try
                        {
                            CCausalityScope causality(context, wait.causality);
                            hr = call();
                        }
                        catch (...)
                        {
                            error = std::current_exception();
                            operation = t_lastOperation;
                        }
                        // The last touch of this wait: the apartment may return from it at once.
                        apartment->Complete(wait);
                    });
            }
            catch (const std::bad_alloc&)
            {
                return E_OUTOFMEMORY;
            }
            catch (const std::exception& e)
            {
                zp::log::Write(zp::log::Level::Error, "remote", "cannot start a call thread: %s", e.what());
                return E_OUTOFMEMORY;
            }
            apartment->ModalPump(wait);
        }

        if (!error)
            return hr;
        if (!IsRetryLater(error))
        {
            hr = HResultFromException(error);
            LogFailure(hr, error, operation, start);
            return hr;
        }
        auto filter = CurrentMessageFilter();
        if (!filter)
            return RPC_E_CALL_REJECTED;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const DWORD answer = filter->RetryRejectedCall(static_cast<DWORD>(waited.count()), REJECT_RETRYLATER);
        if (answer == 0xFFFFFFFFu)
            return RPC_E_CALL_REJECTED;
        if (answer >= 100)
        {
            // The delay is part of the outgoing call: incoming calls meanwhile are judged as during it.
            ModalWait delay;
            delay.causality = wait.causality;
            delay.started = wait.started;
            try
            {
                detail::CCallThreads::Process().Run(
                    [&delay, apartment, answer]
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(answer));
                        apartment->Complete(delay);
                    });
            }
            catch (const std::exception&)
            {
                return RPC_E_CALL_REJECTED; // no delay without a thread: give up as the filter would
            }
            apartment->ModalPump(delay);
        }
    }
}
} // namespace detail

void CModalFaults::FailCall(std::size_t n, HRESULT hr, bool fromThenOn)
{
    std::lock_guard lock(g_faults.mutex);
    g_faults.failAt = n;
    g_faults.fromThenOn = fromThenOn;
    g_faults.hr = FAILED(hr) ? hr : E_FAIL; // a success code would fail nothing
    g_faults.calls = 0;
    g_faults.failed = 0;
    g_faults.armed.store(true, std::memory_order_release);
}

void CModalFaults::Stop()
{
    std::lock_guard lock(g_faults.mutex);
    g_faults.armed.store(false, std::memory_order_release);
    g_faults.failAt = 0;
}

std::size_t CModalFaults::Calls()
{
    std::lock_guard lock(g_faults.mutex);
    return g_faults.calls;
}

std::size_t CModalFaults::FailedCalls()
{
    std::lock_guard lock(g_faults.mutex);
    return g_faults.failed;
}

CDirectCallScope::CDirectCallScope(bool allowed) : m_previous(t_directAllowed)
{
    t_directAllowed = allowed;
}

CDirectCallScope::~CDirectCallScope()
{
    t_directAllowed = m_previous;
}

bool CDirectCallScope::Active()
{
    return t_directAllowed;
}

long SynchronousCallsOnApartment()
{
    return g_syncCallsOnApartment.load();
}

namespace detail
{
void NoteInvocation(const std::string& operation)
{
    t_lastOperation = operation;
}

bool TakeInlineInvocation(const std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    const Ice::ObjectPrx* target = t_inlineTarget;
    t_inlineTarget = nullptr;
    return target && proxy && *proxy == *target;
}
} // namespace detail

void NoteSynchronousCallOnApartment(const char* operation)
{
    ++g_syncCallsOnApartment;
    std::fprintf(stderr,
                 "zp_remote: error: synchronous remote call \"%s\" on the apartment thread; use Modal\n",
                 operation);
}
} // namespace zp::remote
