// The 3D view's live thread: its own port manager and permission check, a read every 1.5 s into the raw
// store (FAT or FAP by the view mode), and the permission re-checked once a minute.
//
//   Start ──> running ──stop request / read error / refused permission / logged off──> ended
//                 Stop(): the stop signal, then joined (up to 10 s); a thread that does not end in time is
//                 kept and joined by the destructor, never detached.
//
// What the thread leaves for the GUI thread (CQuarrinLiveFlags) is written by it alone while it runs.
#pragma once

#include "Client/Quarrin/QuarrinServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CRawData;

// Whole seconds of some clock; tests move it on by hand.
class IQuarrinClock
{
public:
    virtual ~IQuarrinClock() = default;
    virtual std::int64_t NowSeconds() = 0;
};

struct CQuarrinLiveFlags
{
    std::atomic<bool> monitoring{false};
    std::atomic<bool> readMode{true};
    std::atomic<int> viewMode{0}; // 0 FAT, 1 FAP
    std::atomic<HRESULT> lastLiveReadError{S_OK};
    std::atomic<bool> loggedOff{false};
    std::atomic<bool> noPermission{false};
};

struct QuarrinLiveStart
{
    IQuarrinServerFactory* factory = nullptr;
    CLSID clsid{};
    long token = 0;
    unsigned connectionId = 0;
    long uid = 0;
    CRawData* data = nullptr;
    CQuarrinLiveFlags* flags = nullptr;
    std::function<void()> postQuit; // any thread
    std::function<void()> wakeIdle; // wakes the GUI thread's loop once an error is stored; any thread
    IQuarrinClock* clock = nullptr; // null: the steady clock
    std::chrono::milliseconds wait{1500};
};

class CQuarrinLiveThread
{
public:
    static constexpr std::chrono::milliseconds kJoinWait{10000};

    CQuarrinLiveThread() = default;
    ~CQuarrinLiveThread();
    CQuarrinLiveThread(const CQuarrinLiveThread&) = delete;
    CQuarrinLiveThread& operator=(const CQuarrinLiveThread&) = delete;

    void Start(const QuarrinLiveStart& start);
    void Stop();
    bool HasThread() const { return m_thread.joinable(); }
    bool Ended() const;

private:
    void Run(QuarrinLiveStart start, std::stop_token token);
    bool WaitForStop(std::chrono::milliseconds wait);

    mutable std::mutex m_lock; // guards m_bStopSignal and m_bEnded
    std::condition_variable m_cv;
    bool m_bStopSignal = false;
    bool m_bEnded = true;
    std::jthread m_thread;
    std::jthread m_lingering;
};
