// The worker gate of the wait dialogs (CGetDataDialog, CPSVTraceFetchDialog); defined in GetDataDialog.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The wait dialogs' worker thread and its running flag: Stop clears the flag and ends a pause at once (a
// test may put its own pause in).
class CPSVWorkerGate
{
public:
    bool Running() const { return m_bRunning.load(); }
    void SetRunning() { m_bRunning = true; }
    void Stop();
    void Join();
    void Pause(int ms);
    void SetPause(std::function<void(int)> pause) { m_pause = std::move(pause); }

    std::thread worker;

private:
    std::atomic<bool> m_bRunning{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void(int)> m_pause;
};
