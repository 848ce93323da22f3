// CHashPool: the few threads that run the slow password hashes. Each hash holds about 64 MiB while it runs,
// so their number bounds the server's memory however many logins arrive at once; the other work waits in
// the queue without holding a thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::security
{
// At most this many hashes run at once in the server.
inline constexpr int kConcurrentHashes = 3;

class CHashPool
{
public:
    explicit CHashPool(int threads = kConcurrentHashes);
    // Ends the threads after the work they run; queued work is dropped unrun.
    ~CHashPool();
    CHashPool(const CHashPool&) = delete;
    CHashPool& operator=(const CHashPool&) = delete;

    // Runs work on one of the pool's threads, in the order posted. Any thread; work should not throw (a throw
    // is logged).
    void Post(std::function<void()> work);

private:
    void Run();

    std::mutex m_mutex; // guards m_work and m_stop
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
} // namespace zp::security
