// The Time Window Summary view (form 180, chart 1000): every chosen statistic summarised over the window as
// one curve over the plan's frequencies, levels in group 1 on "y" (the level units), percentages in group 2
// on "y2" (0 to 100), the plan's limit lines on group 1 (series 5 to 14) under the Thresholds menu
// (32800 to 32806). Loads the document's trace set when the document announces graph type 0; chart events go
// to the frame's markers. GUI thread only.
#pragma once

#include "Client/Kestling/PSVGraphView.h"

#include "Chart/ChartEvents.h"
#include "Client/ViewerCommon/ChartProperty.h"

#include <memory>
#include <string>

class CPerformanceStatisticsViewApp;
class CChartMarkers;
class CLimitLines;
struct StatisticTraceSet;

class CTimeWindowSummaryView final : public CPSVGraphView, public zp::chart::IChartEvents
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
    zp::chart::CChart2D* Chart2D() override { return m_pChart; }
    void Zoom(int direction) override;
    void ResetZoom() override;
    void IncreaseRefLevel() override;
    void DecreaseRefLevel() override;
    // Leaves the chart's batch on, as the frame switches it off after the call.
    void AutoReference() override;
    BOOL CanIncreaseRefLevel() override;
    BOOL CanDecreaseRefLevel() override;
    BOOL IsDataPresent() const override { return m_bLevelSeries || m_bPercentSeries; }
    void LoadChartStyle(int graphType) override;
    void SaveChartStyle(int graphType) override;
    void ResetChartStyle() override;
    void OnActivateView(bool activate) override;
    std::string GetMPVersionText() const override { return m_strPlanVersion; }
    std::string GetStartDateText() const override { return m_strStartDate; }
    std::string GetEndDateText() const override { return m_strEndDate; }

    void LoadGraph(const StatisticTraceSet& record);
    void SetScale(double scale);
    void ApplyReferenceLevel();
    void SetProperties(double scale, double start, double stop, int step);
    void SetFrequencyRange(double start, double stop);
    void LayoutChart(int width, int height);

    // The state the operations leave (tests and the properties dialog).
    double ReferenceLevel() const { return m_dRefLevel; }
    void SetReferenceLevel(double level) { m_dRefLevel = level; }
    double DataMaximum() const { return m_dDataMax; }
    double DataMinimum() const { return m_dDataMin; }
    void SetDataMaximum(double value) { m_dDataMax = value; }
    int Scale() const { return m_nScale; }
    bool LevelSeriesShown() const { return m_bLevelSeries; }
    bool PercentSeriesShown() const { return m_bPercentSeries; }
    CLimitLines& LimitLines() { return *m_pLimits; }

    // zp::chart::IChartEvents: to the frame's markers.
    void OnMouseDown(int button, int modifiers, int x, int y) override;
    void OnMouseMove(int button, int modifiers, int x, int y) override;
    void OnDblClick() override;
    void OnKeyDown(int& key, int modifiers) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CChartMarkers* Markers() const;
    void BatchOn();
    void BatchOff();
    void OnThresholdsDisplay();
    void OnThresholdsAll();

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    IPSVViewHost& m_host;
    zp::chart::CChart2D* m_pChart;

    bool m_bPercentSeries = false;
    bool m_bLevelSeries = false;
    int m_nScale = 10;
    std::unique_ptr<CLimitLines> m_pLimits;
    CChartProperty m_style;
    std::string m_strStartDate;
    std::string m_strEndDate;
    int m_nStep = 10;
    bool m_bFirstGroupPrepared = false;
    double m_dLevelOffset = 0.0;
    std::string m_strPlanVersion;
    double m_dRefLevel = 40.0;
    double m_dDataMin = 200.0;
    double m_dDataMax = -200.0;
    int m_bFirstActivation = 1;
};
