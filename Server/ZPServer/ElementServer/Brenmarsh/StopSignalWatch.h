// The stop control of the central server: SIGTERM and SIGINT, taken by a thread of its own that waits for
// them (sigwait), so that the stop runs as ordinary code and not in a signal handler. BlockStopSignals must
// run on the main thread before any other thread starts, so that every thread inherits the mask and the
// signals reach only the watch.
#pragma once

#include <atomic>
#include <functional>
#include <pthread.h>
#include <thread>

namespace zp::server
{
// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts later). False when it failed.
bool BlockStopSignals();

class CStopSignalWatch
{
public:
    // onStop runs on the watch's thread at each stop signal (any later one as well).
    explicit CStopSignalWatch(std::function<void(int signal)> onStop);
    ~CStopSignalWatch(); // ends the thread
    CStopSignalWatch(const CStopSignalWatch&) = delete;
    CStopSignalWatch& operator=(const CStopSignalWatch&) = delete;

    // False when the thread could not be started (the service's "Handler not installed").
    bool Installed() const { return m_thread.joinable(); }

private:
    std::function<void(int)> m_onStop;
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
} // namespace zp::server
