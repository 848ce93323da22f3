// The filler of the threshold graph: puts a plan's thresholds into a 2D chart, one pair of series per
// threshold in group 1 (1-2 threshold 1 ... 7-8 threshold 4, 9-10 the interval threshold), the first of a
// pair with the enabled points, the second with the disabled ones; the other series of a point get the
// chart's missing-point value. GUI thread.
#pragma once

#include "Com/Types.h"
#include "Common/UnitsOfMeasure.h"

class CMonitoringPlan;
namespace zp::chart
{
class CChart2D;
}

class CMPGraphData
{
public:
    static constexpr int kSeries = 10;

    void Attach(zp::chart::CChart2D* pChart) { m_pChart = pChart; }
    void SetPlan(const CMonitoringPlan* pPlan) { m_pPlan = pPlan; }
    void SetUnits(const CUnitsOfMeasure& units) { m_units = units; }
    void Fill();
    // Threshold 1 to 4, 5 the interval threshold: both series of its pair shown (display 1) or hidden (2).
    void ShowThreshold(BOOL bShow, int nThreshold);

private:
    zp::chart::CChart2D* m_pChart = nullptr;
    const CMonitoringPlan* m_pPlan = nullptr;
    CUnitsOfMeasure m_units;
};
