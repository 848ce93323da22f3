// Everything a 3D chart shows, as plain data: what the state bytes hold and what CChart3D draws from.
#pragma once

#include "Chart/ChartTypes.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zp::chart
{
inline constexpr int kMaxLevels = 200;

struct Axis3D
{
    double min = 0.0, max = 10.0;
    std::string title;
    int fontSize = 12;
    int annotation = 1; // 3: the value labels replace the numbers
    std::map<double, std::string> valueLabels;
    LineStyle grid{kPatternSolid, 1, 0x0000FF00};
    bool operator==(const Axis3D&) const = default;
};

struct Group3D
{
    int mode = 0; // stored
    double hole = 1e308;
    int rows = 0, columns = 0;
    std::vector<double> rowPos, columnPos;   // positions; 0, 1, 2, ... until spacings are set
    std::vector<double> values;              // rows x columns, column-major: (r, c) at r + c * rows
    std::map<int, std::string> columnLabels; // 1-based column
    std::vector<double> levels;              // ascending, at most kMaxLevels
    bool operator==(const Group3D&) const = default;
};

struct LocationPart
{
    int value = 0;
    bool automatic = true;
    bool operator==(const LocationPart&) const = default;
};

struct Legend3D
{
    int anchor = 1, orientation = 1, type = 2, range = 2;
    bool shown = true;
    std::string title;
    bool operator==(const Legend3D&) const = default;
};

struct Chart3DModel
{
    int borderType = 0, borderWidth = 1;
    Colorref interiorBg = 0, interiorFg = 0x0000FF00;
    Colorref chartAreaBg = 0, chartAreaFg = 0x0000FF00;
    Colorref plotCubeBg = 0;
    TextStyle header;
    Legend3D legend;
    LocationPart location[4]; // left, top, width, height
    double tilt = 45.0, perspective = 3.0, turn = 225.0;
    double magnification = 1.0, translateX = 0.0, translateY = 0.0;
    int controlMode = 0; // stored
    Axis3D axes[3];      // 1 rows, 2 columns, 3 values
    Group3D group;
    std::map<int, bool> features;
    bool operator==(const Chart3DModel&) const = default;
};
} // namespace zp::chart
