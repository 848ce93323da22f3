// The PC's clock as calendar parts.
#pragma once

#include "Time/TimeTypes.h"

#include <ctime>

// The current UTC time (wDayOfWeek 0 = Sunday, milliseconds filled). Never fails.
void GetSystemTime(SYSTEMTIME* pst);

namespace zp::time
{
// A fixed present for tests: while set, GetSystemTime answers this UTC instant (seconds since 1970,
// milliseconds 0) instead of the PC's clock. Null puts the PC's clock back. For tests only; not
// thread-safe against readers on other threads.
void SetSystemClockOverride(const time_t* pNow);

// SetSystemClockOverride for one scope; the clock before it comes back at the end.
class CScopedSystemClock
{
public:
    explicit CScopedSystemClock(time_t now);
    ~CScopedSystemClock();
    CScopedSystemClock(const CScopedSystemClock&) = delete;
    CScopedSystemClock& operator=(const CScopedSystemClock&) = delete;
    // Moves the present on (or back).
    void Set(time_t now);

private:
    bool m_bHadPrevious = false;
    time_t m_previous = 0;
};
} // namespace zp::time
