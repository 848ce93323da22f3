// The document's trace set of the two 2D graphs: up to seven statistic traces, each with its code, its
// points' times (x of the one-frequency graph), levels or percentages (y) and frequencies (x of the summary
// graph). The 2D fetches fill it; the chart markers read it. Plain data; GUI thread only.
#pragma once

#include "Client/Kestling/PSVServer.h"

#include <array>

inline constexpr int kPSVStatisticTraces = 7;
// Trace codes: 0 Average, 1 Maximum, 2 Minimum, 3 to 6 % exceeding thresholds 1 to 4; 7 none.
inline constexpr int kPSVNoTrace = 7;

struct StatisticTrace
{
    int nPoints = 0; // within 0 .. kPSVTracePoints
    int nCode = 0;
    std::array<long, kPSVTracePoints> times{}; // seconds since 1970 UTC
    std::array<double, kPSVTracePoints> y{};   // dBmV or percent; kPSVMissingValue or more: no data
    std::array<double, kPSVTracePoints> x{};   // MHz
};

struct StatisticTraceSet
{
    int nCount = 0; // the records in use, from the first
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
