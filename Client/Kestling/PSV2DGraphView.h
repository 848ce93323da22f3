// The base of the two 2D history views: their chart (events to the frame's markers), chart style, the
// state of the level axis's operations and what the frame reads back. Each view loads its own graph and
// keeps its own rules for scale, reference level, zoom and layout. GUI thread only.
#pragma once

#include "Client/Kestling/PSVGraphView.h"

#include "Chart/ChartEvents.h"
#include "Client/ViewerCommon/ChartProperty.h"

#include <string>

class CPerformanceStatisticsViewApp;
class CChartMarkers;

class CPSV2DGraphView : public CPSVGraphView, public zp::chart::IChartEvents
{
public:
    ~CPSV2DGraphView() override;

    // CPSVGraphView
    zp::chart::CChart2D* Chart2D() override { return m_pChart; }
    void ResetZoom() override;
    BOOL CanIncreaseRefLevel() override;
    BOOL CanDecreaseRefLevel() override;
    BOOL IsDataPresent() const override { return m_bLevelSeries || m_bPercentSeries; }
    void LoadChartStyle(int graphType) override;
    void SaveChartStyle(int graphType) override;
    void ResetChartStyle() override;
    std::string GetMPVersionText() const override { return m_strPlanVersion; }
    std::string GetStartDateText() const override { return m_strStartDate; }
    std::string GetEndDateText() const override { return m_strEndDate; }
    void OnFrameActivation(bool active) override;

    // The state the operations leave (tests and the properties dialog).
    double ReferenceLevel() const { return m_dRefLevel; }
    void SetReferenceLevel(double level) { m_dRefLevel = level; }
    double DataMaximum() const { return m_dDataMax; }
    double DataMinimum() const { return m_dDataMin; }
    void SetDataMaximum(double value) { m_dDataMax = value; }
    bool LevelSeriesShown() const { return m_bLevelSeries; }
    bool PercentSeriesShown() const { return m_bPercentSeries; }

    // zp::chart::IChartEvents: to the frame's markers.
    void OnMouseDown(int button, int modifiers, int x, int y) override;
    void OnMouseMove(int button, int modifiers, int x, int y) override;
    void OnDblClick() override;
    void OnKeyDown(int& key, int modifiers) override;

protected:
    // Names the view, makes its chart with `series` series in both groups.
    CPSV2DGraphView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                    IPSVViewHost& host, const char* name, int series, double hole, QWidget* parent);

    CChartMarkers* Markers() const;
    void BatchOn();
    void BatchOff();

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    IPSVViewHost& m_host;
    zp::chart::CChart2D* m_pChart;
    CChartProperty m_style;

    bool m_bPercentSeries = false;
    bool m_bLevelSeries = false;
    std::string m_strPlanVersion;
    std::string m_strStartDate;
    std::string m_strEndDate;
    int m_nStep = 10;
    double m_dLevelOffset = 0.0;
    double m_dRefLevel = 40.0;
    double m_dDataMin = 200.0;
    double m_dDataMax = -200.0;
    int m_bFirstActivation = 1;
};
