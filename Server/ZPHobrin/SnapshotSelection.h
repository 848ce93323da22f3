// The header query's selection: the clauses of the parameter mask over the stored snapshots (kinds, dates,
// period, source labels, source UIDs, every snapshot), and the result array of one row per snapshot.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "ObjectStore/Query.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VARIANT;

namespace zp::hobrin
{
// Bits of the parameter mask.
enum HeaderParm : int
{
    PARM_KINDS = 1,
    PARM_START_DATE = 2,
    PARM_STOP_DATE = 4,
    PARM_SOURCE_TEXT = 8,
    PARM_SOURCE_UIDS = 16,
    PARM_EVERY_SNAPSHOT = 32,
    PARM_TIME_PERIOD = 64,
};

// The arguments of one query.
struct SnapshotFilter
{
    DATE startDate = 0;
    DATE stopDate = 0;
    LONG timePeriod = 0;
    std::string sourceText;
    int typeMask = 0;
    std::vector<LONG> sourceUids; // the UIDs that arrived, at most the count the caller gave
    int parmsMask = 0;
};

// The selection over CSnapshot; nullopt when the mask gives no clause or the source text no element.
// `search` gives the UIDs of the elements whose label matches a pattern.
std::optional<zp::objectstore::Predicate>
SnapshotSelection(const SnapshotFilter& filter, DATE nowUtc,
                  const std::function<std::vector<LONG>(const std::string& pattern)>& search);

// One row of the result.
struct HeaderRow
{
    SHORT type = 0;
    std::string label;
    std::string user;
    LONG source = 0;
    LONG uid = 0;
    DATE time = 0;
    std::string sourceName;
    SHORT subType = 0;
};
inline constexpr int kHeaderColumns = 8;

// The rows as a 2-D array of VARIANT with the bounds (8 from 0, rows from 0), indexed (column, row), in
// `out` as VT_ARRAY.
HRESULT HeaderArray(const std::vector<HeaderRow>& rows, VARIANT& out);
} // namespace zp::hobrin
