// Defaults, comparison and card conversion of the monitoring-plan records.
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"

#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include <cmath>

namespace zp::server
{
// Builds the default slot and header, compares slots and maps them to and from the card's record.
// The comparison is layered: plan_values_equal decides the doubles, measurement_major_fields_equal
// uses it for the frequency, and measurements_equal starts from that result and adds the other
// fields. The two card conversions mirror each other, so a field added to the slot belongs in both
// of them and in measurements_equal.
MONITORING_PLAN_MEAS_TAG fresh_measurement()
{
    // The braces zero every field, so only the non-zero defaults follow. The id stays 0 whatever
    // slot the record is meant for; a caller that needs the index sets it.
    MONITORING_PLAN_MEAS_TAG m{};
    m.dwellTime = 20;
    m.rbw = 2;
    m.vbw = 3;
    m.detMode = 1;
    for (auto& limit : m.measLimit)
    {
        limit.relationalOp = 1;
        limit.time = 1;
    }
    m.archLimit[0].relationalOp = 1;
    return m;
}

MONITORING_PLAN_HEADER_TAG fresh_header()
{
    MONITORING_PLAN_HEADER_TAG h{};
    for (auto& flag : h.ackRequired)
        flag = 1;
    return h;
}

void free_header_strings(MONITORING_PLAN_HEADER_TAG& header)
{
    // SysFreeString accepts null, so a header straight from fresh_header can be passed, and the
    // nulling below lets a second call free nothing.
    SysFreeString(header.createUserID);
    SysFreeString(header.lastModifiedUserID);
    header.createUserID = nullptr;
    header.lastModifiedUserID = nullptr;
}

// Equality here does not chain: 65.0 equals 65.0001 and 65.0001 equals 65.0002, but 65.0 does not
// equal 65.0002. A NaN equals nothing, itself included.
bool plan_values_equal(double a, double b)
{
    // The margin above 0.0001 absorbs the binary rounding of decimal values (65.0001 - 65.0 is a little
    // more than 0.0001 as doubles), so a move of exactly 0.0001 counts as none.
    return std::fabs(a - b) <= 0.0001 + 1e-9;
}

bool measurement_major_fields_equal(const MONITORING_PLAN_MEAS_TAG& a, const MONITORING_PLAN_MEAS_TAG& b)
{
    return a.present == b.present && a.enabled == b.enabled && plan_values_equal(a.freq, b.freq);
}

bool measurements_equal(const MONITORING_PLAN_MEAS_TAG& a, const MONITORING_PLAN_MEAS_TAG& b)
{
    // The id counts here but not among the major fields, so two otherwise fresh slots with ids 0
    // and 9 differ.
    if (!measurement_major_fields_equal(a, b) || a.measID != b.measID || a.percentile != b.percentile ||
        a.dwellTime != b.dwellTime || a.rbw != b.rbw || a.vbw != b.vbw || a.detMode != b.detMode)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const auto& x = a.measLimit[i];
        const auto& y = b.measLimit[i];
        if (x.state != y.state || x.relationalOp != y.relationalOp || !plan_values_equal(x.level, y.level) ||
            x.time != y.time || x.numViolations != y.numViolations || x.resetTime != y.resetTime)
            return false;
    }
    const auto& x = a.archLimit[0];
    const auto& y = b.archLimit[0];
    return x.state == y.state && x.statID == y.statID && x.relationalOp == y.relationalOp &&
           plan_values_equal(x.level, y.level);
}

MONITORING_PLAN_MEAS_SHORT_TAG short_measurement(const MONITORING_PLAN_MEAS_TAG& m)
{
    // The short form has no id, so a receiver cannot tell from an entry which slot it came from.
    MONITORING_PLAN_MEAS_SHORT_TAG s{};
    s.enabled = m.enabled;
    s.freq = m.freq;
    for (int i = 0; i < 4; ++i)
    {
        s.measLimit[i].state = m.measLimit[i].state;
        s.measLimit[i].level = m.measLimit[i].level;
    }
    s.archLimit[0].state = m.archLimit[0].state;
    s.archLimit[0].level = m.archLimit[0].level;
    return s;
}

JBN1MonMeasStc to_card_measurement(const MONITORING_PLAN_MEAS_TAG& m)
{
    JBN1MonMeasStc c{};
    c.uMeasID = m.measID;
    c.nEnabled = m.enabled;
    c.nPercentile = m.percentile;
    c.dwFreq = m.freq;
    c.ulDwellTime = m.dwellTime;
    c.nRBW = m.rbw;
    c.nVBW = m.vbw;
    c.nDetMode = m.detMode;
    for (int i = 0; i < 4; ++i)
    {
        const auto& from = m.measLimit[i];
        auto& to = c.MeasLimit[i];
        to.nState = from.state;
        to.nRelationalOp = from.relationalOp;
        to.dwLevel = from.level;
        to.ulTime = from.time;
        to.uNumViolations = from.numViolations;
        to.ulResetTime = from.resetTime;
    }
    c.ArchLimit[0].nState = m.archLimit[0].state;
    c.ArchLimit[0].uStatID = m.archLimit[0].statID;
    c.ArchLimit[0].nRelationalOp = m.archLimit[0].relationalOp;
    c.ArchLimit[0].dwLevel = m.archLimit[0].level;
    return c;
}

MONITORING_PLAN_MEAS_TAG from_card_measurement(const JBN1MonMeasStc& c)
{
    MONITORING_PLAN_MEAS_TAG m{};
    // The enabled word is taken over unchanged, so a card value of 2 gives present 2. Code that
    // reads present should test for non-zero, not for 1.
    m.present = c.nEnabled;
    m.measID = c.uMeasID;
    m.enabled = c.nEnabled;
    m.percentile = c.nPercentile;
    m.freq = c.dwFreq;
    // The cast brings the card's value to the record's 32 bits; a larger one would be reduced
    // modulo 2 to the 32nd.
    m.dwellTime = static_cast<std::uint32_t>(c.ulDwellTime);
    m.rbw = c.nRBW;
    m.vbw = c.nVBW;
    m.detMode = c.nDetMode;
    for (int i = 0; i < 4; ++i)
    {
        const auto& from = c.MeasLimit[i];
        auto& to = m.measLimit[i];
        to.state = from.nState;
        to.relationalOp = from.nRelationalOp;
        to.level = from.dwLevel;
        to.time = static_cast<std::uint32_t>(from.ulTime);
        to.numViolations = from.uNumViolations;
        to.resetTime = static_cast<std::uint32_t>(from.ulResetTime);
    }
    m.archLimit[0].state = c.ArchLimit[0].nState;
    m.archLimit[0].statID = c.ArchLimit[0].uStatID;
    m.archLimit[0].relationalOp = c.ArchLimit[0].nRelationalOp;
    m.archLimit[0].level = c.ArchLimit[0].dwLevel;
    return m;
}
} // namespace zp::server
