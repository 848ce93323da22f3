// The 3D view's live thread.
#include "Client/Quarrin/QuarrinLiveThread.h"

#include "Client/Quarrin/RawData.h"

namespace
{
// The steady clock does not jump when the system time is set, so the minute between permission
// checks keeps its length.
class CQuarrinSteadyClock final : public IQuarrinClock
{
public:
    std::int64_t NowSeconds() override
    {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

IQuarrinClock& QuarrinSteadyClock()
{
    static CQuarrinSteadyClock clock;
    return clock;
}
} // namespace

CQuarrinLiveThread::~CQuarrinLiveThread()
{
    // Stop may park a slow thread in m_lingering, so that one is joined afterwards, without a time
    // limit; the thread uses this object's lock and must not outlive it.
    Stop();
    if (m_lingering.joinable())
        m_lingering.join();
}

void CQuarrinLiveThread::Start(const QuarrinLiveStart& start)
{
    // Must not be called on the live thread: there Stop only sets the signal, and the assignment
    // below would make the thread join itself.
    Stop();
    {
        std::lock_guard lock(m_lock);
        m_bStopSignal = false;
        m_bEnded = false;
    }
    m_thread = std::jthread([this, start](std::stop_token token) { Run(start, token); });
}

bool CQuarrinLiveThread::Ended() const
{
    std::lock_guard lock(m_lock);
    return m_bEnded;
}

void CQuarrinLiveThread::Stop()
{
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so it only leaves the signal for its next WaitForStop. The join
    // is left to a later Stop from another thread.
    if (m_thread.get_id() == std::this_thread::get_id())
    {
        std::lock_guard lock(m_lock);
        m_bStopSignal = true;
        return;
    }
    // The token stays set for good, while m_bStopSignal is cleared by the next Start. A thread
    // that outlasts the wait below still ends by its token.
    m_thread.request_stop();
    std::unique_lock lock(m_lock);
    m_bStopSignal = true;
    m_cv.notify_all();
    // The wait gives up the lock, which Run needs to set m_bEnded. The lock is also released
    // before any join, since a thread that is still running takes it in WaitForStop.
    const bool ended = m_cv.wait_for(lock, kJoinWait, [this] { return m_bEnded; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
    {
        // There is room for one slow thread, so an earlier one is joined first.
        if (m_lingering.joinable())
            m_lingering.join();
        m_lingering = std::move(m_thread);
    }
    m_thread = std::jthread();
}

bool CQuarrinLiveThread::WaitForStop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_lock);
    const bool signalled = m_cv.wait_for(lock, wait, [this] { return m_bStopSignal; });
    if (signalled)
        m_bStopSignal = false; // auto-reset
    return signalled;
}

void CQuarrinLiveThread::Run(QuarrinLiveStart start, std::stop_token token)
{
    // Run has its own copy of start, but the objects behind its pointers must outlive the thread.
    // Neither Start nor Run resets the flags, so a value left from an earlier run counts for this
    // one.
    CQuarrinLiveFlags& flags = *start.flags;
    IQuarrinClock& clock = start.clock ? *start.clock : QuarrinSteadyClock();
    const auto quit = [&start]
    {
        // Calling an empty std::function would throw.
        if (start.postQuit)
            start.postQuit();
    };
    // A failed creation or first check call ends the thread with its error, which the GUI thread reports
    // at idle time; a refused first check ends it as the minute check does. Ended silently, the view would
    // only stop updating.
    [&]
    {
        // A return in here leaves only the lambda, so the steps after it run on each path, and the
        // permission and manager objects are destroyed before m_bEnded is set.
        std::unique_ptr<IQuarrinPermission> permission;
        HRESULT hr = start.factory->CreatePermission(permission);
        if (FAILED(hr) || !permission)
        {
            // A call that succeeds without an object is stored as E_POINTER, because S_OK would
            // read as no error.
            flags.lastLiveReadError = FAILED(hr) ? hr : E_POINTER;
            return;
        }
        long granted = 0;
        long code = 0;
        hr = permission->CheckPermission(start.token, kQuarrinMonitoringBit, granted, code);
        if (FAILED(hr))
        {
            flags.lastLiveReadError = hr;
            return;
        }
        if (code != 0 || granted != 1)
        {
            if (code == kQuarrinLoggedOffCode)
                flags.loggedOff = true;
            else
                flags.noPermission = true;
            quit();
            return;
        }
        std::int64_t lastCheck = clock.NowSeconds();
        std::unique_ptr<IQuarrinPortManager> manager;
        hr = start.factory->CreatePortManager(start.clsid, manager);
        if (FAILED(hr) || !manager)
        {
            flags.lastLiveReadError = FAILED(hr) ? hr : E_POINTER;
            return;
        }
        bool running = true;
        while (running)
        {
            HRESULT result = S_OK;
            if (flags.monitoring)
                result = flags.viewMode == 1
                             ? start.data->ReadFAP(*manager, start.connectionId, start.uid, flags.readMode)
                             : start.data->ReadFAT(*manager, start.connectionId, start.uid, flags.readMode);
            // Anything but S_OK ends the loop, a success code such as S_FALSE too. While
            // monitoring is off nothing is read and result stays S_OK.
            if (result != S_OK)
            {
                flags.lastLiveReadError = result;
                running = false;
            }
            if (WaitForStop(start.wait) || token.stop_requested())
                running = false;
            const std::int64_t now = clock.NowSeconds();
            // Whole minutes: 59 seconds give 0, 60 give 1. The check comes with the first pass
            // after that, not in the middle of a wait.
            if ((now - lastCheck) / 60 >= 1)
            {
                lastCheck = now;
                granted = 0;
                code = 0;
                hr = permission->CheckPermission(start.token, kQuarrinMonitoringBit, granted, code);
                if (SUCCEEDED(hr) && code == kQuarrinLoggedOffCode)
                {
                    flags.loggedOff = true;
                    quit();
                    return;
                }
                // A failed call or another nonzero code is passed over until the next minute,
                // whereas the first check ends the thread on either.
                if (SUCCEEDED(hr) && code == 0 && granted != 1)
                {
                    flags.noPermission = true;
                    running = false;
                    quit();
                }
            }
        }
    }();
    if (flags.lastLiveReadError != S_OK && start.wakeIdle)
        start.wakeIdle();
    // The last use of the members: once m_bEnded is seen, Stop can join without a long wait.
    std::lock_guard lock(m_lock);
    m_bEnded = true;
    m_cv.notify_all();
}
