// Records of every snapshot kind filled with values at their type limits, empty texts and long UTF-8 texts,
// and field-for-field comparison; shared by the catalogue's tests.
#pragma once

#include "HOBRINLib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace zp::hobrin::test
{
namespace H = Zephrin::Hobrin;

// Appends whole phrases until the byte size reaches 3000, so no multi-byte character is cut at the
// end. The phrase takes 22 bytes in UTF-8, which gives 137 rounds and a text of 3014 bytes.
inline std::string LongText()
{
    std::string text;
    while (text.size() < 3000)
        text += "Größe Ωmega 測定 ";
    return text;
}

// Fills a ramp from `seed` in steps of 0.25, which binary doubles hold exactly, then overwrites
// both ends with the type's limits. Doubles(9, 1) gives lowest, then 1.25 up to 2.75, then max.
inline H::DoubleSeq Doubles(std::size_t n, double seed)
{
    H::DoubleSeq v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = seed + static_cast<double>(i) * 0.25;
    // A single element keeps its ramp value, since both limits would land on it, and an empty
    // sequence has no element to write.
    if (n > 1)
    {
        v[0] = std::numeric_limits<double>::lowest();
        v[n - 1] = std::numeric_limits<double>::max();
    }
    return v;
}

// `n` must be at least 1, because the first and last elements are written without a test. Ints(6)
// gives the minimum, four sevens and the maximum; Ints(2) is just the two limits.
inline H::IntSeq Ints(std::size_t n)
{
    H::IntSeq v(n, 7);
    v[0] = std::numeric_limits<int>::min();
    v[n - 1] = std::numeric_limits<int>::max();
    return v;
}

constexpr int kMinInt = std::numeric_limits<int>::min();
constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr short kMinShort = std::numeric_limits<short>::min();
constexpr short kMaxShort = std::numeric_limits<short>::max();

inline H::MVProperties MakeMV()
{
    H::MVProperties p;
    p.scale = kMinInt;
    p.referenceLevel = -1e300;
    p.date = "";
    p.time = LongText();
    p.testPointCompensation = "-20 dB";
    p.averageTraceCount = kMaxInt;
    // The larger number comes first. The deletion test expects CALL_OK for this record, so the log
    // has to take the pair without demanding that it ascend.
    p.frequencyRange = {kMaxInt, kMinInt};
    p.markers = {3, 42.5e6, -1};
    p.title = LongText();
    p.alarmState = "";
    p.amplitudeUnits = 2;
    p.limits = Ints(6);
    p.maxInputLevel = 60.5;
    p.uid = 4711;
    p.location = "Headend Süd";
    p.address = "10.1.2.3";
    p.slot = 15;
    p.portNumber = 8;
    p.mpv = "plan 7";
    p.defaultLocation = "";
    return p;
}

inline H::FATMV3DHistoricalData MakeFATProperties()
{
    H::FATMV3DHistoricalData p;
    // 500 points, as many as in a trace of MakeFATLevels; `numTraces` below likewise equals its 15
    // traces.
    p.dwFreq = Doubles(500, 5e6);
    p.referenceLevel = 10;
    p.scale = kMaxInt;
    p.date = LongText();
    p.time = "";
    p.startFrequency = 5e6;
    p.stopFrequency = 65e6;
    p.port = "Port 3";
    p.isRibbon = kMinInt;
    p.numTraces = 15;
    p.mpv = "";
    p.amplitudeUnits = 1.5;
    p.maxInputLevel = -3.25;
    p.uid = kMaxInt;
    p.slot = kMinInt;
    p.portNumber = 3;
    p.location = "Ort";
    p.address = "addr";
    p.defaultLocation = LongText();
    p.tpc = 20.0;
    return p;
}

inline H::MonDataInfo MakeDataInfo()
{
    // 0xFFFF and 0x8000 as the unsigned shorts' bit patterns.
    return {-1, kMinShort, 12, -7.5, {-1, 1}};
}

inline H::FATSavedTraces MakeFATLevels()
{
    H::FATSavedTraces l;
    l.Data.resize(15);
    // The seed is the trace number, so two traces differ at every index but the ends: at index 4,
    // trace 3 holds 4.0 and trace 4 holds 5.0. A comparison therefore notices swapped traces.
    for (std::size_t t = 0; t < 15; ++t)
        l.Data[t].dwLevel = Doubles(500, static_cast<double>(t));
    l.dataInfo = MakeDataInfo();
    return l;
}

inline H::FAPMV3DHistoricalData MakeFAPProperties()
{
    H::FAPMV3DHistoricalData p;
    p.referenceLevel = -50;
    p.scale = 5;
    p.date = "";
    p.time = LongText();
    p.startFrequency = 1;
    p.stopFrequency = 2;
    p.port = "";
    p.isRibbon = 1;
    p.numTraces = kMaxInt;
    p.mpv = "mpv";
    p.amplitudeUnits = 0;
    // The sequences of this record have nine elements, as many as MakeFAPLevels has rows of
    // levels; keep the lengths in step when one changes.
    p.maxInputLevel = Doubles(9, 1);
    p.uid = Ints(9);
    p.slot = Ints(9);
    p.portNumber = Ints(9);
    p.location = LongText();
    p.address = "";
    p.labels = {"", "a", LongText(), "d", "e", "f", "g", "h", "ï"};
    p.monitoringPlan = {"p1", "", "p3", "p4", "p5", "p6", "p7", "p8", LongText()};
    p.tpc = Doubles(9, -2);
    return p;
}

inline H::FAPSavedTraces MakeFAPLevels()
{
    H::FAPSavedTraces l;
    l.Data.dwLevel.resize(9);
    // Rows start 100 apart, so row 2 holds 201.0 at index 4 where row 3 holds 301.0. One frequency
    // sequence serves the nine rows.
    for (std::size_t p = 0; p < 9; ++p)
        l.Data.dwLevel[p] = Doubles(500, 100.0 * static_cast<double>(p));
    l.Data.dwFreq = Doubles(500, 5e6);
    l.dataInfo = MakeDataInfo();
    return l;
}

inline H::SAProperties MakeSA()
{
    H::SAProperties p;
    p.markers = {Ints(2), 1e6, kMinInt, Ints(2), -80.5, Ints(2), kMaxInt};
    p.amplitudeUnits = 1;
    p.frequencyRange.centerFrequency = 30e6;
    p.frequencyRange.mode = kMinInt;
    // The second to fifth values repeat the centre, span, start and stop set around them: 30e6
    // with a span of 10e6 runs from 25e6 to 35e6.
    p.frequencyRange.parameters = {kMinShort, 30e6, 10e6, 25e6, 35e6,   12.5,    kMaxShort,
                                   -1,        3,    -1,   2,    -40.25, kMinInt, 12345};
    p.frequencyRange.spanFrequency = 10e6;
    p.frequencyRange.startFrequency = 25e6;
    p.frequencyRange.stopFrequency = 35e6;
    p.scale = 10;
    p.measurements = {kMaxInt, -1, 300000, 30000};
    p.zeroSpan = {kMinInt, -30.5, -1, kMinInt};
    p.date = LongText();
    p.time = "";
    p.averageTraceCount = 4;
    p.mode = 2;
    p.testPointCompensation = "";
    p.referenceLevel = std::numeric_limits<double>::max();
    p.title = "Analyzer";
    p.attenuation = 10;
    p.uid = 99;
    p.location = "";
    p.address = LongText();
    p.slot = 1;
    p.portNumber = 2;
    p.defaultLocation = "def";
    return p;
}

inline H::DemodHistory MakeDemod()
{
    H::DemodHistory h;
    h.mOcDataSize = -1;
    h.mConstellation1Mode = kMinShort;
    h.mConstellation2Mode = kMaxShort;
    h.mTitle = LongText();
    h.mUnits = 1;
    h.mMinFrequency = 5e6;
    h.mMaxFrequency = 65e6;
    h.mTpc = 0.5;
    h.mMaxInputLevel = std::numeric_limits<double>::lowest();
    h.mUid = kMinInt;
    h.mSlot = kMaxShort;
    h.mPort = kMinShort;
    h.mLocation = "";
    h.mDefaultLocation = "x";
    h.mAddress = "10.0.0.1";
    h.mJbnPortName = "";
    h.mJbnModelNumber = "JBN3";
    h.mRunningStats = {-1, kMinInt, 30.5, 35, 25, -10, 0, -20, kMaxInt, 1e-9};
    h.mMarkerData = {-1, kMinShort, kMaxShort, 1,       2,  3,         kMinInt,
                     -1, 100,       5,         kMaxInt, 12, kMinShort, kMaxShort};
    h.mDemodProps = {-1, 1, 2, 3, kMinShort};
    h.mStripChartProps = {kMaxShort, kMinShort, 1, 2, 3};
    return h;
}

} // namespace zp::hobrin::test
