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
    SetCalendarParts(now.tv_sec, pst);
    pst->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
