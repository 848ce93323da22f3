// A server's controls as signals, taken by a thread of its own that waits for them (sigwait), so that a
// control runs as ordinary code and not in a signal handler. BlockSignals must run on the main thread before
// any other thread starts, so that every thread inherits the mask and the signals reach only the watch.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <pthread.h>
#include <thread>
#include <vector>

namespace zp::server
{
// Blocks the signals in the calling thread (and the threads it starts later). False when it failed.
bool BlockSignals(std::initializer_list<int> signals);

class CSignalWatch
{
public:
    // onSignal runs on the watch's thread for each of the signals (the first one also ends the watch).
    CSignalWatch(std::initializer_list<int> signals, std::function<void(int signal)> onSignal);
    ~CSignalWatch(); // ends the thread
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // False when the thread could not be started (the service's "Handler not installed").
    bool Installed() const { return m_thread.joinable(); }

private:
    std::vector<int> m_signals;
    std::function<void(int)> m_onSignal;
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};
} // namespace zp::server
