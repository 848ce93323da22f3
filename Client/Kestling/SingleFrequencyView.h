// The One Freq. Time Window view (form 181, chart 1000): the chosen statistics of one frequency over the
// window against time, levels in group 1 on "y" (the level units), percentages in group 2 on "y2" (0 to 100),
// a value between two holes drawn by its statistic's lone-point series. Loads the document's trace set when
// the document announces graph type 1; chart events go to the frame's markers. GUI thread only.
#pragma once

#include "Client/Kestling/PSVGraphView.h"

#include "Chart/ChartEvents.h"
#include "Client/ViewerCommon/ChartProperty.h"

#include <string>

class CPerformanceStatisticsViewApp;
class CChartMarkers;
struct StatisticTraceSet;

class CSingleFrequencyView final : public CPSVGraphView, public zp::chart::IChartEvents
{
public:
    static constexpr int IDD = 181;
    static constexpr int IDC_CHART = 1000;
    static constexpr double kHole = 1e308;
    static constexpr int kReadoutWidth = 375;

    CSingleFrequencyView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                         IPSVViewHost& host, QWidget* parent = nullptr);
    ~CSingleFrequencyView() override;

    // IPSVGraphView: hint 1 loads the graph.
    void OnUpdate(int hint) override;
    double GetActiveRange() const override { return m_dScale; }
    int GetMinimumRange() const override { return static_cast<int>(m_dScale); }

    // CPSVGraphView
    int GraphType() const override { return PSV_ONE_FREQ_TIME_WINDOW; }
    zp::chart::CChart2D* Chart2D() override { return m_pChart; }
    void Zoom(int direction) override;
    void ResetZoom() override;
    void IncreaseRefLevel() override;
    void DecreaseRefLevel() override;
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
    void SetProperties(double scale, int step);
    void LayoutChart(int width, int height);

    // The state the operations leave (tests and the properties dialog).
    double ReferenceLevel() const { return m_dRefLevel; }
    void SetReferenceLevel(double level) { m_dRefLevel = level; }
    double DataMaximum() const { return m_dDataMax; }
    double DataMinimum() const { return m_dDataMin; }
    void SetDataMaximum(double value) { m_dDataMax = value; }
    double Scale() const { return m_dScale; }
    int Step() const { return m_nStep; }
    bool LevelSeriesShown() const { return m_bLevelSeries; }
    bool PercentSeriesShown() const { return m_bPercentSeries; }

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

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    IPSVViewHost& m_host;

    double m_dScale = 10.0;
    int m_bFirstActivation = 1;
    double m_dDataMin = 200.0;
    double m_dDataMax = -200.0;
    double m_dRefLevel = 40.0;
    bool m_bPercentSeries = false;
    bool m_bLevelSeries = false;
    std::string m_strPlanVersion;
    int m_nStep = 10;
    bool m_bLevelGroupPrepared = false;
    double m_dLevelOffset = 0.0;
    std::string m_strEndDate;
    std::string m_strStartDate;
    CChartProperty m_style;
    zp::chart::CChart2D* m_pChart;
};
