/*
 * Keeps one port's limit flags and its table of measurement slots, and makes synthetic levels from
 * the enabled slots. A plan enters through PutPlan or InitPlan, which also set m_ulMeasCount;
 * GetPlan compares that count with the enabled slots to choose its list, so table and count must
 * change together. BuildPlanPoints reads the same slots but not the count. Serialize carries the
 * identity, the limit types and the plan in a fixed order and leaves out the violated and
 * acknowledged flags.
 */
#include "Simulator/CJbnPort.h"

#include "Simulator/SimRandom.h"
#include "Simulator/SimSerialize.h"
#include "Simulator/SimText.h"

#include <cmath>
#include <cstdio>

// The index counts from 0 and the texts from 1: index 0 of card 7 is labelled "JBN 7 Port 1". The
// compensation follows the same number, 21.0 for index 0 and 24.0 for index 3.
CJbnPort::CJbnPort(std::uint16_t usCardId, std::uint16_t usIndex)
    : m_usIndex(usIndex), m_usCardId(usCardId), m_dTestPntComp(usIndex + 1 + 20.0)
{
    char text[64];
    std::snprintf(text, sizeof text, "JBN %d Port %d", usCardId, usIndex + 1);
    CopyToField(m_szLabel, text);
    std::snprintf(text, sizeof text, "PORT %d location", usIndex + 1);
    CopyToField(m_szLocation, text);
    std::snprintf(text, sizeof text, "PORT %d Notes", usIndex + 1);
    CopyToField(m_szNotes, text);
    // GetPlan can list slots that no plan has filled, so their ids must be right from the start.
    for (int i = 0; i < kMeasSlots; ++i)
        m_meas[i].ulMeasId = static_cast<std::uint32_t>(i);
}

bool CJbnPort::SetLimitViolated(int k, bool bViolated)
{
    if (k < 0 || k >= kLimits)
        return false;
    // The acknowledged flag is not touched here; AckLimit sets it and ClearLimitAcks clears it.
    m_bLimitViolated[k] = bViolated;
    return true;
}

SimThresholdPoint CJbnPort::ThresholdStatPoint(int i, std::uint16_t usNumScans)
{
    const bool bPassed = i % 2 == 1;
    SimThresholdPoint p{};
    // In 5 kHz units, i = 3 gives 1120, which is 5.6 MHz.
    p.usFrequency = static_cast<std::uint16_t>(1000 + 40 * i);
    p.nThreshold = 1000;
    p.usStat1 = 1;
    p.usStat2 = 1;
    p.usStat3 = 0;
    p.usDirection = 1;
    p.usViolated = bPassed ? 1 : 0;
    p.nMinimum = 20;
    p.nMaximum = bPassed ? 150 : 80;
    p.nAverage = 50;
    p.usExceeded = bPassed ? usNumScans : 0;
    return p;
}

void CJbnPort::ClearLimitAcks()
{
    for (bool& acked : m_bLimitAcked)
        acked = false;
}

bool CJbnPort::AckLimit(int k)
{
    // A negative k is refused as well, before it can index the flag arrays.
    if (!IsValidLimit(k))
        return false;
    m_bLimitViolated[k] = false;
    m_bLimitAcked[k] = true;
    return true;
}

void CJbnPort::AckAllLimits()
{
    for (int k = 0; k < kLimits; ++k)
        if (m_bLimitViolated[k])
            (void)AckLimit(k); // refuses only a bad k; k walks the valid ones
}

// The added 0.0005 keeps a value that lies just under a multiple from dropping a whole step:
// 27.0049 becomes 5401 steps and so 27.005, while 27.004 becomes 5400 steps and so 27.0.
double CJbnPort::CutFrequency(double f)
{
    // A 16-bit step count would wrap at 163.835 MHz; 64 bits give the same steps below and sane ones above.
    const double steps = std::trunc((f + 0.0005) * 200.0);
    if (!(steps > -9.0e15 && steps < 9.0e15)) // NaN or beyond any frequency: left as it came
        return f;
    return static_cast<double>(static_cast<std::int64_t>(steps)) / 200.0;
}

void CJbnPort::PutPlan(std::uint32_t ulMajor, std::uint32_t ulMinor, std::span<const SimMeasurement> meas)
{
    m_ulPlanMajor = ulMajor;
    m_ulPlanMinor = ulMinor;
    for (const SimMeasurement& m : meas)
    {
        if (m.ulMeasId >= kMeasSlots)
            continue;
        // The id is the index, so when one call names an id twice the later measurement wins.
        SimMeasurement& slot = m_meas[m.ulMeasId];
        slot = m;
        slot.dFreq = CutFrequency(m.dFreq);
    }
    // Counted over the whole table, not over the call's list, because slots the call did not name
    // may still be enabled.
    std::uint32_t n = 0;
    for (const SimMeasurement& slot : m_meas)
        if (slot.nEnabled == 1)
            ++n;
    m_ulMeasCount = n;
}

void CJbnPort::InitPlan()
{
    for (int i = 0; i < kMeasSlots; ++i)
    {
        m_meas[i] = SimMeasurement{};
        m_meas[i].ulMeasId = static_cast<std::uint32_t>(i);
    }
    m_ulMeasCount = kMeasSlots;
}

std::vector<const SimMeasurement*> CJbnPort::GetPlan() const
{
    // The pointers lead into m_meas, so a later PutPlan or InitPlan changes what they show.
    std::vector<const SimMeasurement*> enabled;
    for (const SimMeasurement& slot : m_meas)
        if (slot.nEnabled == 1)
            enabled.push_back(&slot);
    // After InitPlan no slot is enabled and the count is 250, so 0 differs from 250 and the list
    // below is used.
    if (enabled.size() == m_ulMeasCount)
        return enabled;
    std::vector<const SimMeasurement*> first;
    // The count can come from a loaded document, so the table size bounds the walk too.
    for (std::uint32_t i = 0; i < m_ulMeasCount && i < kMeasSlots; ++i)
        first.push_back(&m_meas[i]);
    return first;
}

std::vector<SimPlanPoint> CJbnPort::BuildPlanPoints() const
{
    SimSeedFromCounter();
    std::vector<SimPlanPoint> points;
    for (const SimMeasurement& slot : m_meas)
    {
        // A frequency that is not a number (it came off the wire) has no place in a sorted trace.
        if (slot.nEnabled == 0 || !std::isfinite(slot.dFreq))
            continue;
        const int r = SimRand() % 1000 + 1;
        const double f = slot.dFreq;
        // Before compensation the band gives 3.001 to 4.0 and the rest -32.99 to -23.0.
        const double level = f > 26.5 && f < 27.5 ? r / 1000.0 + 3.0 : r / 100.0 - 33.0;
        points.push_back({f, level + m_dTestPntComp});
    }
    // With no points the modulo below would divide by zero.
    if (!points.empty())
        for (int i = 0; i < 5; ++i)
        {
            SimPlanPoint& p = points[static_cast<std::size_t>(SimRand()) % points.size()];
            // Picks may repeat, but a level raised to 0 or more is not raised again: -5 becomes 15
            // and stays there.
            if (p.dLevel < 0.0)
                p.dLevel += 20.0;
        }
    return points;
}

void CJbnPort::Serialize(CSimArchive& ar)
{
    // The order of these calls is the stored layout, and notes come before location, unlike in the
    // class.
    sim_ar::LowByte(ar, m_usIndex);
    sim_ar::Word(ar, m_usCardId);
    sim_ar::LowByte(ar, m_usReserved);
    sim_ar::LowByte(ar, m_usPortState);
    sim_ar::Field(ar, m_szLabel);
    sim_ar::Field(ar, m_szNotes);
    sim_ar::Field(ar, m_szLocation);
    sim_ar::Double(ar, m_dTestPntComp);
    sim_ar::Double(ar, m_dMaxInputPower);
    sim_ar::Dword(ar, m_ulUID);
    sim_ar::LowByte(ar, m_usMonState);
    sim_ar::LowByte(ar, m_usLimitState);
    for (std::uint16_t& type : m_usLimitType)
        sim_ar::Word(ar, type);
    sim_ar::Long(ar, m_ulPlanMajor);
    sim_ar::Long(ar, m_ulPlanMinor);
    sim_ar::Long(ar, m_ulMeasCount);
    for (SimMeasurement& m : m_meas)
    {
        sim_ar::Long(ar, m.ulMeasId);
        sim_ar::Long(ar, m.nEnabled);
        sim_ar::Double(ar, m.dFreq);
        sim_ar::Dword(ar, m.ulDwell);
        sim_ar::Long(ar, m.nRBW);
        sim_ar::Long(ar, m.nVBW);
        sim_ar::Long(ar, m.nDetMode);
        for (SimMeasLimit& l : m.limits)
        {
            sim_ar::Long(ar, l.nState);
            sim_ar::Long(ar, l.nRelOp);
            sim_ar::Double(ar, l.dLevel);
            sim_ar::Dword(ar, l.ulTime);
            sim_ar::Long(ar, l.nViolations);
            sim_ar::Dword(ar, l.ulResetTime);
        }
        sim_ar::Long(ar, m.archLimit.nState);
        sim_ar::Long(ar, m.archLimit.nStatId);
        sim_ar::Double(ar, m.archLimit.dLevel);
        sim_ar::Long(ar, m.archLimit.nRelOp);
    }
}
