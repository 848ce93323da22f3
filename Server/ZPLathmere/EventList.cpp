#include "Server/ZPLathmere/EventList.h"

#include "Time/CivilDate.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace zp::lathmere
{
using zp::objectstore::Member;
using zp::objectstore::Predicate;

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(std::string_view piece)
{
    while (!piece.empty() && IsBlank(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && IsBlank(piece.back()))
        piece.remove_suffix(1);
    return std::string(piece);
}

// The clauses joined by "&&".
Predicate AllOf(std::vector<Predicate> clauses)
{
    Predicate all = std::move(clauses.front());
    for (std::size_t i = 1; i < clauses.size(); ++i)
        all = std::move(all) && std::move(clauses[i]);
    return all;
}

// Each UID once, ascending: the same events, fewer parameters.
std::vector<LONG> Distinct(std::vector<LONG> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}
} // namespace

std::vector<std::string> SourcePatterns(std::string_view text)
{
    std::vector<std::string> patterns;
    if (text.empty())
        return patterns;
    for (;;)
    {
        const std::size_t semicolon = text.find(';');
        patterns.push_back(Trimmed(text.substr(0, semicolon)));
        if (semicolon == std::string_view::npos)
            break;
        text.remove_prefix(semicolon + 1);
    }
    return patterns;
}

DATE RoundedAsPercentF(DATE date)
{
    // As "%f" writes it, without a locale: to_chars never uses one.
    char text[512];
    const auto written = std::to_chars(text, text + sizeof text, date, std::chars_format::fixed, 6);
    if (written.ec != std::errc())
        return date;
    double rounded = date;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

DATE PeriodStart(LONG timePeriod, DATE nowUtc)
{
    switch (timePeriod)
    {
    case 0: // PAST_HOUR
        return nowUtc - 1.0 / 24.0;
    case 1: // PAST_DAY
        return nowUtc - 1.0;
    case 2: // PAST_WEEK
        return nowUtc - 7.0;
    case 3: // PAST_MONTH
        return nowUtc - 30.0;
    case 4: // PAST_6_MONTHS
        return nowUtc - 180.0;
    default:
        return 0;
    }
}

std::optional<Predicate> EventSelection(const EventListFilter& filter, DATE nowUtc,
                                        const std::function<std::vector<LONG>(const std::string&)>& search)
{
    int mask = filter.parmsMask & 0xFFFF;
    DATE start = filter.startDate;
    DATE stop = filter.stopDate;
    if (mask & PARM_TIME_PERIOD)
    {
        stop = nowUtc;
        start = PeriodStart(filter.timePeriod, nowUtc);
        mask = (mask & ~PARM_TIME_PERIOD) | PARM_START_DATE | PARM_STOP_DATE;
    }
    const auto date = Member(&CEvent::m_dateLoggedDate);
    const auto source = Member(&CEvent::m_lSourceID);
    const auto internal = Member(&CEvent::m_bIsInternal);

    std::vector<Predicate> clauses;
    const bool everyDate = (mask & PARM_EVERY_DATE) != 0;
    if (everyDate)
        clauses.push_back(date > 0.0);
    else
    {
        if (mask & PARM_START_DATE)
            clauses.push_back(date >= RoundedAsPercentF(start));
        if (mask & PARM_SOURCE_UIDS)
            clauses.push_back(source.In(Distinct(filter.sourceUids))); // none selects nothing
        if (mask & PARM_STOP_DATE)
            clauses.push_back(date <= RoundedAsPercentF(stop));
        if (mask & PARM_TYPE_MASK)
        {
            std::vector<LONG> flags;
            for (LONG flag = 0x1; flag <= 0x10000000; flag <<= 1)
                if (filter.typeMask & flag)
                    flags.push_back(flag);
            if (!flags.empty())
                clauses.push_back(Member(&CEvent::m_nTypeOfEvent).In(flags));
        }
    }
    switch (filter.retrievalType)
    {
    case 0: // EVENT_EXTERNAL_EVENTS_ONLY
        clauses.push_back(internal == 0);
        break;
    case 2: // EVENT_INTERNAL_AND_EXTERNAL_EVENTS
        clauses.push_back(internal == 1 || internal == 0);
        break;
    default: // EVENT_INTERNAL_EVENTS_ONLY and every other value
        clauses.push_back(internal == 1);
        break;
    }
    if (!everyDate && (mask & PARM_SOURCE_TEXT))
    {
        std::vector<LONG> uids;
        for (const std::string& pattern : SourcePatterns(filter.sourceText))
        {
            const std::vector<LONG> found = search(pattern);
            uids.insert(uids.end(), found.begin(), found.end());
        }
        if (uids.empty())
            return std::nullopt;
        clauses.push_back(source.In(Distinct(std::move(uids))));
    }
    return AllOf(std::move(clauses));
}

DATE UtcNowOleDate()
{
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(zp::time::kUnixEpochOleDay) + now.count() / zp::time::kSecondsPerDay;
}
} // namespace zp::lathmere
