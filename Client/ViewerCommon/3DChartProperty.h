// The viewers' 3D chart styling kept from one run to the next (border, interiors, the grid lines of the three
// axes, the plot background, the legend), stored under the application's "Settings" section.
#pragma once

#include "ChartProperty.h"

#include <cstdint>
#include <string>

namespace zp::chart
{
class CChart3D;
}

class C3DChartProperty
{
public:
    struct GridStyle
    {
        std::int32_t pattern = 0, width = 0, color = 0;
    };
    // Largest stored title read back, with its terminating zero.
    static constexpr std::uint32_t kMaxTitleBytes = 1024;

    C3DChartProperty(EChartBuild build, std::string appKey);
    virtual ~C3DChartProperty() = default;

    // The history build reads the key of `graphType` (2 to 5; any other: "Settings" itself).
    void Load(int graphType = 0);
    void Save(int graphType = 0);
    void Apply(zp::chart::CChart3D& chart);
    void ReadFromChart(zp::chart::CChart3D& chart);
    void ResetChart(zp::chart::CChart3D& chart);
    std::string KeyPath(int graphType) const;

    EChartBuild m_build;
    std::string m_appKey;
    std::int32_t m_bLoaded = 1;
    std::int32_t m_nBorderType = 0, m_nBorderWidth = 0;
    std::int32_t m_crInteriorBg = 0, m_crInteriorFg = 0;
    GridStyle m_grid[3]; // x, y, z
    std::int32_t m_crChartAreaBg = 0, m_crChartAreaFg = 0;
    std::int32_t m_crPlotBg = 0;
    std::int32_t m_nLegendAnchor = 0, m_nLegendOrientation = 0, m_nLegendType = 0, m_nLegendRange = 0;
    std::int32_t m_bLegendShown = 1;
    std::string m_strTitle;
    std::uint32_t m_nTitleSize = 0;
};

void Set3DChartFeatureSwitches(zp::chart::CChart3D& chart);
