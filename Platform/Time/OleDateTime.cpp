// OLE automation dates with a validity status.
#include "Time/OleDateTime.h"

#include "Time/VariantTime.h"

#include <cmath>
#include <cstdint>

namespace
{
// The continuous day count of a date, for ordering and arithmetic (OLE dates before 1899-12-30 are not
// monotonic). Values beyond the range still order by their raw number.
double LinearDays(DATE dt)
{
    // From 1899-12-30 on, the day count already rises with time, and infinities and NaN have no
    // day to split off, so both pass through unchanged.
    if (dt >= 0 || !std::isfinite(dt))
        return dt;
    // Below zero the fraction still counts forward from midnight: -1.25 is 06:00 on 1899-12-29, so
    // day is -1 and the result -1 + 0.25 = -0.75.
    const double day = std::trunc(dt);
    return day + (day - dt);
}

// Inverse of LinearDays; floor finds the midnight before the moment, so -0.75 gives day -1 and
// fraction 0.25, written back as -1.25.
DATE DateFromLinearDays(double linear)
{
    if (linear >= 0)
        return linear;
    const double day = std::floor(linear);
    return day - (linear - day);
}

COleDateTime WithStatus(COleDateTime::DateTimeStatus status)
{
    COleDateTime result;
    result.m_status = status;
    return result;
}

// Shared by the four operators that move a date. Null is tested before invalid, so it wins when
// the operands carry one of each.
COleDateTime Moved(const COleDateTime& dt, const COleDateTimeSpan& span)
{
    if (dt.m_status == COleDateTime::null || span.m_status == COleDateTimeSpan::null)
        return WithStatus(COleDateTime::null);
    if (dt.m_status == COleDateTime::invalid || span.m_status == COleDateTimeSpan::invalid)
        return WithStatus(COleDateTime::invalid);
    // The sum is made on the linear count, because adding to a raw negative date would move its
    // time of day backwards: -1.25 plus 0.5 is -0.75 + 0.5 = -0.25, stored as -1.75, 18:00 of the
    // same day.
    COleDateTime result(DateFromLinearDays(LinearDays(dt.m_dt) + span.m_span));
    std::int64_t seconds = 0;
    // Only the success of the conversion matters here; the seconds are dropped. Without it an
    // out-of-range sum would keep status valid, since the DATE constructor takes any number.
    if (!zp::time::OleDateToSeconds(result.m_dt, &seconds))
        return WithStatus(COleDateTime::invalid);
    return result;
}
} // namespace

COleDateTime::COleDateTime(const SYSTEMTIME& st) noexcept
{
    if (!SystemTimeToVariantTime(&st, &m_dt))
    {
        m_dt = 0.0;
        m_status = invalid;
    }
}

// The result of SetDateTime is dropped, so a caller learns of bad parts only from the status.
COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept
{
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept
{
    const auto fits = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    SYSTEMTIME st{};
    DATE dt = 0.0;
    // The ranges are tested before the casts to WORD, which would wrap 67560 to the year 2024. A
    // day such as 30 February passes here and is left to SystemTimeToVariantTime.
    if (fits(nYear, 100, 9999) && fits(nMonth, 1, 12) && fits(nDay, 1, 31) && fits(nHour, 0, 23) &&
        fits(nMin, 0, 59) && fits(nSec, 0, 59))
    {
        st.wYear = static_cast<WORD>(nYear);
        st.wMonth = static_cast<WORD>(nMonth);
        st.wDay = static_cast<WORD>(nDay);
        st.wHour = static_cast<WORD>(nHour);
        st.wMinute = static_cast<WORD>(nMin);
        st.wSecond = static_cast<WORD>(nSec);
        if (SystemTimeToVariantTime(&st, &dt))
        {
            m_dt = dt;
            m_status = valid;
            return 0;
        }
    }
    m_dt = 0.0;
    m_status = invalid;
    return 1;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    return m_status == valid && VariantTimeToSystemTime(m_dt, &st);
}

namespace
{
// Each getter converts the whole date anew; a caller that needs several parts can call
// GetAsSystemTime once. No WORD part can be -1, so that value is unambiguous.
template <typename Pick> int Part(const COleDateTime& dt, Pick pick)
{
    SYSTEMTIME st{};
    return dt.GetAsSystemTime(st) ? pick(st) : -1;
}
} // namespace

int COleDateTime::GetYear() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wYear}; });
}
int COleDateTime::GetMonth() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wMonth}; });
}
int COleDateTime::GetDay() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wDay}; });
}
int COleDateTime::GetHour() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wHour}; });
}
int COleDateTime::GetMinute() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wMinute}; });
}
int COleDateTime::GetSecond() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return int{st.wSecond}; });
}
int COleDateTime::GetDayOfWeek() const
{
    return Part(*this, [](const SYSTEMTIME& st) { return st.wDayOfWeek + 1; });
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const
{
    return Moved(*this, span);
}
COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const
{
    // Negation keeps the span's status, so a null or invalid span still decides the result in
    // Moved.
    return Moved(*this, -span);
}

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span)
{
    *this = Moved(*this, span);
    return *this;
}

COleDateTime& COleDateTime::operator-=(const COleDateTimeSpan& span)
{
    *this = Moved(*this, -span);
    return *this;
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const
{
    // The span starts as 0, and the null and invalid branches change only its status.
    COleDateTimeSpan span;
    if (m_status == null || other.m_status == null)
        span.m_status = COleDateTimeSpan::null;
    else if (m_status == invalid || other.m_status == invalid)
        span.m_status = COleDateTimeSpan::invalid;
    else
        span.m_span = LinearDays(m_dt) - LinearDays(other.m_dt);
    return span;
}

bool COleDateTime::operator==(const COleDateTime& other) const
{
    // The comparison is exact, with no rounding to seconds. -0.5 and 0.5 are equal, both being
    // noon on 1899-12-30.
    return LinearDays(m_dt) == LinearDays(other.m_dt);
}
bool COleDateTime::operator<(const COleDateTime& other) const
{
    return LinearDays(m_dt) < LinearDays(other.m_dt);
}
