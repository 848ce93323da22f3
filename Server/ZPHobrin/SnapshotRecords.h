// The stored form of the viewers' snapshot records: each record as the catalogue keeps it, with its fixed
// arrays as arrays and its unsigned fields unsigned, described for the object store's record layout; and the
// conversions from and to the records of HOBRINLib. A conversion from the wire answers false when a fixed
// array has another length (nothing is changed then).
//
// Each record names its fields once, in a field list: X(type, name, wire) per field, in stored column order.
// The list gives the members, the layout's description (the column is the member's name) and the wire
// conversions (SnapshotRecords.cpp; `wire` is the field's name in the HOBRINLib record). Adding a field is
// one line in its list; the list's order is the stored column order, so a field is only ever added at the
// end.
#pragma once

#include "HOBRINLib.h"

#include <cstdint>
#include <string>

namespace zp::hobrin
{
namespace H = Zephrin::Hobrin;

// Length of a trace and of its frequency axis in both 3D views. It is part of the array types, so
// a wire sequence of 499 or 501 values is refused. A change alters the stored columns as well as
// what clients must send.
inline constexpr std::size_t kFrequencyPoints = 500;
// Traces in one FAT level block, which therefore holds 15 x 500 = 7500 levels. The numTraces
// property is a separate number and does not shorten the block.
inline constexpr std::size_t kFatTraces = 15;
// Rows of the FAP level table and the length of the seven per-port arrays in the FAP properties,
// so all of these change together.
inline constexpr std::size_t kFapPorts = 9;

// Lets an array type stand where a member is written `type name`.
template <class T> using FieldType = T;

// The initialiser makes a new record hold zeros and empty text, arrays included. The type is a
// macro argument, so it must not contain a comma outside parentheses: a template type with two
// arguments needs an alias first.
#define ZP_HOBRIN_MEMBER(type, name, wire) ::zp::hobrin::FieldType<type> name = {};
// The column name is the text of the member name, so renaming a member renames its column. The
// wire name plays no part here.
#define ZP_HOBRIN_COLUMN(type, name, wire) b.Field(#name, &ZpRecord::name);
// The members of a record and its description (Describe for a nested record, DescribeFields for one that a
// snapshot class extends).
#define ZP_HOBRIN_RECORD(Record_, Describe_, LIST)                                                           \
    using ZpRecord = Record_;                                                                                \
    LIST(ZP_HOBRIN_MEMBER)                                                                                   \
    template <class B> static void Describe_(B& b)                                                           \
    {                                                                                                        \
        LIST(ZP_HOBRIN_COLUMN)                                                                               \
    }

// Live view (_MVProperties).
#define ZP_HOBRIN_MV_FREQUENCY_RANGE(X)                                                                      \
    X(std::int32_t, maximumSpan, maximumSpan)                                                                \
    X(std::int32_t, minimumSpan, minimumSpan)
// Stands before SMVProperties because that record holds one by value; each nested record in this
// header comes before the record that uses it.
struct SMVFrequencyRange
{
    // The first argument must be the struct itself: the column lines form their member pointers
    // through ZpRecord, so another name would point them at another struct.
    ZP_HOBRIN_RECORD(SMVFrequencyRange, Describe, ZP_HOBRIN_MV_FREQUENCY_RANGE)
};
// graphFrequency and point are separate columns, copied as sent; the conversion does not derive
// one from the other.
#define ZP_HOBRIN_MV_MARKERS(X)                                                                              \
    X(std::int32_t, activeMarker, activeMarker)                                                              \
    X(double, graphFrequency, graphFrequency)                                                                \
    X(std::int32_t, point, point)
// Has no fixed array, so on its own it cannot make a conversion fail.
struct SMVMarkers
{
    ZP_HOBRIN_RECORD(SMVMarkers, Describe, ZP_HOBRIN_MV_MARKERS)
};
// Date and time are text, copied without parsing; their columns are m_ostrDate and m_ostrTime
// although the wire says date and time. limits is the one fixed array in the record and its nested
// records, so it alone can refuse a live view: six values pass, five or seven do not.
#define ZP_HOBRIN_MV_PROPERTIES(X)                                                                           \
    X(std::int32_t, scale, scale)                                                                            \
    X(double, referenceLevel, referenceLevel)                                                                \
    X(std::string, m_ostrDate, date)                                                                         \
    X(std::string, m_ostrTime, time)                                                                         \
    X(std::string, testPointCompensation, testPointCompensation)                                             \
    X(std::int32_t, averageTraceCount, averageTraceCount)                                                    \
    X(SMVFrequencyRange, frequencyRange, frequencyRange)                                                     \
    X(SMVMarkers, markers, markers)                                                                          \
    X(std::string, title, title)                                                                             \
    X(std::string, alarmState, alarmState)                                                                   \
    X(std::int32_t, amplitudeUnits, amplitudeUnits)                                                          \
    X(std::int32_t[6], limits, limits)                                                                       \
    X(double, maxInputLevel, maxInputLevel)                                                                  \
    X(std::int32_t, uid, uid)                                                                                \
    X(std::string, location, location)                                                                       \
    X(std::string, address, address)                                                                         \
    X(std::int32_t, slot, slot)                                                                              \
    X(std::int32_t, portNumber, portNumber)                                                                  \
    X(std::string, mpv, mpv)                                                                                 \
    X(std::string, defaultLocation, defaultLocation)
// LogProperties assigns this record as a whole, so a client must send every field each time. One
// left at its default overwrites the stored value with zero or empty text.
struct SMVProperties
{
    // The description is called DescribeFields, which leaves the name Describe free for the
    // snapshot class that extends the record.
    ZP_HOBRIN_RECORD(SMVProperties, DescribeFields, ZP_HOBRIN_MV_PROPERTIES)
};

// 3D views.
#define ZP_HOBRIN_MON_PLAN_REV(X)                                                                            \
    X(std::uint16_t, uMajorRevNo, uMajorRevNo)                                                               \
    X(std::uint16_t, uMinorRevNo, uMinorRevNo)
// Both numbers are unsigned 16-bit: 65535 goes to the wire as -1 and comes back as 65535.
struct SMonPlanRev
{
    ZP_HOBRIN_RECORD(SMonPlanRev, Describe, ZP_HOBRIN_MON_PLAN_REV)
};
// numDataPoints is carried as a plain number. The conversion does not compare it with
// kFrequencyPoints, and the level arrays keep their full 500 values whatever it says.
#define ZP_HOBRIN_MON_DATA_INFO(X)                                                                           \
    X(std::uint16_t, numDataPoints, numDataPoints)                                                           \
    X(std::uint16_t, JBNID, JBNID)                                                                           \
    X(std::uint16_t, portID, portID)                                                                         \
    X(double, testPointComp, testPointComp)                                                                  \
    X(SMonPlanRev, monPlanRev, monPlanRev)
// Used by the FAT and the FAP level blocks alike, so a change to its list changes the stored form
// of both.
struct SMonDataInfo
{
    ZP_HOBRIN_RECORD(SMonDataInfo, Describe, ZP_HOBRIN_MON_DATA_INFO)
};
// The levels of one trace. The wire also has a record around the sequence, so a FAT block is
// checked as 15 records first and then as 500 values inside each.
#define ZP_HOBRIN_FAT_SAVE_TRACE_DATA(X) X(double[kFrequencyPoints], dwLevel, dwLevel)
// Takes 500 x 8 = 4000 bytes. The frequencies that go with the levels are in dwFreq of
// SFATProperties, so they arrive through LogProperties and not with the levels.
struct SFATSaveTraceData
{
    ZP_HOBRIN_RECORD(SFATSaveTraceData, Describe, ZP_HOBRIN_FAT_SAVE_TRACE_DATA)
};
// Data must arrive with all 15 traces. A view with fewer still has to send 15 records of 500
// values, or the block is refused.
#define ZP_HOBRIN_FAT_SAVED_TRACES(X)                                                                        \
    X(SFATSaveTraceData[kFatTraces], Data, Data)                                                             \
    X(SMonDataInfo, dataInfo, dataInfo)
// Holds more than 60000 bytes by value, so each copy is costly and a local one takes that much
// stack; LogLevels keeps its copy on the heap.
struct SFATSavedTraces
{
    ZP_HOBRIN_RECORD(SFATSavedTraces, Describe, ZP_HOBRIN_FAT_SAVED_TRACES)
};
// dwLevel is nine rows of 500 values, the port index first. On the wire that is a sequence of nine
// sequences, and swapping the two bounds would refuse every block. One dwFreq axis is stored
// beside the nine rows.
#define ZP_HOBRIN_FAP_SAVE_TRACE_DATA(X)                                                                     \
    X(double[kFapPorts][kFrequencyPoints], dwLevel, dwLevel)                                                 \
    X(double[kFrequencyPoints], dwFreq, dwFreq)
// 9 x 500 levels and 500 frequencies make 5000 doubles, 40000 bytes. Unlike the FAT view, the
// frequencies travel with the levels here.
struct SFAPSaveTraceData
{
    ZP_HOBRIN_RECORD(SFAPSaveTraceData, Describe, ZP_HOBRIN_FAP_SAVE_TRACE_DATA)
};
// Data is a single record, not an array as in the FAT block; the port dimension is inside it.
#define ZP_HOBRIN_FAP_SAVED_TRACES(X)                                                                        \
    X(SFAPSaveTraceData, Data, Data)                                                                         \
    X(SMonDataInfo, dataInfo, dataInfo)
// Replaced as a whole by LogLevels: levels, frequencies and dataInfo come from the same call.
struct SFAPSavedTraces
{
    ZP_HOBRIN_RECORD(SFAPSavedTraces, Describe, ZP_HOBRIN_FAP_SAVED_TRACES)
};

// The properties of the frequency-amplitude-time view; its levels are stored right after `port`, so that its
// list has a head (up to `port`) and a tail.
#define ZP_HOBRIN_FAT_HEAD(X)                                                                                \
    X(double[kFrequencyPoints], dwFreq, dwFreq)                                                              \
    X(double, referenceLevel, referenceLevel)                                                                \
    X(std::int32_t, scale, scale)                                                                            \
    X(std::string, m_ostrDate, date)                                                                         \
    X(std::string, m_ostrTime, time)                                                                         \
    X(double, startFrequency, startFrequency)                                                                \
    X(double, stopFrequency, stopFrequency)                                                                  \
    X(std::string, port, port)
// The columns stored after the levels. A new FAT property goes at the end of this list, after tpc;
// one added to the head would push the levels and the whole tail out of their stored places.
#define ZP_HOBRIN_FAT_TAIL(X)                                                                                \
    X(std::int32_t, isRibbon, isRibbon)                                                                      \
    X(std::int32_t, numTraces, numTraces)                                                                    \
    X(std::string, mpv, mpv)                                                                                 \
    X(double, amplitudeUnits, amplitudeUnits)                                                                \
    X(double, maxInputLevel, maxInputLevel)                                                                  \
    X(std::int32_t, uid, uid)                                                                                \
    X(std::int32_t, slot, slot)                                                                              \
    X(std::int32_t, portNumber, portNumber)                                                                  \
    X(std::string, location, location)                                                                       \
    X(std::string, address, address)                                                                         \
    X(std::string, defaultLocation, defaultLocation)                                                         \
    X(double, tpc, tpc)
// Head and tail joined, for the uses where the levels do not matter: the members and the wire
// conversions. A field in either part reaches both of these.
#define ZP_HOBRIN_FAT_PROPERTIES(X) ZP_HOBRIN_FAT_HEAD(X) ZP_HOBRIN_FAT_TAIL(X)
// Written out without ZP_HOBRIN_RECORD, because that macro gives one description and this record
// needs two, with room for the levels between them.
struct SFATProperties
{
    using ZpRecord = SFATProperties;
    // Declares the members in list order with nothing between port and isRibbon. The levels' place
    // after port exists only in the stored column order, not in this struct.
    ZP_HOBRIN_FAT_PROPERTIES(ZP_HOBRIN_MEMBER)
    template <class B> static void DescribeHead(B& b) { ZP_HOBRIN_FAT_HEAD(ZP_HOBRIN_COLUMN) }
    // Comes after the levels in the description. The whole order is DescribeHead, the levels,
    // DescribeTail; describing the tail directly after the head would give another column order.
    template <class B> static void DescribeTail(B& b) { ZP_HOBRIN_FAT_TAIL(ZP_HOBRIN_COLUMN) }
};

// The properties of the frequency-amplitude-port view (nine ports); its levels are stored right after `port`.
#define ZP_HOBRIN_FAP_HEAD(X)                                                                                \
    X(double, referenceLevel, referenceLevel)                                                                \
    X(std::int32_t, scale, scale)                                                                            \
    X(std::string, m_ostrDate, date)                                                                         \
    X(std::string, m_ostrTime, time)                                                                         \
    X(double, startFrequency, startFrequency)                                                                \
    X(double, stopFrequency, stopFrequency)                                                                  \
    X(std::string, port, port)
// Seven fields here are arrays of nine, one entry per port: maxInputLevel, uid, slot, portNumber,
// labels, monitoringPlan and tpc. The FAT view has single values for the five of these names it
// shares. location and address stay single.
#define ZP_HOBRIN_FAP_TAIL(X)                                                                                \
    X(std::int32_t, isRibbon, isRibbon)                                                                      \
    X(std::int32_t, numTraces, numTraces)                                                                    \
    X(std::string, mpv, mpv)                                                                                 \
    X(double, amplitudeUnits, amplitudeUnits)                                                                \
    X(double[kFapPorts], maxInputLevel, maxInputLevel)                                                       \
    X(std::int32_t[kFapPorts], uid, uid)                                                                     \
    X(std::int32_t[kFapPorts], slot, slot)                                                                   \
    X(std::int32_t[kFapPorts], portNumber, portNumber)                                                       \
    X(std::string, location, location)                                                                       \
    X(std::string, address, address)                                                                         \
    X(std::string[kFapPorts], labels, labels)                                                                \
    X(std::string[kFapPorts], monitoringPlan, monitoringPlan)                                                \
    X(double[kFapPorts], tpc, tpc)
// As with the FAT list, this joined form feeds the members and the wire conversions, while the
// stored description uses the two parts separately.
#define ZP_HOBRIN_FAP_PROPERTIES(X) ZP_HOBRIN_FAP_HEAD(X) ZP_HOBRIN_FAP_TAIL(X)
// Has no frequency array, because the axis is in SFAPSaveTraceData. It does not share its lists
// with SFATProperties, so a property meant for both 3D views must be added to each tail.
struct SFAPProperties
{
    using ZpRecord = SFAPProperties;
    // The array members rely on FieldType: std::string[kFapPorts] cannot stand directly before a
    // member name, but its alias can.
    ZP_HOBRIN_FAP_PROPERTIES(ZP_HOBRIN_MEMBER)
    template <class B> static void DescribeHead(B& b) { ZP_HOBRIN_FAP_HEAD(ZP_HOBRIN_COLUMN) }
    // Each per-port array is passed to Field as one member, so labels is one call with a pointer
    // to an array of nine strings, not nine calls.
    template <class B> static void DescribeTail(B& b) { ZP_HOBRIN_FAP_TAIL(ZP_HOBRIN_COLUMN) }
};

// Spectrum analyzer (_SAProperties). The analyzer settings are stored without dwRefLevel.
#define ZP_HOBRIN_SA_MARKERS(X)                                                                              \
    X(std::int32_t[2], activeMarker, activeMarker)                                                           \
    X(double, graphFrequency, graphFrequency)                                                                \
    X(std::int32_t, style, style)                                                                            \
    X(std::int32_t[2], series, series)                                                                       \
    X(double, threshold, threshold)                                                                          \
    X(std::int32_t[2], point, point)                                                                         \
    X(std::int32_t, selectedMarker, selectedMarker)
// activeMarker, series and point are pairs, and each must arrive with exactly two values. These
// are the fixed arrays that can refuse a spectrum analyzer record; the other fields are single
// values.
struct SSAMarkers
{
    ZP_HOBRIN_RECORD(SSAMarkers, Describe, ZP_HOBRIN_SA_MARKERS)
};
// The wire record has one field more, dwRefLevel. As this list does not name it, a value sent by a
// client is dropped without an error. Adding it here would add a column and also need the fixed
// 0.0 in ToWire removed.
#define ZP_HOBRIN_SA_CONFIG(X)                                                                               \
    X(std::int16_t, nTraceMode, nTraceMode)                                                                  \
    X(double, dwCenterFreq, dwCenterFreq)                                                                    \
    X(double, dwFreqSpan, dwFreqSpan)                                                                        \
    X(double, dwStartFreq, dwStartFreq)                                                                      \
    X(double, dwStopFreq, dwStopFreq)                                                                        \
    X(std::int16_t, nRBW, nRBW)                                                                              \
    X(std::int16_t, nVBW, nVBW)                                                                              \
    X(std::int16_t, nDetMode, nDetMode)                                                                      \
    X(std::uint32_t, ulDwellTime, ulDwellTime)                                                               \
    X(std::int16_t, nTrigMode, nTrigMode)                                                                    \
    X(double, dwTrigLevel, dwTrigLevel)                                                                      \
    X(std::uint32_t, ulTrigDelay, ulTrigDelay)                                                               \
    X(std::uint32_t, ulTimeSpan, ulTimeSpan)
// Nested two levels down, as parameters inside frequencyRange of SSAProperties. The unsigned
// fields go to the wire with the same bits: 4294967295 in ulTimeSpan is sent as -1.
struct SSAConfig
{
    ZP_HOBRIN_RECORD(SSAConfig, Describe, ZP_HOBRIN_SA_CONFIG)
};
// Start, stop, centre and span are here and again inside parameters. Both sets are stored as sent,
// and the conversion does not bring them into step, so code that changes one has to consider the
// other.
#define ZP_HOBRIN_SA_FREQUENCY_RANGE(X)                                                                      \
    X(double, centerFrequency, centerFrequency)                                                              \
    X(std::int32_t, mode, mode)                                                                              \
    X(SSAConfig, parameters, parameters)                                                                     \
    X(double, spanFrequency, spanFrequency)                                                                  \
    X(double, startFrequency, startFrequency)                                                                \
    X(double, stopFrequency, stopFrequency)
// Holds the complete SSAConfig by value, so that record must be declared above it.
struct SSAFrequencyRange
{
    ZP_HOBRIN_RECORD(SSAFrequencyRange, Describe, ZP_HOBRIN_SA_FREQUENCY_RANGE)
};
// These four have counterparts in SSAConfig with other names and, apart from the dwell time, other
// widths: rbw is 32-bit here, nRBW 16-bit there. They are separate columns.
#define ZP_HOBRIN_SA_MEASUREMENTS(X)                                                                         \
    X(std::int32_t, detectorMode, detectorMode)                                                              \
    X(std::uint32_t, dwellTime, dwellTime)                                                                   \
    X(std::int32_t, rbw, rbw)                                                                                \
    X(std::int32_t, vbw, vbw)
// dwellTime is unsigned while its three neighbours are signed; a negative number from the wire
// becomes a large one, -1 giving 4294967295.
struct SSAMeasurements
{
    ZP_HOBRIN_RECORD(SSAMeasurements, Describe, ZP_HOBRIN_SA_MEASUREMENTS)
};
// The trigger settings also appear in SSAConfig. As with the frequencies, both copies are kept and
// neither is computed from the other.
#define ZP_HOBRIN_SA_ZERO_SPAN(X)                                                                            \
    X(std::int32_t, triggerMethod, triggerMethod)                                                            \
    X(double, triggerLevel, triggerLevel)                                                                    \
    X(std::uint32_t, triggerDelay, triggerDelay)                                                             \
    X(std::uint32_t, timeSpan, timeSpan)
struct SSAZeroSpan
{
    ZP_HOBRIN_RECORD(SSAZeroSpan, Describe, ZP_HOBRIN_SA_ZERO_SPAN)
};
// The nested records stand among the plain fields in stored order, so the list must not be
// regrouped for reading. mode here and mode inside frequencyRange are two different columns.
#define ZP_HOBRIN_SA_PROPERTIES(X)                                                                           \
    X(SSAMarkers, markers, markers)                                                                          \
    X(std::int32_t, amplitudeUnits, amplitudeUnits)                                                          \
    X(SSAFrequencyRange, frequencyRange, frequencyRange)                                                     \
    X(std::int32_t, scale, scale)                                                                            \
    X(SSAMeasurements, measurements, measurements)                                                           \
    X(SSAZeroSpan, zeroSpan, zeroSpan)                                                                       \
    X(std::string, m_ostrDate, date)                                                                         \
    X(std::string, m_ostrTime, time)                                                                         \
    X(std::int32_t, averageTraceCount, averageTraceCount)                                                    \
    X(std::int32_t, mode, mode)                                                                              \
    X(std::string, testPointCompensation, testPointCompensation)                                             \
    X(double, referenceLevel, referenceLevel)                                                                \
    X(std::string, title, title)                                                                             \
    X(double, attenuation, attenuation)                                                                      \
    X(std::int32_t, uid, uid)                                                                                \
    X(std::string, location, location)                                                                       \
    X(std::string, address, address)                                                                         \
    X(std::int32_t, slot, slot)                                                                              \
    X(std::int32_t, portNumber, portNumber)                                                                  \
    X(std::string, defaultLocation, defaultLocation)
// The part of a spectrum analyzer snapshot that LogProperties replaces. Since the assignment
// covers the nested records too, markers and settings cannot be sent separately from the rest.
struct SSAProperties
{
    // Each nested record is passed to Field as one member, and its own columns come from its own
    // Describe.
    ZP_HOBRIN_RECORD(SSAProperties, DescribeFields, ZP_HOBRIN_SA_PROPERTIES)
};

// Demodulation analyzer (_DemodHistory); the wire names its fields mName.
#define ZP_HOBRIN_DEMOD_RUNNING_STATS(X)                                                                     \
    X(std::uint32_t, m_packetCount, mPacketCount)                                                            \
    X(std::uint32_t, m_filteredPacketCount, mFilteredPacketCount)                                            \
    X(double, m_merAvg, mMerAvg)                                                                             \
    X(double, m_merMax, mMerMax)                                                                             \
    X(double, m_merMin, mMerMin)                                                                             \
    X(double, m_levelAvg, mLevelAvg)                                                                         \
    X(double, m_levelMax, mLevelMax)                                                                         \
    X(double, m_levelMin, mLevelMin)                                                                         \
    X(std::int32_t, m_berErrsSymsPlaceholder, mBerErrsSymsPlaceholder)                                       \
    X(double, m_berRatePlaceholder, mBerRatePlaceholder)
// The averages, maxima and minima are stored as received; nothing here computes them or checks
// that a minimum is below its maximum. The two placeholder fields are columns like the others and
// keep their place in the order.
struct SDemodRunningStats
{
    ZP_HOBRIN_RECORD(SDemodRunningStats, Describe, ZP_HOBRIN_DEMOD_RUNNING_STATS)
};
// The MAC address is kept as two unsigned 32-bit numbers, and no code here joins them. Either half
// may show as negative on the wire: 0x80000000 is sent as -2147483648.
#define ZP_HOBRIN_DEMOD_MARKER_DATA(X)                                                                       \
    X(std::uint32_t, m_timeStamp, mTimeStamp)                                                                \
    X(std::int16_t, m_carrierLevel, mCarrierLevel)                                                           \
    X(std::int16_t, m_carrierOffset, mCarrierOffset)                                                         \
    X(std::int16_t, m_symbolOffset, mSymbolOffset)                                                           \
    X(std::int16_t, m_mer, mMer)                                                                             \
    X(std::int16_t, m_mode, mMode)                                                                           \
    X(std::uint32_t, m_macAddressLow, mMacAddressLow)                                                        \
    X(std::uint32_t, m_macAddressHigh, mMacAddressHigh)                                                      \
    X(std::int16_t, m_constNumSymbols, mConstNumSymbols)                                                     \
    X(std::int16_t, m_constNumErredSymbols, mConstNumErredSymbols)                                           \
    X(std::uint32_t, m_fftStartFreq, mFftStartFreq)                                                          \
    X(std::uint32_t, m_fftStepFreq, mFftStepFreq)                                                            \
    X(std::int16_t, m_fftNumDataPoints, mFftNumDataPoints)                                                   \
    X(std::int16_t, m_eqNumDataPoints, mEqNumDataPoints)
// The two NumDataPoints fields are numbers only; this record has no array whose length they could
// govern.
struct SDemodMarkerData
{
    ZP_HOBRIN_RECORD(SDemodMarkerData, Describe, ZP_HOBRIN_DEMOD_MARKER_DATA)
};
// m_carrierLevel and m_mode also occur in SDemodMarkerData. The names do not clash, as each nested
// record is a struct of its own, and each copy is stored by itself.
#define ZP_HOBRIN_DEMOD_PROPERTIES(X)                                                                        \
    X(std::uint32_t, m_frequency, mFrequency)                                                                \
    X(std::int16_t, m_carrierLevel, mCarrierLevel)                                                           \
    X(std::int16_t, m_standard, mStandard)                                                                   \
    X(std::int16_t, m_symRate, mSymRate)                                                                     \
    X(std::int16_t, m_mode, mMode)
// m_frequency is an unsigned 32-bit integer, while the limits m_minFrequency and m_maxFrequency in
// SDemodHistory are doubles.
struct SDemodProperties
{
    ZP_HOBRIN_RECORD(SDemodProperties, Describe, ZP_HOBRIN_DEMOD_PROPERTIES)
};
// All five settings are signed 16-bit values. The top and bottom of the range are stored as sent,
// without a check of their order.
#define ZP_HOBRIN_STRIP_CHART_PROPERTIES(X)                                                                  \
    X(std::int16_t, m_merRangeTop, mMerRangeTop)                                                             \
    X(std::int16_t, m_merRangeBottom, mMerRangeBottom)                                                       \
    X(std::int16_t, m_levelScale, mLevelScale)                                                               \
    X(std::int16_t, m_merTrigger, mMerTrigger)                                                               \
    X(std::int16_t, m_merTriggerLevel, mMerTriggerLevel)
struct SStripChartProperties
{
    ZP_HOBRIN_RECORD(SStripChartProperties, Describe, ZP_HOBRIN_STRIP_CHART_PROPERTIES)
};
// m_ocDataSize is an ordinary stored number. The block itself comes through LogOCData, whose
// length check compares the size argument of that call and not this field. A new field goes after
// m_stripChartProps.
#define ZP_HOBRIN_DEMOD_HISTORY(X)                                                                           \
    X(std::uint32_t, m_ocDataSize, mOcDataSize)                                                              \
    X(std::int16_t, m_constellation1Mode, mConstellation1Mode)                                               \
    X(std::int16_t, m_constellation2Mode, mConstellation2Mode)                                               \
    X(std::string, m_title, mTitle)                                                                          \
    X(std::int16_t, m_units, mUnits)                                                                         \
    X(double, m_minFrequency, mMinFrequency)                                                                 \
    X(double, m_maxFrequency, mMaxFrequency)                                                                 \
    X(double, m_tpc, mTpc)                                                                                   \
    X(double, m_maxInputLevel, mMaxInputLevel)                                                               \
    X(std::int32_t, m_uid, mUid)                                                                             \
    X(std::int16_t, m_slot, mSlot)                                                                           \
    X(std::int16_t, m_port, mPort)                                                                           \
    X(std::string, m_location, mLocation)                                                                    \
    X(std::string, m_defaultLocation, mDefaultLocation)                                                      \
    X(std::string, m_address, mAddress)                                                                      \
    X(std::string, m_jbnPortName, mJbnPortName)                                                              \
    X(std::string, m_jbnModelNumber, mJbnModelNumber)                                                        \
    X(SDemodRunningStats, m_runningStats, mRunningStats)                                                     \
    X(SDemodMarkerData, m_markerData, mMarkerData)                                                           \
    X(SDemodProperties, m_demodProps, mDemodProps)                                                           \
    X(SStripChartProperties, m_stripChartProps, mStripChartProps)
// Neither this record nor its nested records have a fixed array. Any wire record therefore fits,
// and LogProperties does not answer E_INVALIDARG for this log.
struct SDemodHistory
{
    // The columns take the stored names with their m_ prefix, such as m_title; the mTitle form is
    // used by the wire conversions alone.
    ZP_HOBRIN_RECORD(SDemodHistory, DescribeFields, ZP_HOBRIN_DEMOD_HISTORY)
};

// Wire to stored form: false (and `out` unchanged) when a fixed array has another length.
bool FromWire(const H::MVProperties& in, SMVProperties& out);
// Only dwFreq can be refused: it needs exactly 500 values.
bool FromWire(const H::FATMV3DHistoricalData& in, SFATProperties& out);
// Each of the seven per-port arrays needs nine entries; eight labels are enough to refuse the
// record, even when all the numbers fit.
bool FromWire(const H::FAPMV3DHistoricalData& in, SFAPProperties& out);
// Needs two entries in each of the three marker pairs. A dwRefLevel in the input is ignored.
bool FromWire(const H::SAProperties& in, SSAProperties& out);
// Answers true for any input, as the record has no fixed array; a caller still checks the answer,
// since a later field may be one.
bool FromWire(const H::DemodHistory& in, SDemodHistory& out);
// Needs 15 traces of 500 levels. The last trace is checked before the first is copied, so out does
// not end up half written.
bool FromWire(const H::FATSavedTraces& in, SFATSavedTraces& out);
// Needs nine rows of 500 levels and 500 frequencies.
bool FromWire(const H::FAPSavedTraces& in, SFAPSavedTraces& out);

// Stored form to wire (the analyzer's dwRefLevel reads 0.0).
H::MVProperties ToWire(const SMVProperties& in);
// dwFreq goes out with 500 values even when the record was never filled; they are then all zero.
H::FATMV3DHistoricalData ToWire(const SFATProperties& in);
// Each per-port array goes out with nine entries, unused ports included, so the result can be
// passed back through FromWire unchanged.
H::FAPMV3DHistoricalData ToWire(const SFAPProperties& in);
H::SAProperties ToWire(const SSAProperties& in);
// Unsigned counters keep their bits: an m_packetCount of 4294967295 arrives as -1, and the
// receiver has to read it as unsigned again.
H::DemodHistory ToWire(const SDemodHistory& in);
// Returns 7500 levels by value, as 15 separate sequences of 500.
H::FATSavedTraces ToWire(const SFATSavedTraces& in);
// Returns 4500 levels and 500 frequencies by value, the port as the outer index.
H::FAPSavedTraces ToWire(const SFAPSavedTraces& in);
} // namespace zp::hobrin
