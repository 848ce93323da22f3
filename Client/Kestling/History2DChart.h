// What the two 2D history views (one frequency over time, the window's summary over frequency) do alike with
// their chart: set-up, the level axis's scale and reference level, zoom, layout of the marker readouts, the
// status panes of a load. Each view keeps its own rules (series counts, margins, the auto-reference test) and
// passes them in. GUI thread only.
#pragma once

#include <array>
#include <string>

class CChartMarkers;
class CPerformanceStatisticsViewApp;
class IPSVViewHost;

namespace zp::chart
{
class CChart2D;
class IChartEvents;
} // namespace zp::chart

namespace history2d
{
// The local time of day of a time_t, as the views' labels and the exported files show it.
std::string TimeText(long t);
// The level axis's title for the application's level offset.
std::string UnitText(double offset);
// The views' chart-style key: the profile's section without its last part ("Settings", which the holder
// adds).
std::string StyleKey(const CPerformanceStatisticsViewApp& app);

// Names the chart, routes its events to handler and gives both groups `series` series and the hole value.
void SetUpChart(zp::chart::CChart2D& chart, zp::chart::IChartEvents* handler, int series, double hole);
// The first activation's feature switches, without the mouse and key bindings the views do not offer.
void RemoveHistoryBindings(zp::chart::CChart2D& chart);

// The level axis's grid at `scale` (minor lines at `minor`), keeping its top.
void ApplyScale(zp::chart::CChart2D& chart, double scale, double minor);
// Keeps the reference level within the axis's reach and shows eight divisions of `scale` below it.
void ApplyReferenceLevel(zp::chart::CChart2D& chart, double& refLevel, int scale);
// The reference level above dataMax on a multiple of scale; a maximum of 0 rounds up only if zeroRoundsUp.
double AutoReferenceLevel(double dataMax, int scale, bool zeroRoundsUp);
bool CanIncreaseRefLevel(zp::chart::CChart2D& chart, int step, double dataMax);
bool CanDecreaseRefLevel(zp::chart::CChart2D& chart, int step, double dataMin);

void ResetZoom(zp::chart::CChart2D& chart);
// One zoom step about the plot's centre: in for direction 0, out otherwise.
void Zoom(zp::chart::CChart2D& chart, int direction);

// The chart over the whole view with the given plot margins and the legend's top 100 pixels above the
// chart area's height (the batch is the caller's).
void PlaceChart(zp::chart::CChart2D& chart, int width, int height, int left, int right);
// Shows the readouts of the markers that are set when the view is wide enough.
void ShowMarkerReadouts(zp::chart::CChart2D& chart, const CChartMarkers& markers, bool wide);
// The centre and right readouts follow the view's width.
void PositionReadouts(zp::chart::CChart2D& chart, int width);

// The load's date and time and the plan's version in the status panes.
void ShowLoadStatus(IPSVViewHost& host, const std::string& planVersion);
// The percentage series' legends after the threshold names.
void SetExceedingLegends(zp::chart::CChart2D& chart, const std::array<std::string, 4>& names);
} // namespace history2d
