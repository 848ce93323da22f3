/*
 * Converts the snapshot records between their HOBRINLib form and their stored form. FromWire first
 * walks the whole record with Fits, then copies it with In; ToWire fills a new wire record with
 * Out. All three walk the same field lists that declare the stored members, so a field added to a
 * list is checked and copied without a change here. Overloads choose the treatment of each field
 * by its type, and nested records and arrays recurse until a scalar or text is reached.
 */
#include "Server/ZPHobrin/SnapshotRecords.h"

#include <cstddef>
#include <vector>

namespace zp::hobrin
{
namespace
{
// A field's conversion follows its shape: a scalar or text is cast (an unsigned field travels as its signed
// bit pattern), a fixed array is a sequence of exactly its length, a nested record goes field by field
// through its list. Fits is checked first, so that a failed conversion changes nothing.
template <class W, class S> bool Fits(const W&, const S&);
// For a sequence and a fixed array both templates match, and this one wins as the more
// specialised. These declarations come before the bodies because an array of arrays calls the same
// template again for its rows.
template <class W, class E, std::size_t N> bool Fits(const std::vector<W>& wire, const E (&stored)[N]);
template <class W, class S> void In(const W& wire, S& stored);
template <class W, class E, std::size_t N> void In(const std::vector<W>& wire, E (&stored)[N]);
template <class S, class W> void Out(const S& stored, W& wire);
template <class E, std::size_t N, class W> void Out(const E (&stored)[N], std::vector<W>& wire);

#define ZP_HOBRIN_CONVERSIONS(Wire, Stored)                                                                  \
    bool Fits(const H::Wire& wire, const Stored& stored);                                                    \
    void In(const H::Wire& wire, Stored& stored);                                                            \
    void Out(const Stored& stored, H::Wire& wire);
// Every record must be declared here, ahead of the template bodies. They sit in an unnamed
// namespace, where a later declaration would not be found from the array templates; an array of
// records would then take the general Fits, which answers true without looking at the lengths
// inside.
ZP_HOBRIN_CONVERSIONS(MVFrequencyRange, SMVFrequencyRange)
ZP_HOBRIN_CONVERSIONS(MVMarkers, SMVMarkers)
ZP_HOBRIN_CONVERSIONS(MVProperties, SMVProperties)
ZP_HOBRIN_CONVERSIONS(MonPlanRev, SMonPlanRev)
ZP_HOBRIN_CONVERSIONS(MonDataInfo, SMonDataInfo)
ZP_HOBRIN_CONVERSIONS(FATSaveTraceData, SFATSaveTraceData)
ZP_HOBRIN_CONVERSIONS(FATSavedTraces, SFATSavedTraces)
ZP_HOBRIN_CONVERSIONS(FAPSaveTraceData, SFAPSaveTraceData)
ZP_HOBRIN_CONVERSIONS(FAPSavedTraces, SFAPSavedTraces)
ZP_HOBRIN_CONVERSIONS(FATMV3DHistoricalData, SFATProperties)
ZP_HOBRIN_CONVERSIONS(FAPMV3DHistoricalData, SFAPProperties)
ZP_HOBRIN_CONVERSIONS(SAMarkers, SSAMarkers)
ZP_HOBRIN_CONVERSIONS(SAConfig, SSAConfig)
ZP_HOBRIN_CONVERSIONS(SAFrequencyRange, SSAFrequencyRange)
ZP_HOBRIN_CONVERSIONS(SAMeasurements, SSAMeasurements)
ZP_HOBRIN_CONVERSIONS(SAZeroSpan, SSAZeroSpan)
ZP_HOBRIN_CONVERSIONS(SAProperties, SSAProperties)
ZP_HOBRIN_CONVERSIONS(DemodRunningStats, SDemodRunningStats)
ZP_HOBRIN_CONVERSIONS(DemodMarkerData, SDemodMarkerData)
ZP_HOBRIN_CONVERSIONS(DemodProperties, SDemodProperties)
ZP_HOBRIN_CONVERSIONS(StripChartProperties, SStripChartProperties)
ZP_HOBRIN_CONVERSIONS(DemodHistory, SDemodHistory)
#undef ZP_HOBRIN_CONVERSIONS

template <class W, class S> bool Fits(const W&, const S&)
{
    // Scalars and text have no length to check, so only fixed arrays can make a record fail.
    return true;
}
template <class W, class E, std::size_t N> bool Fits(const std::vector<W>& wire, const E (&stored)[N])
{
    // The length must match exactly; a longer sequence is refused, not cut. For double[9][500] the
    // outer sequence must have 9 rows, then each row 500 values, so one row of 499 refuses the
    // whole record.
    if (wire.size() != N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (!Fits(wire[i], stored[i]))
            return false;
    return true;
}
template <class W, class S> void In(const W& wire, S& stored)
{
    // The cast wraps and does not fail: -1 from the wire becomes 4294967295 in a 32-bit unsigned
    // field, and Out turns it back into -1.
    stored = static_cast<S>(wire);
}
template <class W, class E, std::size_t N> void In(const std::vector<W>& wire, E (&stored)[N])
{
    // Reads wire[0] to wire[N - 1] without a length check, so it relies on Fits having passed.
    for (std::size_t i = 0; i < N; ++i)
        In(wire[i], stored[i]);
}
template <class S, class W> void Out(const S& stored, W& wire)
{
    wire = static_cast<W>(stored);
}
template <class E, std::size_t N, class W> void Out(const E (&stored)[N], std::vector<W>& wire)
{
    // Sized before the elements are written. With nested arrays each row is sized by its own call,
    // so the result has the full stored lengths.
    wire.resize(N);
    for (std::size_t i = 0; i < N; ++i)
        Out(stored[i], wire[i]);
}

// Starts with && because the fields are chained after a leading true; the chain stops at the first
// field that does not fit.
#define ZP_HOBRIN_FITS(type, name, wireName) &&Fits(wire.wireName, stored.name)
#define ZP_HOBRIN_IN(type, name, wireName) In(wire.wireName, stored.name);
#define ZP_HOBRIN_OUT(type, name, wireName) Out(stored.name, wire.wireName);
// Gives the three bodies for one record. The list's name is passed without parentheses, so it is
// expanded only inside the bodies, each time with another per-field macro.
#define ZP_HOBRIN_CONVERSIONS(Wire, Stored, LIST)                                                            \
    bool Fits(const H::Wire& wire, const Stored& stored)                                                     \
    {                                                                                                        \
        return true LIST(ZP_HOBRIN_FITS);                                                                    \
    }                                                                                                        \
    void In(const H::Wire& wire, Stored& stored)                                                             \
    {                                                                                                        \
        LIST(ZP_HOBRIN_IN)                                                                                   \
    }                                                                                                        \
    void Out(const Stored& stored, H::Wire& wire)                                                            \
    {                                                                                                        \
        LIST(ZP_HOBRIN_OUT)                                                                                  \
    }
// This table must name the same pairs as the declarations above. A pair missing here leaves a
// declared function without a body.
ZP_HOBRIN_CONVERSIONS(MVFrequencyRange, SMVFrequencyRange, ZP_HOBRIN_MV_FREQUENCY_RANGE)
ZP_HOBRIN_CONVERSIONS(MVMarkers, SMVMarkers, ZP_HOBRIN_MV_MARKERS)
ZP_HOBRIN_CONVERSIONS(MVProperties, SMVProperties, ZP_HOBRIN_MV_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(MonPlanRev, SMonPlanRev, ZP_HOBRIN_MON_PLAN_REV)
ZP_HOBRIN_CONVERSIONS(MonDataInfo, SMonDataInfo, ZP_HOBRIN_MON_DATA_INFO)
ZP_HOBRIN_CONVERSIONS(FATSaveTraceData, SFATSaveTraceData, ZP_HOBRIN_FAT_SAVE_TRACE_DATA)
ZP_HOBRIN_CONVERSIONS(FATSavedTraces, SFATSavedTraces, ZP_HOBRIN_FAT_SAVED_TRACES)
ZP_HOBRIN_CONVERSIONS(FAPSaveTraceData, SFAPSaveTraceData, ZP_HOBRIN_FAP_SAVE_TRACE_DATA)
ZP_HOBRIN_CONVERSIONS(FAPSavedTraces, SFAPSavedTraces, ZP_HOBRIN_FAP_SAVED_TRACES)
ZP_HOBRIN_CONVERSIONS(FATMV3DHistoricalData, SFATProperties, ZP_HOBRIN_FAT_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(FAPMV3DHistoricalData, SFAPProperties, ZP_HOBRIN_FAP_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(SAMarkers, SSAMarkers, ZP_HOBRIN_SA_MARKERS)
ZP_HOBRIN_CONVERSIONS(SAConfig, SSAConfig, ZP_HOBRIN_SA_CONFIG)
ZP_HOBRIN_CONVERSIONS(SAFrequencyRange, SSAFrequencyRange, ZP_HOBRIN_SA_FREQUENCY_RANGE)
ZP_HOBRIN_CONVERSIONS(SAMeasurements, SSAMeasurements, ZP_HOBRIN_SA_MEASUREMENTS)
ZP_HOBRIN_CONVERSIONS(SAZeroSpan, SSAZeroSpan, ZP_HOBRIN_SA_ZERO_SPAN)
ZP_HOBRIN_CONVERSIONS(SAProperties, SSAProperties, ZP_HOBRIN_SA_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(DemodRunningStats, SDemodRunningStats, ZP_HOBRIN_DEMOD_RUNNING_STATS)
ZP_HOBRIN_CONVERSIONS(DemodMarkerData, SDemodMarkerData, ZP_HOBRIN_DEMOD_MARKER_DATA)
ZP_HOBRIN_CONVERSIONS(DemodProperties, SDemodProperties, ZP_HOBRIN_DEMOD_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(StripChartProperties, SStripChartProperties, ZP_HOBRIN_STRIP_CHART_PROPERTIES)
ZP_HOBRIN_CONVERSIONS(DemodHistory, SDemodHistory, ZP_HOBRIN_DEMOD_HISTORY)
#undef ZP_HOBRIN_CONVERSIONS
#undef ZP_HOBRIN_FITS
#undef ZP_HOBRIN_IN
#undef ZP_HOBRIN_OUT

template <class W, class S> bool FromWireChecked(const W& in, S& out)
{
    // Fits uses the type of the stored side, not its values, so the old content of out does not
    // matter.
    if (!Fits(in, static_cast<const S&>(out)))
        return false;
    In(in, out);
    return true;
}

template <class W, class S> W ToWireOf(const S& in)
{
    // Starts from an empty record, so a wire field that is in no list keeps its default.
    W out{};
    Out(in, out);
    return out;
}
} // namespace

// Every field of `out` is written (or none, when a length is wrong).
bool FromWire(const H::MVProperties& in, SMVProperties& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::FATMV3DHistoricalData& in, SFATProperties& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::FAPMV3DHistoricalData& in, SFAPProperties& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::SAProperties& in, SSAProperties& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::DemodHistory& in, SDemodHistory& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::FATSavedTraces& in, SFATSavedTraces& out)
{
    return FromWireChecked(in, out);
}
bool FromWire(const H::FAPSavedTraces& in, SFAPSavedTraces& out)
{
    return FromWireChecked(in, out);
}

H::MVProperties ToWire(const SMVProperties& in)
{
    return ToWireOf<H::MVProperties>(in);
}
H::FATMV3DHistoricalData ToWire(const SFATProperties& in)
{
    return ToWireOf<H::FATMV3DHistoricalData>(in);
}
H::FAPMV3DHistoricalData ToWire(const SFAPProperties& in)
{
    return ToWireOf<H::FAPMV3DHistoricalData>(in);
}
H::SAProperties ToWire(const SSAProperties& in)
{
    // dwRefLevel is not in the settings list, so In drops the value a client sent and Out does not
    // write it.
    H::SAProperties out = ToWireOf<H::SAProperties>(in);
    out.frequencyRange.parameters.dwRefLevel = 0.0; // never stored
    return out;
}
H::DemodHistory ToWire(const SDemodHistory& in)
{
    return ToWireOf<H::DemodHistory>(in);
}
H::FATSavedTraces ToWire(const SFATSavedTraces& in)
{
    return ToWireOf<H::FATSavedTraces>(in);
}
H::FAPSavedTraces ToWire(const SFAPSavedTraces& in)
{
    return ToWireOf<H::FAPSavedTraces>(in);
}
} // namespace zp::hobrin
