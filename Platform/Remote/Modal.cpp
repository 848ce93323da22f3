// The modal call: the outgoing call on a call thread while the apartment thread pumps, and the retry of
// calls that the callee's message filter refused.
#include "Remote/Modal.h"

#include "Remote/Apartment.h"
#include "Remote/MessageFilter.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"

#include "Com/ThreadWait.h"

#include <Ice/Ice.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace zp::remote
{
namespace
{
thread_local bool t_directAllowed = false;
std::atomic<long> g_syncCallsOnApartment{0};
std::atomic<unsigned long long> g_causalityCounter{0};

// Threads that make the apartment's outgoing calls. One per modal wait in progress (waits nest), kept
// parked for the next call; joined when the process ends.
class CCallThreads
{
public:
    ~CCallThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    void Run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle == 0)
            m_threads.emplace_back([this] { Work(); });
        else
            m_cv.notify_one();
    }

private:
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            ++m_idle;
            m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return; // stopping
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stop = false;
};

CCallThreads& CallThreads()
{
    static CCallThreads threads;
    return threads;
}

std::string NewCausality()
{
    static const std::string prefix = std::to_string(::getpid()) + ":";
    return prefix + std::to_string(++g_causalityCounter);
}

constexpr const char* kCausalityKey = "zp.cid";
} // namespace

namespace detail
{
HRESULT RunModal(const std::function<HRESULT()>& call) noexcept
{
    zp::com::NoteOutgoingCall("Modal");
    CApartment* apartment = CApartment::Current();
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        HRESULT hr = E_UNEXPECTED;
        std::exception_ptr error;
        if (!apartment)
        {
            // Not an apartment thread: the call blocks this thread only.
            try
            {
                hr = call();
            }
            catch (...)
            {
                error = std::current_exception();
            }
            // Without an apartment there is no message filter to ask: a refused call fails at once.
            return error ? HResultFromException(error) : hr;
        }

        ModalWait wait;
        wait.causality =
            apartment->DispatchCausality().empty() ? NewCausality() : apartment->DispatchCausality();
        Ice::ImplicitContextPtr context;
        if (auto communicator = CRemoteRuntime::Communicator())
            context = communicator->getImplicitContext();
        CallThreads().Run(
            [&, apartment]
            {
                try
                {
                    if (context)
                        context->put(kCausalityKey, wait.causality);
                    hr = call();
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                if (context)
                    context->remove(kCausalityKey);
                wait.done.store(true, std::memory_order_release);
                apartment->Wake();
            });
        apartment->ModalPump(wait);

        if (!error)
            return hr;
        if (!IsRetryLater(error))
            return HResultFromException(error);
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
            CallThreads().Run(
                [&delay, apartment, answer]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer));
                    delay.done.store(true, std::memory_order_release);
                    apartment->Wake();
                });
            apartment->ModalPump(delay);
        }
    }
}
} // namespace detail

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

void NoteSynchronousCallOnApartment(const char* operation)
{
    ++g_syncCallsOnApartment;
    std::fprintf(stderr,
                 "zp_remote: error: synchronous remote call \"%s\" on the apartment thread; use Modal\n",
                 operation);
}
} // namespace zp::remote
