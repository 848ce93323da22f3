// The zoom and scroll state of the frequency axis and its rules. Two flags: the whole data range is shown
// (no zooming out), and the shown span is at its smallest, 0.005 MHz (no zooming in). GUI thread only.
#pragma once

#include "Client/Wendle/WendleChart.h"

class CMVReferenceLevel;
class CMVScale;

class CChartZoom
{
public:
    static constexpr double kMinSpan = 0.005; // also the scroll bar's unit

    // Scroll codes of the scroll bar.
    enum EScroll
    {
        LineLeft = 0,
        LineRight = 1,
        PageLeft = 2,
        PageRight = 3,
        ThumbPosition = 4,
        ThumbTrack = 5,
    };

    explicit CChartZoom(IWendleChart& chart) : m_chart(chart) {}
    // The level and scale that Reset and the user's own zoom set.
    void SetLevelObjects(CMVReferenceLevel* level, CMVScale* scale)
    {
        m_pLevel = level;
        m_pScale = scale;
    }

    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    void Scroll(int code, int position);
    void SetScrollPosition(int position);
    void UpdateXAxisScale();
    void UpdateScrollBar();
    // After the user changed the axes with the chart's own zoom box.
    void OnChartZoomed();

    bool IsFullRange() const { return m_bFullRange; }
    bool IsZoomInLimit() const { return m_bZoomInLimit; }
    void SetFlags(bool fullRange, bool zoomInLimit)
    {
        m_bFullRange = fullRange;
        m_bZoomInLimit = zoomInLimit;
    }

    // The tick period of the labels for a shown span: the first of 0.00732421875 doubled up to 30 that is at
    // least the span, 60 above 30.
    static double TickPeriodFor(double span);

private:
    void SetShown(double lo, double hi);

    IWendleChart& m_chart;
    CMVReferenceLevel* m_pLevel = nullptr;
    CMVScale* m_pScale = nullptr;
    bool m_bFullRange = true;
    bool m_bZoomInLimit = false;
};
