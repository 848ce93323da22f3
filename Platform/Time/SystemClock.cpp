// The PC's clock as calendar parts.
#include "Time/SystemClock.h"

#include "Time/CivilDate.h"

#include <atomic>

namespace
{
// Answers the current UTC time as calendar parts, from the real-time clock or from a process-wide
// override made of this flag and the instant below. CScopedSystemClock saves both and restores
// them, so scopes must end in reverse order.
std::atomic<bool> g_bClockOverridden{false};
std::atomic<time_t> g_clockOverride{0};
} // namespace

void GetSystemTime(SYSTEMTIME* pst)
{
    using namespace zp::time;
    if (!pst)
        return;
    if (g_bClockOverridden.load())
    {
        SetCalendarParts(g_clockOverride.load(), pst);
        pst->wMilliseconds = 0;
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    SetCalendarParts(now.tv_sec, pst);
    // Nanoseconds are cut, not rounded, so the result stays within 0..999.
    pst->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace zp::time
{
void SetSystemClockOverride(const time_t* pNow)
{
    if (pNow)
    {
        // The instant is stored before the flag, so GetSystemTime cannot see a newly set flag with
        // the older instant.
        g_clockOverride.store(*pNow);
        g_bClockOverridden.store(true);
    }
    else
        g_bClockOverridden.store(false);
}

CScopedSystemClock::CScopedSystemClock(time_t now)
    : m_bHadPrevious(g_bClockOverridden.load()), m_previous(g_clockOverride.load())
{
    SetSystemClockOverride(&now);
}

CScopedSystemClock::~CScopedSystemClock()
{
    SetSystemClockOverride(m_bHadPrevious ? &m_previous : nullptr);
}

void CScopedSystemClock::Set(time_t now)
{
    SetSystemClockOverride(&now);
}
} // namespace zp::time
