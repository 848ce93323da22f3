// The synthetic traces of the card programs and how they are packed: 16-bit codes standing for
// base + code x step, 65535 for no value (packed two to a word by PackTraceCodes of the device protocol).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SimPlanPoint
{
    double dFreq = 0.0;  // MHz
    double dLevel = 0.0; // dB
};

inline constexpr std::size_t kSimMaxTracePoints = 500;
inline constexpr std::uint16_t kSimNoValue = 65535;

// Points sorted by frequency, lowest first (equal frequencies keep their order).
void SortByFrequency(std::vector<SimPlanPoint>& points);

// The frequency list of a monitoring-data connection: the ports' sorted points merged, ascending, without
// exact duplicates, at most 500 frequencies.
std::vector<double> MergeFrequencies(const std::vector<std::vector<SimPlanPoint>>& sortedPorts);

// The frequency message's codes: trunc((f - 0.5) / 0.005 + 0.5) for each frequency.
std::vector<std::uint16_t> FrequencyCodes(const std::vector<double>& frequencies);

struct SimPackedTrace
{
    double dBase = 0.0;
    double dStep = 0.0001;
    std::vector<std::uint16_t> codes;
};

// One port's trace over the connection's frequency list: the port's level where a point stands exactly on
// a listed frequency, 65535 elsewhere; base and step from the lowest and highest matched levels, the step
// (highest - lowest) / 65534 and at least 0.0001, so the highest level is 65534. A point whose frequency
// repeats an earlier one of the same port is passed over (the first one counts).
SimPackedTrace PackPortTrace(const std::vector<double>& frequencies,
                             const std::vector<SimPlanPoint>& sortedPoints);

// An analyzer trace: base the lowest level, step (highest - lowest) / 65535 and at least 0.0001, codes
// trunc((level - base) / step + 0.5) kept to 16 bits.
SimPackedTrace PackLevels(const std::vector<double>& levels);
