/*
 * Snaps times to a 15-minute grid by rebuilding them from their calendar parts with a rounded
 * minute. The public functions differ in the minute they hand to QuarterFromParts:
 * RoundToQuarterHour passes the plain one, while the other two let the seconds count first and
 * then compare the result with the clock.
 */
#include "Client/Kestling/QuarterHour.h"

#include "Time/OleDateTimeSpan.h"

namespace
{
const COleDateTimeSpan kQuarterHour(0, 0, 15, 0);

// Minute m on the grid: 0-7 -> 0, 8-22 -> 15, 23-37 -> 30, 38-52 -> 45, 53-60 -> 45 and a quarter hour more.
CZPDateTime QuarterFromParts(const CZPDateTime& t, int minute)
{
    CZPDateTime r;
    if (minute < 0)
    {
        r.m_dtValue.SetStatus(COleDateTime::invalid);
        return r;
    }
    bool bNextQuarter = false;
    int rounded = 0;
    if (minute <= 7)
        rounded = 0;
    else if (minute <= 22)
        rounded = 15;
    else if (minute <= 37)
        rounded = 30;
    else if (minute <= 52)
        rounded = 45;
    else
    {
        // Minute 60 can't be set as a part, so 23:56 is built as 23:45 and the span added below
        // carries it to 0:00 of the next day.
        rounded = 45;
        bNextQuarter = true;
    }
    (void)r.SetFromParts(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), rounded, 0, FALSE);
    if (bNextQuarter)
        r += kQuarterHour;
    return r;
}

int MinuteWithSeconds(const CZPDateTime& t)
{
    const int minute = t.GetMinute();
    if (minute < 0)
        return minute;
    return t.GetSecond() >= 30 ? minute + 1 : minute;
}
} // namespace

CZPDateTime RoundToQuarterHour(CZPDateTime t)
{
    return QuarterFromParts(t, t.GetMinute());
}

CZPDateTime RoundToQuarterHourBeforeNow(CZPDateTime t)
{
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    CZPDateTime r = QuarterFromParts(t, MinuteWithSeconds(t));
    if (r >= now)
        r = LastQuarterHourBeforeNow();
    return r;
}

CZPDateTime LastQuarterHourBeforeNow()
{
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    CZPDateTime r = QuarterFromParts(now, MinuteWithSeconds(now));
    // A result equal to now also steps back: at 10:15:00 this gives 10:00, as it does at 10:08.
    if (r >= now)
        r -= kQuarterHour;
    return r;
}
