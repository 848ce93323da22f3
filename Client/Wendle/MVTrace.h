// One trace series of the live view (normal, maximum hold, average): its own copy of the values in the level
// units on show, the series' layout from the trace record, show and hide, and the highest visible value for
// the automatic reference level. One object per kind for the process. GUI thread only.
#pragma once

#include "Client/Wendle/WendleTypes.h"

#include "Registry/Registry.h"

#include <functional>
#include <vector>

class IWendleChart;
class CChartZoom;

class CMVTrace
{
public:
    enum EKind
    {
        Average = 1,
        Normal = 2,
        MaximumHold = 3,
    };

    CMVTrace(int kind, IWendleChart& chart);

    // The level units' offset at the time of an update.
    void SetOffsetSource(std::function<double()> offset) { m_offset = std::move(offset); }
    // The zoom reset when a new frequency range is laid out.
    void SetZoom(CChartZoom* zoom) { m_pZoom = zoom; }
    // The chart styles for a record (single point or not); runs before the series is laid out.
    void SetStyleHook(std::function<void(bool singlePoint)> hook) { m_styles = std::move(hook); }
    // Called when the trace that carries the marker is hidden.
    void SetMarkerOffHook(std::function<void(int kind)> hook) { m_markerOff = std::move(hook); }

    void Show(bool shown);
    void Update(const TraceRecord& rec);
    void LayOut(const TraceRecord& rec);
    // After a snapshot's chart was loaded: the values and frequencies of the chart's series; shown and
    // active as the chart shows it. Nothing on a chart of plain values.
    void ReloadFromChart();
    // The highest value inside the visible frequency range (kNoValue -220 when none), and its index.
    int MaxInView(double& max) const;
    // The value at a point for the markers, and the point's frequency. An index of -1 becomes the first
    // point at or above the middle of the shown frequency range; an index past the end the last point.
    // kWendleMissingValue when the trace has no such point or no value there.
    double ValueAtPoint(int& index, double& frequency) const;

    bool IsShown() const { return m_bShown; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }
    void RequestRestart() { m_bRestart = true; }
    int Kind() const { return m_nKind; }
    int Series() const { return m_nSeries; }
    int PointCount() const { return m_nPoints; }
    const std::vector<double>& Values() const { return m_values; }
    const std::vector<double>& Frequencies() const { return m_freqs; }
    WendlePlanRevision Revision() const { return m_revision; }

    // "Trace" under the open "Settings" key: "Normal", "Maximum" or "Average" as "1" or "0".
    void Load(HKEY settings);
    void Save(HKEY settings) const;

protected:
    const char* ValueName() const;

    IWendleChart& m_chart;
    int m_nKind;
    int m_nSeries;
    bool m_bShown;
    bool m_bActive = false;
    bool m_bRestart = true;
    int m_nPoints = 0;
    WendlePlanRevision m_revision;
    bool m_bLaidOut = false;
    std::vector<double> m_values; // own copy, in the units on show
    std::vector<double> m_chartY; // what the chart was given last
    std::vector<double> m_freqs;
    std::function<double()> m_offset;
    CChartZoom* m_pZoom = nullptr;
    std::function<void(bool)> m_styles;
    std::function<void(int)> m_markerOff;
};
