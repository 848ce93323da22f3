// CZPDateTime: the one value class for instants that every program passes between processes and keeps in its
// databases: an OLE automation date in UTC with a status (valid, invalid, null). It reads the clock, turns
// the value into local time and back by the zone's rules, formats it in the user's locale, computes the start
// of query periods and converts to and from time_t.
//
// Local time. Conversions use the zone's own transition rule for the year of the instant as given (the UTC
// year for a UTC instant), see GetTimeZoneBias; not the C library's conversion. Daylight time holds from the
// daylight start D (inclusive) to the standard start S (exclusive); in the southern form (D later in the year
// than S) standard time holds from S to D. For local times D and S are the rule's wall-clock times, so:
//   the gap  (clocks jump forward, e.g. 02:00 -> 03:00): a local time inside it is read as daylight time. In
//            CET/CEST 02:30 on the day of the jump is 00:30 UTC, which shows again as 01:30 local time;
//   the fold (clocks fall back, e.g. 03:00 -> 02:00): a local time that occurs twice is read as daylight
//   time,
//            i.e. the first of the two instants; from the rule's wall-clock time on (03:00) it is standard
//            time.
// Both follow from comparing wall-clock readings with the rule and are what stored conversions rely on.
//
// time_t. Seconds are computed in 64 bits: GetTimeT and UtcMakeTime hold from 1970-01-01 00:00:00 to
// 9999-12-31 23:59:59 UTC and do not stop at 2038-01-19 03:14:07. Instants before 1970 give -1. A caller that
// puts seconds into a 32-bit field (device times are unsigned 32-bit seconds, good to 2106-02-07 06:28:15)
// checks the range itself.
//
// No locks: a value belongs to the thread that uses it. Time-zone and locale reads are thread-safe.
#pragma once

#include "Time/OleDateTime.h"
#include "Time/TimeTypes.h"

#include <ctime>
#include <string>

class CZPDateTime
{
public:
    // The zero date, 1899-12-30 00:00, valid.
    CZPDateTime();
    CZPDateTime(const CZPDateTime& other);
    // The given value and status; with bLocal the value is local time and is converted to UTC (LocalToUtc).
    CZPDateTime(const COleDateTime& dt, BOOL bLocal);
    CZPDateTime(const SYSTEMTIME& st, BOOL bLocal);
    // The date of dtDate joined with the time of dtTime, as SetDateAndTime does.
    CZPDateTime(const COleDateTime& dtDate, const COleDateTime& dtTime, BOOL bZeroSeconds, BOOL bLocal);
    CZPDateTime& operator=(const CZPDateTime& other);
    virtual ~CZPDateTime();

    // The current time of the object's clock. Here the PC's UTC clock: the value is stored in the object too
    // and a copy returned.
    virtual CZPDateTime Now();
    // Date text of pSource, or of Now() when pSource is null, in the locale's short or long form, in local
    // time or UTC. 0, or the platform's error number with strDate unchanged (a value that is not valid gives
    // kErrorInvalidParameter).
    virtual DWORD FormatDate(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate, BOOL bLocal);
    // Time text, likewise, with or without seconds.
    virtual DWORD FormatTime(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds,
                             BOOL bLocal);
    // pSource (or Now()) less the period of nPeriod: 0 one hour, 1 one day, 2 seven days, 3 thirty days,
    // 4 180 days; any other code gives the zero date. The result is valid whatever the source's status.
    virtual CZPDateTime GetPastTime(UINT nPeriod, const CZPDateTime* pSource);

    // The PC's current UTC time (whole seconds), valid. Never fails.
    static CZPDateTime GetCurrentTime();
    static time_t GetCurrentTimeT();
    // FormatDate / FormatTime through a temporary object: a null source is the PC's current UTC time.
    static DWORD FormatDateOf(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate, BOOL bLocal);
    static DWORD FormatTimeOf(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds,
                              BOOL bLocal);

    // Parts of the UTC value; -1 when the status is not valid. Day of week 1 = Sunday .. 7 = Saturday.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;

    void SetOleDate(DATE dtSrc);                     // status valid
    void SetOleDateTime(const COleDateTime& dtSrc);  // value and status
    void SetFromSystemTime(const SYSTEMTIME& stSrc); // invalid when the parts name no date
    // The UTC instant of *pTime; status invalid for a null pointer, a negative time or one past year 9999.
    CZPDateTime& SetFromTimeT(const time_t* pTime);
    // Year, month and day of dtDate with hour, minute and second of dtTime (second 0 with bZeroSeconds); with
    // bLocal the result is then read as local time and converted to UTC. Returns the resulting status.
    int SetDateAndTime(const COleDateTime& dtDate, const COleDateTime& dtTime, BOOL bLocal,
                       BOOL bZeroSeconds);
    // The value of the calendar parts (invalid when they name no date or time); with bLocal read as local
    // time and converted to UTC. Returns the resulting status (0 valid).
    int SetFromParts(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, BOOL bLocal);

    // Time order of the dates; statuses are not consulted.
    BOOL operator<(const CZPDateTime& other) const;
    BOOL operator>(const CZPDateTime& other) const;
    BOOL operator>=(const CZPDateTime& other) const;

    // The value moved by a span: a null value gives null, an invalid one invalid.
    CZPDateTime operator+(const COleDateTimeSpan& span) const;
    CZPDateTime operator-(const COleDateTimeSpan& span) const;
    CZPDateTime& operator+=(const COleDateTimeSpan& span);
    CZPDateTime& operator-=(const COleDateTimeSpan& span);
    // The difference; a null span (0) when either side is null, else an invalid span (0) when either is
    // invalid.
    COleDateTimeSpan operator-(const CZPDateTime& other) const;

    // UTC seconds since 1970-01-01 00:00:00; -1 when not valid or before 1970.
    time_t GetTimeT() const;
    // The UTC parts, milliseconds 0, wDayOfWeek = GetDayOfWeek() (1 = Sunday). Returns the year; for a value
    // that is not valid every field is 0xFFFF (the 16-bit form of -1) and the result -1.
    int GetUtcSystemTime(SYSTEMTIME* pst) const;
    // The local parts (the value less the bias at that UTC instant), fields as GetUtcSystemTime.
    int GetLocalSystemTime(SYSTEMTIME* pst) const;
    // The local time as a COleDateTime (invalid when the value is not valid).
    void GetLocalOleDateTime(COleDateTime* pdt) const;
    // Reads the value as local time and adds the bias that holds at that local instant. A value that is not
    // valid is left as it is.
    CZPDateTime& LocalToUtc();

    // Minutes to add to local time to get UTC at the instant st (local or UTC), by the zone's rules of st's
    // year, read afresh at every call (see the file comment and Time/TimeZone.h).
    static long GetTimeZoneBias(const SYSTEMTIME& st, BOOL bInstantIsLocal);
    // The instant at which a rule (TIME_ZONE_INFORMATION's StandardDate or DaylightDate) takes effect in
    // nYear; status invalid when it has none: month 0, an absolute rule of another year, or fields that name
    // no date.
    static COleDateTime GetTransitionDate(int nYear, const SYSTEMTIME& rule);

    // The value: an OLE automation date in UTC and its status. Read directly by the programs.
    COleDateTime m_dtValue;
};

// mktime without any time-zone or daylight adjustment: the UTC seconds of *ptm, whose fields are then
// normalised (all nine written back). A month outside 0..11 is folded into the year. -1, *ptm unchanged, for
// a null pointer, a year outside 1969..9999 (tm_year 69..8099) or a result before 1970.
time_t UtcMakeTime(struct tm* ptm);
