// The call threads and their hand-over of jobs.
#include "Remote/CallThreads.h"

#include <utility>

namespace zp::remote::detail
{
CCallThreads::~CCallThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void CCallThreads::Run(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    m_jobs.push_back(std::move(job));
    // A thread told of a job stays counted as idle until it wakes, so only more queued jobs than idle threads
    // tell that every idle thread is spoken for.
    if (m_jobs.size() <= static_cast<size_t>(m_idle))
    {
        m_cv.notify_one();
        return;
    }
    try
    {
        m_threads.emplace_back([this] { Work(); });
    }
    catch (...)
    {
        m_jobs.pop_back(); // still ours: the lock was held throughout
        throw;
    }
}

int CCallThreads::IdleThreads() const
{
    std::lock_guard lock(m_mutex);
    return m_idle;
}

CCallThreads& CCallThreads::Process()
{
    static CCallThreads threads;
    return threads;
}

void CCallThreads::Work()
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
} // namespace zp::remote::detail
