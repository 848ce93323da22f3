// The document's trace set of the two 2D graphs: up to seven statistic traces, each with its code, its
// points' times (x of the one-frequency graph), levels or percentages (y) and frequencies (x of the summary
// graph). The 2D fetches fill it; the chart markers read it. Plain data; GUI thread only.
#pragma once

#include "Client/Kestling/PSVServer.h"

#include <array>
#include <string>

inline constexpr int kPSVStatisticTraces = 7;
// Trace codes: 0 Average, 1 Maximum, 2 Minimum, 3 to 6 % exceeding thresholds 1 to 4; 7 none.
inline constexpr int kPSVNoTrace = 7;

struct StatisticTrace
{
    int nPoints = 0; // within 0 .. kPSVTracePoints
    int nCode = 0;
    int bValid = 0;                            // the trace's dataValid (non-zero: the server had data)
    std::array<long, kPSVTracePoints> times{}; // seconds since 1970 UTC
    std::array<double, kPSVTracePoints> y{};   // dBmV or percent; kPSVMissingValue or more: no data
    std::array<double, kPSVTracePoints> x{};   // MHz
};

struct StatisticTraceSet
{
    std::string strMPVersion; // "MP Ver:" and strRevision
    std::string strRevision;  // "7.X", or "7.X - 8.X" when the plan changed within the window
    int nPoints = 0;          // the points of the last trace read
    int nCount = 0;           // the records in use, from the first
    double dFrequency = 0.0;  // MHz (single frequency only)
    std::string strStartDate;
    std::string strStartTime; // summary only
    std::string strStopDate;
    std::string strStopTime;
    std::array<StatisticTrace, kPSVStatisticTraces> traces{};

    // The record of a code among the first nCount (null: none).
    const StatisticTrace* Find(int code) const
    {
        for (int i = 0; i < nCount && i < kPSVStatisticTraces; ++i)
            if (traces[static_cast<std::size_t>(i)].nCode == code)
                return &traces[static_cast<std::size_t>(i)];
        return nullptr;
    }
};
