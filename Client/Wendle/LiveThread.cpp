// The live thread's loop.
#include "Client/Wendle/LiveThread.h"

#include "Client/Wendle/TraceBuffer.h"

namespace
{
// A steady clock is unaffected by changes of the PC's time, so the minute between permission
// checks keeps its length.
class CWendleSteadyClock final : public IWendleClock
{
public:
    std::int64_t NowSeconds() override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

bool WendlePermissionAllowed(HRESULT hr, long granted, long code)
{
    return SUCCEEDED(hr) && code == 0 && granted == 1;
}
} // namespace

IWendleClock& WendleSteadyClock()
{
    static CWendleSteadyClock clock;
    return clock;
}

CLiveThread::~CLiveThread()
{
    Stop();
    // Stop may just have parked a late thread here; this join has no time limit, because the
    // thread still uses members of this object.
    if (m_lingering.joinable())
        m_lingering.join();
}

void CLiveThread::Start(const WendleLiveStart& start)
{
    Stop();
    {
        // Both flags are reset before the new thread exists. A signal left over from the previous
        // Stop would otherwise end the new thread at its first wait.
        std::lock_guard lock(m_lock);
        m_bStopSignal = false;
        m_bEnded = false;
    }
    // The start data is copied into the thread, but the objects its pointers name must outlive the
    // thread.
    m_thread = std::jthread([this, start](std::stop_token token) { Run(start, token); });
}

bool CLiveThread::Ended() const
{
    std::lock_guard lock(m_lock);
    return m_bEnded;
}

void CLiveThread::Stop()
{
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so a call from the live thread leaves the signal only and
    // m_thread stays joinable.
    if (m_thread.get_id() == std::this_thread::get_id())
    {
        // The thread ends by itself after this; the GUI thread joins it later.
        std::lock_guard lock(m_lock);
        m_bStopSignal = true;
        return;
    }
    // The signal cuts the current wait short; the token stays set after WaitForStop has reset the
    // signal.
    m_thread.request_stop();
    std::unique_lock lock(m_lock);
    m_bStopSignal = true;
    m_cv.notify_all();
    // A thread join takes no timeout, so the wait is on m_bEnded, which Run sets as its last act;
    // the join after it is then short.
    const bool ended = m_cv.wait_for(lock, kJoinWait, [this] { return m_bEnded; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
    {
        // There is room for one late thread, so an earlier one is joined first, without a limit.
        if (m_lingering.joinable())
            m_lingering.join();
        m_lingering = std::move(m_thread);
    }
    m_thread = std::jthread();
}

bool CLiveThread::WaitForStop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_lock);
    // The predicate catches a signal set before the wait began and ignores spurious wakes.
    const bool signalled = m_cv.wait_for(lock, wait, [this] { return m_bStopSignal; });
    if (signalled)
        m_bStopSignal = false; // auto-reset
    return signalled;
}

void CLiveThread::Run(WendleLiveStart start, std::stop_token token)
{
    CWendleLiveFlags& flags = *start.flags;
    IWendleClock& clock = start.clock ? *start.clock : WendleSteadyClock();
    const auto quit = [&start]
    {
        if (start.postQuit)
            start.postQuit();
    };
    // A failed creation or check call ends the thread with its error, which the GUI thread reports at idle
    // time; a refused first check ends it as the minute check does.
    [&]
    {
        // Permission and port manager are locals of this lambda, so every early return releases
        // them before m_bEnded is set below.
        std::unique_ptr<IWendlePermission> permission;
        HRESULT hr = start.factory->CreatePermission(permission);
        if (FAILED(hr) || !permission)
        {
            flags.lastLiveReadError = FAILED(hr) ? hr : E_POINTER;
            return;
        }
        long granted = 0;
        long code = 0;
        hr = permission->CheckPermission(start.token, kWendleMonitoringBit, granted, code);
        if (FAILED(hr))
        {
            flags.lastLiveReadError = hr;
            return;
        }
        if (!WendlePermissionAllowed(hr, granted, code))
        {
            if (code == kWendleLoggedOffCode)
                flags.loggedOff = true;
            else
                flags.noPermission = true;
            quit();
            return;
        }
        std::int64_t lastCheck = clock.NowSeconds();
        std::unique_ptr<IWendlePortManager> manager;
        hr = start.factory->CreatePortManager(start.clsid, manager);
        // Any code but S_OK counts as failure here; a success code or a null manager is stored as
        // E_POINTER, so the error test at the end still sees it.
        if (hr != S_OK || !manager)
        {
            flags.lastLiveReadError = FAILED(hr) ? hr : E_POINTER;
            return;
        }
        bool running = true;
        while (running)
        {
            HRESULT result = S_OK;
            // While monitoring is off nothing is read, but the stop and permission checks go on.
            if (flags.monitoring)
                result =
                    start.buffer->ReadFromServer(*manager, start.connectionId, start.uid, flags.readMode);
            if (result != S_OK)
            {
                flags.lastLiveReadError = result;
                running = false;
            }
            if (WaitForStop(start.wait) || token.stop_requested())
                running = false;
            const std::int64_t now = clock.NowSeconds();
            // Whole-second division: 59 s gives 0 and 60 s gives 1, so the check runs at the first
            // pass a minute or more after the last.
            if ((now - lastCheck) / 60 >= 1)
            {
                lastCheck = now;
                granted = 0;
                code = 0;
                hr = permission->CheckPermission(start.token, kWendleMonitoringBit, granted, code);
                // Unlike the first check, a failed call is tolerated here and tried again a minute
                // later; a refusal or a logoff ends the thread.
                if (SUCCEEDED(hr) && code == 0 && granted != 1)
                {
                    running = false;
                    flags.noPermission = true;
                    quit();
                }
                else if (SUCCEEDED(hr) && code == kWendleLoggedOffCode)
                {
                    flags.loggedOff = true;
                    quit();
                    return;
                }
            }
        }
    }();
    // The error is reported by the GUI thread's idle step: without a wake it would wait for the next input
    // or timer (up to the 120-s keep-alive), a frozen trace meanwhile.
    if (flags.lastLiveReadError != S_OK && start.wakeIdle)
        start.wakeIdle();
    std::lock_guard lock(m_lock);
    m_bEnded = true;
    m_cv.notify_all();
}
