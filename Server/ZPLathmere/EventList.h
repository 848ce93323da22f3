// The event list: a client's selection of events by dates, period, source labels, types, sources and origin,
// parked in the event database as a result list of its own (root "EventList" and a number) and handed out
// newest first in segments of at most 40 rows.
#pragma once

#include "Server/ZPLathmere/EventRecords.h"

#include "Server/SideServer/SourceSelection.h"

#include "Com/Types.h"
#include "ObjectStore/Query.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zp::lathmere
{
// The right of the event list.
inline constexpr std::int32_t kEventListRight = 2048;
inline constexpr int kSegmentRows = 40;
inline constexpr int kSegmentColumns = 6;

// Bits of the parameter mask.
enum EventListParm : int
{
    PARM_START_DATE = 0x01,
    PARM_STOP_DATE = 0x02,
    PARM_SOURCE_TEXT = 0x04,
    PARM_TYPE_MASK = 0x08,
    PARM_SOURCE_UIDS = 0x10,
    PARM_EVERY_DATE = 0x20,
    PARM_TIME_PERIOD = 0x40,
};

// The arguments of one retrieval.
struct EventListFilter
{
    DATE startDate = 0;
    DATE stopDate = 0;
    LONG timePeriod = 0;
    std::string sourceText;
    LONG typeMask = 0;
    std::vector<LONG> sourceUids; // the UIDs that arrived, at most the size the caller gave
    int parmsMask = 0;
    LONG retrievalType = 0;
};

// The patterns of a source text (zp::server::SourcePatterns); none for an empty text.
inline std::vector<std::string> SourcePatterns(std::string_view text)
{
    return zp::server::SourcePatterns(text, zp::server::EmptySourceText::NoPattern);
}
using zp::server::PeriodStart;
using zp::server::RoundedAsPercentF;

// The selection over CEvent of a filter; nullopt when its query text would be empty (a source text that gives
// no element). `search` gives the UIDs of the elements whose label matches a pattern.
std::optional<zp::objectstore::Predicate>
EventSelection(const EventListFilter& filter, DATE nowUtc,
               const std::function<std::vector<LONG>(const std::string& pattern)>& search);

// The current UTC time as an OLE date.
DATE UtcNowOleDate();

// One row of a segment before its label is known.
struct SegmentRow
{
    LONG uid = 0;
    DATE date = 0;
    LONG source = 0;
    std::string description;
    std::string typeName;
    std::string sourceName;
};
} // namespace zp::lathmere
