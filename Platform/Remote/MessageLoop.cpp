// The default apartment loop: a queue of incoming calls, a queue of window work and timers.
#include "Remote/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <type_traits>
#include <utility>
#include <vector>

namespace zp::remote
{
// Threads queue calls or window work under the mutex and signal one condition variable; the
// apartment thread takes one item per turn and runs it with the mutex released, so the work may
// itself post or wait. Run serves calls, then messages, and looks for due timers after each turn,
// while PumpUntil and PumpFor serve calls alone. Timers have no lock and rely on staying on the
// apartment thread.
CMessageLoop::CMessageLoop() = default;
CMessageLoop::~CMessageLoop() = default;

void CMessageLoop::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(work));
    }
    m_cv.notify_one();
}

void CMessageLoop::PostMessage(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(work));
    }
    m_cv.notify_one();
}

void CMessageLoop::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        // PumpUntil compares this count; a bare notify would leave its predicate false and it
        // would sleep on.
        ++m_wakes;
    }
    m_cv.notify_one();
}

void CMessageLoop::Complete(ModalWait& wait)
{
    std::lock_guard lock(m_mutex);
    wait.done.store(true, std::memory_order_release);
    ++m_wakes;
    // Notified with the mutex held: PumpUntil locks it once more before returning, so wait stays
    // valid until this thread is done with it.
    m_cv.notify_all();
}

void CMessageLoop::Quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_one();
}

bool CMessageLoop::QuitRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_quit;
}

void CMessageLoop::SetTimer(unsigned id, std::chrono::milliseconds interval, std::function<void()> work)
{
    // Needs no notify: the calling apartment thread is not asleep in Run, which works out its
    // deadline anew before each wait.
    m_timers[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(work)};
}

void CMessageLoop::KillTimer(unsigned id)
{
    m_timers.erase(id);
}

bool CMessageLoop::TakeOne(std::unique_lock<std::mutex>&, bool modal, std::function<void()>& out)
{
    if (!m_calls.empty())
    {
        out = std::move(m_calls.front());
        m_calls.pop_front();
        return true;
    }
    if (!modal && !m_messages.empty())
    {
        out = std::move(m_messages.front());
        m_messages.pop_front();
        return true;
    }
    return false;
}

std::chrono::steady_clock::time_point CMessageLoop::NextTimerDue() const
{
    auto next = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, timer] : m_timers)
        next = std::min(next, timer.due);
    return next;
}

void CMessageLoop::RunDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    // Ids are gathered first because a timer's work may change m_timers, which could invalidate an
    // iterator held across it.
    std::vector<unsigned> due;
    for (auto& [id, timer] : m_timers)
        if (timer.due <= now)
            due.push_back(id);
    for (unsigned id : due)
    {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            continue; // killed by an earlier timer's work
        // Counted from now, so missed ticks are dropped: a 100 ms timer found 250 ms late runs
        // once, then is due 100 ms after now.
        it->second.due = now + it->second.interval;
        auto work = it->second.work; // the work may kill or replace its own timer
        work();
    }
}

void CMessageLoop::Run()
{
    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, NextTimerDue(),
                            [&] { return m_quit || !m_calls.empty() || !m_messages.empty(); });
            // Quit goes before queued work, which stays in its queue unrun.
            if (m_quit)
                return;
            TakeOne(lock, false, work);
        }
        if (work)
            work();
        RunDueTimers();
    }
}

void CMessageLoop::PumpUntil(ModalWait& wait)
{
    while (!wait.done.load(std::memory_order_acquire))
    {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            const unsigned wakes = m_wakes;
            m_cv.wait(lock,
                      [&] {
                          return !m_calls.empty() || m_wakes != wakes ||
                                 wait.done.load(std::memory_order_acquire);
                      });
            TakeOne(lock, true, work);
        }
        if (work)
            work();
    }
    // The completing thread may still hold the lock (see Complete): it lets go of it before this returns.
    std::lock_guard lock(m_mutex);
}

void CMessageLoop::PumpFor(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            // False only when time is up and no call is queued, so even a zero duration runs the
            // calls already waiting.
            if (!m_cv.wait_until(lock, until, [&] { return !m_calls.empty(); }))
                return;
            TakeOne(lock, true, work);
        }
        if (work)
            work();
    }
}
} // namespace zp::remote
