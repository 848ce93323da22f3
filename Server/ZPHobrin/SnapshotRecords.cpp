#include "Server/ZPHobrin/SnapshotRecords.h"

#include <algorithm>
#include <vector>

namespace zp::hobrin
{
namespace
{
template <class E, std::size_t N, class W> bool Fits(const std::vector<W>& wire, const E (&)[N])
{
    return wire.size() == N;
}

// The caller has checked the length.
template <class E, std::size_t N, class W> void CopyIn(const std::vector<W>& wire, E (&stored)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        stored[i] = static_cast<E>(wire[i]);
}

template <class W, class E, std::size_t N> std::vector<W> CopyOut(const E (&stored)[N])
{
    std::vector<W> wire(N);
    for (std::size_t i = 0; i < N; ++i)
        wire[i] = static_cast<W>(stored[i]);
    return wire;
}

void In(const H::MonDataInfo& in, SMonDataInfo& out)
{
    out.numDataPoints = static_cast<std::uint16_t>(in.numDataPoints);
    out.JBNID = static_cast<std::uint16_t>(in.JBNID);
    out.portID = static_cast<std::uint16_t>(in.portID);
    out.testPointComp = in.testPointComp;
    out.monPlanRev.uMajorRevNo = static_cast<std::uint16_t>(in.monPlanRev.uMajorRevNo);
    out.monPlanRev.uMinorRevNo = static_cast<std::uint16_t>(in.monPlanRev.uMinorRevNo);
}

H::MonDataInfo Out(const SMonDataInfo& in)
{
    H::MonDataInfo out;
    out.numDataPoints = static_cast<std::int16_t>(in.numDataPoints);
    out.JBNID = static_cast<std::int16_t>(in.JBNID);
    out.portID = static_cast<std::int16_t>(in.portID);
    out.testPointComp = in.testPointComp;
    out.monPlanRev.uMajorRevNo = static_cast<std::int16_t>(in.monPlanRev.uMajorRevNo);
    out.monPlanRev.uMinorRevNo = static_cast<std::int16_t>(in.monPlanRev.uMinorRevNo);
    return out;
}

std::int32_t Bits(std::uint32_t v)
{
    return static_cast<std::int32_t>(v);
}
std::uint32_t Unsigned(std::int32_t v)
{
    return static_cast<std::uint32_t>(v);
}
} // namespace

bool FromWire(const H::MVProperties& in, SMVProperties& out)
{
    SMVProperties s;
    if (!Fits(in.limits, s.limits))
        return false;
    s.scale = in.scale;
    s.referenceLevel = in.referenceLevel;
    s.m_ostrDate = in.date;
    s.m_ostrTime = in.time;
    s.testPointCompensation = in.testPointCompensation;
    s.averageTraceCount = in.averageTraceCount;
    s.frequencyRange = {in.frequencyRange.maximumSpan, in.frequencyRange.minimumSpan};
    s.markers = {in.markers.activeMarker, in.markers.graphFrequency, in.markers.point};
    s.title = in.title;
    s.alarmState = in.alarmState;
    s.amplitudeUnits = in.amplitudeUnits;
    CopyIn(in.limits, s.limits);
    s.maxInputLevel = in.maxInputLevel;
    s.uid = in.uid;
    s.location = in.location;
    s.address = in.address;
    s.slot = in.slot;
    s.portNumber = in.portNumber;
    s.mpv = in.mpv;
    s.defaultLocation = in.defaultLocation;
    out = std::move(s);
    return true;
}

H::MVProperties ToWire(const SMVProperties& s)
{
    H::MVProperties w;
    w.scale = s.scale;
    w.referenceLevel = s.referenceLevel;
    w.date = s.m_ostrDate;
    w.time = s.m_ostrTime;
    w.testPointCompensation = s.testPointCompensation;
    w.averageTraceCount = s.averageTraceCount;
    w.frequencyRange = {s.frequencyRange.maximumSpan, s.frequencyRange.minimumSpan};
    w.markers = {s.markers.activeMarker, s.markers.graphFrequency, s.markers.point};
    w.title = s.title;
    w.alarmState = s.alarmState;
    w.amplitudeUnits = s.amplitudeUnits;
    w.limits = CopyOut<int>(s.limits);
    w.maxInputLevel = s.maxInputLevel;
    w.uid = s.uid;
    w.location = s.location;
    w.address = s.address;
    w.slot = s.slot;
    w.portNumber = s.portNumber;
    w.mpv = s.mpv;
    w.defaultLocation = s.defaultLocation;
    return w;
}

bool FromWire(const H::FATMV3DHistoricalData& in, SFATProperties& out)
{
    SFATProperties s;
    if (!Fits(in.dwFreq, s.dwFreq))
        return false;
    CopyIn(in.dwFreq, s.dwFreq);
    s.referenceLevel = in.referenceLevel;
    s.scale = in.scale;
    s.m_ostrDate = in.date;
    s.m_ostrTime = in.time;
    s.startFrequency = in.startFrequency;
    s.stopFrequency = in.stopFrequency;
    s.port = in.port;
    s.isRibbon = in.isRibbon;
    s.numTraces = in.numTraces;
    s.mpv = in.mpv;
    s.amplitudeUnits = in.amplitudeUnits;
    s.maxInputLevel = in.maxInputLevel;
    s.uid = in.uid;
    s.slot = in.slot;
    s.portNumber = in.portNumber;
    s.location = in.location;
    s.address = in.address;
    s.defaultLocation = in.defaultLocation;
    s.tpc = in.tpc;
    out = std::move(s);
    return true;
}

H::FATMV3DHistoricalData ToWire(const SFATProperties& s)
{
    H::FATMV3DHistoricalData w;
    w.dwFreq = CopyOut<double>(s.dwFreq);
    w.referenceLevel = s.referenceLevel;
    w.scale = s.scale;
    w.date = s.m_ostrDate;
    w.time = s.m_ostrTime;
    w.startFrequency = s.startFrequency;
    w.stopFrequency = s.stopFrequency;
    w.port = s.port;
    w.isRibbon = s.isRibbon;
    w.numTraces = s.numTraces;
    w.mpv = s.mpv;
    w.amplitudeUnits = s.amplitudeUnits;
    w.maxInputLevel = s.maxInputLevel;
    w.uid = s.uid;
    w.slot = s.slot;
    w.portNumber = s.portNumber;
    w.location = s.location;
    w.address = s.address;
    w.defaultLocation = s.defaultLocation;
    w.tpc = s.tpc;
    return w;
}

bool FromWire(const H::FAPMV3DHistoricalData& in, SFAPProperties& out)
{
    SFAPProperties s;
    if (!Fits(in.maxInputLevel, s.maxInputLevel) || !Fits(in.uid, s.uid) || !Fits(in.slot, s.slot) ||
        !Fits(in.portNumber, s.portNumber) || !Fits(in.labels, s.labels) ||
        !Fits(in.monitoringPlan, s.monitoringPlan) || !Fits(in.tpc, s.tpc))
        return false;
    s.referenceLevel = in.referenceLevel;
    s.scale = in.scale;
    s.m_ostrDate = in.date;
    s.m_ostrTime = in.time;
    s.startFrequency = in.startFrequency;
    s.stopFrequency = in.stopFrequency;
    s.port = in.port;
    s.isRibbon = in.isRibbon;
    s.numTraces = in.numTraces;
    s.mpv = in.mpv;
    s.amplitudeUnits = in.amplitudeUnits;
    CopyIn(in.maxInputLevel, s.maxInputLevel);
    CopyIn(in.uid, s.uid);
    CopyIn(in.slot, s.slot);
    CopyIn(in.portNumber, s.portNumber);
    s.location = in.location;
    s.address = in.address;
    CopyIn(in.labels, s.labels);
    CopyIn(in.monitoringPlan, s.monitoringPlan);
    CopyIn(in.tpc, s.tpc);
    out = std::move(s);
    return true;
}

H::FAPMV3DHistoricalData ToWire(const SFAPProperties& s)
{
    H::FAPMV3DHistoricalData w;
    w.referenceLevel = s.referenceLevel;
    w.scale = s.scale;
    w.date = s.m_ostrDate;
    w.time = s.m_ostrTime;
    w.startFrequency = s.startFrequency;
    w.stopFrequency = s.stopFrequency;
    w.port = s.port;
    w.isRibbon = s.isRibbon;
    w.numTraces = s.numTraces;
    w.mpv = s.mpv;
    w.amplitudeUnits = s.amplitudeUnits;
    w.maxInputLevel = CopyOut<double>(s.maxInputLevel);
    w.uid = CopyOut<int>(s.uid);
    w.slot = CopyOut<int>(s.slot);
    w.portNumber = CopyOut<int>(s.portNumber);
    w.location = s.location;
    w.address = s.address;
    w.labels = CopyOut<std::string>(s.labels);
    w.monitoringPlan = CopyOut<std::string>(s.monitoringPlan);
    w.tpc = CopyOut<double>(s.tpc);
    return w;
}

bool FromWire(const H::SAProperties& in, SSAProperties& out)
{
    SSAProperties s;
    if (!Fits(in.markers.activeMarker, s.markers.activeMarker) ||
        !Fits(in.markers.series, s.markers.series) || !Fits(in.markers.point, s.markers.point))
        return false;
    CopyIn(in.markers.activeMarker, s.markers.activeMarker);
    s.markers.graphFrequency = in.markers.graphFrequency;
    s.markers.style = in.markers.style;
    CopyIn(in.markers.series, s.markers.series);
    s.markers.threshold = in.markers.threshold;
    CopyIn(in.markers.point, s.markers.point);
    s.markers.selectedMarker = in.markers.selectedMarker;
    s.amplitudeUnits = in.amplitudeUnits;
    const H::SAFrequencyRange& f = in.frequencyRange;
    s.frequencyRange.centerFrequency = f.centerFrequency;
    s.frequencyRange.mode = f.mode;
    SSAConfig& c = s.frequencyRange.parameters;
    c.nTraceMode = f.parameters.nTraceMode;
    c.dwCenterFreq = f.parameters.dwCenterFreq;
    c.dwFreqSpan = f.parameters.dwFreqSpan;
    c.dwStartFreq = f.parameters.dwStartFreq;
    c.dwStopFreq = f.parameters.dwStopFreq;
    // dwRefLevel is not kept.
    c.nRBW = f.parameters.nRBW;
    c.nVBW = f.parameters.nVBW;
    c.nDetMode = f.parameters.nDetMode;
    c.ulDwellTime = Unsigned(f.parameters.ulDwellTime);
    c.nTrigMode = f.parameters.nTrigMode;
    c.dwTrigLevel = f.parameters.dwTrigLevel;
    c.ulTrigDelay = Unsigned(f.parameters.ulTrigDelay);
    c.ulTimeSpan = Unsigned(f.parameters.ulTimeSpan);
    s.frequencyRange.spanFrequency = f.spanFrequency;
    s.frequencyRange.startFrequency = f.startFrequency;
    s.frequencyRange.stopFrequency = f.stopFrequency;
    s.scale = in.scale;
    s.measurements = {in.measurements.detectorMode, Unsigned(in.measurements.dwellTime), in.measurements.rbw,
                      in.measurements.vbw};
    s.zeroSpan = {in.zeroSpan.triggerMethod, in.zeroSpan.triggerLevel, Unsigned(in.zeroSpan.triggerDelay),
                  Unsigned(in.zeroSpan.timeSpan)};
    s.m_ostrDate = in.date;
    s.m_ostrTime = in.time;
    s.averageTraceCount = in.averageTraceCount;
    s.mode = in.mode;
    s.testPointCompensation = in.testPointCompensation;
    s.referenceLevel = in.referenceLevel;
    s.title = in.title;
    s.attenuation = in.attenuation;
    s.uid = in.uid;
    s.location = in.location;
    s.address = in.address;
    s.slot = in.slot;
    s.portNumber = in.portNumber;
    s.defaultLocation = in.defaultLocation;
    out = std::move(s);
    return true;
}

H::SAProperties ToWire(const SSAProperties& s)
{
    H::SAProperties w;
    w.markers.activeMarker = CopyOut<int>(s.markers.activeMarker);
    w.markers.graphFrequency = s.markers.graphFrequency;
    w.markers.style = s.markers.style;
    w.markers.series = CopyOut<int>(s.markers.series);
    w.markers.threshold = s.markers.threshold;
    w.markers.point = CopyOut<int>(s.markers.point);
    w.markers.selectedMarker = s.markers.selectedMarker;
    w.amplitudeUnits = s.amplitudeUnits;
    H::SAFrequencyRange& f = w.frequencyRange;
    f.centerFrequency = s.frequencyRange.centerFrequency;
    f.mode = s.frequencyRange.mode;
    const SSAConfig& c = s.frequencyRange.parameters;
    f.parameters.nTraceMode = c.nTraceMode;
    f.parameters.dwCenterFreq = c.dwCenterFreq;
    f.parameters.dwFreqSpan = c.dwFreqSpan;
    f.parameters.dwStartFreq = c.dwStartFreq;
    f.parameters.dwStopFreq = c.dwStopFreq;
    f.parameters.dwRefLevel = 0.0; // never stored
    f.parameters.nRBW = c.nRBW;
    f.parameters.nVBW = c.nVBW;
    f.parameters.nDetMode = c.nDetMode;
    f.parameters.ulDwellTime = Bits(c.ulDwellTime);
    f.parameters.nTrigMode = c.nTrigMode;
    f.parameters.dwTrigLevel = c.dwTrigLevel;
    f.parameters.ulTrigDelay = Bits(c.ulTrigDelay);
    f.parameters.ulTimeSpan = Bits(c.ulTimeSpan);
    f.spanFrequency = s.frequencyRange.spanFrequency;
    f.startFrequency = s.frequencyRange.startFrequency;
    f.stopFrequency = s.frequencyRange.stopFrequency;
    w.scale = s.scale;
    w.measurements = {s.measurements.detectorMode, Bits(s.measurements.dwellTime), s.measurements.rbw,
                      s.measurements.vbw};
    w.zeroSpan = {s.zeroSpan.triggerMethod, s.zeroSpan.triggerLevel, Bits(s.zeroSpan.triggerDelay),
                  Bits(s.zeroSpan.timeSpan)};
    w.date = s.m_ostrDate;
    w.time = s.m_ostrTime;
    w.averageTraceCount = s.averageTraceCount;
    w.mode = s.mode;
    w.testPointCompensation = s.testPointCompensation;
    w.referenceLevel = s.referenceLevel;
    w.title = s.title;
    w.attenuation = s.attenuation;
    w.uid = s.uid;
    w.location = s.location;
    w.address = s.address;
    w.slot = s.slot;
    w.portNumber = s.portNumber;
    w.defaultLocation = s.defaultLocation;
    return w;
}

bool FromWire(const H::DemodHistory& in, SDemodHistory& out)
{
    SDemodHistory s;
    s.m_ocDataSize = Unsigned(in.mOcDataSize);
    s.m_constellation1Mode = in.mConstellation1Mode;
    s.m_constellation2Mode = in.mConstellation2Mode;
    s.m_title = in.mTitle;
    s.m_units = in.mUnits;
    s.m_minFrequency = in.mMinFrequency;
    s.m_maxFrequency = in.mMaxFrequency;
    s.m_tpc = in.mTpc;
    s.m_maxInputLevel = in.mMaxInputLevel;
    s.m_uid = in.mUid;
    s.m_slot = in.mSlot;
    s.m_port = in.mPort;
    s.m_location = in.mLocation;
    s.m_defaultLocation = in.mDefaultLocation;
    s.m_address = in.mAddress;
    s.m_jbnPortName = in.mJbnPortName;
    s.m_jbnModelNumber = in.mJbnModelNumber;
    const H::DemodRunningStats& r = in.mRunningStats;
    s.m_runningStats = {Unsigned(r.mPacketCount),
                        Unsigned(r.mFilteredPacketCount),
                        r.mMerAvg,
                        r.mMerMax,
                        r.mMerMin,
                        r.mLevelAvg,
                        r.mLevelMax,
                        r.mLevelMin,
                        r.mBerErrsSymsPlaceholder,
                        r.mBerRatePlaceholder};
    const H::DemodMarkerData& m = in.mMarkerData;
    s.m_markerData = {Unsigned(m.mTimeStamp),
                      m.mCarrierLevel,
                      m.mCarrierOffset,
                      m.mSymbolOffset,
                      m.mMer,
                      m.mMode,
                      Unsigned(m.mMacAddressLow),
                      Unsigned(m.mMacAddressHigh),
                      m.mConstNumSymbols,
                      m.mConstNumErredSymbols,
                      Unsigned(m.mFftStartFreq),
                      Unsigned(m.mFftStepFreq),
                      m.mFftNumDataPoints,
                      m.mEqNumDataPoints};
    const H::DemodProperties& d = in.mDemodProps;
    s.m_demodProps = {Unsigned(d.mFrequency), d.mCarrierLevel, d.mStandard, d.mSymRate, d.mMode};
    const H::StripChartProperties& c = in.mStripChartProps;
    s.m_stripChartProps = {c.mMerRangeTop, c.mMerRangeBottom, c.mLevelScale, c.mMerTrigger,
                           c.mMerTriggerLevel};
    out = std::move(s);
    return true;
}

H::DemodHistory ToWire(const SDemodHistory& s)
{
    H::DemodHistory w;
    w.mOcDataSize = Bits(s.m_ocDataSize);
    w.mConstellation1Mode = s.m_constellation1Mode;
    w.mConstellation2Mode = s.m_constellation2Mode;
    w.mTitle = s.m_title;
    w.mUnits = s.m_units;
    w.mMinFrequency = s.m_minFrequency;
    w.mMaxFrequency = s.m_maxFrequency;
    w.mTpc = s.m_tpc;
    w.mMaxInputLevel = s.m_maxInputLevel;
    w.mUid = s.m_uid;
    w.mSlot = s.m_slot;
    w.mPort = s.m_port;
    w.mLocation = s.m_location;
    w.mDefaultLocation = s.m_defaultLocation;
    w.mAddress = s.m_address;
    w.mJbnPortName = s.m_jbnPortName;
    w.mJbnModelNumber = s.m_jbnModelNumber;
    const SDemodRunningStats& r = s.m_runningStats;
    w.mRunningStats = {Bits(r.m_packetCount),
                       Bits(r.m_filteredPacketCount),
                       r.m_merAvg,
                       r.m_merMax,
                       r.m_merMin,
                       r.m_levelAvg,
                       r.m_levelMax,
                       r.m_levelMin,
                       r.m_berErrsSymsPlaceholder,
                       r.m_berRatePlaceholder};
    const SDemodMarkerData& m = s.m_markerData;
    w.mMarkerData = {Bits(m.m_timeStamp),
                     m.m_carrierLevel,
                     m.m_carrierOffset,
                     m.m_symbolOffset,
                     m.m_mer,
                     m.m_mode,
                     Bits(m.m_macAddressLow),
                     Bits(m.m_macAddressHigh),
                     m.m_constNumSymbols,
                     m.m_constNumErredSymbols,
                     Bits(m.m_fftStartFreq),
                     Bits(m.m_fftStepFreq),
                     m.m_fftNumDataPoints,
                     m.m_eqNumDataPoints};
    const SDemodProperties& d = s.m_demodProps;
    w.mDemodProps = {Bits(d.m_frequency), d.m_carrierLevel, d.m_standard, d.m_symRate, d.m_mode};
    const SStripChartProperties& c = s.m_stripChartProps;
    w.mStripChartProps = {c.m_merRangeTop, c.m_merRangeBottom, c.m_levelScale, c.m_merTrigger,
                          c.m_merTriggerLevel};
    return w;
}

bool FromWire(const H::FATSavedTraces& in, SFATSavedTraces& out)
{
    if (in.Data.size() != kFatTraces)
        return false;
    for (const H::FATSaveTraceData& trace : in.Data)
        if (trace.dwLevel.size() != kFrequencyPoints)
            return false;
    for (std::size_t i = 0; i < kFatTraces; ++i)
        CopyIn(in.Data[i].dwLevel, out.Data[i].dwLevel);
    In(in.dataInfo, out.dataInfo);
    return true;
}

H::FATSavedTraces ToWire(const SFATSavedTraces& s)
{
    H::FATSavedTraces w;
    w.Data.resize(kFatTraces);
    for (std::size_t i = 0; i < kFatTraces; ++i)
        w.Data[i].dwLevel = CopyOut<double>(s.Data[i].dwLevel);
    w.dataInfo = Out(s.dataInfo);
    return w;
}

bool FromWire(const H::FAPSavedTraces& in, SFAPSavedTraces& out)
{
    if (in.Data.dwLevel.size() != kFapPorts || in.Data.dwFreq.size() != kFrequencyPoints)
        return false;
    for (const auto& port : in.Data.dwLevel)
        if (port.size() != kFrequencyPoints)
            return false;
    for (std::size_t i = 0; i < kFapPorts; ++i)
        CopyIn(in.Data.dwLevel[i], out.Data.dwLevel[i]);
    CopyIn(in.Data.dwFreq, out.Data.dwFreq);
    In(in.dataInfo, out.dataInfo);
    return true;
}

H::FAPSavedTraces ToWire(const SFAPSavedTraces& s)
{
    H::FAPSavedTraces w;
    w.Data.dwLevel.resize(kFapPorts);
    for (std::size_t i = 0; i < kFapPorts; ++i)
        w.Data.dwLevel[i] = CopyOut<double>(s.Data.dwLevel[i]);
    w.Data.dwFreq = CopyOut<double>(s.Data.dwFreq);
    w.dataInfo = Out(s.dataInfo);
    return w;
}
} // namespace zp::hobrin
