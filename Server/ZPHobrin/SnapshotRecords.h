// The stored form of the viewers' snapshot records: each record as the catalogue keeps it, with its fixed
// arrays as arrays and its unsigned fields unsigned, described for the object store's record layout; and the
// conversions from and to the records of HOBRINLib. A conversion from the wire answers false when a fixed
// array has another length (nothing is changed then).
#pragma once

#include "HOBRINLib.h"

#include <cstdint>
#include <string>

namespace zp::hobrin
{
namespace H = Zephrin::Hobrin;

inline constexpr std::size_t kFrequencyPoints = 500;
inline constexpr std::size_t kFatTraces = 15;
inline constexpr std::size_t kFapPorts = 9;

// Live view (_MVProperties).
struct SMVFrequencyRange
{
    std::int32_t maximumSpan = 0;
    std::int32_t minimumSpan = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("maximumSpan", &SMVFrequencyRange::maximumSpan);
        b.Field("minimumSpan", &SMVFrequencyRange::minimumSpan);
    }
};
struct SMVMarkers
{
    std::int32_t activeMarker = 0;
    double graphFrequency = 0;
    std::int32_t point = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("activeMarker", &SMVMarkers::activeMarker);
        b.Field("graphFrequency", &SMVMarkers::graphFrequency);
        b.Field("point", &SMVMarkers::point);
    }
};
struct SMVProperties
{
    std::int32_t scale = 0;
    double referenceLevel = 0;
    std::string m_ostrDate;
    std::string m_ostrTime;
    std::string testPointCompensation;
    std::int32_t averageTraceCount = 0;
    SMVFrequencyRange frequencyRange;
    SMVMarkers markers;
    std::string title;
    std::string alarmState;
    std::int32_t amplitudeUnits = 0;
    std::int32_t limits[6] = {};
    double maxInputLevel = 0;
    std::int32_t uid = 0;
    std::string location;
    std::string address;
    std::int32_t slot = 0;
    std::int32_t portNumber = 0;
    std::string mpv;
    std::string defaultLocation;

    template <class B> static void DescribeFields(B& b)
    {
        b.Field("scale", &SMVProperties::scale);
        b.Field("referenceLevel", &SMVProperties::referenceLevel);
        b.Field("m_ostrDate", &SMVProperties::m_ostrDate);
        b.Field("m_ostrTime", &SMVProperties::m_ostrTime);
        b.Field("testPointCompensation", &SMVProperties::testPointCompensation);
        b.Field("averageTraceCount", &SMVProperties::averageTraceCount);
        b.Field("frequencyRange", &SMVProperties::frequencyRange);
        b.Field("markers", &SMVProperties::markers);
        b.Field("title", &SMVProperties::title);
        b.Field("alarmState", &SMVProperties::alarmState);
        b.Field("amplitudeUnits", &SMVProperties::amplitudeUnits);
        b.Field("limits", &SMVProperties::limits);
        b.Field("maxInputLevel", &SMVProperties::maxInputLevel);
        b.Field("uid", &SMVProperties::uid);
        b.Field("location", &SMVProperties::location);
        b.Field("address", &SMVProperties::address);
        b.Field("slot", &SMVProperties::slot);
        b.Field("portNumber", &SMVProperties::portNumber);
        b.Field("mpv", &SMVProperties::mpv);
        b.Field("defaultLocation", &SMVProperties::defaultLocation);
    }
};

// 3D views.
struct SMonPlanRev
{
    std::uint16_t uMajorRevNo = 0;
    std::uint16_t uMinorRevNo = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("uMajorRevNo", &SMonPlanRev::uMajorRevNo);
        b.Field("uMinorRevNo", &SMonPlanRev::uMinorRevNo);
    }
};
struct SMonDataInfo
{
    std::uint16_t numDataPoints = 0;
    std::uint16_t JBNID = 0;
    std::uint16_t portID = 0;
    double testPointComp = 0;
    SMonPlanRev monPlanRev;
    template <class B> static void Describe(B& b)
    {
        b.Field("numDataPoints", &SMonDataInfo::numDataPoints);
        b.Field("JBNID", &SMonDataInfo::JBNID);
        b.Field("portID", &SMonDataInfo::portID);
        b.Field("testPointComp", &SMonDataInfo::testPointComp);
        b.Field("monPlanRev", &SMonDataInfo::monPlanRev);
    }
};
struct SFATSaveTraceData
{
    double dwLevel[kFrequencyPoints] = {};
    template <class B> static void Describe(B& b) { b.Field("dwLevel", &SFATSaveTraceData::dwLevel); }
};
struct SFATSavedTraces
{
    SFATSaveTraceData Data[kFatTraces];
    SMonDataInfo dataInfo;
    template <class B> static void Describe(B& b)
    {
        b.Field("Data", &SFATSavedTraces::Data);
        b.Field("dataInfo", &SFATSavedTraces::dataInfo);
    }
};
struct SFAPSaveTraceData
{
    double dwLevel[kFapPorts][kFrequencyPoints] = {};
    double dwFreq[kFrequencyPoints] = {};
    template <class B> static void Describe(B& b)
    {
        b.Field("dwLevel", &SFAPSaveTraceData::dwLevel);
        b.Field("dwFreq", &SFAPSaveTraceData::dwFreq);
    }
};
struct SFAPSavedTraces
{
    SFAPSaveTraceData Data;
    SMonDataInfo dataInfo;
    template <class B> static void Describe(B& b)
    {
        b.Field("Data", &SFAPSavedTraces::Data);
        b.Field("dataInfo", &SFAPSavedTraces::dataInfo);
    }
};

// The properties of the frequency-amplitude-time view; its levels are stored right after `port`.
struct SFATProperties
{
    double dwFreq[kFrequencyPoints] = {};
    double referenceLevel = 0;
    std::int32_t scale = 0;
    std::string m_ostrDate;
    std::string m_ostrTime;
    double startFrequency = 0;
    double stopFrequency = 0;
    std::string port;
    std::int32_t isRibbon = 0;
    std::int32_t numTraces = 0;
    std::string mpv;
    double amplitudeUnits = 0;
    double maxInputLevel = 0;
    std::int32_t uid = 0;
    std::int32_t slot = 0;
    std::int32_t portNumber = 0;
    std::string location;
    std::string address;
    std::string defaultLocation;
    double tpc = 0;

    template <class B> static void DescribeHead(B& b)
    {
        b.Field("dwFreq", &SFATProperties::dwFreq);
        b.Field("referenceLevel", &SFATProperties::referenceLevel);
        b.Field("scale", &SFATProperties::scale);
        b.Field("m_ostrDate", &SFATProperties::m_ostrDate);
        b.Field("m_ostrTime", &SFATProperties::m_ostrTime);
        b.Field("startFrequency", &SFATProperties::startFrequency);
        b.Field("stopFrequency", &SFATProperties::stopFrequency);
        b.Field("port", &SFATProperties::port);
    }
    template <class B> static void DescribeTail(B& b)
    {
        b.Field("isRibbon", &SFATProperties::isRibbon);
        b.Field("numTraces", &SFATProperties::numTraces);
        b.Field("mpv", &SFATProperties::mpv);
        b.Field("amplitudeUnits", &SFATProperties::amplitudeUnits);
        b.Field("maxInputLevel", &SFATProperties::maxInputLevel);
        b.Field("uid", &SFATProperties::uid);
        b.Field("slot", &SFATProperties::slot);
        b.Field("portNumber", &SFATProperties::portNumber);
        b.Field("location", &SFATProperties::location);
        b.Field("address", &SFATProperties::address);
        b.Field("defaultLocation", &SFATProperties::defaultLocation);
        b.Field("tpc", &SFATProperties::tpc);
    }
};

// The properties of the frequency-amplitude-port view (nine ports); its levels are stored right after `port`.
struct SFAPProperties
{
    double referenceLevel = 0;
    std::int32_t scale = 0;
    std::string m_ostrDate;
    std::string m_ostrTime;
    double startFrequency = 0;
    double stopFrequency = 0;
    std::string port;
    std::int32_t isRibbon = 0;
    std::int32_t numTraces = 0;
    std::string mpv;
    double amplitudeUnits = 0;
    double maxInputLevel[kFapPorts] = {};
    std::int32_t uid[kFapPorts] = {};
    std::int32_t slot[kFapPorts] = {};
    std::int32_t portNumber[kFapPorts] = {};
    std::string location;
    std::string address;
    std::string labels[kFapPorts];
    std::string monitoringPlan[kFapPorts];
    double tpc[kFapPorts] = {};

    template <class B> static void DescribeHead(B& b)
    {
        b.Field("referenceLevel", &SFAPProperties::referenceLevel);
        b.Field("scale", &SFAPProperties::scale);
        b.Field("m_ostrDate", &SFAPProperties::m_ostrDate);
        b.Field("m_ostrTime", &SFAPProperties::m_ostrTime);
        b.Field("startFrequency", &SFAPProperties::startFrequency);
        b.Field("stopFrequency", &SFAPProperties::stopFrequency);
        b.Field("port", &SFAPProperties::port);
    }
    template <class B> static void DescribeTail(B& b)
    {
        b.Field("isRibbon", &SFAPProperties::isRibbon);
        b.Field("numTraces", &SFAPProperties::numTraces);
        b.Field("mpv", &SFAPProperties::mpv);
        b.Field("amplitudeUnits", &SFAPProperties::amplitudeUnits);
        b.Field("maxInputLevel", &SFAPProperties::maxInputLevel);
        b.Field("uid", &SFAPProperties::uid);
        b.Field("slot", &SFAPProperties::slot);
        b.Field("portNumber", &SFAPProperties::portNumber);
        b.Field("location", &SFAPProperties::location);
        b.Field("address", &SFAPProperties::address);
        b.Field("labels", &SFAPProperties::labels);
        b.Field("monitoringPlan", &SFAPProperties::monitoringPlan);
        b.Field("tpc", &SFAPProperties::tpc);
    }
};

// Spectrum analyzer (_SAProperties). The analyzer settings are stored without dwRefLevel.
struct SSAMarkers
{
    std::int32_t activeMarker[2] = {};
    double graphFrequency = 0;
    std::int32_t style = 0;
    std::int32_t series[2] = {};
    double threshold = 0;
    std::int32_t point[2] = {};
    std::int32_t selectedMarker = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("activeMarker", &SSAMarkers::activeMarker);
        b.Field("graphFrequency", &SSAMarkers::graphFrequency);
        b.Field("style", &SSAMarkers::style);
        b.Field("series", &SSAMarkers::series);
        b.Field("threshold", &SSAMarkers::threshold);
        b.Field("point", &SSAMarkers::point);
        b.Field("selectedMarker", &SSAMarkers::selectedMarker);
    }
};
struct SSAConfig
{
    std::int16_t nTraceMode = 0;
    double dwCenterFreq = 0;
    double dwFreqSpan = 0;
    double dwStartFreq = 0;
    double dwStopFreq = 0;
    std::int16_t nRBW = 0;
    std::int16_t nVBW = 0;
    std::int16_t nDetMode = 0;
    std::uint32_t ulDwellTime = 0;
    std::int16_t nTrigMode = 0;
    double dwTrigLevel = 0;
    std::uint32_t ulTrigDelay = 0;
    std::uint32_t ulTimeSpan = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("nTraceMode", &SSAConfig::nTraceMode);
        b.Field("dwCenterFreq", &SSAConfig::dwCenterFreq);
        b.Field("dwFreqSpan", &SSAConfig::dwFreqSpan);
        b.Field("dwStartFreq", &SSAConfig::dwStartFreq);
        b.Field("dwStopFreq", &SSAConfig::dwStopFreq);
        b.Field("nRBW", &SSAConfig::nRBW);
        b.Field("nVBW", &SSAConfig::nVBW);
        b.Field("nDetMode", &SSAConfig::nDetMode);
        b.Field("ulDwellTime", &SSAConfig::ulDwellTime);
        b.Field("nTrigMode", &SSAConfig::nTrigMode);
        b.Field("dwTrigLevel", &SSAConfig::dwTrigLevel);
        b.Field("ulTrigDelay", &SSAConfig::ulTrigDelay);
        b.Field("ulTimeSpan", &SSAConfig::ulTimeSpan);
    }
};
struct SSAFrequencyRange
{
    double centerFrequency = 0;
    std::int32_t mode = 0;
    SSAConfig parameters;
    double spanFrequency = 0;
    double startFrequency = 0;
    double stopFrequency = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("centerFrequency", &SSAFrequencyRange::centerFrequency);
        b.Field("mode", &SSAFrequencyRange::mode);
        b.Field("parameters", &SSAFrequencyRange::parameters);
        b.Field("spanFrequency", &SSAFrequencyRange::spanFrequency);
        b.Field("startFrequency", &SSAFrequencyRange::startFrequency);
        b.Field("stopFrequency", &SSAFrequencyRange::stopFrequency);
    }
};
struct SSAMeasurements
{
    std::int32_t detectorMode = 0;
    std::uint32_t dwellTime = 0;
    std::int32_t rbw = 0;
    std::int32_t vbw = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("detectorMode", &SSAMeasurements::detectorMode);
        b.Field("dwellTime", &SSAMeasurements::dwellTime);
        b.Field("rbw", &SSAMeasurements::rbw);
        b.Field("vbw", &SSAMeasurements::vbw);
    }
};
struct SSAZeroSpan
{
    std::int32_t triggerMethod = 0;
    double triggerLevel = 0;
    std::uint32_t triggerDelay = 0;
    std::uint32_t timeSpan = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("triggerMethod", &SSAZeroSpan::triggerMethod);
        b.Field("triggerLevel", &SSAZeroSpan::triggerLevel);
        b.Field("triggerDelay", &SSAZeroSpan::triggerDelay);
        b.Field("timeSpan", &SSAZeroSpan::timeSpan);
    }
};
struct SSAProperties
{
    SSAMarkers markers;
    std::int32_t amplitudeUnits = 0;
    SSAFrequencyRange frequencyRange;
    std::int32_t scale = 0;
    SSAMeasurements measurements;
    SSAZeroSpan zeroSpan;
    std::string m_ostrDate;
    std::string m_ostrTime;
    std::int32_t averageTraceCount = 0;
    std::int32_t mode = 0;
    std::string testPointCompensation;
    double referenceLevel = 0;
    std::string title;
    double attenuation = 0;
    std::int32_t uid = 0;
    std::string location;
    std::string address;
    std::int32_t slot = 0;
    std::int32_t portNumber = 0;
    std::string defaultLocation;

    template <class B> static void DescribeFields(B& b)
    {
        b.Field("markers", &SSAProperties::markers);
        b.Field("amplitudeUnits", &SSAProperties::amplitudeUnits);
        b.Field("frequencyRange", &SSAProperties::frequencyRange);
        b.Field("scale", &SSAProperties::scale);
        b.Field("measurements", &SSAProperties::measurements);
        b.Field("zeroSpan", &SSAProperties::zeroSpan);
        b.Field("m_ostrDate", &SSAProperties::m_ostrDate);
        b.Field("m_ostrTime", &SSAProperties::m_ostrTime);
        b.Field("averageTraceCount", &SSAProperties::averageTraceCount);
        b.Field("mode", &SSAProperties::mode);
        b.Field("testPointCompensation", &SSAProperties::testPointCompensation);
        b.Field("referenceLevel", &SSAProperties::referenceLevel);
        b.Field("title", &SSAProperties::title);
        b.Field("attenuation", &SSAProperties::attenuation);
        b.Field("uid", &SSAProperties::uid);
        b.Field("location", &SSAProperties::location);
        b.Field("address", &SSAProperties::address);
        b.Field("slot", &SSAProperties::slot);
        b.Field("portNumber", &SSAProperties::portNumber);
        b.Field("defaultLocation", &SSAProperties::defaultLocation);
    }
};

// Demodulation analyzer (_DemodHistory).
struct SDemodRunningStats
{
    std::uint32_t m_packetCount = 0;
    std::uint32_t m_filteredPacketCount = 0;
    double m_merAvg = 0, m_merMax = 0, m_merMin = 0;
    double m_levelAvg = 0, m_levelMax = 0, m_levelMin = 0;
    std::int32_t m_berErrsSymsPlaceholder = 0;
    double m_berRatePlaceholder = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_packetCount", &SDemodRunningStats::m_packetCount);
        b.Field("m_filteredPacketCount", &SDemodRunningStats::m_filteredPacketCount);
        b.Field("m_merAvg", &SDemodRunningStats::m_merAvg);
        b.Field("m_merMax", &SDemodRunningStats::m_merMax);
        b.Field("m_merMin", &SDemodRunningStats::m_merMin);
        b.Field("m_levelAvg", &SDemodRunningStats::m_levelAvg);
        b.Field("m_levelMax", &SDemodRunningStats::m_levelMax);
        b.Field("m_levelMin", &SDemodRunningStats::m_levelMin);
        b.Field("m_berErrsSymsPlaceholder", &SDemodRunningStats::m_berErrsSymsPlaceholder);
        b.Field("m_berRatePlaceholder", &SDemodRunningStats::m_berRatePlaceholder);
    }
};
struct SDemodMarkerData
{
    std::uint32_t m_timeStamp = 0;
    std::int16_t m_carrierLevel = 0, m_carrierOffset = 0, m_symbolOffset = 0, m_mer = 0, m_mode = 0;
    std::uint32_t m_macAddressLow = 0, m_macAddressHigh = 0;
    std::int16_t m_constNumSymbols = 0, m_constNumErredSymbols = 0;
    std::uint32_t m_fftStartFreq = 0, m_fftStepFreq = 0;
    std::int16_t m_fftNumDataPoints = 0, m_eqNumDataPoints = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_timeStamp", &SDemodMarkerData::m_timeStamp);
        b.Field("m_carrierLevel", &SDemodMarkerData::m_carrierLevel);
        b.Field("m_carrierOffset", &SDemodMarkerData::m_carrierOffset);
        b.Field("m_symbolOffset", &SDemodMarkerData::m_symbolOffset);
        b.Field("m_mer", &SDemodMarkerData::m_mer);
        b.Field("m_mode", &SDemodMarkerData::m_mode);
        b.Field("m_macAddressLow", &SDemodMarkerData::m_macAddressLow);
        b.Field("m_macAddressHigh", &SDemodMarkerData::m_macAddressHigh);
        b.Field("m_constNumSymbols", &SDemodMarkerData::m_constNumSymbols);
        b.Field("m_constNumErredSymbols", &SDemodMarkerData::m_constNumErredSymbols);
        b.Field("m_fftStartFreq", &SDemodMarkerData::m_fftStartFreq);
        b.Field("m_fftStepFreq", &SDemodMarkerData::m_fftStepFreq);
        b.Field("m_fftNumDataPoints", &SDemodMarkerData::m_fftNumDataPoints);
        b.Field("m_eqNumDataPoints", &SDemodMarkerData::m_eqNumDataPoints);
    }
};
struct SDemodProperties
{
    std::uint32_t m_frequency = 0;
    std::int16_t m_carrierLevel = 0, m_standard = 0, m_symRate = 0, m_mode = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_frequency", &SDemodProperties::m_frequency);
        b.Field("m_carrierLevel", &SDemodProperties::m_carrierLevel);
        b.Field("m_standard", &SDemodProperties::m_standard);
        b.Field("m_symRate", &SDemodProperties::m_symRate);
        b.Field("m_mode", &SDemodProperties::m_mode);
    }
};
struct SStripChartProperties
{
    std::int16_t m_merRangeTop = 0, m_merRangeBottom = 0, m_levelScale = 0, m_merTrigger = 0,
                 m_merTriggerLevel = 0;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_merRangeTop", &SStripChartProperties::m_merRangeTop);
        b.Field("m_merRangeBottom", &SStripChartProperties::m_merRangeBottom);
        b.Field("m_levelScale", &SStripChartProperties::m_levelScale);
        b.Field("m_merTrigger", &SStripChartProperties::m_merTrigger);
        b.Field("m_merTriggerLevel", &SStripChartProperties::m_merTriggerLevel);
    }
};
struct SDemodHistory
{
    std::uint32_t m_ocDataSize = 0;
    std::int16_t m_constellation1Mode = 0;
    std::int16_t m_constellation2Mode = 0;
    std::string m_title;
    std::int16_t m_units = 0;
    double m_minFrequency = 0;
    double m_maxFrequency = 0;
    double m_tpc = 0;
    double m_maxInputLevel = 0;
    std::int32_t m_uid = 0;
    std::int16_t m_slot = 0;
    std::int16_t m_port = 0;
    std::string m_location;
    std::string m_defaultLocation;
    std::string m_address;
    std::string m_jbnPortName;
    std::string m_jbnModelNumber;
    SDemodRunningStats m_runningStats;
    SDemodMarkerData m_markerData;
    SDemodProperties m_demodProps;
    SStripChartProperties m_stripChartProps;

    template <class B> static void DescribeFields(B& b)
    {
        b.Field("m_ocDataSize", &SDemodHistory::m_ocDataSize);
        b.Field("m_constellation1Mode", &SDemodHistory::m_constellation1Mode);
        b.Field("m_constellation2Mode", &SDemodHistory::m_constellation2Mode);
        b.Field("m_title", &SDemodHistory::m_title);
        b.Field("m_units", &SDemodHistory::m_units);
        b.Field("m_minFrequency", &SDemodHistory::m_minFrequency);
        b.Field("m_maxFrequency", &SDemodHistory::m_maxFrequency);
        b.Field("m_tpc", &SDemodHistory::m_tpc);
        b.Field("m_maxInputLevel", &SDemodHistory::m_maxInputLevel);
        b.Field("m_uid", &SDemodHistory::m_uid);
        b.Field("m_slot", &SDemodHistory::m_slot);
        b.Field("m_port", &SDemodHistory::m_port);
        b.Field("m_location", &SDemodHistory::m_location);
        b.Field("m_defaultLocation", &SDemodHistory::m_defaultLocation);
        b.Field("m_address", &SDemodHistory::m_address);
        b.Field("m_jbnPortName", &SDemodHistory::m_jbnPortName);
        b.Field("m_jbnModelNumber", &SDemodHistory::m_jbnModelNumber);
        b.Field("m_runningStats", &SDemodHistory::m_runningStats);
        b.Field("m_markerData", &SDemodHistory::m_markerData);
        b.Field("m_demodProps", &SDemodHistory::m_demodProps);
        b.Field("m_stripChartProps", &SDemodHistory::m_stripChartProps);
    }
};

// Wire to stored form: false (and `out` unchanged) when a fixed array has another length.
bool FromWire(const H::MVProperties& in, SMVProperties& out);
bool FromWire(const H::FATMV3DHistoricalData& in, SFATProperties& out);
bool FromWire(const H::FAPMV3DHistoricalData& in, SFAPProperties& out);
bool FromWire(const H::SAProperties& in, SSAProperties& out);
bool FromWire(const H::DemodHistory& in, SDemodHistory& out);
bool FromWire(const H::FATSavedTraces& in, SFATSavedTraces& out);
bool FromWire(const H::FAPSavedTraces& in, SFAPSavedTraces& out);

// Stored form to wire (the analyzer's dwRefLevel reads 0.0).
H::MVProperties ToWire(const SMVProperties& in);
H::FATMV3DHistoricalData ToWire(const SFATProperties& in);
H::FAPMV3DHistoricalData ToWire(const SFAPProperties& in);
H::SAProperties ToWire(const SSAProperties& in);
H::DemodHistory ToWire(const SDemodHistory& in);
H::FATSavedTraces ToWire(const SFATSavedTraces& in);
H::FAPSavedTraces ToWire(const SFAPSavedTraces& in);
} // namespace zp::hobrin
