// An OLE automation date (days since 1899-12-30 00:00, the fraction the time of day) with a validity status.
// The value says nothing of a time zone: the system keeps UTC in it (see CZPDateTime).
//
// Parts are read rounded to the nearest second. Valid dates lie in 0100-01-01 .. 9999-12-31 23:59:59; a
// result outside that range, or parts that name no date, make the status invalid.
#pragma once

#include "Time/OleDateTimeSpan.h"
#include "Time/TimeTypes.h"

class COleDateTime
{
public:
    enum DateTimeStatus
    {
        valid = 0,
        invalid = 1,
        null = 2,
    };

    COleDateTime() noexcept = default; // the zero date, 1899-12-30 00:00, valid
    explicit COleDateTime(DATE dtSrc) noexcept : m_dt(dtSrc) {}
    // Milliseconds and wDayOfWeek are ignored; parts that name no date give status invalid (value 0).
    explicit COleDateTime(const SYSTEMTIME& st) noexcept;
    COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept;

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // 0 and status valid when the parts name a date; otherwise 1, status invalid and value 0.
    int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept;

    // The parts; -1 when the status is not valid or the value lies outside the range.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday .. 7 = Saturday
    // The parts as the platform's SYSTEMTIME (wDayOfWeek 0 = Sunday); false, st unchanged, as above.
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // Moving by a span: a null operand gives null, else an invalid one invalid (value 0 in both).
    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span);
    COleDateTime& operator-=(const COleDateTimeSpan& span);
    // The difference: null (span 0) when either is null, else invalid (span 0) when either is invalid.
    COleDateTimeSpan operator-(const COleDateTime& other) const;

    // Comparisons of the dates in time order; statuses are not consulted.
    bool operator==(const COleDateTime& other) const;
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const { return other < *this; }
    bool operator<=(const COleDateTime& other) const { return !(other < *this); }
    bool operator>=(const COleDateTime& other) const { return !(*this < other); }

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;
};
