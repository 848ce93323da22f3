/*
 * Turns a client's filter into one predicate over the stored events and supplies the current time
 * in the same date form. EventSelection collects a clause for each criterion that the mask
 * switches on, always adds one for the origin, and joins them so that an event must meet them all.
 * Labels are resolved through the caller's `search`, so no label store is opened here.
 */
#include "Server/ZPLathmere/EventList.h"

#include "Time/CivilDate.h"

#include <chrono>

namespace zp::lathmere
{
using zp::objectstore::AllOf;
using zp::objectstore::Member;
using zp::objectstore::Predicate;

std::optional<Predicate> EventSelection(const EventListFilter& filter, DATE nowUtc,
                                        const std::function<std::vector<LONG>(const std::string&)>& search)
{
    int mask = filter.parmsMask & 0xFFFF;
    DATE start = filter.startDate;
    DATE stop = filter.stopDate;
    // A period replaces both dates of the filter, even if their bits are set as well.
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
    // With this bit the dates, sources, types and source text are ignored; only the origin still
    // narrows the selection.
    const bool everyDate = (mask & PARM_EVERY_DATE) != 0;
    if (everyDate)
        clauses.push_back(date > 0.0);
    else
    {
        if (mask & PARM_START_DATE)
            clauses.push_back(date >= RoundedAsPercentF(start));
        if (mask & PARM_SOURCE_UIDS)
            clauses.push_back(source.In(zp::server::DistinctUids(filter.sourceUids))); // none selects nothing
        if (mask & PARM_STOP_DATE)
            clauses.push_back(date <= RoundedAsPercentF(stop));
        if (mask & PARM_TYPE_MASK)
        {
            // A mask of 0x5 gives the flags 1 and 4. A mask without a flag in the range adds no
            // clause, so events of every type pass.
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
        clauses.push_back(source.In(zp::server::DistinctUids(std::move(uids))));
    }
    return AllOf(std::move(clauses));
}

DATE UtcNowOleDate()
{
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    // Half a day after the Unix epoch, 43200 seconds add 0.5 to the epoch's day number.
    return static_cast<double>(zp::time::kUnixEpochOleDay) + now.count() / zp::time::kSecondsPerDay;
}
} // namespace zp::lathmere
