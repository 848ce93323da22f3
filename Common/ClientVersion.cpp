/*
 * Converts between version or build stamps and numbers or text. A server's version text is parsed
 * into a ZPServerVersion, which IsVersionAtLeast then compares with a wanted minimum. The
 * program's own version comes from two build-time macros, put through a small "%d" formatter.
 * Nothing is reported as an error: unreadable version parts become 0, and an unreadable build
 * stamp comes back as it was.
 */
#include "Common/ClientVersion.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef ZP_PRODUCT_VERSION_MAJOR
#error "ZP_PRODUCT_VERSION_MAJOR and ZP_PRODUCT_VERSION_MINOR come from the build (ZP_PRODUCT_VERSION)"
#endif

namespace
{
// The about box's version suffix: a single blank.
constexpr std::string_view kVersionSuffix = " ";

// Leading digits after an optional sign, as atoi reads them; 0 when there are none.
SHORT ReadNumber(std::string_view text)
{
    // A string_view need not end in a zero byte, which atoi relies on, hence the copy.
    std::string copy(text);
    return static_cast<SHORT>(std::atoi(copy.c_str()));
}

// Fills each "%d" of the format with the next number; "%%" is one "%"; other text is copied as it is.
std::string FormatTwoNumbers(std::string_view format, int first, int second)
{
    const std::array<int, 2> numbers{first, second};
    std::size_t next = 0;
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        // A "%" at the very end has no partner and falls through to the plain copy below.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd')
        {
            // A third "%d" or a later one prints 0 instead of reading past the array.
            text += std::to_string(next < numbers.size() ? numbers[next] : 0);
            ++next;
            ++i;
        }
        else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%')
        {
            text += '%';
            ++i;
        }
        else
        {
            text += format[i];
        }
    }
    return text;
}
} // namespace

ZPServerVersion ParseServerVersion(std::string_view text)
{
    ZPServerVersion version;
    const std::size_t point = text.find('.');
    // Without a usable point the parse ends here, so "3 SP2" gives 3.0 SP0.
    if (point == std::string_view::npos || point == 0)
    {
        version.sMajor = ReadNumber(text);
        return version;
    }
    version.sMajor = ReadNumber(text.substr(0, point));
    // For "2.7 SP3" the point is at 1 and the blank at 3, so the minor is the one character "7". A
    // blank in front of the point leaves the minor at 0.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        version.sMinor = ReadNumber(text.substr(point + 1));
    else if (blank > point)
        version.sMinor = ReadNumber(text.substr(point + 1, blank - point - 1));
    const std::size_t sp = text.find("SP");
    // The 2 skips the letters "SP"; in "2.7 SP3" they start at 4 and the number is read from 6.
    if (blank != std::string_view::npos && blank >= 1 && sp != std::string_view::npos && sp >= 1)
        version.sServicePack = ReadNumber(text.substr(sp + 2));
    return version;
}

BOOL IsVersionAtLeast(const ZPServerVersion& version, SHORT major, SHORT minor, SHORT servicePack)
{
    // A later part counts only when the earlier ones are equal: 3.0 SP0 passes for a wanted 2.7
    // SP3, while 2.6 SP9 does not.
    if (version.sMajor != major)
        return version.sMajor > major ? TRUE : FALSE;
    if (version.sMinor != minor)
        return version.sMinor > minor ? TRUE : FALSE;
    return version.sServicePack >= servicePack ? TRUE : FALSE;
}

std::string GetClientVersionString(std::string_view format)
{
    return FormatTwoNumbers(format, ZP_PRODUCT_VERSION_MAJOR, ZP_PRODUCT_VERSION_MINOR);
}

std::string GetClientVersionText(std::string_view format)
{
    return GetClientVersionString(format) + " " + std::string(kVersionSuffix);
}

std::string FormatBuildDate(std::string_view date, std::string_view time)
{
    const std::string raw = std::string(date) + " " + std::string(time);
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm stamp{};
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    // The closing %c catches trailing text: exactly 6 conversions means that the stamp ended after
    // the seconds.
    if (std::sscanf(raw.c_str(), "%3s %d %d %d:%d:%d%c", month, &day, &year, &hour, &minute, &second, &end) !=
        6)
        return raw;
    std::size_t index = 0;
    while (index < kMonths.size() && kMonths[index] != month)
        ++index;
    if (index == kMonths.size() || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0)
        return raw;
    // tm counts months from 0 and years from 1900, so "Dec" 2026 is stored as 11 and 126.
    stamp.tm_mon = static_cast<int>(index);
    stamp.tm_mday = day;
    stamp.tm_year = year - 1900;
    stamp.tm_hour = hour;
    stamp.tm_min = minute;
    stamp.tm_sec = second;
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%b %d, %Y  %I:%M:%S %p", &stamp);
    // strftime returns 0 when the result does not fit the buffer, whose content is then
    // unspecified.
    return length ? std::string(text, length) : raw;
}
