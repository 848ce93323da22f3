/*
 * Turns one port's plan into the texts of the plan view, without touching a window. Build walks
 * the slots in order and adds one row for each enabled slot, using the name tables and number
 * formats above it. It then adds the row count, the revision and the latched flags.
 */
#include "Simulator/CPlanViewRows.h"

#include "Simulator/CJbnPort.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

// Build appends its cells in exactly this order: 6 for the measurement, 6 for each of 4 limits and
// 4 for the archive limit, 34 together. A column added here needs its cell at the same place
// there.
const char* const CPlanViewRows::kColumnTitles[kColumns] = {
    "Meas ID",   "Freq",      "Dwell",     "Det Mode",  "RBW",      "VBW",      "T1 State",
    "T1 Oper",   "T1 Lev",    "T1 Time",   "T1 NumVol", "T1 Reset", "T2 State", "T2 Oper",
    "T2 Lev",    "T2 Time",   "T2 NumVol", "T2 Reset",  "T3 State", "T3 Oper",  "T3 Lev",
    "T3 Time",   "T3 NumVol", "T3 Reset",  "T4 State",  "T4 Oper",  "T4 Lev",   "T4 Time",
    "T4 NumVol", "T4 Reset",  "ZP State",  "ZP Oper",   "ZP Stat",  "ZP Lev",
};

namespace
{
// N comes from the table itself, so a name added at the end is picked up by the range test. With
// the two detector names, 1 gives "MAX" and 2 gives "2".
template <std::size_t N> std::string Name(const char* const (&names)[N], int value)
{
    if (value >= 0 && static_cast<std::size_t>(value) < N)
        return names[value];
    return std::to_string(value);
}

std::string Format(const char* format, double v)
{
    char text[64];
    // The output is cut at 63 characters, which a huge level or frequency could exceed.
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Unsigned fields show as the signed numbers they are printed as ("%d").
std::string SignedText(std::uint32_t v)
{
    // 4294967295 shows as -1.
    return std::to_string(static_cast<std::int32_t>(v));
}

const char* const kDetectors[] = {"MIN", "MAX"};
const char* const kRbw[] = {"AUTO", "1000", " 300", "  30"};
const char* const kVbw[] = {"AUTO", "1000", " 300", " 100", "  30", "  10"};
const char* const kStats[] = {"AVG", "MAX", "MIN", "T1", "T2", "T3", "T4", "% 1", "% 2"};
} // namespace

PlanViewContents CPlanViewRows::Build(const CJbnPort& port)
{
    PlanViewContents contents;
    for (int i = 0; i < CJbnPort::kMeasSlots; ++i)
    {
        const SimMeasurement& m = port.m_meas[i];
        if (m.nEnabled != 1)
            continue;
        std::vector<std::string> row;
        row.reserve(kColumns);
        // The column shows the slot index, not the stored ulMeasId.
        row.push_back(std::to_string(i));
        row.push_back(Format("%6.3f", m.dFreq));
        row.push_back(SignedText(m.ulDwell));
        row.push_back(Name(kDetectors, m.nDetMode));
        row.push_back(Name(kRbw, m.nRBW));
        row.push_back(Name(kVbw, m.nVBW));
        for (const SimMeasLimit& limit : m.limits)
        {
            row.push_back(limit.nState == 1 ? "En" : "Dis");
            row.push_back(limit.nRelOp == 0 ? "<" : ">");
            row.push_back(Format("%-5.2f", limit.dLevel));
            row.push_back(SignedText(limit.ulTime));
            row.push_back(std::to_string(limit.nViolations));
            row.push_back(SignedText(limit.ulResetTime));
        }
        row.push_back(m.archLimit.nState == 1 ? "En" : "Dis");
        row.push_back(m.archLimit.nRelOp == 0 ? "<" : ">");
        row.push_back(Name(kStats, m.archLimit.nStatId));
        row.push_back(Format("%-5.2f", m.archLimit.dLevel));
        contents.rows.push_back(std::move(row));
    }
    // This counts the rows shown, not m_ulMeasCount: after InitPlan it is 0 while the port's count
    // is 250.
    contents.strNumMeas = std::to_string(contents.rows.size());
    contents.strVersion = std::to_string(port.m_ulPlanMajor) + "." + std::to_string(port.m_ulPlanMinor);
    // The loop is bounded by kLimits, so bLatched must have at least that many entries.
    for (int k = 0; k < CJbnPort::kLimits; ++k)
        contents.bLatched[k] = port.m_usLimitType[k] == 1;
    return contents;
}
