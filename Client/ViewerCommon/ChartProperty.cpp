/*
 * Moves chart styling between three places: the fields of CChartProperty, the registry and a live
 * CChart2D. Load and Save walk one shared list of names and fields, so what one writes the other
 * finds. ReadFromChart copies the chart's styles into the fields and Apply puts them back under
 * the same conditions. ResetChart styles the chart alone and leaves the fields as they were, so
 * ReadFromChart must run after it before Save can store the built-in look. The build given to the
 * constructor decides the key, the axes and chart groups covered, and the colours.
 */
#include "ChartProperty.h"

#include "Chart/Chart2D.h"
#include "Registry/Registry.h"

#include <algorithm>
#include <utility>

using zp::chart::Axis;
using zp::chart::CChart2D;
using zp::chart::Colorref;
using zp::chart::LineStyle;
using zp::chart::SymbolStyle;

namespace
{
constexpr std::int32_t kTraceColors[3] = {0x00FF00, 0xFF8C00, 0x00D8D8};
constexpr std::int32_t kHistoryTraceColors[3] = {0x00D8D8, 0xFF8C00, 0xFFFF00};
// Entry k colours both series of limit pair k; the history build's graph type 1 also uses the
// first four for chart group 2.
constexpr Colorref kLimitColors[5] = {0x000080, 0x0000FF, 0x9370DB, 0xDB7093, 0x7AA0FF};
constexpr Colorref kDeltaColor = 0x00A5FF;
} // namespace

// The history build counts as loaded from the start, with its styles still zero. The spectrum
// build stays unloaded until Load opens its key, and gets defaults for its first three series
// only; the others stay zero until Load or ReadFromChart fills them.
CChartProperty::CChartProperty(EChartBuild build, std::string appKey)
    : m_build(build), m_appKey(std::move(appKey))
{
    if (m_build == EChartBuild::History)
    {
        m_bLoaded = 1;
        return;
    }
    for (int s = 0; s < 3; ++s)
    {
        // The values follow the member order of SeriesStyle: line pattern, width and colour, then
        // symbol shape, size and colour. Reordering the struct would silently change what they
        // mean.
        m_series[0][s] = {2, 1, kTraceColors[s], 2, 3, kTraceColors[s]};
        m_singlePoint[s] = {2, 3, kTraceColors[s]};
    }
}

// For example, the history build with graph type 1 gives appKey + "\Settings\SFChart Properties".
std::string CChartProperty::KeyPath(int graphType) const
{
    std::string base = m_appKey + "\\Settings";
    if (m_build == EChartBuild::Spectrum)
        return base + "\\Chart Properties";
    if (graphType == 0)
        return base + "\\TWSChart Properties";
    if (graphType == 1)
        return base + "\\SFChart Properties";
    return base;
}

// Every stored value in the stored order, as (name, field).
template <typename Visit> void CChartProperty::ForEachValue(Visit&& visit)
{
    // Load writes through the field reference given to visit and Save reads through it, so a field
    // added here is both stored and restored. Renaming a value cuts it off from what users already
    // have stored.
    bool history = m_build == EChartBuild::History;
    visit("CB_Type", m_nBorderType);
    visit(history ? "CB_WIDTH" : "CB_Width", m_nBorderWidth);
    visit("CI_FGColor", m_crInteriorFg);
    visit("CI_BGColor", m_crInteriorBg);
    const char* axisNames[3] = {"X", "Y", "Y2"};
    for (int a = 0; a < (history ? 2 : 3); ++a)
    {
        visit(std::string("AG_Pattern") + axisNames[a], m_axes[a].pattern);
        visit(std::string("AG_Width") + axisNames[a], m_axes[a].width);
        visit(std::string("AG_Color") + axisNames[a], m_axes[a].color);
    }
    for (int g = 0; g < (history ? 2 : 1); ++g)
        for (int s = 0; s < kSeries; ++s)
        {
            // Names count from 1 while the arrays count from 0: m_series[1][14] is stored with the
            // prefix "CSG2_S15_".
            std::string p = "CSG" + std::to_string(g + 1) + "_S" + std::to_string(s + 1) + "_";
            SeriesStyle& st = m_series[g][s];
            visit(p + "LSColor", st.lineColor);
            visit(p + "LSPattern", st.linePattern);
            visit(p + "LSWidth", st.lineWidth);
            visit(p + "SSColor", st.symbolColor);
            visit(p + "SSShape", st.symbolShape);
            visit(p + "SSSize", st.symbolSize);
        }
    if (!history)
        for (int s = 0; s < 3; ++s)
        {
            std::string p = "SPG1_S" + std::to_string(s + 1) + "_";
            visit(p + "SSColor", m_singlePoint[s].color);
            visit(p + "SSShape", m_singlePoint[s].shape);
            visit(p + "SSSize", m_singlePoint[s].size);
        }
    visit("CAI_BGColor", m_crChartAreaBg);
    visit("CAI_FGColor", m_crChartAreaFg);
    visit("PAI_BGColor", m_crPlotAreaBg);
    visit("PAI_FGColor", m_crPlotAreaFg);
}

// Without a key the fields keep what they held, and only the history build clears m_bLoaded. With
// a key, each value is taken on its own, so one that is missing leaves just its own field
// unchanged.
void CChartProperty::Load(int graphType)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath(graphType).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        if (m_build == EChartBuild::History)
            m_bLoaded = 0;
        return;
    }
    m_bLoaded = 1;
    ForEachValue(
        [key](const std::string& name, std::int32_t& field)
        {
            // size goes in as the room available and comes back as the stored length; anything
            // other than four bytes leaves the field alone.
            DWORD value = 0, size = sizeof value, type = 0;
            if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                    ERROR_SUCCESS &&
                size == sizeof value)
                field = std::int32_t(value);
        });
    RegCloseKey(key);
}

// Opens the key, or creates it on the first run. If that fails, nothing is stored and the caller
// is not told.
void CChartProperty::Save(int graphType)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath(graphType).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    ForEachValue(
        [key](const std::string& name, std::int32_t& field)
        {
            // Signed fields are stored as their 32-bit pattern: -1 becomes 0xFFFFFFFF, and the
            // cast in Load turns it back into -1.
            DWORD value = DWORD(field);
            RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
        });
    RegCloseKey(key);
}

void CChartProperty::ApplySeries(CChart2D& chart, int group, int series, const SeriesStyle& s, bool line,
                                 bool symbol)
{
    // Series numbers count from 1, so the count itself is the last valid one.
    if (series > chart.SeriesCount(group))
        return;
    if (line)
        chart.SetLineStyle(group, series, {s.linePattern, s.lineWidth, Colorref(s.lineColor)});
    if (symbol)
        chart.SetSymbolStyle(group, series, {s.symbolShape, s.symbolSize, Colorref(s.symbolColor)});
}

void CChartProperty::Apply(CChart2D& chart)
{
    bool history = m_build == EChartBuild::History;
    if (history)
        chart.SetBatch(true);
    chart.SetBorderWidth(m_nBorderWidth);
    chart.SetBorderType(m_nBorderType);
    chart.SetInterior(Colorref(m_crInteriorBg), Colorref(m_crInteriorFg));
    int n1 = chart.SeriesCount(1), n2 = chart.SeriesCount(2);
    // In the spectrum build the axis lines are left alone once chart group 2 has series.
    // ReadFromChart uses the same test; change both together, or styles would be read that are not
    // put back.
    if (history || n2 == 0)
    {
        chart.SetAxisLine(Axis::X, {m_axes[0].pattern, m_axes[0].width, Colorref(m_axes[0].color)});
        if (n1 != 0)
            chart.SetAxisLine(Axis::Y, {m_axes[1].pattern, m_axes[1].width, Colorref(m_axes[1].color)});
    }
    for (int g = 1; g <= (history ? 2 : 1); ++g)
    {
        // The cap keeps s - 1 inside the 15 stored styles; on a chart with 20 series, 16 to 20
        // keep the look they have.
        int n = std::min(chart.SeriesCount(g), kSeries);
        for (int s = 1; s <= n; ++s)
        {
            // In single-point mode the first three series get only a symbol style and their line
            // style is not touched. m_bSinglePoint is not among the stored values, so it has to be
            // set before Apply and ReadFromChart run.
            if (!history && m_bSinglePoint && s <= 3)
            {
                const PointStyle& p = m_singlePoint[s - 1];
                chart.SetSymbolStyle(g, s, {p.shape, p.size, Colorref(p.color)});
            }
            else
                ApplySeries(chart, g, s, m_series[g - 1][s - 1], true, true);
        }
    }
    chart.SetChartAreaInterior(Colorref(m_crChartAreaBg), Colorref(m_crChartAreaFg));
    chart.SetPlotAreaInterior(Colorref(m_crPlotAreaBg), Colorref(m_crPlotAreaFg));
    // Index 14 is series 15, hence the test for 15 series. This runs after the loop so that the
    // labels take the line colour just applied.
    if (!history && chart.SeriesCount(1) >= 15)
    {
        Colorref c = chart.GroupOf(1).series[14].line.color;
        for (int label : {4, 6, 5, 8})
            chart.SetLabelColor(label, c);
    }
    if (history)
        chart.SetBatch(false);
}

// The reverse of Apply. Fields with no counterpart on the chart keep their values, so reading a
// chart with three series does not wipe the stored styles of series 4 to 15.
void CChartProperty::ReadFromChart(CChart2D& chart)
{
    bool history = m_build == EChartBuild::History;
    const auto& m = chart.Model();
    m_nBorderWidth = m.borderWidth;
    m_nBorderType = m.borderType;
    m_crInteriorFg = std::int32_t(m.interiorFg);
    m_crInteriorBg = std::int32_t(m.interiorBg);
    int n1 = chart.SeriesCount(1), n2 = chart.SeriesCount(2);
    auto readAxis = [&](int i)
    {
        const LineStyle& l = m.axes[i].line;
        m_axes[i] = {l.pattern, l.width, std::int32_t(l.color)};
    };
    if (history || n2 == 0)
    {
        readAxis(0);
        if (n1 != 0)
            readAxis(1);
    }
    for (int g = 1; g <= (history ? 2 : 1); ++g)
    {
        int n = std::min(chart.SeriesCount(g), kSeries);
        for (int s = 1; s <= n; ++s)
        {
            const zp::chart::Series2D& ser = m.groups[g - 1].series[size_t(s - 1)];
            // Single-point symbols go to their own array, so the line and symbol styles held for
            // the normal mode of these three series survive.
            if (!history && m_bSinglePoint && s <= 3)
                m_singlePoint[s - 1] = {ser.symbol.shape, ser.symbol.size, std::int32_t(ser.symbol.color)};
            else
                m_series[g - 1][s - 1] = {ser.line.pattern, ser.line.width,  std::int32_t(ser.line.color),
                                          ser.symbol.shape, ser.symbol.size, std::int32_t(ser.symbol.color)};
        }
    }
    m_crChartAreaFg = std::int32_t(m.chartAreaFg);
    m_crChartAreaBg = std::int32_t(m.chartAreaBg);
    m_crPlotAreaFg = std::int32_t(m.plotAreaFg);
    m_crPlotAreaBg = std::int32_t(m.plotAreaBg);
}

namespace
{
// Starts from the series' current style because SetLineStyle takes a whole style; without a colour
// the present one stays. A series the chart does not have is skipped, which lets ResetChart name
// series 15 without checking first.
void Line(CChart2D& chart, int g, int s, std::optional<Colorref> color, int pattern, int width)
{
    if (s > chart.SeriesCount(g))
        return;
    LineStyle l = chart.GroupOf(g).series[size_t(s - 1)].line;
    if (color)
        l.color = *color;
    l.pattern = pattern;
    l.width = width;
    chart.SetLineStyle(g, s, l);
}

// Like Line, but only the shape is always replaced; size and colour stay as they are unless given.
void Symbol(CChart2D& chart, int g, int s, int shape, std::optional<int> size = {},
            std::optional<Colorref> color = {})
{
    if (s > chart.SeriesCount(g))
        return;
    SymbolStyle st = chart.GroupOf(g).series[size_t(s - 1)].symbol;
    st.shape = shape;
    if (size)
        st.size = *size;
    if (color)
        st.color = *color;
    chart.SetSymbolStyle(g, s, st);
}

// Pair k takes series 5 + 2k and 6 + 2k, told apart by line pattern: k = 2 styles series 9 with
// pattern 2 and series 10 with pattern 4, both in 0x9370DB. The five pairs fill series 5 to 14.
void LimitLines(CChart2D& chart, bool sizeZero)
{
    for (int k = 0; k < 5; ++k)
    {
        Line(chart, 1, 5 + 2 * k, kLimitColors[k], 2, 1);
        Line(chart, 1, 6 + 2 * k, kLimitColors[k], 4, 1);
        Symbol(chart, 1, 5 + 2 * k, zp::chart::kShapeNone, sizeZero ? std::optional<int>(0) : std::nullopt);
        Symbol(chart, 1, 6 + 2 * k, zp::chart::kShapeNone, sizeZero ? std::optional<int>(0) : std::nullopt);
    }
}
} // namespace

void CChartProperty::ResetChart(CChart2D& chart, int markerTrace, int graphType,
                                std::optional<Colorref> markerColor)
{
    bool history = m_build == EChartBuild::History;
    chart.SetBatch(true);
    // The series must exist before they are styled, since Line and Symbol skip any beyond the
    // count.
    if (history && graphType == 0)
        chart.SetSeriesCount(1, 15);
    for (int s = 1; s <= 3; ++s)
    {
        Colorref c = Colorref(history ? kHistoryTraceColors[s - 1] : kTraceColors[s - 1]);
        if (!history && m_bSinglePoint)
            Symbol(chart, 1, s, zp::chart::kShapeDot, 3, c);
        else
        {
            Line(chart, 1, s, c, 2, 1);
            Symbol(chart, 1, s, zp::chart::kShapeNone);
        }
    }
    // The history build's graph type 1 is left out because its series 7 and 8 are the marker and
    // the delta; it styles four series of chart group 2 instead.
    if (!history || graphType == 0)
        LimitLines(chart, history);
    if (history && graphType == 1)
        for (int s = 1; s <= 4; ++s)
        {
            Line(chart, 2, s, kLimitColors[s - 1], 2, 1);
            Symbol(chart, 2, s, zp::chart::kShapeNone);
        }
    chart.SetBorderType(0);
    const auto& m = chart.Model();
    // The spectrum build hands back the current foreground, so only the background changes.
    chart.SetInterior(0, history ? 0x00FF00 : m.interiorFg);
    // Works on a copy so that the X axis keeps its width and colour and loses only its pattern.
    LineStyle x = m.axes[0].line;
    x.pattern = zp::chart::kPatternNone;
    chart.SetAxisLine(Axis::X, x);
    chart.SetAxisLine(Axis::Y, history ? LineStyle{1, 1, 0x005000} : LineStyle{2, 1, 0x008000});
    chart.SetChartAreaInterior(0, history ? 0x00FF00 : 0xFFFFFF);
    chart.SetPlotAreaInterior(0, 0);
    if (!history)
    {
        // The marker takes the colour of the trace it follows, but the setting is not the series
        // number: 1 matches series 3, 2 matches series 1 and 3 matches series 2 in kTraceColors.
        // With any other setting series 4 keeps its colour and labels 1 to 3 get colour 0.
        std::optional<Colorref> c;
        if (markerTrace == 1)
            c = 0x00D8D8;
        else if (markerTrace == 2)
            c = 0x00FF00;
        else if (markerTrace == 3)
            c = 0xFF8C00;
        Line(chart, 1, 4, c, 2, 2);
        Symbol(chart, 1, 4, zp::chart::kShapeNone);
        for (int label : {1, 2, 3})
            chart.SetLabelColor(label, c.value_or(0));
        Line(chart, 1, 15, kDeltaColor, 2, 2);
        Symbol(chart, 1, 15, zp::chart::kShapeDot, 8, kDeltaColor);
    }
    else
    {
        // Marker and delta sit on series 7 and 8 for graph type 1, otherwise on 4 and 15. An empty
        // markerColor leaves the marker line's colour as it is.
        int markerSeries = graphType == 1 ? 7 : 4, deltaSeries = graphType == 1 ? 8 : 15;
        Line(chart, 1, markerSeries, markerColor, 2, 2);
        Line(chart, 1, deltaSeries, kDeltaColor, 2, 2);
    }
    for (int label : {4, 6, 5, 8})
        chart.SetLabelColor(label, kDeltaColor);
    chart.SetBatch(false);
}

void SetChartFeatureSwitches(CChart2D& chart)
{
    // (first, last, on) runs in the order they are set.
    static constexpr struct
    {
        short first, last;
        bool on;
    } kRuns[] = {{1, 2, true},      {3, 3, false},     {4, 4, true},      {5, 5, false},
                 {9, 11, false},    {12, 13, true},    {14, 14, false},   {41, 41, false},
                 {42, 43, true},    {44, 45, false},   {61, 65, false},   {66, 66, true},
                 {67, 69, false},   {81, 92, false},   {101, 101, false}, {102, 103, true},
                 {104, 104, false}, {121, 127, false}, {201, 201, false}, {221, 223, false},
                 {241, 247, false}, {261, 263, false}, {264, 264, true},  {265, 265, false},
                 {281, 281, false}, {282, 282, true},  {283, 283, false}, {301, 307, false},
                 {361, 362, false}, {401, 402, false}, {441, 445, false}};
    // Both ends of a run are included: {42, 43, true} switches on 42 and 43. Numbers between the
    // runs, such as 6 to 8, are not set here.
    for (const auto& run : kRuns)
        for (int n = run.first; n <= run.last; ++n)
            chart.SetFeature(n, run.on);
}
