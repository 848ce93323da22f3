// CZPDateTime: UTC instants, their local time by the zone's rules, their texts and time_t.
#include "Common/ZPDateTime.h"

#include "Time/CivilDate.h"
#include "Time/LocaleFormat.h"
#include "Time/SystemClock.h"
#include "Time/TimeZone.h"
#include "Time/VariantTime.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace
{
// The periods of GetPastTime, in days, by code.
constexpr double kPastPeriodDays[] = {1.0 / 24.0, 1.0, 7.0, 30.0, 180.0};

// Puts 0xFFFF into all eight fields, a value that no field of a real date has, so invalid parts
// cannot be taken for a date.
void FillInvalid(SYSTEMTIME* pst)
{
    pst->wYear = pst->wMonth = pst->wDayOfWeek = pst->wDay = 0xFFFF;
    pst->wHour = pst->wMinute = pst->wSecond = pst->wMilliseconds = 0xFFFF;
}

// The parts of a date as this class hands them out: wDayOfWeek 1 = Sunday, milliseconds 0.
int PartsOf(const COleDateTime& dt, SYSTEMTIME* pst)
{
    SYSTEMTIME st{};
    if (!dt.GetAsSystemTime(st))
    {
        FillInvalid(pst);
        return -1;
    }
    // SYSTEMTIME counts weekdays from 0 for Sunday, so a Saturday, 6, leaves here as 7.
    st.wDayOfWeek = static_cast<WORD>(st.wDayOfWeek + 1);
    st.wMilliseconds = 0;
    *pst = st;
    // The year doubles as the success sign: OLE dates run from year 100 to 9999, so it cannot be
    // mistaken for -1.
    return st.wYear;
}

// The seconds count from day 0 of the OLE scale, not from 1970. A count outside the OLE range
// gives an object marked invalid, which callers pass on as their result.
COleDateTime FromSeconds(std::int64_t seconds)
{
    COleDateTime dt;
    if (zp::time::OleSecondsInRange(seconds))
        dt.m_dt = zp::time::OleDateFromSeconds(seconds);
    else
        dt.m_status = COleDateTime::invalid;
    return dt;
}

// *pSource, or the object's Now() (its own clock), kept in `now`, when pSource is null.
const CZPDateTime& SourceOrNow(CZPDateTime& self, const CZPDateTime* pSource, CZPDateTime& now)
{
    if (pSource)
        return *pSource;
    // Now() also overwrites the object itself, so formatting or stepping back with a null source
    // changes the object it is called on.
    now = self.Now();
    return now;
}

// The parts FormatDate and FormatTime put into text: of the source (or Now()), in local time or UTC.
SYSTEMTIME PartsToFormat(CZPDateTime& self, const CZPDateTime* pSource, BOOL bLocal)
{
    // Declared before the reference because the source may refer to it and must not outlive it.
    CZPDateTime now;
    const CZPDateTime& source = SourceOrNow(self, pSource, now);
    SYSTEMTIME st{};
    // The return values are not needed: an invalid source leaves 0xFFFF in the fields, and the
    // formatting function is given those.
    if (bLocal)
        source.GetLocalSystemTime(&st);
    else
        source.GetUtcSystemTime(&st);
    return st;
}
} // namespace

CZPDateTime::CZPDateTime() = default;
CZPDateTime::CZPDateTime(const CZPDateTime& other) = default;
CZPDateTime& CZPDateTime::operator=(const CZPDateTime& other) = default;
CZPDateTime::~CZPDateTime() = default;

CZPDateTime::CZPDateTime(const COleDateTime& dt, BOOL bLocal) : m_dtValue(dt)
{
    // The member holds UTC from here on; LocalToUtc leaves an invalid date as it is.
    if (bLocal)
        LocalToUtc();
}

CZPDateTime::CZPDateTime(const SYSTEMTIME& st, BOOL bLocal) : m_dtValue(st)
{
    if (bLocal)
        LocalToUtc();
}

CZPDateTime::CZPDateTime(const COleDateTime& dtDate, const COleDateTime& dtTime, BOOL bZeroSeconds,
                         BOOL bLocal)
{
    (void)SetDateAndTime(dtDate, dtTime, bLocal, bZeroSeconds);
}

// Sets this object to the current UTC time and also returns a copy of it.
CZPDateTime CZPDateTime::Now()
{
    *this = GetCurrentTime();
    return *this;
}

// Returns 0 on success or the formatter's error code; on an error strDate keeps its former text.
DWORD CZPDateTime::FormatDate(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate, BOOL bLocal)
{
    const SYSTEMTIME st = PartsToFormat(*this, pSource, bLocal);
    std::string text;
    const DWORD dwError =
        GetDateFormat(LOCALE_USER_DEFAULT, bShortDate ? DATE_SHORTDATE : DATE_LONGDATE, &st, &text);
    if (dwError == 0)
        strDate = std::move(text);
    return dwError;
}

DWORD CZPDateTime::FormatTime(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds,
                              BOOL bLocal)
{
    const SYSTEMTIME st = PartsToFormat(*this, pSource, bLocal);
    std::string text;
    const DWORD dwError = GetTimeFormat(LOCALE_USER_DEFAULT, bWithSeconds ? 0 : TIME_NOSECONDS, &st, &text);
    if (dwError == 0)
        strTime = std::move(text);
    return dwError;
}

CZPDateTime CZPDateTime::GetPastTime(UINT nPeriod, const CZPDateTime* pSource)
{
    CZPDateTime result;
    // Codes 0 to 4 stand for an hour, a day, 7, 30 and 180 days; a higher code gives a
    // default-constructed object.
    if (nPeriod >= std::size(kPastPeriodDays))
        return result;
    CZPDateTime now;
    const CZPDateTime& source = SourceOrNow(*this, pSource, now);
    // The raw date less the period, whatever the source's status: the result is always valid.
    COleDateTime raw(source.m_dtValue.m_dt);
    result.m_dtValue = raw - COleDateTimeSpan(kPastPeriodDays[nPeriod]);
    if (result.m_dtValue.m_status != COleDateTime::valid) // the source lay outside the date range
        result.m_dtValue = COleDateTime(source.m_dtValue.m_dt - kPastPeriodDays[nPeriod]);
    return result;
}

CZPDateTime CZPDateTime::GetCurrentTime()
{
    SYSTEMTIME st{};
    // GetSystemTime delivers UTC, so no zone conversion follows.
    GetSystemTime(&st);
    CZPDateTime now;
    now.m_dtValue = COleDateTime(st);
    return now;
}

time_t CZPDateTime::GetCurrentTimeT()
{
    return GetCurrentTime().GetTimeT();
}

DWORD CZPDateTime::FormatDateOf(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate,
                                BOOL bLocal)
{
    // A null source makes FormatDate store the current time in its object; the temporary takes
    // that change.
    CZPDateTime temporary;
    return temporary.FormatDate(strDate, pSource, bShortDate, bLocal);
}

DWORD CZPDateTime::FormatTimeOf(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds,
                                BOOL bLocal)
{
    CZPDateTime temporary;
    return temporary.FormatTime(strTime, pSource, bWithSeconds, bLocal);
}

// This and the following getters read the stored UTC value, so near midnight the day can differ
// from the local one.
int CZPDateTime::GetYear() const
{
    return m_dtValue.GetYear();
}
int CZPDateTime::GetMonth() const
{
    return m_dtValue.GetMonth();
}
int CZPDateTime::GetDay() const
{
    return m_dtValue.GetDay();
}
int CZPDateTime::GetHour() const
{
    return m_dtValue.GetHour();
}
int CZPDateTime::GetMinute() const
{
    return m_dtValue.GetMinute();
}
int CZPDateTime::GetSecond() const
{
    return m_dtValue.GetSecond();
}
int CZPDateTime::GetDayOfWeek() const
{
    return m_dtValue.GetDayOfWeek();
}

// Takes the number as it is and marks it valid without a range test.
void CZPDateTime::SetOleDate(DATE dtSrc)
{
    m_dtValue.m_dt = dtSrc;
    m_dtValue.m_status = COleDateTime::valid;
}

void CZPDateTime::SetOleDateTime(const COleDateTime& dtSrc)
{
    m_dtValue = dtSrc;
}

void CZPDateTime::SetFromSystemTime(const SYSTEMTIME& stSrc)
{
    m_dtValue = COleDateTime(stSrc);
}

CZPDateTime& CZPDateTime::SetFromTimeT(const time_t* pTime)
{
    std::tm tm{};
    // Null, a time before 1970 and a failed conversion mark the object invalid; the date number
    // itself keeps its old value.
    if (!pTime || *pTime < 0 || !gmtime_r(pTime, &tm))
    {
        m_dtValue.m_status = COleDateTime::invalid;
        return *this;
    }
    // std::tm counts years from 1900 and months from 0, so time 0 arrives as year 70, month 0 and
    // is set as 1970, month 1.
    m_dtValue.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return *this;
}

int CZPDateTime::SetDateAndTime(const COleDateTime& dtDate, const COleDateTime& dtTime, BOOL bLocal,
                                BOOL bZeroSeconds)
{
    // Day, month and year come from the first argument and the time of day from the second; the
    // rest of each is ignored.
    m_dtValue.SetDateTime(dtDate.GetYear(), dtDate.GetMonth(), dtDate.GetDay(), dtTime.GetHour(),
                          dtTime.GetMinute(), bZeroSeconds ? 0 : dtTime.GetSecond());
    if (bLocal)
        LocalToUtc();
    // Read after the conversion, so it also reports a local time whose UTC value falls outside the
    // date range.
    return m_dtValue.m_status;
}

int CZPDateTime::SetFromParts(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                              BOOL bLocal)
{
    m_dtValue.SetDateTime(nYear, nMonth, nDay, nHour, nMinute, nSecond);
    if (bLocal)
        LocalToUtc();
    return m_dtValue.m_status;
}

BOOL CZPDateTime::operator<(const CZPDateTime& other) const
{
    // Both sides are UTC, so the order holds across daylight changes.
    return m_dtValue < other.m_dtValue;
}
BOOL CZPDateTime::operator>(const CZPDateTime& other) const
{
    return m_dtValue > other.m_dtValue;
}
BOOL CZPDateTime::operator>=(const CZPDateTime& other) const
{
    return m_dtValue >= other.m_dtValue;
}

CZPDateTime CZPDateTime::operator+(const COleDateTimeSpan& span) const
{
    CZPDateTime result;
    // The span is elapsed time on the UTC scale: one day added across a daylight change moves the
    // local clock time by the size of the change.
    result.m_dtValue = m_dtValue + span;
    return result;
}

CZPDateTime CZPDateTime::operator-(const COleDateTimeSpan& span) const
{
    CZPDateTime result;
    result.m_dtValue = m_dtValue - span;
    return result;
}

CZPDateTime& CZPDateTime::operator+=(const COleDateTimeSpan& span)
{
    m_dtValue += span;
    return *this;
}

CZPDateTime& CZPDateTime::operator-=(const COleDateTimeSpan& span)
{
    *this = *this - span;
    return *this;
}

COleDateTimeSpan CZPDateTime::operator-(const CZPDateTime& other) const
{
    return m_dtValue - other.m_dtValue;
}

// Gives -1 for an invalid date and, through UtcMakeTime, for one before 1970.
time_t CZPDateTime::GetTimeT() const
{
    SYSTEMTIME st{};
    if (GetUtcSystemTime(&st) < 0)
        return -1;
    std::tm tm{};
    tm.tm_sec = st.wSecond;
    tm.tm_min = st.wMinute;
    tm.tm_hour = st.wHour;
    tm.tm_mday = st.wDay;
    // Undoes the offsets of std::tm: January 2024 becomes month 0 of year 124.
    tm.tm_mon = st.wMonth - 1;
    tm.tm_year = st.wYear - 1900;
    return UtcMakeTime(&tm);
}

// Returns the year, or -1 when the pointer is null or the date is invalid; in the latter case the
// fields are 0xFFFF.
int CZPDateTime::GetUtcSystemTime(SYSTEMTIME* pst) const
{
    if (!pst)
        return -1;
    return PartsOf(m_dtValue, pst);
}

int CZPDateTime::GetLocalSystemTime(SYSTEMTIME* pst) const
{
    if (!pst)
        return -1;
    COleDateTime local;
    GetLocalOleDateTime(&local);
    return PartsOf(local, pst);
}

void CZPDateTime::GetLocalOleDateTime(COleDateTime* pdt) const
{
    if (!pdt)
        return;
    SYSTEMTIME utc{};
    std::int64_t seconds = 0;
    // The parts serve to find the bias, the seconds to do the arithmetic. Local time is UTC minus
    // the bias: with 300 minutes, 12:00 UTC becomes 07:00.
    if (PartsOf(m_dtValue, &utc) < 0 || !zp::time::OleDateToSeconds(m_dtValue.m_dt, &seconds))
    {
        *pdt = COleDateTime();
        pdt->m_status = COleDateTime::invalid;
        return;
    }
    *pdt = FromSeconds(seconds - static_cast<std::int64_t>(GetTimeZoneBias(utc, FALSE)) * 60);
}

// Adds the bias, so 07:00 local with 300 minutes becomes 12:00 UTC. It must run just once on a
// local value, since nothing records that the value has been converted.
CZPDateTime& CZPDateTime::LocalToUtc()
{
    SYSTEMTIME local{};
    std::int64_t seconds = 0;
    if (PartsOf(m_dtValue, &local) < 0 || !zp::time::OleDateToSeconds(m_dtValue.m_dt, &seconds))
        return *this;
    m_dtValue = FromSeconds(seconds + static_cast<std::int64_t>(GetTimeZoneBias(local, TRUE)) * 60);
    return *this;
}

// The bias in minutes, UTC minus local, in force at the given instant. The flag says on which
// clock the instant is given, because the rule times must be compared on the same one.
long CZPDateTime::GetTimeZoneBias(const SYSTEMTIME& st, BOOL bInstantIsLocal)
{
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformationForYear(st.wYear, &tzi);
    const COleDateTime daylightStart = GetTransitionDate(st.wYear, tzi.DaylightDate);
    const COleDateTime standardStart = GetTransitionDate(st.wYear, tzi.StandardDate);
    // Whole seconds throughout: the instant and the rule times are whole seconds, so "less than one second
    // apart" is equality and no rounding of the day fractions can move an instant across a change.
    std::int64_t d = 0;
    std::int64_t s = 0;
    std::int64_t t = 0;
    // Without two valid and different change times the year has no daylight period, and the plain
    // bias applies.
    if (daylightStart.m_status != COleDateTime::valid || standardStart.m_status != COleDateTime::valid ||
        !zp::time::OleDateToSeconds(daylightStart.m_dt, &d) ||
        !zp::time::OleDateToSeconds(standardStart.m_dt, &s) || d == s)
        return tzi.Bias;
    const COleDateTime instant(st);
    if (instant.m_status != COleDateTime::valid || !zp::time::OleDateToSeconds(instant.m_dt, &t))
        return tzi.Bias;
    // With Bias 300, StandardBias 0 and DaylightBias -60, a daylight start at 02:00 becomes 07:00
    // UTC and a standard start at 02:00 becomes 06:00 UTC. Local instants need no shift. A skipped
    // 02:30 then counts as daylight, 06:30 UTC, and reads back as 01:30.
    if (!bInstantIsLocal)
    {
        // The rule times are wall-clock times of the time in force before each change.
        d += static_cast<std::int64_t>(tzi.Bias + tzi.StandardBias) * 60;
        s += static_cast<std::int64_t>(tzi.Bias + tzi.DaylightBias) * 60;
    }
    bool daylight = false;
    // Each period includes its first second and excludes its last bound, so an instant exactly at
    // a change belongs to the new time.
    if (d < s)
        daylight = t >= d && t < s; // northern: daylight from its start up to the standard start
    else
        daylight = !(t >= s && t < d); // southern: standard from its start up to the daylight start
    // With the usual figures this is 300 - 60 = 240 in daylight time and 300 + 0 in standard time.
    return tzi.Bias + (daylight ? tzi.DaylightBias : tzi.StandardBias);
}

COleDateTime CZPDateTime::GetTransitionDate(int nYear, const SYSTEMTIME& rule)
{
    using namespace zp::time;
    COleDateTime none;
    none.m_status = COleDateTime::invalid;
    // Month 0 is how a zone without daylight saving states its rules; the year limits are those of
    // an OLE date.
    if (rule.wMonth == 0 || rule.wMonth > 12 || nYear < 100 || nYear > 9999)
        return none;
    int day = 0;
    // Year 0 marks a rule that recurs every year; another year makes it a fixed date, good for
    // that year alone.
    if (rule.wYear == 0)
    {
        // The wDay-th weekday wDayOfWeek of the month; wDay 5 is the last one.
        if (rule.wDayOfWeek > 6 || rule.wDay < 1 || rule.wDay > 5)
            return none;
        const int d0 = WeekdayFromDays(DaysFromCivil(nYear, rule.wMonth, 1));
        const int dow = rule.wDayOfWeek;
        // d0 is the weekday of the 1st. Second Sunday of March 2024: the 1st is a Friday, so 14 -
        // 5 + 0 + 1 = 10. When the 1st is not past the wanted weekday, it lies in the first week,
        // hence -6 in place of +1.
        day = d0 > dow ? 7 * rule.wDay - d0 + dow + 1 : 7 * rule.wDay - d0 + dow - 6;
        // Last Sunday of October 2024: 35 - 2 + 0 + 1 = 34, past 31, so 27. The day is at most 35,
        // so one week back is enough even in February.
        if (rule.wDay == 5 && day > DaysInMonth(nYear, rule.wMonth))
            day -= 7;
    }
    else if (rule.wYear == nYear)
    {
        day = rule.wDay;
        if (day < 1 || day > DaysInMonth(nYear, rule.wMonth))
            return none;
    }
    else
    {
        return none;
    }
    // The time of day is added to the day as a span: rules may name 24:00 and later or negative hours.
    const int hour = static_cast<SHORT>(rule.wHour);
    if (hour < -167 || hour > 167 || rule.wMinute > 59 || rule.wSecond > 59)
        return none;
    // DaysFromCivil counts from 1970; the added constant moves the count to the OLE day scale that
    // FromSeconds expects.
    const std::int64_t midnight =
        (DaysFromCivil(nYear, rule.wMonth, day) + kUnixEpochOleDay) * kSecondsPerDay;
    return FromSeconds(midnight + hour * 3600 + rule.wMinute * 60 + rule.wSecond);
}

// Reads the fields as UTC, accepts values outside their usual ranges and carries them over. On
// success *ptm is rewritten in normal form; on failure it is unchanged and the result is -1.
time_t UtcMakeTime(struct tm* ptm)
{
    if (!ptm)
        return -1;
    constexpr std::int64_t kMinYear = 69;   // 1969: its last instants are still rejected below as before 1970
    constexpr std::int64_t kMaxYear = 8099; // 9999, the last year an OLE date holds
    std::int64_t year = ptm->tm_year;
    std::int64_t month = ptm->tm_mon;
    if (year < kMinYear || year > kMaxYear)
        return -1;
    if (month < 0 || month > 11)
    {
        // Division truncates toward zero, so a negative remainder needs the correction below:
        // month -1 becomes month 11 of the year before, month 14 month 2 of the year after.
        year += month / 12;
        month %= 12;
        if (month < 0)
        {
            month += 12;
            --year;
        }
        // Checked again because the carried months may have moved the year out of the range.
        if (year < kMinYear || year > kMaxYear)
            return -1;
    }
    // In 64 bits nothing here can overflow for any int fields; the checks keep that so if the limits change.
    std::int64_t days = zp::time::DaysFromCivil(year + 1900, static_cast<int>(month) + 1, 1);
    std::int64_t seconds = 0;
    // The day is added as an offset from the 1st, so day 0 is the last day of the month before.
    // Hours, minutes and seconds may likewise be negative or too large: 31 December 1969 with hour
    // 24 gives 0.
    if (__builtin_add_overflow(days, static_cast<std::int64_t>(ptm->tm_mday) - 1, &days) ||
        __builtin_mul_overflow(days, 24, &seconds) ||
        __builtin_add_overflow(seconds, ptm->tm_hour, &seconds) ||
        __builtin_mul_overflow(seconds, 60, &seconds) ||
        __builtin_add_overflow(seconds, ptm->tm_min, &seconds) ||
        __builtin_mul_overflow(seconds, 60, &seconds) ||
        __builtin_add_overflow(seconds, ptm->tm_sec, &seconds))
        return -1;
    // Times before 1970 are refused, so -1 cannot also be a real result.
    if (seconds < 0)
        return -1;
    const time_t result = static_cast<time_t>(seconds);
    // Filled separately so that a failure here leaves the caller's fields alone; it also supplies
    // the weekday and the day of the year.
    std::tm normalised{};
    if (!gmtime_r(&result, &normalised))
        return -1;
    *ptm = normalised;
    return result;
}
