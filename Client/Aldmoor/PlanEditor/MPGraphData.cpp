/*
 * Turns the present measurements of a plan into the points of the threshold graph. Fill collects
 * the slots once and walks the same list for each threshold, so point i stands for the same
 * measurement in every series. Attach and SetPlan have to come before Fill, which otherwise
 * returns without touching the chart. ShowThreshold needs only the chart and changes the display
 * of a pair, not its points.
 */
#include "Client/Aldmoor/PlanEditor/MPGraphData.h"

#include "Chart/Chart2D.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"

#include <vector>

void CMPGraphData::Fill()
{
    if (!m_pChart || !m_pPlan)
        return;
    zp::chart::CChart2D& chart = *m_pChart;
    // The early return stands above this line, so a batch opened here is also closed at the end.
    chart.SetBatch(true);
    if (chart.SeriesCount(1) < kSeries)
        chart.SetSeriesCount(1, kSeries);
    std::vector<int> planSlots;
    CMonitoringPlanIter present(*m_pPlan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int slot = present.Next(); slot >= 0; slot = present.Next())
        planSlots.push_back(slot);
    const int n = static_cast<int>(planSlots.size());
    const double hole = chart.Model().groups[0].hole;
    for (int pair = 0; pair < 5; ++pair)
    {
        std::vector<double> x, on, off;
        for (int slot : planSlots)
        {
            const CMPMeasurement& m = m_pPlan->GetAt(slot);
            long enabled = 0, det = 0, rbw = 0, vbw = 0;
            double frequency = 0.0;
            unsigned long dwell = 0;
            m.GetParameters(enabled, frequency, dwell, det, rbw, vbw);
            long state = 0;
            double level = 0.0;
            if (pair < 4)
            {
                short op = 0;
                unsigned long z = 0, vx = 0, vy = 0;
                m.GetLimit(pair, state, op, level, z, vx, vy);
            }
            else
            {
                short archState = 0, op = 0;
                unsigned short statId = 0;
                m.GetArchLimit(archState, statId, op, level);
                state = archState;
            }
            m_units.FromDBmV(&level);
            x.push_back(frequency);
            const bool bOn = (state & 1) != 0;
            // One series of the pair gets the level and the other the hole, so both keep n points.
            // Only bit 0 of the state decides.
            on.push_back(bOn ? level : hole);
            off.push_back(bOn ? hole : level);
        }
        // Series count from 1: pair 0 fills series 1 and 2, pair 4 fills 9 and 10.
        const int first = 2 * pair + 1;
        chart.SetPointCount(1, first, n);
        chart.SetPointCount(1, first + 1, n);
        chart.SetXArray(1, first, x);
        chart.SetXArray(1, first + 1, x);
        chart.SetYArray(1, first, on);
        chart.SetYArray(1, first + 1, off);
    }
    chart.SetBatch(false);
}

void CMPGraphData::ShowThreshold(BOOL bShow, int nThreshold)
{
    if (!m_pChart || nThreshold < 1 || nThreshold > 5)
        return;
    const int display = bShow ? 1 : 2;
    m_pChart->SetDisplay(1, 2 * nThreshold - 1, display);
    m_pChart->SetDisplay(1, 2 * nThreshold, display);
}
