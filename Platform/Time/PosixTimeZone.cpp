// Parsing POSIX TZ rules and mapping them onto TIME_ZONE_INFORMATION.
#include "Time/PosixTimeZone.h"

#include "Time/CivilDate.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace
{
// Reads a POSIX TZ rule from left to right and later expresses it as the bias and change dates of
// a given year. Parse drives a CRuleReader, whose cursor moves on with each piece taken, and fills
// a local zone that reaches the caller only when the whole text has been accepted.
// GetTimeZoneInformation then works from the stored fields alone, using RuleToSystemTime for each
// of the two changes. Offsets and rule times are kept in seconds; offsets count west as positive
// and become minutes only on output.
class CRuleReader
{
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit CRuleReader(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    bool Take(char c)
    {
        // Peek gives '\0' at the end as well as for a NUL in the text; the AtEnd test keeps
        // Take('\0') from stepping past the end.
        if (Peek() != c || AtEnd())
            return false;
        ++m_pos;
        return true;
    }
    size_t Position() const { return m_pos; }

    // A zone name: three or more letters, or <...> of letters, digits, '+' and '-'.
    bool Name(std::string* pName)
    {
        const size_t start = m_pos;
        if (Take('<'))
        {
            while (!AtEnd() &&
                   (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '+' || Peek() == '-'))
                ++m_pos;
            const size_t end = m_pos;
            // start is at '<' and end at '>', so the name's length is end - start - 1: for "<-03>"
            // that is 4 - 0 - 1 = 3.
            if (!Take('>') || end - start - 1 < 3)
                return false;
            *pName = std::string(m_text.substr(start + 1, end - start - 1));
            return true;
        }
        while (!AtEnd() && std::isalpha(static_cast<unsigned char>(Peek())))
            ++m_pos;
        if (m_pos - start < 3)
            return false;
        *pName = std::string(m_text.substr(start, m_pos - start));
        return true;
    }

    // Takes at most maxDigits digits and leaves further ones for the next step, so "1234" read
    // with 3 gives 123 and then '4'. With no digit it returns false and sets 0. The small digit
    // limits used by the callers also keep value from overflowing.
    bool Number(int maxDigits, int* pValue)
    {
        int value = 0;
        int digits = 0;
        while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(Peek())))
        {
            value = value * 10 + (Peek() - '0');
            ++m_pos;
            ++digits;
        }
        *pValue = value;
        return digits > 0;
    }

    // [+-]hh[:mm[:ss]] in seconds, hours at most maxHours.
    bool Duration(int maxHours, LONG* pSeconds)
    {
        LONG sign = 1;
        if (Take('-'))
            sign = -1;
        else
            Take('+');
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        // Three digits are allowed because rule times go up to 167 hours; maxHours then narrows
        // this for offsets.
        if (!Number(3, &hours) || hours > maxHours)
            return false;
        if (Take(':'))
        {
            if (!Number(2, &minutes) || minutes > 59)
                return false;
            // Seconds can follow only after minutes. The sign covers the whole duration, so
            // "-1:30" is -(3600 + 1800) = -5400.
            if (Take(':') && (!Number(2, &seconds) || seconds > 59))
                return false;
        }
        *pSeconds = sign * (hours * 3600 + minutes * 60 + seconds);
        return true;
    }

    // Lets Parse tell a written daylight offset from an omitted one, where ',' or the end comes
    // next.
    bool StartsDuration() const
    {
        const char c = Peek();
        return c == '+' || c == '-' || std::isdigit(static_cast<unsigned char>(c));
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// Names longer than 31 bytes are cut to leave room for the terminating NUL.
void CopyName(const std::string& name, char (&out)[32])
{
    const size_t n = std::min(name.size(), sizeof out - 1);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

bool Fail(std::string* pError, const std::string& why)
{
    if (pError)
        *pError = why;
    return false;
}
} // namespace

bool CPosixTimeZone::Parse(std::string_view text, CPosixTimeZone* pZone, std::string* pError)
{
    CRuleReader in(text);
    CPosixTimeZone zone;
    zone.m_strText = std::string(text);
    // The reader is captured by reference, so the message gives the offset where reading stopped,
    // not where the failed piece began.
    const auto where = [&](const char* what)
    {
        return std::string(what) + " at offset " + std::to_string(in.Position()) + " of \"" +
               std::string(text) + "\"";
    };

    if (!in.Name(&zone.m_strStandardName))
        return Fail(pError, where("expected a standard-time name"));
    if (!in.Duration(24, &zone.m_lStandardOffset))
        return Fail(pError, where("expected the standard-time offset"));
    if (in.AtEnd())
    {
        *pZone = std::move(zone);
        return true;
    }

    if (!in.Name(&zone.m_strDaylightName))
        return Fail(pError, where("expected a daylight-time name"));
    zone.m_bDaylight = true;
    // With west positive, an hour ahead means 3600 less: "CET-1CEST" has -3600 for standard time
    // and -7200 for daylight time. A written offset replaces this default.
    zone.m_lDaylightOffset = zone.m_lStandardOffset - 3600;
    if (in.StartsDuration() && !in.Duration(24, &zone.m_lDaylightOffset))
        return Fail(pError, where("expected the daylight-time offset"));

    if (in.AtEnd())
    {
        // Only month and week are set; the Rule defaults supply the day-in-month kind, Sunday and
        // 02:00.
        zone.m_start.month = 3;
        zone.m_start.week = 2;
        zone.m_end.month = 11;
        zone.m_end.week = 1;
        *pZone = std::move(zone);
        return true;
    }

    // The text gives the start rule first, then the end rule, and both are required once anything
    // follows the daylight name or offset.
    for (Rule* rule : {&zone.m_start, &zone.m_end})
    {
        if (!in.Take(','))
            return Fail(pError, where("expected ','"));
        if (in.Take('M'))
        {
            rule->kind = Rule::MonthWeekDay;
            // The order of these tests is the order of reading, since each Number or Take moves
            // the cursor. Weekday needs no lower bound because Number takes no sign.
            if (!in.Number(2, &rule->month) || rule->month < 1 || rule->month > 12 || !in.Take('.') ||
                !in.Number(1, &rule->week) || rule->week < 1 || rule->week > 5 || !in.Take('.') ||
                !in.Number(1, &rule->weekday) || rule->weekday > 6)
                return Fail(pError, where("expected a rule Mm.w.d (m 1..12, w 1..5, d 0..6)"));
        }
        else if (in.Take('J'))
        {
            rule->kind = Rule::JulianNoLeap;
            if (!in.Number(3, &rule->day) || rule->day < 1 || rule->day > 365)
                return Fail(pError, where("expected a rule Jn (n 1..365)"));
        }
        else
        {
            rule->kind = Rule::ZeroBasedDay;
            if (!in.Number(3, &rule->day) || rule->day > 365)
                return Fail(pError, where("expected a rule n (0..365)"));
        }
        // Without '/' the rule keeps its default of 7200 seconds; "/3" makes it 10800.
        if (in.Take('/') && !in.Duration(167, &rule->seconds))
            return Fail(pError, where("expected a rule time (-167..167 hours)"));
    }
    if (!in.AtEnd())
        return Fail(pError, where("unexpected text"));
    *pZone = std::move(zone);
    return true;
}

void CPosixTimeZone::RuleToSystemTime(const Rule& rule, WORD wYear, SYSTEMTIME* pst)
{
    using namespace zp::time;
    *pst = SYSTEMTIME{};
    std::int64_t seconds = rule.seconds;
    if (rule.kind == Rule::MonthWeekDay)
    {
        pst->wMonth = static_cast<WORD>(rule.month);
        pst->wDay = static_cast<WORD>(rule.week);
        pst->wDayOfWeek = static_cast<WORD>(rule.weekday);
    }
    else
    {
        // Day of the year, 0 = 1 January; Jn skips 29 February.
        std::int64_t dayOfYear = rule.day;
        // In a leap year J59 gives 58, 28 February, while J60 gives 60 - 1 + 1 = 60, 1 March, the
        // same date as in a common year.
        if (rule.kind == Rule::JulianNoLeap)
            dayOfYear = rule.day - 1 + ((IsLeapYear(wYear) && rule.day >= 60) ? 1 : 0);
        // Day 365 of a common year is the next 1 January: keep the date in this year, carry a day in the
        // time.
        const std::int64_t lastDay = IsLeapYear(wYear) ? 365 : 364;
        if (dayOfYear > lastDay)
        {
            // For n = 365 at 02:00 in 2023, this gives 7200 + 86400 = 93600 seconds on 31
            // December, which comes out as hour 26.
            seconds += (dayOfYear - lastDay) * kSecondsPerDay;
            dayOfYear = lastDay;
        }
        const std::int64_t day = DaysFromCivil(wYear, 1, 1) + dayOfYear;
        const CivilDate date = CivilFromDays(day);
        // A year other than 0 marks the absolute form; the day-in-month branch leaves it 0.
        pst->wYear = wYear;
        pst->wMonth = static_cast<WORD>(date.month);
        pst->wDay = static_cast<WORD>(date.day);
        pst->wDayOfWeek = static_cast<WORD>(WeekdayFromDays(day));
    }
    // Rounding down keeps rest in 0..3599 for negative times too: -5400 gives hours -2 and rest
    // 1800, thus minute 30. Plain division would leave a negative rest that a WORD cannot hold.
    const std::int64_t hours = FloorDiv(seconds, 3600);
    const std::int64_t rest = seconds - hours * 3600;
    pst->wHour = static_cast<WORD>(static_cast<SHORT>(hours));
    pst->wMinute = static_cast<WORD>(rest / 60);
    pst->wSecond = static_cast<WORD>(rest % 60);
}

void CPosixTimeZone::GetTimeZoneInformation(WORD wYear, TIME_ZONE_INFORMATION* ptzi) const
{
    *ptzi = TIME_ZONE_INFORMATION{};
    ptzi->Bias = m_lStandardOffset / 60;
    CopyName(m_strStandardName, ptzi->StandardName);
    ptzi->StandardBias = 0;
    // The cleared record already has wMonth 0 in both dates, which says there is no daylight time.
    if (!m_bDaylight)
        return;
    CopyName(m_strDaylightName, ptzi->DaylightName);
    ptzi->DaylightBias = (m_lDaylightOffset - m_lStandardOffset) / 60;
    // Daylight time begins at the start rule and standard time at the end rule, hence the crossed
    // names.
    RuleToSystemTime(m_start, wYear, &ptzi->DaylightDate);
    RuleToSystemTime(m_end, wYear, &ptzi->StandardDate);
}
