// What every chart of the analyzer shares: attaching to a chart of the form (the built-in mouse and key
// reactions taken away, the feature switches set), batches, the chart's own style editor, its whole state
// as bytes (snapshots), and the 68-value style record with its registry form under "Settings\<key>".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zp::chart
{
class CChart2D;
}

// The style record: border, interior, two axis lines, group 1 styles 1-3 and group 2 styles 1-6 (line
// pattern, width, colour, symbol shape, size, colour each), chart-area and plot-area interiors.
using ChartStyleRecord = std::array<std::int32_t, 68>;

class C2DChartBase
{
public:
    C2DChartBase() = default;
    virtual ~C2DChartBase() = default;
    C2DChartBase(const C2DChartBase&) = delete;
    C2DChartBase& operator=(const C2DChartBase&) = delete;

    virtual void Attach(zp::chart::CChart2D* chart);
    zp::chart::CChart2D* Chart() const { return m_pChart; }

    void SetBatch(bool on);
    // The chart's modal style pages; returns when they closed.
    void OpenEditor();
    // The chart's whole state from and to bytes. A block the chart cannot read leaves it as it was and
    // gives false.
    bool LoadChartData(const std::vector<std::uint8_t>& block);
    std::vector<std::uint8_t> SaveChartData() const;
    void ApplyStyle(const ChartStyleRecord& style);
    static void ApplyStyleTo(zp::chart::CChart2D& chart, const ChartStyleRecord& style);
    ChartStyleRecord CurrentStyle() const;
    // The registry form under HKCU "<program key>\Settings\<key>". Saving writes nothing when the key cannot
    // be created; loading changes only what the key holds.
    void SaveStyle(const std::string& key) const;
    void LoadStyle(const std::string& key);

    // The analyzer's default style (Reset Chart Properties).
    static ChartStyleRecord DefaultStyle();
    // "Software\...\Settings" under HKCU.
    static std::string SettingsPath();

protected:
    zp::chart::CChart2D* m_pChart = nullptr;
};
