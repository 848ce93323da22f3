/*
 * Holds the plan editor's decisions as plain functions over numbers and plan objects, so dialogs
 * only pass values in and show the results. Measurements travel as a snapshot: ReadPlanMeasurement
 * fills it, a caller edits it, and WriteChangedPlanGroups reads the measurement again and stores
 * just the groups that differ. The multi editor builds on this: CPlanMergedFields gathers the
 * selection through Merge, user edits mark fields as changed, and Apply puts those fields into
 * each measurement. Levels are kept in dBmV in measurements and in the display unit in merged
 * fields, so both directions convert.
 */
#include "Client/Aldmoor/PlanEditor/PlanEditorRules.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Common/UnitsOfMeasure.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr double kRulesFreqEpsilon = 0.0001;
constexpr double kRulesGrid = 0.005;

// Adds half a step away from zero and then truncates: 7.013 / 0.005 is 1402.6, plus 0.5 is 1403.1,
// truncated to 1403, which gives 7.015.
double RulesNearestGrid(double value)
{
    const double ratio = value / kRulesGrid;
    return std::trunc(ratio >= 0.0 ? ratio + 0.5 : ratio - 0.5) * kRulesGrid;
}
} // namespace

// The + flag prints the sign for positive levels too, so 12.34 with a nonzero relationalOp reads
// ">+12.3". The level is converted in a local copy because FromDBmV works in place.
std::string PlanThresholdCell(long state, short relationalOp, double levelDBmV, const CUnitsOfMeasure& units)
{
    if (state == 0)
        return "--";
    double level = levelDBmV;
    units.FromDBmV(&level);
    char text[48];
    std::snprintf(text, sizeof text, relationalOp != 0 ? ">%+0.1f" : "<%+0.1f", level);
    return text;
}

double RoundToFiveKhz(double frequency)
{
    // The grid in whole hertz first, so that 10.0025 (10002.4999... kHz in binary) rounds as written.
    const double hz = std::round(frequency * 1.0e6);
    // For 10.0025 MHz, 10002500 Hz / 5000 is 2000.5; adding 0.5 and truncating gives 2001 steps,
    // so 10.005 MHz.
    const double steps = std::trunc(hz / 5000.0 + (hz >= 0 ? 0.5 : -0.5));
    return steps * kRulesGrid;
}

double RoundPlanFrequency(double frequency, double dMin, double dMax)
{
    // Rounding comes before clamping, so the result cannot leave the range by being rounded past a
    // bound. A bound that is not on the 5 kHz grid is returned as it is.
    double f = RoundToFiveKhz(frequency);
    if (f > dMax)
        f = dMax;
    if (f < dMin)
        f = dMin;
    return f;
}

bool IsPlanDuplicate(const CMonitoringPlan& plan, int nMode, double frequency, double ownFrequency)
{
    switch (nMode)
    {
    case 0:
        return plan.HasFrequency(frequency) != FALSE;
    case 1:
        // An edited measurement is itself in the plan, so an unmoved frequency would be found as
        // its own duplicate; the plan is searched only once the frequency has moved.
        return std::fabs(frequency - ownFrequency) >= kRulesFreqEpsilon &&
               plan.HasFrequency(frequency) != FALSE;
    default:
        return false;
    }
}

bool PlanLevelRange(int nUnits, double& dMin, double& dMax)
{
    // The three ranges are the same span, -99 to 99 dBmV, shifted by the unit's offset: -48.75 for
    // dBm (75 ohms) and +60 for dBuV. Change them together. An unlisted unit leaves dMin and dMax
    // untouched.
    switch (nUnits)
    {
    case CUnitsOfMeasure::UNITS_DBMV:
        dMin = -99.0;
        dMax = 99.0;
        return true;
    case CUnitsOfMeasure::UNITS_DBM:
        dMin = -147.75;
        dMax = 50.25;
        return true;
    case CUnitsOfMeasure::UNITS_DBUV:
        dMin = -39.0;
        dMax = 159.0;
        return true;
    default:
        return false;
    }
}

std::string PlanTotalMeasurementsText(unsigned long y, unsigned long x)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "Total Measurements (%lu), must be GREATER THAN/EQUAL TO violation count (%lu).", y, x);
    return text;
}

PlanMeasurementValues ReadPlanMeasurement(const CMPMeasurement& measurement)
{
    PlanMeasurementValues v;
    measurement.GetParameters(v.params.enabled, v.params.frequency, v.params.dwell, v.params.detMode,
                              v.params.rbw, v.params.vbw);
    for (int i = 0; i < 4; ++i)
    {
        PlanLimitValues& l = v.limits[i];
        measurement.GetLimit(i, l.state, l.relationalOp, l.level, l.z, l.x, l.y);
    }
    measurement.GetArchLimit(v.arch.state, v.arch.statId, v.arch.relationalOp, v.arch.level);
    return v;
}

bool WriteChangedPlanGroups(CMPMeasurement& measurement, const PlanMeasurementValues& values)
{
    // The comparison is exact, doubles included, so a level that went through a unit conversion
    // and back can count as a change.
    const PlanMeasurementValues old = ReadPlanMeasurement(measurement);
    bool bWritten = false;
    if (!(old.params == values.params))
    {
        const PlanParameterValues& p = values.params;
        measurement.SetParameters(static_cast<short>(p.enabled), p.frequency, p.dwell,
                                  static_cast<short>(p.detMode), static_cast<short>(p.rbw),
                                  static_cast<short>(p.vbw));
        bWritten = true;
    }
    // Each threshold is its own group, so editing one does not rewrite the other three.
    for (int i = 0; i < 4; ++i)
    {
        if (old.limits[i] == values.limits[i])
            continue;
        const PlanLimitValues& l = values.limits[i];
        measurement.SetLimit(i, static_cast<short>(l.state), l.relationalOp, l.level, l.z,
                             static_cast<unsigned short>(l.x), l.y);
        bWritten = true;
    }
    if (!(old.arch == values.arch))
    {
        const PlanArchValues& a = values.arch;
        measurement.SetArchLimit(a.state, a.statId, a.relationalOp, a.level);
        bWritten = true;
    }
    return bWritten;
}

// The first value stays as the reference: merging 5, 5, 7 leaves value 5 with mixed set. Once set,
// mixed is cleared only by Change.
void PlanMergedField::Merge(double v)
{
    if (!seen)
    {
        value = v;
        seen = true;
    }
    else if (v != value)
        mixed = true;
}

void PlanMergedField::Change(double v)
{
    value = v;
    seen = true;
    changed = true;
    mixed = false;
}

void CPlanMergedFields::Merge(const CMPMeasurement& measurement, const CUnitsOfMeasure& units)
{
    const PlanMeasurementValues v = ReadPlanMeasurement(measurement);
    dwell.Merge(static_cast<double>(v.params.dwell));
    detector.Merge(static_cast<double>(v.params.detMode));
    // Apply adds the 1 back; the two offsets must stay in step.
    rbw.Merge(static_cast<double>(v.params.rbw - 1));
    vbw.Merge(static_cast<double>(v.params.vbw - 1));
    for (int i = 0; i < 4; ++i)
    {
        const PlanLimitValues& l = v.limits[i];
        double level = l.level;
        units.FromDBmV(&level);
        limits[i].state.Merge(static_cast<double>(l.state));
        limits[i].trigger.Merge(l.relationalOp);
        limits[i].level.Merge(level);
        limits[i].z.Merge(static_cast<double>(l.z));
        limits[i].x.Merge(static_cast<double>(l.x));
        limits[i].y.Merge(static_cast<double>(l.y));
    }
    double level = v.arch.level;
    units.FromDBmV(&level);
    arch.state.Merge(v.arch.state);
    arch.statistic.Merge(v.arch.statId);
    arch.trigger.Merge(v.arch.relationalOp);
    arch.level.Merge(level);
}

void CPlanMergedFields::Apply(CMPMeasurement& measurement, const CUnitsOfMeasure& units) const
{
    // Starts from the measurement's own values, so fields the user left alone, mixed ones
    // included, keep what each measurement had.
    PlanMeasurementValues v = ReadPlanMeasurement(measurement);
    auto take = [](const PlanMergedField& field, auto& target)
    {
        // The cast goes to the target's own type, since merged values are held as double whatever
        // the record uses.
        if (field.changed)
            target = static_cast<std::remove_reference_t<decltype(target)>>(field.value);
    };
    take(dwell, v.params.dwell);
    take(detector, v.params.detMode);
    if (rbw.changed)
        v.params.rbw = static_cast<long>(rbw.value) + 1;
    if (vbw.changed)
        v.params.vbw = static_cast<long>(vbw.value) + 1;
    for (int i = 0; i < 4; ++i)
    {
        PlanLimitValues& l = v.limits[i];
        take(limits[i].state, l.state);
        take(limits[i].trigger, l.relationalOp);
        // Only a changed level is converted back. An untouched one keeps its exact dBmV value, so
        // its group still compares equal and is not written.
        if (limits[i].level.changed)
        {
            l.level = limits[i].level.value;
            units.ToDBmV(&l.level);
        }
        take(limits[i].z, l.z);
        take(limits[i].x, l.x);
        take(limits[i].y, l.y);
    }
    take(arch.state, v.arch.state);
    take(arch.statistic, v.arch.statId);
    take(arch.trigger, v.arch.relationalOp);
    if (arch.level.changed)
    {
        v.arch.level = arch.level.value;
        units.ToDBmV(&v.arch.level);
    }
    (void)WriteChangedPlanGroups(measurement, v);
}

// When both X and Y are unknown the result is 0, as there is nothing to compare. With both known,
// X 5 and Y 3 give -1, while equal values pass.
int CPlanMergedFields::CheckXY(int nThreshold) const
{
    const PlanMergedLimit& l = limits[nThreshold];
    const bool bX = l.x.IsKnown();
    const bool bY = l.y.IsKnown();
    if (!bX && bY)
        return static_cast<int>(IDS_PLANED_ENTER_VIOLATIONS);
    if (bX && !bY)
        return static_cast<int>(IDS_PLANED_ENTER_TOTAL);
    if (bX && bY && l.y.value < l.x.value)
        return -1;
    return 0;
}

UINT CheckPlanSeries(PlanSeriesValues& values, int nPresent, double dMin, double dMax)
{
    // Bounds are tested on the value as entered, before rounding. A refusal returns at once, so
    // the later fields are then neither checked nor rounded.
    if (values.start < dMin || values.start > dMax)
    {
        values.start = dMin;
        return IDS_PLANED_INVALID_START;
    }
    auto round = [](double v, double lo, double hi)
    {
        v = RulesNearestGrid(v);
        if (v > hi)
            v = hi;
        // The lower bound is applied last and wins if the bounds cross. For the step this keeps at
        // least 0.005, so the division below never has a zero divisor.
        if (v < lo)
            v = lo;
        return v;
    };
    values.start = round(values.start, kRulesGrid, dMax);
    if (values.stop < dMin || values.stop > dMax)
    {
        values.stop = dMax;
        return IDS_PLANED_INVALID_STOP;
    }
    values.stop = round(values.stop, kRulesGrid, dMax);
    values.step = round(values.step, kRulesGrid, dMax - dMin);
    const double n = (values.stop - values.start) / values.step;
    const int nFree = CMonitoringPlan::kSlots - nPresent;
    // A series has one more point than it has steps, so n equal to nFree is already too many. With
    // 10 free slots, start 10, step 1 and stop 25, n is 15 and stop becomes 10 + 9 * 1 = 19.
    if (nFree <= n)
    {
        values.stop = values.start + (nFree - 1) * values.step;
        if (values.stop > dMax)
            values.stop = dMax;
        return IDS_PLANED_SERIES_CAPACITY;
    }
    // Also refuses a stop below the start, because the span is then negative and the step is
    // positive.
    if (values.step * 1000.0 > values.stop * 1000.0 - values.start * 1000.0)
        return IDS_PLANED_STEP_EXCEEDS;
    return 0;
}
