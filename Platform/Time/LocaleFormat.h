// The user's date and time texts: the locale's short date, long date, and time with and without seconds.
//
// The formats are strftime patterns taken from the C library's LC_TIME locale of the process (as set by
// setlocale) unless a program or test puts its own in place:
//   short date         D_FMT ("%m/%d/%y" in the C locale);
//   long date          D_T_FMT without its time of day, abbreviated names made full ("%A %B %e %Y" in C): the
//                      C library has no long-date pattern of its own;
//   time               T_FMT ("%H:%M:%S");
//   time, no seconds   T_FMT without the seconds and the separator before them ("%H:%M"; "%I:%M %p" for
//                      "%I:%M:%S %p"; a suffix written after the seconds, as in "%S秒", goes with them).
#pragma once

#include "Time/TimeTypes.h"

#include <string>
#include <string_view>

using LCID = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr DWORD DATE_SHORTDATE = 0x00000001;
inline constexpr DWORD DATE_LONGDATE = 0x00000002;
inline constexpr DWORD TIME_NOSECONDS = 0x00000002;

namespace zp::time
{
// The platform's error numbers that the formatting functions return.
inline constexpr DWORD kErrorNotEnoughMemory = 8;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorInvalidFlags = 1004;
} // namespace zp::time

struct LOCALE_TIME_FORMATS
{
    std::string ShortDate;
    std::string LongDate;
    std::string Time;
    std::string TimeNoSeconds;
};

// The four formats from a locale's D_FMT, D_T_FMT, T_FMT and T_FMT_AMPM, as described above.
LOCALE_TIME_FORMATS DeriveLocaleTimeFormats(std::string_view dFmt, std::string_view dtFmt,
                                            std::string_view tFmt, std::string_view tFmtAmPm);
// The formats in force: those put in place by SetLocaleTimeFormats, else the process's LC_TIME locale's.
LOCALE_TIME_FORMATS GetLocaleTimeFormats();
// Puts formats in place for the whole process; null goes back to the locale's. For tests and tools.
void SetLocaleTimeFormats(const LOCALE_TIME_FORMATS* pFormats);

// Date text of lpDate in the user's short (DATE_SHORTDATE, also flags 0) or long (DATE_LONGDATE) form; the
// time fields and wDayOfWeek are ignored (the weekday is worked out from the date). Time text of lpTime with
// seconds (flags 0) or without (TIME_NOSECONDS); the date fields are ignored. 0 and *pText set, or an error
// number with *pText unchanged: kErrorInvalidParameter for a null argument, a locale other than
// LOCALE_USER_DEFAULT or fields that name no date or time (year 100..9999); kErrorInvalidFlags for other
// flags.
DWORD GetDateFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, std::string* pText);
DWORD GetTimeFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, std::string* pText);

// SetLocaleTimeFormats for one scope; the formats before it come back at the end.
class CScopedLocaleTimeFormats
{
public:
    explicit CScopedLocaleTimeFormats(const LOCALE_TIME_FORMATS& formats);
    ~CScopedLocaleTimeFormats();
    CScopedLocaleTimeFormats(const CScopedLocaleTimeFormats&) = delete;
    CScopedLocaleTimeFormats& operator=(const CScopedLocaleTimeFormats&) = delete;

private:
    bool m_bHadPrevious = false;
    LOCALE_TIME_FORMATS m_previous;
};
