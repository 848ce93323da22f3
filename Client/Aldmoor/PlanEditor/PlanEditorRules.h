// What the plan editor's dialogs decide, without widgets: the list's threshold cells, the 5 kHz rounding
// of the editors, the duplicate and "X out of Y" checks, the level ranges of the display units, the
// measurement values the editors exchange and their write-back of changed groups only, the merged fields
// of the multi editor and the checks of the series dialog. GUI thread (the plan model is).
#pragma once

#include "Com/Types.h"

#include <string>

class CMonitoringPlan;
class CMPMeasurement;
class CUnitsOfMeasure;

// One threshold's cell of the plan list: "--" when disabled, else ">%+0.1f" (triggers above) or "<%+0.1f"
// with the level in the display unit.
std::string PlanThresholdCell(long state, short relationalOp, double levelDBmV, const CUnitsOfMeasure& units);

// The editors' frequency at OK: the nearest multiple of 0.005 MHz (halves away from zero), clamped to the
// card's range.
double RoundPlanFrequency(double frequency, double dMin, double dMax);
// The nearest multiple of 0.005 MHz, halves away from zero.
double RoundToFiveKhz(double frequency);

// The single editor's duplicate check. Mode 0 (new): a present measurement within 0.0001 MHz. Mode 1
// (edit): only when the frequency moved from its own by 0.0001 MHz or more. Mode 2 (default): never.
bool IsPlanDuplicate(const CMonitoringPlan& plan, int nMode, double frequency, double ownFrequency);

// The threshold level range of a display unit; false for a unit whose level edits are not read.
bool PlanLevelRange(int nUnits, double& dMin, double& dMax);

// "Total Measurements (%d), must be GREATER THAN/EQUAL TO violation count (%d)." with Y and X.
std::string PlanTotalMeasurementsText(unsigned long y, unsigned long x);

// The values of one measurement as the editors exchange them (levels in dBmV).
struct PlanLimitValues
{
    long state = 0;
    short relationalOp = 0;
    double level = 0.0;
    unsigned long z = 0, x = 0, y = 0;
    bool operator==(const PlanLimitValues&) const = default;
};
struct PlanArchValues
{
    short state = 0;
    unsigned short statId = 0;
    short relationalOp = 0;
    double level = 0.0;
    bool operator==(const PlanArchValues&) const = default;
};
struct PlanParameterValues
{
    long enabled = 0;
    double frequency = 0.0;
    unsigned long dwell = 0;
    long detMode = 0, rbw = 1, vbw = 1; // codes as the record holds them
    bool operator==(const PlanParameterValues&) const = default;
};
struct PlanMeasurementValues
{
    PlanParameterValues params;
    PlanLimitValues limits[4];
    PlanArchValues arch;
};

PlanMeasurementValues ReadPlanMeasurement(const CMPMeasurement& measurement);
// Writes each group (parameters, each threshold, the interval threshold) that differs from the
// measurement's, so that an unchanged measurement stays unmodified; true when anything was written.
bool WriteChangedPlanGroups(CMPMeasurement& measurement, const PlanMeasurementValues& values);

// One field of the multi editor's selection: the first measurement's value, whether a later one differed,
// whether the user changed it (a changed field is no longer mixed).
struct PlanMergedField
{
    double value = 0.0;
    bool seen = false;
    bool mixed = false;
    bool changed = false;

    void Merge(double v);
    void Change(double v);
    // Known: one value for every measurement, or the user's.
    bool IsKnown() const { return seen && (!mixed || changed); }
};

struct PlanMergedLimit
{
    PlanMergedField state, trigger, level, z, x, y; // level in the display unit
};
struct PlanMergedArch
{
    PlanMergedField state, statistic, trigger, level;
};

// The multi editor's fields over the selection. RBW and VBW are merged as indexes (code - 1).
class CPlanMergedFields
{
public:
    void Merge(const CMPMeasurement& measurement, const CUnitsOfMeasure& units);
    // The measurement's values with every changed field replaced (levels to dBmV, indexes to codes),
    // written group by group where a group has a changed field.
    void Apply(CMPMeasurement& measurement, const CUnitsOfMeasure& units) const;
    // The threshold tab's X and Y rule: 0 when they pass, else the message's string id (42746 X mixed with
    // Y known, 42747 X known with Y mixed), or -1 when Y is less than X (the Total Measurements text).
    int CheckXY(int nThreshold) const;

    PlanMergedField dwell, detector, rbw, vbw;
    PlanMergedLimit limits[4];
    PlanMergedArch arch;
};

// The series dialog's values and the checks of its OK, in order. Each refusal changes the values as the
// dialog then shows them and answers the message's string id (42745 start, 42744 stop, 42742 capacity,
// 42741 span); 0 with the rounded values when the series fits.
struct PlanSeriesValues
{
    double start = 0.0;
    double stop = 0.0;
    double step = 1.0;
};
UINT CheckPlanSeries(PlanSeriesValues& values, int nPresent, double dMin, double dMax);
