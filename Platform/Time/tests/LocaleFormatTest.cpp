// The locale's date and time texts: the four formats derived from several locales' patterns, the texts of the
// C.UTF-8 locale the test main pins, formats put in place, and refused arguments.
#include "Time/LocaleFormat.h"

#include "SystemTimeParts.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using zp::testing::Parts;

// The patterns as the C library's locales give them (D_FMT, D_T_FMT, T_FMT, T_FMT_AMPM).
TEST(LocaleFormat, DerivesTheFourFormats)
{
    // Each row holds one locale's four patterns and the formats expected from them. The long date
    // is the date-and-time pattern with its time and zone parts gone and %a and %b widened to %A
    // and %B; in ko_KR, %x is first replaced by the short date. Text tied to a dropped field goes
    // too, as 秒 does in ja_JP. Empty patterns fall back to fixed formats, and the long date then
    // equals the short one.
    struct Case
    {
        const char* locale;
        const char* dFmt;
        const char* dtFmt;
        const char* tFmt;
        const char* tFmtAmPm;
        LOCALE_TIME_FORMATS expected;
    } cases[] = {
        {"C",
         "%m/%d/%y",
         "%a %b %e %H:%M:%S %Y",
         "%H:%M:%S",
         "%I:%M:%S %p",
         {"%m/%d/%y", "%A %B %e %Y", "%H:%M:%S", "%H:%M"}},
        {"en_US",
         "%m/%d/%Y",
         "%a %d %b %Y %r %Z",
         "%r",
         "%I:%M:%S %p",
         {"%m/%d/%Y", "%A %d %B %Y", "%r", "%I:%M %p"}},
        {"de_DE", "%d.%m.%Y", "%a %d %b %Y %T %Z", "%T", "", {"%d.%m.%Y", "%A %d %B %Y", "%T", "%H:%M"}},
        {"ja_JP",
         "%Y年%m月%d日",
         "%Y年%m月%d日 %H時%M分%S秒",
         "%H時%M分%S秒",
         "%p%I時%M分%S秒",
         {"%Y年%m月%d日", "%Y年%m月%d日", "%H時%M分%S秒", "%H時%M分"}},
        {"ko_KR",
         "%Y년 %m월 %d일",
         "%x (%a) %r",
         "%H시 %M분 %S초",
         "%p %I시 %M분 %S초",
         {"%Y년 %m월 %d일", "%Y년 %m월 %d일 (%A)", "%H시 %M분 %S초", "%H시 %M분"}},
        {"empty patterns", "", "", "", "", {"%m/%d/%y", "%m/%d/%y", "%H:%M:%S", "%H:%M"}},
    };
    for (const Case& c : cases)
    {
        const LOCALE_TIME_FORMATS f = DeriveLocaleTimeFormats(c.dFmt, c.dtFmt, c.tFmt, c.tFmtAmPm);
        EXPECT_EQ(f.ShortDate, c.expected.ShortDate) << c.locale;
        EXPECT_EQ(f.LongDate, c.expected.LongDate) << c.locale;
        EXPECT_EQ(f.Time, c.expected.Time) << c.locale;
        // The format without seconds needs %r and %T spelled out before the seconds can be cut:
        // en_US turns %r into its 12-hour pattern and yields "%I:%M %p", while de_DE turns %T into
        // "%H:%M". The Time format keeps the short form as given.
        EXPECT_EQ(f.TimeNoSeconds, c.expected.TimeNoSeconds) << c.locale;
    }
}

// Texts in the C.UTF-8 locale; the weekday comes from the date, not from wDayOfWeek.
TEST(LocaleFormat, TextsOfThePinnedLocale)
{
    // This date is a Tuesday, so a formatter that took the field set below at its word would print
    // Saturday in the long date row.
    SYSTEMTIME st = Parts(2038, 1, 19, 3, 14, 7);
    st.wDayOfWeek = 6; // wrong on purpose
    struct Case
    {
        // The date member picks the function under test: true calls GetDateFormat, false
        // GetTimeFormat. Flags are read by that function alone, so 0 means the short date in one
        // row and the full time in another.
        const char* name;
        bool date;
        DWORD flags;
        const char* expected;
    } cases[] = {
        {"short date", true, DATE_SHORTDATE, "01/19/38"},
        {"flags 0 is the short date", true, 0, "01/19/38"},
        {"long date", true, DATE_LONGDATE, "Tuesday January 19 2038"},
        {"time", false, 0, "03:14:07"},
        {"time without seconds", false, TIME_NOSECONDS, "03:14"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        const DWORD result = c.date ? GetDateFormat(LOCALE_USER_DEFAULT, c.flags, &st, &text)
                                    : GetTimeFormat(LOCALE_USER_DEFAULT, c.flags, &st, &text);
        // Zero is the success result; a refused call returns an error number instead.
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// Formats put in place are used until the scope ends.
TEST(LocaleFormat, FormatsPutInPlace)
{
    const SYSTEMTIME st = Parts(2026, 12, 16, 21, 5, 9);
    std::string text;
    {
        // The order is that of LOCALE_TIME_FORMATS: short date, long date, time, time without
        // seconds. The separators differ from those of the pinned locale, so a text made from the
        // wrong set would not match.
        CScopedLocaleTimeFormats formats({"%d.%m.%Y", "%A, %d. %B %Y", "%H.%M.%S", "%H.%M"});
        EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, &text), 0u);
        EXPECT_EQ(text, "16.12.2026");
        EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, &text), 0u);
        EXPECT_EQ(text, "Wednesday, 16. December 2026");
        EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, &text), 0u);
        EXPECT_EQ(text, "21.05");
    }
    // The scope object is destroyed at the brace above, so the same date must read in the pinned
    // locale's form again. Without that restoring, later tests in the process would see these
    // formats.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, &text), 0u);
    EXPECT_EQ(text, "12/16/26");
}

// Refused arguments give the platform's error number and leave the text as it was.
TEST(LocaleFormat, RefusedArguments)
{
    const SYSTEMTIME good = Parts(2026, 12, 16, 21, 5, 9);
    SYSTEMTIME invalid{};
    // 0xFFFF is beyond the range of month, day, hour, minute and second alike, so the same value
    // serves both the date and the time row.
    invalid.wYear = invalid.wMonth = invalid.wDay = invalid.wHour = invalid.wMinute = invalid.wSecond =
        0xFFFF;
    using namespace zp::time;
    // Each row breaks one argument and keeps the others acceptable, so the expected number can be
    // traced to that argument. A bad date, time, pointer or locale gives kErrorInvalidParameter,
    // and bad flags give kErrorInvalidFlags. The two date flags are each accepted alone and
    // refused only together.
    struct Case
    {
        const char* name;
        bool date;
        LCID locale;
        DWORD flags;
        const SYSTEMTIME* st;
        DWORD expected;
    } cases[] = {
        {"invalid date", true, LOCALE_USER_DEFAULT, DATE_SHORTDATE, &invalid, kErrorInvalidParameter},
        {"invalid time", false, LOCALE_USER_DEFAULT, 0, &invalid, kErrorInvalidParameter},
        {"null date", true, LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, kErrorInvalidParameter},
        {"other locale", true, 0x0407, DATE_SHORTDATE, &good, kErrorInvalidParameter},
        {"both date forms", true, LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, &good,
         kErrorInvalidFlags},
        {"unknown time flag", false, LOCALE_USER_DEFAULT, 0x10, &good, kErrorInvalidFlags},
    };
    for (const Case& c : cases)
    {
        // Set afresh for each row, so a refused call that cleared or partly filled the text would
        // show up in its own row.
        std::string text = "unchanged";
        const DWORD result = c.date ? GetDateFormat(c.locale, c.flags, c.st, &text)
                                    : GetTimeFormat(c.locale, c.flags, c.st, &text);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(text, "unchanged") << c.name;
    }
}
} // namespace
