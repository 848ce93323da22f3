// The user's date and time texts, formatted with strftime from the locale's patterns.
#include "Time/LocaleFormat.h"

#include "Time/CivilDate.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// One piece of a strftime pattern. Tokenize and Append never leave two literal tokens side by
// side, and the functions below rely on that when they look one or two tokens ahead.
struct Token
{
    bool conversion = false;
    char letter = 0;  // the conversion letter
    std::string text; // the whole token as written
};

// Splits a strftime pattern into conversions (with their flags, width and E/O modifier) and literal runs.
std::vector<Token> Tokenize(std::string_view pattern)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < pattern.size())
    {
        // "%%" is a literal percent sign, so it does not start a conversion.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] != '%')
        {
            size_t j = i + 1;
            while (j < pattern.size() && std::strchr("_-0^#", pattern[j]))
                ++j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
                ++j;
            if (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O'))
                ++j;
            // A pattern that ends before its conversion letter falls through and is kept as
            // literal text.
            if (j < pattern.size())
            {
                tokens.push_back({true, pattern[j], std::string(pattern.substr(i, j - i + 1))});
                i = j + 1;
                continue;
            }
        }
        // Two characters at a time, so that the second sign of "%%" is not taken for the start of
        // a conversion; a lone "%" at the end counts as one.
        const size_t step = (pattern[i] == '%' && i + 1 < pattern.size()) ? 2 : 1;
        if (tokens.empty() || tokens.back().conversion)
            tokens.push_back({false, 0, {}});
        tokens.back().text.append(pattern.substr(i, step));
        i += step;
    }
    return tokens;
}

std::string Join(const std::vector<Token>& tokens)
{
    std::string out;
    for (const Token& t : tokens)
        out += t.text;
    return out;
}

bool IsTimeConversion(const Token& t)
{
    // The zone letters Z and z belong to the time of day here, so a long date loses them too.
    // Literals are ruled out first, as their letter is 0 and strchr would find the terminator.
    return t.conversion && std::strchr("HIklMSTRrXpPZzs", t.letter);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(std::string s)
{
    while (!s.empty() && IsSpace(s.back()))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && IsSpace(s[start]))
        ++start;
    return s.substr(start);
}

// Adds more to tokens, a literal run joining the literal run it follows.
void Append(std::vector<Token>& tokens, std::vector<Token>& more)
{
    for (Token& u : more)
    {
        if (!u.conversion && !tokens.empty() && !tokens.back().conversion)
            tokens.back().text += u.text;
        else
            tokens.push_back(std::move(u));
    }
}

// Replaces %x and %X by the date and time patterns, so that their parts can be kept or dropped.
std::vector<Token> Expand(std::string_view pattern, std::string_view dFmt, std::string_view tFmt)
{
    // Works one level deep: tokens that come out of a replacement are not expanded again. %T is
    // split into its parts as well, and Append merges literals that meet at the seams.
    std::vector<Token> out;
    for (Token& t : Tokenize(pattern))
    {
        std::vector<Token> inner;
        if (t.conversion && t.letter == 'x')
            inner = Tokenize(dFmt);
        else if (t.conversion && t.letter == 'X')
            inner = Tokenize(tFmt);
        else if (t.conversion && t.letter == 'T')
            inner = Tokenize("%H:%M:%S");
        else
        {
            inner.push_back(std::move(t));
        }
        Append(out, inner);
    }
    return out;
}

// Makes a long date pattern from the date-and-time pattern by cutting out the time of day and then
// widening the short names. "%a %b %e %H:%M:%S %Y" becomes "%A %B %e %Y": the run from %H to %S
// goes, and of the blanks on its two sides one stays.
std::string LongDateFrom(std::string_view dtFmt, std::string_view dFmt, std::string_view tFmt)
{
    std::vector<Token> tokens = Expand(dtFmt, dFmt, tFmt);
    std::vector<Token> kept;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (!IsTimeConversion(tokens[i]))
        {
            kept.push_back(tokens[i]);
            continue;
        }
        // The time of day: its conversions and the literals between them.
        size_t j = i;
        // Steps over literal and conversion together, so j ends on the last time conversion of the
        // run: from %H in "%H:%M:%S" it moves by 2 twice, to %S.
        while (j + 2 < tokens.size() && !tokens[j + 1].conversion && IsTimeConversion(tokens[j + 2]))
            j += 2;
        if (j + 1 < tokens.size() && !tokens[j + 1].conversion)
        {
            // A suffix glued to the time ("秒") goes with it; what follows a space stays.
            std::string right = tokens[j + 1].text;
            size_t k = 0;
            while (k < right.size() && !IsSpace(right[k]))
                ++k;
            right = right.substr(k);
            // The text before the time already ends in a blank, so the blanks after it would
            // double the gap.
            if (!kept.empty() && !kept.back().conversion && !kept.back().text.empty() &&
                IsSpace(kept.back().text.back()))
            {
                while (!right.empty() && IsSpace(right.front()))
                    right.erase(0, 1);
            }
            if (!kept.empty() && !kept.back().conversion)
                kept.back().text += right;
            else
                kept.push_back({false, 0, right});
            // The literal after the time has been dealt with above and must not be copied again.
            ++j;
        }
        i = j;
    }
    for (Token& t : kept)
    {
        // The letter is the last character of a conversion, so flags in front of it stay: "%-a"
        // becomes "%-A". %h means the same as %b.
        if (t.conversion && t.letter == 'a')
            t.text.back() = 'A';
        else if (t.conversion && (t.letter == 'b' || t.letter == 'h'))
            t.text.back() = 'B';
    }
    return Trim(Join(kept));
}

// Drops %S together with the text that belongs to it. With a unit glued on behind, the unit goes:
// "%H時%M分%S秒" gives "%H時%M分". Otherwise the separator in front goes: "%I:%M:%S %p" gives "%I:%M
// %p". %T and %r are spelled out first, since their seconds are hidden inside one letter.
std::string WithoutSeconds(std::string_view tFmt, std::string_view tFmtAmPm)
{
    std::vector<Token> tokens;
    for (Token& t : Tokenize(tFmt))
    {
        std::vector<Token> inner;
        if (t.conversion && t.letter == 'T')
            inner = Tokenize("%H:%M:%S");
        else if (t.conversion && t.letter == 'r')
            inner = Tokenize(tFmtAmPm.empty() ? "%I:%M:%S %p" : tFmtAmPm);
        else
            inner.push_back(std::move(t));
        Append(tokens, inner);
    }
    std::vector<Token> kept;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (!(tokens[i].conversion && tokens[i].letter == 'S'))
        {
            kept.push_back(tokens[i]);
            continue;
        }
        // A literal starting with a blank is no unit of the seconds; it separates them from what
        // follows.
        const bool suffix = i + 1 < tokens.size() && !tokens[i + 1].conversion &&
                            !tokens[i + 1].text.empty() && !IsSpace(tokens[i + 1].text.front());
        if (suffix)
        {
            std::string right = tokens[i + 1].text;
            size_t k = 0;
            while (k < right.size() && !IsSpace(right[k]))
                ++k;
            tokens[i + 1].text = right.substr(k);
        }
        else if (!kept.empty() && !kept.back().conversion)
        {
            kept.pop_back();
        }
    }
    return Trim(Join(kept));
}

// Shared by the whole process; the mutex must be held for every access to the other members.
struct FormatState
{
    std::mutex mutex;
    std::optional<LOCALE_TIME_FORMATS> formats; // put in place by SetLocaleTimeFormats
    // The locale's patterns last seen and what was derived from them: derived again only when they change.
    std::string patterns[4];
    LOCALE_TIME_FORMATS derived;
    bool derivedOnce = false;
};

FormatState& State()
{
    static FormatState state;
    return state;
}

// Formats tm with the C library's current time locale. Returns 0 with the text, or
// kErrorNotEnoughMemory with *pText untouched.
DWORD Format(const std::string& pattern, const std::tm& tm, std::string* pText)
{
    try
    {
        std::string buffer(std::max<size_t>(64, pattern.size() * 8), '\0');
        for (;;)
        {
            const size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &tm);
            // strftime answers 0 both for a buffer too small and for a result that is empty, such
            // as %p in a locale without AM/PM texts. The buffer therefore grows fourfold, 64, 256,
            // 1024 and so on, and from 65536 bytes a 0 is accepted as an empty text.
            if (n > 0 || pattern.empty() || buffer.size() >= 65536)
            {
                buffer.resize(n);
                *pText = std::move(buffer);
                return 0;
            }
            buffer.resize(buffer.size() * 4);
        }
    }
    catch (const std::bad_alloc&)
    {
        return zp::time::kErrorNotEnoughMemory;
    }
}
} // namespace

LOCALE_TIME_FORMATS DeriveLocaleTimeFormats(std::string_view dFmt, std::string_view dtFmt,
                                            std::string_view tFmt, std::string_view tFmtAmPm)
{
    // Empty patterns get fixed defaults, so the short date and the time always have one.
    if (dFmt.empty())
        dFmt = "%m/%d/%y";
    if (tFmt.empty())
        tFmt = "%H:%M:%S";
    LOCALE_TIME_FORMATS formats;
    formats.ShortDate = std::string(dFmt);
    // Without a date-and-time pattern the long date is built from the short one; if nothing is
    // left after the time is cut, the short date stands in.
    formats.LongDate = LongDateFrom(dtFmt.empty() ? dFmt : dtFmt, dFmt, tFmt);
    if (formats.LongDate.empty())
        formats.LongDate = formats.ShortDate;
    formats.Time = std::string(tFmt);
    formats.TimeNoSeconds = WithoutSeconds(tFmt, tFmtAmPm);
    return formats;
}

// Returns a copy made under the lock, so a later change does not reach the caller. Installed
// formats win over the locale's.
LOCALE_TIME_FORMATS GetLocaleTimeFormats()
{
    FormatState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.formats)
        return *state.formats;
    const char* patterns[4] = {nl_langinfo(D_FMT), nl_langinfo(D_T_FMT), nl_langinfo(T_FMT),
                               nl_langinfo(T_FMT_AMPM)};
    // Starts false until something has been derived, so the first call derives even if the
    // locale's patterns are all empty like the fresh cache.
    bool same = state.derivedOnce;
    for (int i = 0; i < 4 && same; ++i)
        same = state.patterns[i] == patterns[i];
    if (!same)
    {
        state.derived = DeriveLocaleTimeFormats(patterns[0], patterns[1], patterns[2], patterns[3]);
        for (int i = 0; i < 4; ++i)
            state.patterns[i] = patterns[i];
        state.derivedOnce = true;
    }
    return state.derived;
}

// Installs a copy of the formats; null returns to those of the locale.
void SetLocaleTimeFormats(const LOCALE_TIME_FORMATS* pFormats)
{
    FormatState& state = State();
    std::lock_guard lock(state.mutex);
    if (pFormats)
        state.formats = *pFormats;
    else
        state.formats.reset();
}

DWORD GetDateFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, std::string* pText)
{
    using namespace zp::time;
    if (!lpDate || !pText || Locale != LOCALE_USER_DEFAULT)
        return kErrorInvalidParameter;
    if (dwFlags != 0 && dwFlags != DATE_SHORTDATE && dwFlags != DATE_LONGDATE)
        return kErrorInvalidFlags;
    const SYSTEMTIME& st = *lpDate;
    // The month is checked before DaysInMonth uses it as an array index. 29 February passes for
    // 2000 but not for 1900.
    if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth))
        return kErrorInvalidParameter;
    // The weekday is worked out from the date; the caller's wDayOfWeek is not read.
    const std::int64_t day = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_wday = WeekdayFromDays(day);
    // Counted from 0: 1 March is 60 in 2024 (31 + 29) and 59 in 2023.
    tm.tm_yday = static_cast<int>(day - DaysFromCivil(st.wYear, 1, 1));
    const LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
    // Flags of 0 mean the short date.
    return Format(dwFlags == DATE_LONGDATE ? formats.LongDate : formats.ShortDate, tm, pText);
}

DWORD GetTimeFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, std::string* pText)
{
    using namespace zp::time;
    if (!lpTime || !pText || Locale != LOCALE_USER_DEFAULT)
        return kErrorInvalidParameter;
    if (dwFlags != 0 && dwFlags != TIME_NOSECONDS)
        return kErrorInvalidFlags;
    const SYSTEMTIME& st = *lpTime;
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return kErrorInvalidParameter;
    // Only the time of day comes from the caller. The date is filled in as 1970-01-01, a Thursday,
    // so that strftime gets a consistent tm.
    std::tm tm{};
    tm.tm_year = 70;
    tm.tm_mday = 1;
    tm.tm_wday = 4;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    const LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
    return Format(dwFlags == TIME_NOSECONDS ? formats.TimeNoSeconds : formats.Time, tm, pText);
}

CScopedLocaleTimeFormats::CScopedLocaleTimeFormats(const LOCALE_TIME_FORMATS& formats)
{
    FormatState& state = State();
    // Held over both steps, so no other thread can change the formats between saving the old ones
    // and installing the new.
    std::lock_guard lock(state.mutex);
    if (state.formats)
    {
        m_bHadPrevious = true;
        m_previous = *state.formats;
    }
    state.formats = formats;
}

CScopedLocaleTimeFormats::~CScopedLocaleTimeFormats()
{
    // No lock here: SetLocaleTimeFormats takes the mutex itself, and it is not recursive. Nested
    // scopes must end in reverse order for the right formats to come back.
    SetLocaleTimeFormats(m_bHadPrevious ? &m_previous : nullptr);
}
