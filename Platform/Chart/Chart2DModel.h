// Everything a 2D chart shows, as plain data: what the state bytes hold and what CChart2D draws from.
#pragma once

#include "Chart/ChartTypes.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zp::chart
{
struct Series2D
{
    std::vector<double> x; // at least `points` values; beyond them kept but not shown
    std::vector<double> y;
    int points = 0;
    int display = 1; // 1 shown, 2 and 3 hidden
    LineStyle line;
    SymbolStyle symbol;
    std::string legend;
    bool operator==(const Series2D&) const = default;
};

struct PointMark
{
    int shape = kShapeDot;
    Colorref color = 0x00FFFFFF;
    bool operator==(const PointMark&) const = default;
};

struct Group2D
{
    std::vector<Series2D> series;
    double hole = 1e308;
    std::map<std::pair<int, int>, PointMark> pointMarks; // (series, point), both 1-based
    bool operator==(const Group2D&) const = default;
};

struct Axis2D
{
    double min = 0.0, max = 10.0;           // data bounds
    double shownMin = 0.0, shownMax = 10.0; // what zooming changes
    bool shown = true;
    std::string title;
    double tick = 0.0;      // major spacing; 0 automatic
    double minor = 0.0;     // minor spacing; 0 none
    int decimals = -1;      // -1 automatic
    int labelPrecision = 0; // second precision of the axis: stored
    double gridSpacing = 0.0;
    bool gridAuto = true;
    LineStyle grid{kPatternNone, 1, 0x00808080};
    LineStyle line{kPatternSolid, 1, 0x00FFFFFF};
    std::map<double, std::string> valueLabels; // replace the numbers when not empty
    bool axisSwitch = false;                   // stored only
    bool operator==(const Axis2D&) const = default;
};

struct Label2D
{
    std::string text;
    bool shown = true;
    Colorref fg = 0x00FFFFFF;
    Colorref bg = 0;
    int x = 0, y = 0; // control pixels
    int anchor = 0;   // which point of the label sits at (x, y): see README
    bool operator==(const Label2D&) const = default;
};

struct Marker2D
{
    bool shown = false;
    int group = 1, series = 1, point = 1;
    LineStyle line{kPatternSolid, 1, 0x00FFFFFF};
    bool operator==(const Marker2D&) const = default;
};

struct Rect
{
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Margins
{
    int left = 60, top = 10, right = 20, bottom = 40;
    bool operator==(const Margins&) const = default;
};

struct Chart2DModel
{
    int borderType = 0, borderWidth = 1;
    Colorref interiorBg = 0, interiorFg = 0x00FFFFFF;
    Colorref chartAreaBg = 0, chartAreaFg = 0x00FFFFFF;
    Colorref plotAreaBg = 0, plotAreaFg = 0;
    TextStyle header, footer{{}, 0x00FFFFFF, false};
    bool legendShown = false;
    int legendTop = -1; // control pixels, the legend right of the plot; -1 its own place (the plot's corner)
    bool chartAreaAuto = true;
    bool chartAreaSizeOnly = false; // the size was written, not the place: it stays under the header
    Rect chartArea;
    bool marginsAuto = true;
    Margins margins;
    Axis2D axes[3]; // x, y, y2
    Group2D groups[2];
    std::map<int, Label2D> labels;
    Marker2D marker;
    std::map<int, bool> features;
    std::set<Binding> removedBindings;
    bool operator==(const Chart2DModel&) const = default;
};
} // namespace zp::chart
