// The monitoring plan's thresholds drawn as limit lines on a 2D spectrum chart: thresholds 1 to 4 of every
// measurement point and its interval threshold, line i on series 2i+3 (where the threshold is active) and
// 2i+4 (where it is not) of chart group 1. A display switch shows or hides all five, each line has its
// own switch; the switches live under "Settings\Limits" and travel with snapshots.
//
// Two builds: the spectrum viewer's fetches the plan of each trace's revision through its source (and
// keeps that revision, so the same plan is not fetched twice); the history viewer's draws its document's
// plan. GUI thread only.
#pragma once

#include "Client/ViewerCommon/ChartProperty.h"

#include "Com/HResult.h"
#include "Registry/Registry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zp::chart
{
class CChart2D;
}

// One measurement point of a plan as the lines read it: thresholds 1 to 4 and the interval threshold (index
// 4). `present` is read by the history build only.
struct LimitPlanPoint
{
    std::int16_t enabled = 0;
    double freq = 0.0;
    std::array<std::int16_t, 5> state{};
    std::array<double, 5> level{};
    std::int32_t present = 1;
};

struct LimitPlanRevision
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const LimitPlanRevision&) const = default;
};

class CLimitLines
{
public:
    static constexpr HRESULT kPlanFailed = static_cast<HRESULT>(0x8004F000u);
    static constexpr int kPlanCapacity = 250;
    static constexpr int kLines = 5;
    static constexpr LimitPlanRevision kNoRevision{1000, 1000};

    // batch: the chart's batch update of the owner (the spectrum view's, which may be held).
    CLimitLines(EChartBuild build, zp::chart::CChart2D& chart, std::function<void(bool on)> batch);

    // Spectrum build: the plan of a revision (at most kPlanCapacity records; S_OK or the server's code).
    void SetPlanSource(std::function<HRESULT(LimitPlanRevision, std::vector<LimitPlanPoint>&)> source)
    {
        m_planSource = std::move(source);
    }
    // Spectrum build: the revision of the trace at hand, when the view is live and one was received.
    void SetHeldTrace(std::function<bool(LimitPlanRevision&)> held) { m_heldTrace = std::move(held); }
    // The batch hold of the owner's view (spectrum build, around the snapshot's drawing).
    void SetBatchHold(std::function<void(bool hold)> hold) { m_hold = std::move(hold); }
    // The level units' offset (0, -48.75, +60).
    void SetOffsetSource(std::function<double()> offset) { m_offset = std::move(offset); }
    // The owner's server-error report (spectrum build: a failed fetch when the display is switched on).
    void SetErrorReport(std::function<void(HRESULT)> report) { m_report = std::move(report); }
    // History build: the document's plan.
    void SetDocumentPlan(std::function<std::vector<LimitPlanPoint>()> plan)
    {
        m_documentPlan = std::move(plan);
    }

    // Line i (1 to 5) on or off; the display switch is not consulted.
    void ShowLimitLineSeries(int i, bool on);
    // The display switch. The history build leaves the chart's batch on for its caller to end.
    void SetLimitsVisible(bool on);
    // Spectrum build: the lines of the plan of that revision; S_OK at once when it is the cached one,
    // kPlanFailed (nothing drawn, the revision still cached) when the fetch failed.
    HRESULT UpdateLimitLines(LimitPlanRevision revision);
    // Line k (0 to 3 thresholds 1 to 4, 4 the interval threshold) into series s and s + 1.
    void DrawLimitLine(const std::vector<LimitPlanPoint>& plan, int n, int k, int s);

    // "Limits" under the open "Settings" key: "Limits on", "Limit 1" to "Limit 5", "1" or "0".
    void LoadLimits(HKEY settings);
    void SaveLimits(HKEY settings) const;
    // The snapshot's six words: the display switch and lines 1 to 5. Copying out draws the lines once when
    // they were never drawn, so that the saved chart holds them.
    void CopyToSnapshot(std::array<std::int32_t, 6>& limits);
    void CopyFromSnapshot(const std::array<std::int32_t, 6>& limits);

    bool IsDisplayed() const { return m_bDisplay != 0; }
    bool IsLineOn(int i) const { return i >= 1 && i <= kLines && m_bLine[i - 1] != 0; }
    bool AllLinesOn() const;
    // Any of the ten limit series shown on the chart.
    bool AnySeriesShown() const;
    LimitPlanRevision CachedRevision() const { return m_cached; }

private:
    void SetSeriesDisplays();
    void DrawHistoryLine(const std::vector<LimitPlanPoint>& plan, int k, int s);

    EChartBuild m_build;
    zp::chart::CChart2D& m_chart;
    std::function<void(bool)> m_batch;
    std::function<void(bool)> m_hold;
    std::function<HRESULT(LimitPlanRevision, std::vector<LimitPlanPoint>&)> m_planSource;
    std::function<bool(LimitPlanRevision&)> m_heldTrace;
    std::function<double()> m_offset;
    std::function<void(HRESULT)> m_report;
    std::function<std::vector<LimitPlanPoint>()> m_documentPlan;
    std::int32_t m_bDisplay = 0;
    std::array<std::int32_t, kLines> m_bLine{1, 1, 1, 1, 1};
    LimitPlanRevision m_cached = kNoRevision;
};
