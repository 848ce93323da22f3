/*
 * Gives server threads a replaceable source of time and of timed waits. Code reaches the current
 * clock through one atomic pointer, which starts at the system clock. A wait sleeps on the event's
 * own condition variable, so Set ends it under either clock. The test clock also lists its waiting
 * events, so that Advance can wake them to compare its monotonic time with their deadlines.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace zp::server
{
namespace
{
CSystemServerClock g_systemClock;
std::atomic<IServerClock*> g_clock{&g_systemClock};
} // namespace

void CClockEvent::Set()
{
    std::lock_guard guard(m_mutex);
    m_bSet = true;
    m_changed.notify_all();
}

void CClockEvent::Reset()
{
    std::lock_guard guard(m_mutex);
    m_bSet = false;
}

bool CClockEvent::IsSet() const
{
    std::lock_guard guard(m_mutex);
    return m_bSet;
}

int local_day_of_month(IServerClock::WallTime time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local.tm_mday;
}

IServerClock& server_clock()
{
    return *g_clock.load();
}

void set_server_clock(IServerClock* clock)
{
    g_clock.store(clock ? clock : &g_systemClock);
}

IServerClock::WallTime CSystemServerClock::Wall() const
{
    return std::chrono::system_clock::now();
}

IServerClock::MonotonicTime CSystemServerClock::Monotonic() const
{
    return std::chrono::steady_clock::now();
}

bool CSystemServerClock::Wait(CClockEvent& event, std::chrono::milliseconds timeout)
{
    // One fixed deadline, so a wake-up without the event set does not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(event.m_mutex);
    return event.m_changed.wait_until(guard, deadline, [&] { return event.m_bSet; });
}

CTestServerClock::CTestServerClock(WallTime wall)
    : m_wall(wall), m_monotonic(std::chrono::steady_clock::now())
{
}

IServerClock::WallTime CTestServerClock::Wall() const
{
    std::lock_guard guard(m_mutex);
    return m_wall;
}

IServerClock::MonotonicTime CTestServerClock::Monotonic() const
{
    std::lock_guard guard(m_mutex);
    return m_monotonic;
}

bool CTestServerClock::Wait(CClockEvent& event, std::chrono::milliseconds timeout)
{
    MonotonicTime deadline;
    {
        std::lock_guard guard(m_mutex);
        deadline = m_monotonic + timeout;
        // Listed under the same lock that fixed the deadline, so once AwaitWaiters sees this
        // entry, a later Advance counts towards this wait.
        m_waiting.push_back(&event);
        m_waitersChanged.notify_all();
    }
    bool bSet = false;
    for (;;)
    {
        // Advance takes the clock's mutex and then each waiting event's: it moves the time before it wakes
        // this event, so a move made between the check and the wait below is not lost.
        std::unique_lock guard(m_mutex);
        // With a timeout of 60 s and two steps of 30 s, the first wake finds the deadline still
        // ahead and sleeps again; the second ends the loop.
        if (m_monotonic >= deadline)
            break;
        std::unique_lock eventGuard(event.m_mutex);
        // Released before sleeping; otherwise Advance could not get the clock's mutex to move the
        // time.
        guard.unlock();
        if (event.m_bSet)
        {
            bSet = true;
            break;
        }
        event.m_changed.wait(eventGuard);
        if (event.m_bSet)
        {
            bSet = true;
            break;
        }
    }
    // The loop's locks are gone by now, so the clock's mutex is again taken before the event's,
    // which IsSet locks below.
    std::lock_guard guard(m_mutex);
    // Several threads may wait on one event; each removes one of the equal entries, so the count
    // stays right.
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &event));
    m_waitersChanged.notify_all();
    // An event set by the time the deadline is noticed still gives true, as with the system clock.
    return bSet || event.IsSet();
}

void CTestServerClock::Advance(std::chrono::milliseconds step)
{
    std::lock_guard guard(m_mutex);
    m_wall += step;
    m_monotonic += step;
    for (CClockEvent* event : m_waiting)
    {
        std::lock_guard eventGuard(event->m_mutex);
        event->m_changed.notify_all();
    }
}

void CTestServerClock::SetWall(WallTime wall)
{
    std::lock_guard guard(m_mutex);
    m_wall = wall;
}

std::size_t CTestServerClock::Waiters() const
{
    std::lock_guard guard(m_mutex);
    return m_waiting.size();
}

bool CTestServerClock::AwaitWaiters(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_mutex);
    return m_waitersChanged.wait_for(guard, limit, [&] { return m_waiting.size() >= count; });
}
} // namespace zp::server
