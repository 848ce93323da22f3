#include "Simulator/CSimConnection.h"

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

void CSimConnection::WaitIdle()
{
    std::lock_guard guard(m_threadLock);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CSimConnection::Join()
{
    RequestStop(true);
    WaitIdle();
    m_socket.Close();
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
