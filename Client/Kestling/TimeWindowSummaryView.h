// The Time Window Summary view (form 180, chart 1000): every chosen statistic summarised over the window as
// one curve over the plan's frequencies, levels in group 1 on "y" (the level units), percentages in group 2
// on "y2" (0 to 100), the plan's limit lines on group 1 (series 5 to 14) under the Thresholds menu
// (32800 to 32806). Loads the document's trace set when the document announces graph type 0; chart events go
// to the frame's markers. GUI thread only.
#pragma once

#include "Client/Kestling/PSV2DGraphView.h"

#include <memory>
#include <string>

class CLimitLines;
struct StatisticTraceSet;

class CTimeWindowSummaryView final : public CPSV2DGraphView
{
public:
    static constexpr int IDD = 180;
    static constexpr int IDC_CHART = 1000;
    static constexpr double kHole = 1e308;
    static constexpr int kReadoutWidth = 375;
    static constexpr UINT ID_THRESHOLDS_DISPLAY = 32800;
    static constexpr UINT ID_THRESHOLDS_ALL = 32801;

    CTimeWindowSummaryView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                           IPSVViewHost& host, QWidget* parent = nullptr);
    ~CTimeWindowSummaryView() override;

    // IPSVGraphView: hint 0 loads the graph.
    void OnUpdate(int hint) override;
    double GetActiveRange() const override { return m_nScale; }
    int GetMinimumRange() const override { return m_nScale; }

    // CPSVGraphView
    int GraphType() const override { return PSV_TIME_WINDOW_SUMMARY; }
    void Zoom(int direction) override;
    void IncreaseRefLevel() override;
    void DecreaseRefLevel() override;
    // Leaves the chart's batch on, as the frame switches it off after the call.
    void AutoReference() override;
    void OnActivateView(bool activate) override;

    void LoadGraph(const StatisticTraceSet& record);
    void SetScale(double scale);
    void ApplyReferenceLevel();
    void SetProperties(double scale, double start, double stop, int step);
    void SetGraphProperties(int, int scale, double start, double stop, int step) override
    {
        SetProperties(scale, start, stop, step);
    }
    void SetFrequencyRange(double start, double stop);
    void LayoutChart(int width, int height);

    int Scale() const { return m_nScale; }
    CLimitLines& LimitLines() { return *m_pLimits; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnThresholdsDisplay();
    void OnThresholdsAll();

    int m_nScale = 10;
    std::unique_ptr<CLimitLines> m_pLimits;
    bool m_bFirstGroupPrepared = false;
};
