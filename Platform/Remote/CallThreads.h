// The threads that make an apartment's outgoing calls (Modal.h): one per modal wait in progress (waits nest),
// kept parked for the next call. Internal to the layer; its own header so that its tests can drive it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::remote::detail
{
class CCallThreads
{
public:
    CCallThreads() = default;
    // Stops the parked threads and joins them all (the jobs in hand end first).
    ~CCallThreads();
    CCallThreads(const CCallThreads&) = delete;
    CCallThreads& operator=(const CCallThreads&) = delete;

    // Runs the job on a thread of its own among those that are free: a job never waits behind another one,
    // which may be the outer call that waits on this one. Throws (std::system_error, std::bad_alloc) when no
    // thread can be started; the job is then not queued.
    void Run(std::function<void()> job);

    // Parked threads that wait for a job (for tests).
    int IdleThreads() const;

    // The process's threads.
    static CCallThreads& Process();

private:
    void Work();

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0; // parked, including those told of a job that have not woken yet
    bool m_stop = false;
};
} // namespace zp::remote::detail
