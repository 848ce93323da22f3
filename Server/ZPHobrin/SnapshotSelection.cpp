/*
 * Turns a query's parameter mask into one predicate over the stored snapshots, and packs rows of
 * results into a two-dimensional VARIANT array. SnapshotSelection first rewrites a time period as
 * a start and a stop date, then gathers clauses from the bits that are set and joins them, so a
 * snapshot has to satisfy them all. A source text is resolved through the caller's search function
 * before its clause exists. A nullopt means there is no predicate to run. HeaderArray shares no
 * state with the selection.
 */
#include "Server/ZPHobrin/SnapshotSelection.h"

#include "Server/ZPHobrin/Snapshot.h"

#include "Server/SideServer/SourceSelection.h"

#include "Com/SafeArray.h"
#include "Com/Variant.h"

namespace zp::hobrin
{
using zp::objectstore::Member;
using zp::objectstore::Predicate;
using zp::server::DistinctUids;
using zp::server::RoundedAsPercentF;

std::optional<Predicate> SnapshotSelection(const SnapshotFilter& filter, DATE nowUtc,
                                           const std::function<std::vector<LONG>(const std::string&)>& search)
{
    // Only the low 16 bits count: 0x10002 is read as 2, a start date alone.
    int mask = filter.parmsMask & 0xFFFF;
    DATE start = filter.startDate;
    DATE stop = filter.stopDate;
    if (mask & PARM_TIME_PERIOD)
    {
        stop = nowUtc;
        start = zp::server::PeriodStart(filter.timePeriod, nowUtc);
        // The period overrides dates the caller gave: mask 65 (64 + 1) becomes 7, so both date
        // clauses below use the computed range.
        mask = (mask & ~PARM_TIME_PERIOD) | PARM_START_DATE | PARM_STOP_DATE;
    }
    const auto time = Member(&CSnapshot::m_dTime);
    const auto source = Member(&CSnapshot::m_lSourceID);

    // Every snapshot: the other bits say nothing then.
    if (mask & PARM_EVERY_SNAPSHOT)
        return time > 0.0;

    std::vector<Predicate> clauses;
    if (mask & PARM_START_DATE)
        clauses.push_back(time >= RoundedAsPercentF(start));
    if (mask & PARM_STOP_DATE)
        clauses.push_back(time <= RoundedAsPercentF(stop));
    if (mask & PARM_KINDS)
    {
        std::vector<std::int32_t> types;
        // Each constant is both a bit of typeMask and the value compared with the stored type.
        for (const std::int32_t type : {kTypeSpectrumAnalyzer, kTypeWendle, kTypeThreeD, kTypeDemodAnalyzer})
            if (filter.typeMask & type)
                types.push_back(type);
        // With no known type bit set, the kinds add no restriction.
        if (!types.empty())
            clauses.push_back(Member(&CSnapshot::m_nSnapshotType).In(types));
    }
    if (mask & PARM_SOURCE_UIDS)
        clauses.push_back(source.In(DistinctUids(filter.sourceUids))); // no UIDs select nothing
    if (mask & PARM_SOURCE_TEXT)
    {
        // Unlike the event list, an empty text is one empty pattern.
        std::vector<LONG> uids;
        // Patterns can find the same UID twice: {3, 5} and {5, 8} collect 3, 5, 5, 8, hence
        // DistinctUids below.
        for (const std::string& pattern :
             zp::server::SourcePatterns(filter.sourceText, zp::server::EmptySourceText::EmptyPattern))
        {
            const std::vector<LONG> found = search(pattern);
            uids.insert(uids.end(), found.begin(), found.end());
        }
        // Leaving the clause out instead would widen the result to whatever the other clauses
        // admit.
        if (uids.empty())
            return std::nullopt;
        clauses.push_back(source.In(DistinctUids(std::move(uids))));
    }
    if (clauses.empty())
        return std::nullopt;
    return zp::objectstore::AllOf(std::move(clauses));
}

// `out` is assigned only once every cell is stored, so a failure leaves it untouched; on success
// the array belongs to it.
HRESULT HeaderArray(const std::vector<HeaderRow>& rows, VARIANT& out)
{
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = kHeaderColumns;
    bounds[0].lLbound = 0;
    bounds[1].cElements = static_cast<ULONG>(rows.size());
    bounds[1].lLbound = 0;
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const HeaderRow& row = rows[r];
        // This order fixes the column numbers, from type at 0 to subType at 7.
        zp::com::CVariant cells[kHeaderColumns] = {zp::com::CVariant(row.type),
                                                   zp::com::CVariant(std::string_view(row.label)),
                                                   zp::com::CVariant(std::string_view(row.user)),
                                                   zp::com::CVariant(row.source),
                                                   zp::com::CVariant(row.uid),
                                                   zp::com::CVariant::FromDate(row.time),
                                                   zp::com::CVariant(std::string_view(row.sourceName)),
                                                   zp::com::CVariant(row.subType)};
        for (LONG c = 0; c < kHeaderColumns; ++c)
        {
            // The third row's label goes to {1, 2}.
            const LONG index[2] = {c, static_cast<LONG>(r)};
            if (const HRESULT hr = SafeArrayPutElement(array, index, &cells[c]); FAILED(hr))
            {
                SafeArrayDestroy(array);
                return hr;
            }
        }
    }
    out.vt = VT_ARRAY; // the element type travels in the array itself
    out.parray = array;
    return S_OK;
}
} // namespace zp::hobrin
