// The main and delta markers of the two 2D graphs: vertical lines on the shown 2D chart that snap to the
// points of one statistic trace of the document's trace set, with their read-out labels (type, x, value,
// difference) and the selection marks. The frame owns one; the 2D views bind their chart group, marker
// series and x mode when they are activated and hand it their chart events. GUI thread only.
//
//   no marker ──ShowMarker(t, 0, show)──> main on t (selected) ──ShowMarker(t, 1, show)──> main and delta
//   main and delta ──ShowMarker(_, 1, hide)──> main (selected again) ──ShowMarker(_, 0, hide)──> no marker
#pragma once

#include "Client/Kestling/StatisticTraceSet.h"

#include <cstdint>
#include <string>

namespace zp::chart
{
class CChart2D;
}

// What the markers read from the frame, the document and the application.
class IChartMarkersHost
{
public:
    virtual ~IChartMarkersHost() = default;
    // The chart of the 2D graph on show (null: none).
    virtual zp::chart::CChart2D* GetShown2DChart() = 0;
    // TRUE while the Time Window Summary view is the active view (its read-out rows sit higher).
    virtual bool IsSummaryViewActive() const = 0;
    virtual const StatisticTraceSet& GetTraceSet() const = 0;
    // The amplitude units offset: 0 dBmV, -48.75 dBm, +60 dBuV.
    virtual double GetUnitsOffset() const = 0;
    // Threshold name 1 to 4.
    virtual std::string GetThresholdName(int threshold) const = 0;
};

class CChartMarkers
{
public:
    static constexpr int kMain = 0;
    static constexpr int kDelta = 1;
    static constexpr int kNone = 2;
    // The chart area's width value plus 8 must pass this for the read-outs to show.
    static constexpr int kReadoutWidth = 375;

    explicit CChartMarkers(IChartMarkersHost& host) : m_host(host) {}

    // The binding of the view on show.
    void SetChartGroup(std::int16_t group) { m_nGroup = group; }
    void SetMarkerSeries(int marker, int series);
    void SetXMode(int mode) { m_nXMode = mode; }

    void ShowMarker(int trace, int marker, bool show);
    void PlaceMarker(int marker);
    void CenterMarker(int marker);
    void MoveMarkerToTrace(int trace, int marker);
    void MoveMarker(int marker);
    void MoveMarkerToPixel(int x, int y, int marker);
    void StepMarker(bool right);
    void SelectMarker(int marker, bool on);
    void SetMarkerColour(int trace);
    void UpdateLabelColours();
    void UpdateReadouts(int marker);
    int FindNearestPoint(double x, int marker) const;

    int GetMarkerTrace(int marker) const { return marker == kDelta ? m_nDeltaTrace : m_nMainTrace; }
    int GetSelectedMarker() const { return m_nSelected; }
    int GetMarkerPoint(int marker) const { return marker == kDelta ? m_nDeltaPoint : m_nMainPoint; }
    void GetMarkerTypeText(std::string& text, int marker) const;

    // The views' chart events.
    void OnChartClick();
    void OnChartMouseDown(int button, int modifiers, int x, int y);
    void OnChartMouseMove(int button, int modifiers, int x, int y);
    void OnChartKeyDown(int key);
    // The frame lost the activation: a drag picked up by a click ends (the click that would put it down may
    // go to another window, and the marker would follow the mouse on the way back).
    void OnFrameDeactivated();

private:
    int Series(int marker) const { return marker == kDelta ? m_nDeltaSeries : m_nMainSeries; }
    int& Point(int marker) { return marker == kDelta ? m_nDeltaPoint : m_nMainPoint; }
    int& Trace(int marker) { return marker == kDelta ? m_nDeltaTrace : m_nMainTrace; }
    const StatisticTrace* TraceOf(int marker) const;
    double XOf(const StatisticTrace& trace, int point) const;
    bool WideEnough(zp::chart::CChart2D& chart) const;
    void ShowSelectionMarks(zp::chart::CChart2D& chart) const;
    void WriteTypeLabel(zp::chart::CChart2D& chart) const;
    std::string UnitsText() const;

    IChartMarkersHost& m_host;
    int m_nSelected = kNone;
    int m_nMainTrace = kPSVNoTrace;
    int m_nDeltaTrace = kPSVNoTrace;
    int m_nMouseX = 0;
    int m_nMouseY = 0;
    std::int16_t m_nGroup = 1;
    int m_nMainSeries = 4;
    int m_nDeltaSeries = 15;
    int m_nMainPoint = -1;
    int m_nDeltaPoint = -1;
    int m_nXMode = 0; // 0 frequencies, 1 times
    double m_dLastX = 0;
    std::uint8_t m_bDragArmed = 0;
    int m_nDragTarget = kNone;
};
