// The stop flag is set under m_wakeLock, so a sender about to sleep cannot miss its wake-up. A failed sender
// takes the model lock to retire itself, which is why nobody may wait for a sender while holding that lock.
#include "Simulator/CSimConnection.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/CModelLock.h"

#include "Log/Assert.h"

#include <type_traits>
#include <utility>

void CSimConnection::RequestStop(bool bCutSocket)
{
    {
        std::lock_guard guard(m_wakeLock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (bCutSocket)
        m_socket.Shutdown();
}

void CSimConnection::AssertMayWait() const
{
    // The sender retires itself under the model lock: a wait for it with the lock held never ends.
    ZP_ASSERT(!m_model.lock.HeldByThisThread(),
              "nobody waits for a card data sender with the model lock held");
}

void CSimConnection::WaitIdle()
{
    AssertMayWait();
    std::lock_guard guard(m_threadLock);
    ZP_ASSERT(m_thread.get_id() != std::this_thread::get_id(), "a card data sender never waits for itself");
    if (m_thread.joinable())
        m_thread.join();
}

void CSimConnection::Join()
{
    RequestStop(true);
    WaitIdle();
    m_socket.Close();
}

void CSimConnection::EndRunningSender(bool bWake)
{
    if (bWake)
        RequestStop(false);
    m_ulIntervalMs = 0; // a running sender ends after its round
    WaitIdle();
}

void CSimConnection::StartRounds(std::uint32_t ulIntervalMs, std::function<void()> prepare,
                                 std::function<bool()> round)
{
    m_ulIntervalMs = ulIntervalMs;
    StartSender(
        [this, prepare = std::move(prepare), round = std::move(round)]
        {
            if (prepare)
                prepare();
            RunRounds(round);
        });
}

void CSimConnection::RunRounds(const std::function<bool()>& round)
{
    bool bFailed = false;
    for (;;)
    {
        if (!round())
        {
            bFailed = true; // its socket is gone
            break;
        }
        const std::uint32_t interval = m_ulIntervalMs;
        if (interval == 0 || StopRequested() || !SleepMs(interval) || m_ulIntervalMs == 0)
            break;
    }
    m_ulIntervalMs = 0;
    if (bFailed)
    {
        std::lock_guard guard(m_model.lock);
        m_model.cards.RetireFailed(this);
    }
}

void CSimConnection::StartSender(std::function<void()> body)
{
    std::lock_guard guard(m_threadLock);
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard wake(m_wakeLock);
        m_bStop = false;
    }
    m_bBusy = true;
    m_thread = std::thread(
        [this, body = std::move(body)]
        {
            body();
            m_bBusy = false;
        });
}

bool CSimConnection::SleepMs(std::uint32_t ms)
{
    std::unique_lock lock(m_wakeLock);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop.load(); });
}
