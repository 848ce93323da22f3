// The plan that the wizard generates from the loaded file (CCMPFPHParser::GeneratePlan).
#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"

#include "Client/Aldmoor/Plans/MonitoringPlan.h"

#include <algorithm>
#include <ctime>

// Replaces the plan's measurements with one for each point of the file, using the levels in dBmV
// as GetLevel returns them.
void CCMPFPHParser::GeneratePlan(const CMPFPHSettings& settings, CMonitoringPlan& plan) const
{
    std::string version, creator, modifier;
    std::time_t changed = 0;
    long ack1 = 0, ack2 = 0, ack3 = 0, ack4 = 0, ackInterval = 0, enabled = 0;
    // Read first so that the acknowledge values can be written back unchanged at the end.
    plan.GetHeaderInfo(version, creator, changed, modifier, ack1, ack2, ack3, ack4, ackInterval, enabled);
    CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int slot = present.Next(); slot >= 0; slot = present.Next())
        (void)plan.DeleteMeasurement(slot);
    // The first cell of the level row is its label, hence the -1.
    const int n = std::min(GetCount(), static_cast<int>(m_levelCells.size()) - 1);
    for (int i = 0; i < n; ++i)
    {
        // Each measurement starts from the plan's default and keeps its dwell, det, rbw and vbw;
        // the frequency is replaced and the first parameter set to 1.
        CMPMeasurement m(plan.GetDefaultMeasurement());
        long en = 0, det = 0, rbw = 0, vbw = 0;
        double f = 0.0;
        unsigned long dwell = 0;
        m.GetParameters(en, f, dwell, det, rbw, vbw);
        m.SetParameters(1, GetFrequency(i), dwell, static_cast<short>(det), static_cast<short>(rbw),
                        static_cast<short>(vbw));
        const double level = GetLevel(i);
        for (int k = 0; k < 4; ++k)
        {
            const CMPFPHThresholdSetting& s = settings.thresholds[k];
            if (!s.enabled)
                continue;
            // The limit lies delta above or below the point's level: level 10 and delta 6 give 16
            // when following above and 4 when below. The trigger direction is independent of that
            // side.
            m.SetLimit(k, 1, s.triggerAbove == 1 ? 1 : 0,
                       s.followsAbove == 1 ? level + s.delta : level - s.delta,
                       static_cast<unsigned long>(s.n), static_cast<unsigned short>(s.x),
                       static_cast<unsigned long>(s.y));
        }
        const CMPFPHIntervalSetting& a = settings.interval;
        if (a.enabled)
            m.SetArchLimit(1, a.statistic, a.triggerAbove == 1 ? 1 : 0,
                           a.followsAbove == 1 ? level + a.delta : level - a.delta);
        (void)plan.AddMeasurement(m);
    }
    plan.SetHeaderInfo(1, ack1, ack2, ack3, ack4, ackInterval);
}
