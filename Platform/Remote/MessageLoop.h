// The message loop of a server's main thread (or of a test's apartment): incoming calls, window work and
// timers on one thread. Incoming calls also run during a modal wait; window work (PostMessage) and timers
// wait until the thread is no longer in an outgoing call, as window messages stay queued while a call is
// pending.
#pragma once

#include "Remote/Apartment.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace zp::remote
{
class CMessageLoop final : public CApartment
{
public:
    CMessageLoop();
    ~CMessageLoop() override;

    void Post(std::function<void()> work) override;
    void Wake() override;
    void Complete(ModalWait& wait) override;
    void PumpFor(std::chrono::milliseconds duration) override;

    // Window work: runs from Run() only, never inside a modal wait. Any thread.
    void PostMessage(std::function<void()> work);

    // A repeating timer whose work runs from Run() only; the id replaces a timer of the same id.
    // Apartment thread only.
    void SetTimer(unsigned id, std::chrono::milliseconds interval, std::function<void()> work);
    void KillTimer(unsigned id);

    // Runs until Quit; returns at once when Quit came before.
    void Run();
    // Ends Run after the work in hand. Any thread.
    void Quit();
    bool QuitRequested() const;

protected:
    void PumpUntil(ModalWait& wait) override;

private:
    struct Timer
    {
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        std::function<void()> work;
    };

    // Takes one call (or, outside modal waits, one message) that is ready; false when there is none.
    bool TakeOne(std::unique_lock<std::mutex>& lock, bool modal, std::function<void()>& out);
    // Runs timers that are due. Apartment thread, lock not held.
    void RunDueTimers();
    std::chrono::steady_clock::time_point NextTimerDue() const;

    mutable std::mutex m_mutex; // guards m_calls, m_messages, m_quit, m_wakes
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;    // incoming calls
    std::deque<std::function<void()>> m_messages; // window work
    bool m_quit = false;
    unsigned m_wakes = 0;
    std::map<unsigned, Timer> m_timers; // apartment thread only
};
} // namespace zp::remote
