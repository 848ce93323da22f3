/*
 * Turns planned points into one shared frequency list and into 16-bit codes per trace.
 * SortByFrequency has to run on each port first, because MergeFrequencies and PackPortTrace walk
 * the points with cursors that only move forward. The merged list then fixes the length and order
 * of every port's codes.
 */
#include "Simulator/SimTrace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
std::uint16_t Code(double v)
{
    // trunc(v + 0.5) as the 16 bits the wire carries; out-of-range values are clamped rather than wrapped.
    const double t = std::trunc(v + 0.5);
    // Written as a negation so that NaN also ends here instead of reaching the cast.
    if (!(t >= 0.0))
        return 0;
    if (t > 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(t);
}
} // namespace

void SortByFrequency(std::vector<SimPlanPoint>& points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const SimPlanPoint& a, const SimPlanPoint& b) { return a.dFreq < b.dFreq; });
}

// Merges with one cursor per port. Ports {100, 102} and {100, 101} give 100, 101, 102: both
// cursors leave 100 together. Once the list is full, the highest frequencies are the ones left
// out.
std::vector<double> MergeFrequencies(const std::vector<std::vector<SimPlanPoint>>& sortedPorts)
{
    std::vector<std::size_t> cursor(sortedPorts.size(), 0);
    std::vector<double> list;
    while (list.size() < kSimMaxTracePoints)
    {
        double lowest = std::numeric_limits<double>::infinity();
        bool any = false;
        for (std::size_t p = 0; p < sortedPorts.size(); ++p)
            if (cursor[p] < sortedPorts[p].size())
            {
                lowest = std::min(lowest, sortedPorts[p][cursor[p]].dFreq);
                any = true;
            }
        if (!any)
            break;
        list.push_back(lowest);
        for (std::size_t p = 0; p < sortedPorts.size(); ++p)
            while (cursor[p] < sortedPorts[p].size() && sortedPorts[p][cursor[p]].dFreq == lowest)
                ++cursor[p];
    }
    return list;
}

std::vector<std::uint16_t> FrequencyCodes(const std::vector<double>& frequencies)
{
    std::vector<std::uint16_t> codes;
    codes.reserve(frequencies.size());
    // For example 5.0 MHz gives 4.5 / 0.005 = 900.
    for (double f : frequencies)
        codes.push_back(Code((f - 0.5) / 0.005));
    return codes;
}

SimPackedTrace PackPortTrace(const std::vector<double>& frequencies,
                             const std::vector<SimPlanPoint>& sortedPoints)
{
    // The point standing on each listed frequency, or none.
    std::vector<const SimPlanPoint*> matched(frequencies.size(), nullptr);
    std::size_t cursor = 0;
    // Crossed limits mark that nothing matched; base and step then keep their defaults and all
    // codes become kSimNoValue.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        while (cursor < sortedPoints.size() && sortedPoints[cursor].dFreq < frequencies[i])
            ++cursor;
        if (cursor < sortedPoints.size() && sortedPoints[cursor].dFreq == frequencies[i])
        {
            matched[i] = &sortedPoints[cursor];
            lowest = std::min(lowest, matched[i]->dLevel);
            highest = std::max(highest, matched[i]->dLevel);
        }
    }
    SimPackedTrace trace;
    if (lowest <= highest)
    {
        trace.dBase = lowest;
        // The minimum keeps the division below defined when all matched levels are equal. Levels
        // -10 and 55.534 give a step of 0.001 and the codes 0 and 65534.
        trace.dStep = std::max((highest - lowest) / 65534.0, 0.0001);
    }
    trace.codes.reserve(frequencies.size());
    for (const SimPlanPoint* point : matched)
        trace.codes.push_back(
            point ? std::min<std::uint16_t>(Code((point->dLevel - trace.dBase) / trace.dStep), 65534)
                  : kSimNoValue);
    return trace;
}

SimPackedTrace PackLevels(const std::vector<double>& levels)
{
    SimPackedTrace trace;
    // minmax_element would return the end iterator, which must not be dereferenced.
    if (levels.empty())
        return trace;
    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    trace.dBase = *lo;
    trace.dStep = std::max((*hi - *lo) / 65535.0, 0.0001);
    trace.codes.reserve(levels.size());
    for (double level : levels)
        trace.codes.push_back(Code((level - trace.dBase) / trace.dStep));
    return trace;
}
