// The styles of one of the graph view's charts as the registry keeps them: border, interiors, the grid of
// each axis, the line and symbol of every series, the marker line. Loaded at creation (applied when stored,
// else the chart's defaults), read back from the chart and stored when the view goes. The right axis' grid
// is loaded and stored but never applied nor read back. Colours are 0x00BBGGRR. GUI thread.
#pragma once

#include "Chart/ChartTypes.h"

#include <string>
#include <vector>

class ZP_CEAChart;

inline constexpr const char* EA_PERF_STYLES_KEY =
    "Software\\Kestrow\\Morvane Enhanced Alarm View\\Settings\\PERF_Chart Properties";
inline constexpr const char* EA_ANALY_STYLES_KEY =
    "Software\\Kestrow\\Morvane Enhanced Alarm View\\Settings\\ANALY_Chart Properties";

namespace zp::ea
{
class CChartProperty
{
public:
    struct AxisGrid
    {
        int pattern = 0;
        int width = 0;
        zp::chart::Colorref color = 0;
    };
    struct SeriesStyle
    {
        int linePattern = 0;
        int lineWidth = 0;
        zp::chart::Colorref lineColor = 0;
        int symbolShape = 0;
        int symbolSize = 0;
        zp::chart::Colorref symbolColor = 0;
    };

    // Sized from the chart: one grid per axis of the chart area, one style per series of both groups.
    explicit CChartProperty(const ZP_CEAChart& chart);
    virtual ~CChartProperty();

    // Reads the stored values of the key (HKCU); Stored() tells whether the key existed.
    void Load(const std::string& keyName);
    void Apply(ZP_CEAChart& chart) const;
    void ReadBack(const ZP_CEAChart& chart);
    // Creates the key when needed and writes every value; silent when the key cannot be made.
    void Store(const ZP_CEAChart& chart, const std::string& keyName) const;

    bool Stored() const { return m_bStored; }

    bool m_bStored = false;
    int m_nBorderType = 0;
    int m_nBorderWidth = 0;
    zp::chart::Colorref m_chartBg = 0;
    zp::chart::Colorref m_chartFg = 0;
    std::vector<AxisGrid> m_axes;
    std::vector<SeriesStyle> m_series;
    zp::chart::Colorref m_chartAreaBg = 0;
    zp::chart::Colorref m_chartAreaFg = 0;
    zp::chart::Colorref m_plotAreaBg = 0;
    zp::chart::Colorref m_plotAreaFg = 0;
    int m_nMarkerPattern = 0;
    int m_nMarkerWidth = 0;
    zp::chart::Colorref m_markerColor = 0;

protected:
    // The series of each group as the chart had them at construction (the value names follow them).
    int m_nGroupSeries[2] = {0, 0};

    struct DefaultSeries
    {
        int group;
        int series;
        zp::chart::Colorref color;
    };
    // The defaults common to both charts, with the given series line colours.
    static void ApplyDefaults(ZP_CEAChart& chart, const std::vector<DefaultSeries>& series);
    // The marker's labels take the marker line's colour.
    static void AlignLabels(ZP_CEAChart& chart);
};
} // namespace zp::ea

class ZP_CEAPerformanceChartProperty final : public zp::ea::CChartProperty
{
public:
    using CChartProperty::CChartProperty;
    static void Defaults(ZP_CEAChart& chart);
    static void AlignMarkerLabels(ZP_CEAChart& chart) { AlignLabels(chart); }
};

class ZP_CEAAnalysisChartProperty final : public zp::ea::CChartProperty
{
public:
    using CChartProperty::CChartProperty;
    static void Defaults(ZP_CEAChart& chart);
    static void AlignMarkerLabels(ZP_CEAChart& chart) { AlignLabels(chart); }
};
