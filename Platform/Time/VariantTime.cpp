// OLE automation dates to and from calendar parts.
#include "Time/VariantTime.h"

#include "Time/CivilDate.h"

#include <cmath>

namespace zp::time
{
namespace
{
constexpr std::int64_t kMinSeconds = -657434LL * kSecondsPerDay;     // 0100-01-01 00:00:00
// Day 2958466 begins the year 10000, so one second less is the last one accepted.
constexpr std::int64_t kMaxSeconds = 2958466LL * kSecondsPerDay - 1; // 9999-12-31 23:59:59
} // namespace

bool OleSecondsInRange(std::int64_t seconds)
{
    return seconds >= kMinSeconds && seconds <= kMaxSeconds;
}

bool OleDateToSeconds(DATE dt, std::int64_t* pSeconds)
{
    // Keeps llround away from NaN, infinities and overflow. The day of slack is needed because
    // -657434.75, 18:00 on the first day, lies below OLE_DATE_MIN; the exact limit is tested in
    // seconds further down.
    if (!std::isfinite(dt) || dt < OLE_DATE_MIN - 1.0 || dt > OLE_DATE_MAX + 1.0)
        return false;
    // A negative date is its (negative) day plus a positive time of day.
    double linear = dt;
    if (dt < 0)
    {
        // For -1.25, day is -1 and day - dt is 0.25, so linear is -0.75, or -64800 seconds.
        const double day = std::trunc(dt);
        linear = day + (day - dt);
    }
    const std::int64_t seconds = std::llround(linear * static_cast<double>(kSecondsPerDay));
    // Tested after rounding, since a time within half a second of midnight on the last day rounds
    // up out of the range.
    if (!OleSecondsInRange(seconds))
        return false;
    *pSeconds = seconds;
    return true;
}

DATE OleDateFromSeconds(std::int64_t seconds)
{
    // Rounding down keeps the time of day non-negative: -64800 gives day -1 and fraction 0.25,
    // which is then subtracted to make -1.25.
    const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
    const double fraction =
        static_cast<double>(seconds - day * kSecondsPerDay) / static_cast<double>(kSecondsPerDay);
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}
} // namespace zp::time

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* pst)
{
    using namespace zp::time;
    std::int64_t seconds = 0;
    if (!pst || !OleDateToSeconds(vtime, &seconds))
        return FALSE;
    SetCalendarParts(seconds - kUnixEpochOleDay * kSecondsPerDay, pst);
    pst->wMilliseconds = 0;
    return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* pst, DATE* pvtime)
{
    using namespace zp::time;
    if (!pst || !pvtime)
        return FALSE;
    // The month is tested before DaysInMonth is called with it.
    if (pst->wYear < 100 || pst->wYear > 9999 || pst->wMonth < 1 || pst->wMonth > 12 || pst->wDay < 1 ||
        pst->wDay > DaysInMonth(pst->wYear, pst->wMonth) || pst->wHour > 23 || pst->wMinute > 59 ||
        pst->wSecond > 59)
        return FALSE;
    const std::int64_t day = DaysFromCivil(pst->wYear, pst->wMonth, pst->wDay) + kUnixEpochOleDay;
    *pvtime = OleDateFromSeconds(day * kSecondsPerDay + pst->wHour * 3600 + pst->wMinute * 60 + pst->wSecond);
    return TRUE;
}
