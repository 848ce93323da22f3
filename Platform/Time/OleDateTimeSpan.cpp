// A span between two OLE automation dates.
#include "Time/OleDateTimeSpan.h"

// Turns calendar-style parts into fractional days and negates spans; parts are summed without
// range checks, so 1 day and 36 hours give 2.5.
COleDateTimeSpan::COleDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept
    : m_span(static_cast<double>(lDays) + (static_cast<double>(nHours) * 3600.0 +
                                           static_cast<double>(nMins) * 60.0 + static_cast<double>(nSecs)) /
                                              86400.0)
{
}

COleDateTimeSpan COleDateTimeSpan::operator-() const
{
    COleDateTimeSpan result(-m_span);
    // The constructor leaves the status valid, so it must be copied.
    result.m_status = m_status;
    return result;
}
