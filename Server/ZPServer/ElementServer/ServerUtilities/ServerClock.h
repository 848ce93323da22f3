// The central server's clock: wall time, monotonic time and timed waits, behind one interface, so that the
// server's periodic threads (the daily prune, the connection keepers) can be driven by a test that moves
// time instead of waiting for it.
//
//     CClockEvent stop;
//     while (!server_clock().Wait(stop, std::chrono::minutes(1)))
//         ... // a minute of the clock has passed
//
// A wait ends when its event is set (at once) or when the clock's monotonic time has reached the wait's
// deadline. With the system clock that is real time; with CTestServerClock it is when a test moves the clock
// past the deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zp::server
{
class IServerClock;

// A manual-reset event that a thread waits on through a server clock. Set wakes every waiter; the event
// stays set until Reset.
class CClockEvent
{
public:
    CClockEvent() = default;
    CClockEvent(const CClockEvent&) = delete;
    CClockEvent& operator=(const CClockEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

private:
    friend class CSystemServerClock;
    friend class CTestServerClock;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet = false;
};

class IServerClock
{
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    virtual ~IServerClock() = default;
    // UTC.
    virtual WallTime Wall() const = 0;
    // Never goes back; not tied to the wall time.
    virtual MonotonicTime Monotonic() const = 0;
    // Waits until the event is set or the monotonic time has moved on by timeout: true when the event was set
    // (also when it was set before the call), false on the time-out.
    virtual bool Wait(CClockEvent& event, std::chrono::milliseconds timeout) = 0;
};

// The day of the month (1 to 31) of a wall time in the process's local time zone.
int local_day_of_month(IServerClock::WallTime time);

// The process's server clock: the system clock unless a test put another one in its place.
IServerClock& server_clock();
// Replaces the process's server clock (null: the system clock again). The clock must outlive every use;
// set it before the threads that use it start.
void set_server_clock(IServerClock* clock);

// The system's clocks.
class CSystemServerClock final : public IServerClock
{
public:
    WallTime Wall() const override;
    MonotonicTime Monotonic() const override;
    bool Wait(CClockEvent& event, std::chrono::milliseconds timeout) override;
};

// A clock that stands still until a test moves it. Waits end when the event is set or when Advance has moved
// the monotonic time to or past their deadline; nothing else ends them.
class CTestServerClock final : public IServerClock
{
public:
    explicit CTestServerClock(WallTime wall = std::chrono::system_clock::now());

    WallTime Wall() const override;
    MonotonicTime Monotonic() const override;
    bool Wait(CClockEvent& event, std::chrono::milliseconds timeout) override;

    // Moves wall and monotonic time on together and wakes the waits whose deadline has come.
    void Advance(std::chrono::milliseconds step);
    // Sets the wall time alone (the system's clock was set); monotonic time and waits are not touched.
    void SetWall(WallTime wall);
    // The number of threads waiting on this clock now.
    std::size_t Waiters() const;
    // Waits (in real time, at most `limit`) until at least `count` threads wait on this clock: true when they
    // do. A test calls it before Advance, so that the move is not made before the thread began its wait.
    bool AwaitWaiters(std::size_t count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_mutex; // guards everything below; taken before an event's own mutex, never after
    mutable std::condition_variable m_waitersChanged;
    WallTime m_wall;
    MonotonicTime m_monotonic;
    std::vector<CClockEvent*> m_waiting; // one entry per waiting thread
};
} // namespace zp::server
