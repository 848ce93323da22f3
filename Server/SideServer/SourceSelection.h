// Pieces of the side servers' selections by dates and source labels (the event list, the snapshot
// headers): the label patterns of a source text, dates rounded as the clauses print them, and the start of
// a time period.
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace zp::server
{
// What an empty source text gives.
enum class EmptySourceText
{
    NoPattern,    // nothing to search
    EmptyPattern, // one empty pattern (it matches only empty labels)
};

// The patterns of a source text: the pieces between ";" trimmed of white space, in text order (an empty
// piece is an empty pattern); for an empty text as `empty` says.
std::vector<std::string> SourcePatterns(std::string_view text, EmptySourceText empty);

// A date as "%f" writes it (six decimals), read back.
DATE RoundedAsPercentF(DATE date);

// The start of a period ending at nowUtc: 0 past hour, 1 past day, 2 past week, 3 past month (30 days),
// 4 past six months (180 days); 0 for any other value.
DATE PeriodStart(LONG timePeriod, DATE nowUtc);

// Each UID once, ascending.
std::vector<LONG> DistinctUids(std::vector<LONG> uids);
} // namespace zp::server
