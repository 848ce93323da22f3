// The live viewer's only view: the 2D chart of the port's spectrum and, along its bottom edge, the scroll bar
// of the zoomed frequency axis (in steps of 0.005 MHz). It carries out what the viewer's logic asks of the
// chart (IWendleChart) and turns the chart's events into zoom and scroll actions. GUI thread only.
#pragma once

#include "Client/ViewerCommon/ChartProperty.h"
#include "Client/Wendle/WendleChart.h"

#include "Chart/ChartEvents.h"

#include <QWidget>

class CChartZoom;
class CTraceMarkers;
class QScrollBar;

namespace zp::chart
{
class CChart2D;
}

class CWendleView final : public QWidget, public IWendleChart, public zp::chart::IChartEvents
{
public:
    static constexpr int kScrollBarHeight = 15;

    explicit CWendleView(QWidget* parent = nullptr);
    ~CWendleView() override;

    // The zoom state the chart's events and the scroll bar drive.
    void SetZoom(CChartZoom* zoom) { m_pZoom = zoom; }
    // The markers the chart's mouse and keys move; their read-outs take the view's default layout.
    void SetMarkers(CTraceMarkers* markers);
    zp::chart::CChart2D& Chart() { return *m_pChart; }
    QScrollBar& ScrollBar() { return *m_pScroll; }
    bool IsScrollBarShown() const { return m_bScrollShown; }
    bool IsHeld() const { return m_bHold; }
    bool LeftArrowEnabled() const { return m_bLeftArrow; }
    bool RightArrowEnabled() const { return m_bRightArrow; }
    // The marker read-out labels 1 to 8 shown for this width (labels above 300 pixels only).
    static bool ReadoutsFit(int width) { return width > 300; }

    // The chart's styles kept in the registry ("Settings\Chart Properties" of the viewer's key).
    CChartProperty& ChartStyles() { return m_styles; }
    // The style step of every trace layout: the stored styles, or, when none are stored yet, the built-in
    // ones put on the chart, read back and stored.
    void ApplyChartStyles(bool singlePoint);
    // "Reset Chart Properties": the built-in styles on the chart (markerTrace: the marker's trace setting).
    void ResetChartProperties(int markerTrace = 0);
    // The frame's activation or deactivation: what the user changed on the chart is stored.
    void KeepChartStyles();

    // IWendleChart
    void SetBatch(bool on, EWendleHold hold = EWendleHold::Keep) override;
    WendleRange XData() const override;
    WendleRange XShown() const override;
    void SetXData(double lo, double hi) override;
    void SetXShown(double lo, double hi) override;
    void SetXTicks(double major, double minor) override;
    void SetXPrecision(int labelPrecision, int decimals) override;
    WendleRange YShown() const override;
    void SetYRange(double lo, double hi) override;
    void SetYDivisions(int scale) override;
    void SetSeriesPointCount(int series, int count) override;
    void SetSeriesDisplay(int series, int display) override;
    void SetSeriesX(int series, std::span<const double> values) override;
    void SetSeriesY(int series, std::span<const double> values) override;
    WendleScrollInfo GetScrollInfo() const override { return m_scrollInfo; }
    void SetScrollInfo(const WendleScrollInfo& info) override;
    void ShowScrollBar(bool show) override;
    void EnableScrollArrows(bool left, bool right) override;
    zp::chart::CChart2D* Chart2D() override { return m_pChart; }

    // IChartEvents
    void OnMouseDown(int button, int modifiers, int x, int y) override;
    void OnMouseUp(int button, int modifiers, int x, int y) override;
    void OnDblClick() override;
    void OnMouseMove(int button, int modifiers, int x, int y) override;
    void OnKeyDown(int& key, int modifiers) override;
    void OnStartZoom(bool& veto) override;
    void OnZoom(zp::chart::ZoomBounds& bounds, bool& veto) override;
    void OnEndZoom() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutChildren(int width, int height);
    void OnScrollAction(int action);

    zp::chart::CChart2D* m_pChart;
    QScrollBar* m_pScroll;
    CChartZoom* m_pZoom = nullptr;
    CTraceMarkers* m_pMarkers = nullptr;
    WendleScrollInfo m_scrollInfo;
    bool m_bBatchOn = false;
    bool m_bHold = false;
    bool m_bScrollShown = false;
    bool m_bChartChanged = false;
    CChartProperty m_styles;
    bool m_bLeftArrow = true;
    bool m_bRightArrow = true;
    bool m_bApplyingScroll = false;
    int m_nMouseX = 0;
    int m_nMouseY = 0;
};
