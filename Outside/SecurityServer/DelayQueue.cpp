// The delay queue's thread.
#include "Outside/SecurityServer/DelayQueue.h"

#include "Log/Log.h"

#include <compare>
#include <exception>
#include <utility>

namespace zp::security
{
// Keeps functions in a map ordered by due time and runs them one by one on a single thread. Post
// and Hasten change the map under the mutex and wake Run, which then looks at the earliest entry
// afresh. `m_thread` is declared last, so the other members exist before Run starts.
CDelayQueue::CDelayQueue() : m_thread([this] { Run(); }) {}

CDelayQueue::~CDelayQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Waits for a function that is already running to finish.
    m_thread.join();
}

void CDelayQueue::Post(Clock::time_point when, std::function<void()> work, const void* owner)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.emplace(when, Work{owner, std::move(work)});
    }
    m_wake.notify_all();
}

void CDelayQueue::Hasten(const void* owner)
{
    if (!owner)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Walked in time order and put back at the front one after another, so that their order stays.
        for (auto it = m_work.begin(); it != m_work.end();)
        {
            // Entries already at min() stay put: reinserted, two of them would keep landing ahead
            // of `it` and the walk would not end.
            if (it->second.m_owner != owner || it->first == Clock::time_point::min())
            {
                ++it;
                continue;
            }
            auto node = m_work.extract(it++);
            node.key() = Clock::time_point::min();
            m_work.insert(std::move(node));
        }
    }
    m_wake.notify_all();
}

std::size_t CDelayQueue::Waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_work.size();
}

void CDelayQueue::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop)
    {
        if (m_work.empty())
        {
            m_wake.wait(lock);
            continue;
        }
        auto first = m_work.begin();
        if (first->first > Clock::now())
        {
            m_wake.wait_until(lock, first->first);
            continue;
        }
        // Taken out before unlocking, so the function runs without the mutex and may itself call
        // Post.
        std::function<void()> work = std::move(first->second.m_run);
        m_work.erase(first);
        lock.unlock();
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            zp::log::Write(zp::log::Level::Error, "security", "delayed work failed: %s", e.what());
        }
        catch (...)
        {
            zp::log::Write(zp::log::Level::Error, "security", "delayed work failed");
        }
        lock.lock();
    }
}
} // namespace zp::security
