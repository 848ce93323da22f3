// The marker and the delta marker of the live view: each sits on one point of one trace (normal, average,
// maximum hold) and is drawn as a vertical line (series 4 and 15 of chart group 1); labels 1 to 3 read out
// the marker's trace, frequency and level, labels 4 to 6 the delta marker's differences, labels 7 and 8
// mark the selected one. The view's chart events move them by mouse and keys. GUI thread only.
#pragma once

#include <functional>
#include <string>

class CMVTrace;
class IWendleChart;

namespace zp::chart
{
class CChart2D;
}

// The record of a snapshot (_MVMarkers).
struct WendleMarkersRecord
{
    int activeMarker = 0;
    double graphFrequency = 0.0;
    int point = -1;
};

class CTraceMarkers
{
public:
    enum EWhich
    {
        Marker = 0,
        Delta = 1,
        None = 2,
    };
    static constexpr int kMarkerSeries = 4;
    static constexpr int kDeltaSeries = 15;
    static constexpr double kLineLow = -220.0;
    static constexpr double kLineHigh = 220.0;

    // traces: the trace of a trace number (1 average, 2 normal, 3 maximum hold); units: the level units'
    // text; singlePoint: the chart's styles are in their single-point form.
    CTraceMarkers(zp::chart::CChart2D& chart, IWendleChart& batch, std::function<CMVTrace*(int)> traces,
                  std::function<std::string()> units, std::function<bool()> singlePoint);

    void SetMarker(int trace, int which, bool on);
    void PlaceMarker(int which);
    void MoveMarker(int which);
    void MoveToTrace(int trace, int which);
    void PlaceMarkerAt(int x, int y, int which);
    void StepMarker(bool up);
    void SelectMarker(int which, bool on);
    void SetLineForm(int which);
    void UpdateReadouts();
    void UpdateMarkerColour(int trace);
    void UpdateLabelColours();
    void CenterMarkers();
    void CopyToSnapshot(WendleMarkersRecord& record) const;
    void SetFromSnapshot(const WendleMarkersRecord& record);

    // The Marker menu's assignment to trace m, and its Delta toggle.
    void AssignMarker(int trace);
    void ToggleDelta();

    // The chart's events as the view passes them on.
    void OnMouseDown(int button, int modifiers, int x, int y);
    void OnMouseUp();
    void OnMouseMove(int button, int modifiers, int x, int y);
    void OnDblClick(int x, int y);
    // TRUE when the key was a marker step (numeric pad 6 and 4).
    bool OnKeyDown(int key);
    // The view's new size: the read-outs' positions and which labels fit.
    void OnViewResized(int width);
    // The chart's read-out labels as the view starts with them: their places, the titles, all hidden.
    void SetDefaultLayout(int width);

    int MarkerTrace() const { return m_nMarkerTrace; }
    int DeltaTrace() const { return m_nDeltaTrace; }
    bool IsDeltaOn() const { return m_nDeltaTrace != 0; }
    int Selected() const { return m_nSelected; }
    int PointIndex(int which) const { return which == Delta ? m_nDeltaPoint : m_nMarkerPoint; }
    double MarkerFrequency() const { return m_dMarkerFreq; }
    double DeltaFrequency() const { return m_dDeltaFreq; }
    bool IsDragging() const { return m_bDrag; }
    static const char* TraceName(int trace);

private:
    int& PointRef(int which) { return which == Delta ? m_nDeltaPoint : m_nMarkerPoint; }
    int TraceOf(int which) const { return which == Delta ? m_nDeltaTrace : m_nMarkerTrace; }
    static int SeriesOf(int which) { return which == Delta ? kDeltaSeries : kMarkerSeries; }
    // The level and frequency at the marker's point (its index placed when -1).
    double LookUp(int which, double& frequency);
    bool ReadoutsFit() const;
    int NormalPointCount() const;
    void SetTitle();

    zp::chart::CChart2D& m_chart;
    IWendleChart& m_batch;
    std::function<CMVTrace*(int)> m_traces;
    std::function<std::string()> m_units;
    std::function<bool()> m_singlePoint;
    int m_nMarkerTrace = 0;
    int m_nDeltaTrace = 0;
    int m_nMarkerPoint = -1;
    int m_nDeltaPoint = -1;
    double m_dMarkerFreq = 0.0;
    double m_dDeltaFreq = 0.0;
    int m_nSelected = None;
    bool m_bDrag = false;
    int m_nUnderMouse = -1; // -1: not known yet
};
