// The viewers' 2D chart styling kept from one run to the next: read back from the chart, stored in the
// registry under the application's "Settings" section, loaded and put on a fresh chart; and the built-in
// styling. Two builds: the spectrum viewer's (one style set) and the history viewer's (a key per graph type,
// two chart groups, no single-point styles).
#pragma once

#include "Chart/ChartTypes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zp::chart
{
class CChart2D;
}

enum class EChartBuild
{
    Spectrum, // Wendle
    History   // Kestling
};

class CChartProperty
{
public:
    struct SeriesStyle
    {
        std::int32_t linePattern = 0, lineWidth = 0, lineColor = 0, symbolShape = 0, symbolSize = 0,
                     symbolColor = 0;
    };
    struct AxisStyle
    {
        std::int32_t pattern = 0, width = 0, color = 0;
    };
    struct PointStyle
    {
        std::int32_t shape = 0, size = 0, color = 0;
    };
    static constexpr int kSeries = 15;

    // appKey: the application's key under HKEY_CURRENT_USER ("Software\\Kestrow\\Wendle").
    CChartProperty(EChartBuild build, std::string appKey);
    virtual ~CChartProperty() = default;

    // The history build reads the key of `graphType` (0 Time Window Summary, 1 One Freq. Time Window; any
    // other: "Settings" itself); the spectrum build ignores it.
    void Load(int graphType = 0);
    void Save(int graphType = 0);
    void Apply(zp::chart::CChart2D& chart);
    void ReadFromChart(zp::chart::CChart2D& chart);
    // markerTrace: the spectrum viewer's marker trace setting (1 average, 2 normal, 3 maximum hold). The
    // history build takes the graph type and the marker trace's colour (none: no trace chosen).
    void ResetChart(zp::chart::CChart2D& chart, int markerTrace = 0, int graphType = 0,
                    std::optional<zp::chart::Colorref> markerColor = {});

    // The registry key (under HKEY_CURRENT_USER) of a graph type.
    std::string KeyPath(int graphType) const;

    EChartBuild m_build;
    std::string m_appKey;
    std::int32_t m_bLoaded = 0;
    std::int32_t m_bSinglePoint = 0;
    std::int32_t m_nBorderType = 0, m_nBorderWidth = 0;
    std::int32_t m_crInteriorBg = 0, m_crInteriorFg = 0;
    AxisStyle m_axes[3];              // x, y, y2 (the history build keeps x and y)
    SeriesStyle m_series[2][kSeries]; // chart groups 1 and 2 (group 2: history build only)
    std::int32_t m_crChartAreaBg = 0, m_crChartAreaFg = 0, m_crPlotAreaBg = 0, m_crPlotAreaFg = 0;
    PointStyle m_singlePoint[3];

private:
    template <typename Visit> void ForEachValue(Visit&& visit);
    void ApplySeries(zp::chart::CChart2D& chart, int group, int series, const SeriesStyle& s, bool line,
                     bool symbol);
};

// The chart's numbered feature switches, set once when a chart is set up.
void SetChartFeatureSwitches(zp::chart::CChart2D& chart);
