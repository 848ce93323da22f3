// The hash pool's threads.
#include "Outside/SecurityServer/HashPool.h"

#include "Log/Log.h"

#include <exception>
#include <utility>

namespace zp::security
{
// Worker threads share one queue under one mutex: Post appends work and wakes one thread, and Run
// takes it from the front until the destructor sets m_stop.
CHashPool::CHashPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Run(); });
}

CHashPool::~CHashPool()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up.
        m_stop = true;
        m_work.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CHashPool::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void CHashPool::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_work.empty(); });
        if (m_stop)
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Unlocked while the work runs, so that other threads can take work and the work itself
        // may call Post.
        lock.unlock();
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            zp::log::Write(zp::log::Level::Error, "security", "hash work failed: %s", e.what());
        }
        catch (...)
        {
            zp::log::Write(zp::log::Level::Error, "security", "hash work failed");
        }
        lock.lock();
    }
}
} // namespace zp::security
