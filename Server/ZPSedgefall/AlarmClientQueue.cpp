#include "AlarmClientQueue.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zp::sedgefall
{
struct CAlarmClientQueue::Shared
{
    explicit Shared(std::size_t b) : bound(b) {}

    const std::size_t bound;
    mutable std::mutex mutex;
    std::condition_variable signal;
    std::deque<Delivery> queue;
    bool on = false;
    bool mark = false; // switched off by the server, not yet told
    bool stopping = false;
    bool busy = false;     // a delivery runs
    bool finished = false; // the worker has ended
    std::thread worker;

    // Under the mutex.
    void OffLocked(bool byServer)
    {
        on = false;
        mark = mark || byServer;
        queue.clear();
    }

    void Work()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            signal.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                break;
            Delivery delivery = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            HRESULT hr = E_FAIL;
            try
            {
                hr = delivery(
                    [this]
                    {
                        std::lock_guard guard(mutex);
                        return on && !stopping;
                    });
            }
            catch (...)
            {
                // A delivery handles its own failures; one that escapes counts as a failed call.
            }
            delivery = nullptr; // its payload goes before the next wait
            lock.lock();
            busy = false;
            // The client may have switched itself off (and on again) meanwhile: a failure then concerns
            // deliveries it no longer waits for, but its sinks did not answer, so it is switched off all
            // the same.
            if (FAILED(hr) && on)
                OffLocked(true);
        }
        finished = true;
    }
};

namespace
{
// The workers of destroyed queues that were delivering at the time; at the process's end each finishes its
// delivery and is joined.
struct CRetiredWorkers
{
    std::mutex mutex;
    std::list<std::shared_ptr<CAlarmClientQueue::Shared>> list;
    ~CRetiredWorkers()
    {
        for (const auto& shared : list)
            if (shared->worker.joinable())
                shared->worker.join();
    }
};
CRetiredWorkers g_retired;
} // namespace

CAlarmClientQueue::CAlarmClientQueue(std::size_t bound) : m_shared(std::make_shared<Shared>(bound)) {}

CAlarmClientQueue::~CAlarmClientQueue()
{
    bool wait = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->queue.clear();
        wait = !m_shared->busy;
    }
    m_shared->signal.notify_all();
    if (!m_shared->worker.joinable())
        return;
    if (wait)
    {
        m_shared->worker.join();
        return;
    }
    {
        std::lock_guard lock(g_retired.mutex);
        g_retired.list.push_back(m_shared);
    }
    JoinRetired(false);
}

void CAlarmClientQueue::SwitchOn()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->on = true;
    m_shared->mark = false;
}

void CAlarmClientQueue::SwitchOff()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->OffLocked(false);
}

bool CAlarmClientQueue::On() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->on;
}

bool CAlarmClientQueue::Push(Delivery delivery)
{
    {
        std::lock_guard lock(m_shared->mutex);
        Shared& s = *m_shared;
        if (!s.on || s.stopping)
            return false;
        if (s.queue.size() >= s.bound)
        {
            s.OffLocked(true);
            return false;
        }
        if (!s.worker.joinable())
        {
            try
            {
                s.worker = std::thread([shared = m_shared] { shared->Work(); });
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the client is switched off and reloads later, like one that failed.
                s.OffLocked(true);
                return false;
            }
        }
        s.queue.push_back(std::move(delivery));
    }
    m_shared->signal.notify_one();
    return true;
}

bool CAlarmClientQueue::TakeSwitchedOff()
{
    std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->mark, false);
}

std::size_t CAlarmClientQueue::Pending() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queue.size();
}

void CAlarmClientQueue::Stop()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->queue.clear();
    }
    m_shared->signal.notify_all();
    if (m_shared->worker.joinable() && m_shared->worker.get_id() != std::this_thread::get_id())
        m_shared->worker.join();
}

void CAlarmClientQueue::JoinRetired(bool wait)
{
    std::list<std::shared_ptr<Shared>> done;
    {
        std::lock_guard lock(g_retired.mutex);
        for (auto it = g_retired.list.begin(); it != g_retired.list.end();)
        {
            bool finished = wait;
            if (!finished)
            {
                std::lock_guard inner((*it)->mutex);
                finished = (*it)->finished;
            }
            if (finished)
                done.splice(done.end(), g_retired.list, it++);
            else
                ++it;
        }
    }
    for (const auto& shared : done)
        if (shared->worker.joinable())
            shared->worker.join();
}
} // namespace zp::sedgefall
