// The PC's clock as calendar parts.
#include "Time/SystemClock.h"

#include "Time/CivilDate.h"

#include <ctime>

void GetSystemTime(SYSTEMTIME* pst)
{
    using namespace zp::time;
    if (!pst)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t seconds = now.tv_sec;
    const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t sod = seconds - day * kSecondsPerDay;
    const CivilDate date = CivilFromDays(day);
    pst->wYear = static_cast<WORD>(date.year);
    pst->wMonth = static_cast<WORD>(date.month);
    pst->wDay = static_cast<WORD>(date.day);
    pst->wDayOfWeek = static_cast<WORD>(WeekdayFromDays(day));
    pst->wHour = static_cast<WORD>(sod / 3600);
    pst->wMinute = static_cast<WORD>(sod / 60 % 60);
    pst->wSecond = static_cast<WORD>(sod % 60);
    pst->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
