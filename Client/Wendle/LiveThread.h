// The live thread: its own port manager and permission check, a read of the newest trace every 200 ms into
// the trace buffer, and the permission re-checked once a minute.
//
//   Start ──> running ──stop request / read error / refused permission / logged off──> ended
//                 Stop(): the stop signal, then joined (up to 15 s); a thread that ended by itself is
//                 joined once and forgotten, so a later Stop touches nothing.
//
// What the thread leaves for the GUI thread (CWendleLiveFlags) is written by it alone while it runs; the
// GUI thread reads it at idle time and at exit. Its only calls into the window are the buffer's posts and
// the quit request.
#pragma once

#include "Client/Wendle/WendleServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CTraceBuffer;

// Whole seconds of some clock; tests move it on by hand.
class IWendleClock
{
public:
    virtual ~IWendleClock() = default;
    virtual std::int64_t NowSeconds() = 0;
};

// The steady clock of the process.
IWendleClock& WendleSteadyClock();

struct CWendleLiveFlags
{
    std::atomic<bool> monitoring{false};
    std::atomic<bool> readMode{true};
    std::atomic<HRESULT> lastLiveReadError{S_OK};
    std::atomic<bool> loggedOff{false};
    std::atomic<bool> noPermission{false};
};

struct WendleLiveStart
{
    IWendleServerFactory* factory = nullptr;
    CLSID clsid{};
    long token = 0;
    unsigned connectionId = 0;
    long uid = 0;
    CTraceBuffer* buffer = nullptr;
    CWendleLiveFlags* flags = nullptr;
    std::function<void()> postQuit; // the quit of the GUI thread's loop; any thread
    std::function<void()> wakeIdle; // wakes the GUI thread's loop once an error is stored; any thread
    IWendleClock* clock = nullptr;  // null: the steady clock
    std::chrono::milliseconds wait{200};
};

class CLiveThread
{
public:
    static constexpr std::chrono::milliseconds kJoinWait{15000};

    CLiveThread() = default;
    ~CLiveThread();
    CLiveThread(const CLiveThread&) = delete;
    CLiveThread& operator=(const CLiveThread&) = delete;

    // GUI thread: starts a new thread (a running one is stopped first).
    void Start(const WendleLiveStart& start);
    // GUI thread: signals the stop and waits up to kJoinWait for the end, unless called on the live thread
    // itself. A thread that does not end in time is kept and joined by the destructor, never detached.
    void Stop();
    bool HasThread() const { return m_thread.joinable(); }
    // The thread has left its loop (by itself or asked to).
    bool Ended() const;

private:
    void Run(WendleLiveStart start, std::stop_token token);
    // Waits for the stop signal up to the start's wait; TRUE (and the signal reset) when it came.
    bool WaitForStop(std::chrono::milliseconds wait);

    mutable std::mutex m_lock; // guards m_bStopSignal and m_bEnded
    std::condition_variable m_cv;
    bool m_bStopSignal = false;
    bool m_bEnded = true;
    std::jthread m_thread;
    std::jthread m_lingering; // a thread that did not end within kJoinWait
};
