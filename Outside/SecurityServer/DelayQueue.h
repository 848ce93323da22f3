// CDelayQueue: runs functions at a later time on one thread of its own, so that a delayed answer holds no
// thread of the server's pool while it waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace zp::security
{
class CDelayQueue
{
public:
    using Clock = std::chrono::steady_clock;

    CDelayQueue();
    // Stops the thread; functions still waiting are dropped unrun.
    ~CDelayQueue();
    CDelayQueue(const CDelayQueue&) = delete;
    CDelayQueue& operator=(const CDelayQueue&) = delete;

    // Runs work on the queue's thread at `when` (at once when it has passed). Any thread. Functions due at
    // the same time run in the order posted; they should not throw (a throw is logged). owner (any key, or
    // null) lets Hasten find the work again.
    void Post(Clock::time_point when, std::function<void()> work, const void* owner = nullptr);
    // Runs the waiting work of owner now, in its order, instead of at its time: a closed connection's
    // delayed answers then go nowhere at once rather than keep the connection's requests for minutes.
    void Hasten(const void* owner);
    // How many functions wait (tests and diagnostics).
    std::size_t Waiting() const;

private:
    void Run();

    struct Work
    {
        const void* m_owner;
        std::function<void()> m_run;
    };

    mutable std::mutex m_mutex; // guards m_work and m_stop
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Work> m_work;
    bool m_stop = false;
    std::thread m_thread;
};
} // namespace zp::security
