/*
 * Carries the look of an alarm chart (border, interiors, grid lines, curve and marker styles)
 * between the chart control, an object in memory and the current user's registry. Load fills the
 * object and Apply puts it on the chart; in the other direction ReadBack takes the chart's styles
 * and Store writes them. Each pair must agree on value names and on the flat order of the series
 * styles. Built-in defaults go straight to the chart, so the object knows of them only after a
 * ReadBack.
 */
#include "Client/Fellgrave/EAChartProperty.h"

#include "Client/Fellgrave/EAChart.h"

#include "Registry/Registry.h"

#include <cstdio>

using zp::chart::Axis;
using zp::chart::Colorref;

namespace
{
constexpr const char* kEaAxisSuffix[3] = {"X", "Y", "Y2"};
constexpr Colorref kEaStyleGrid = 0x00005000;

// One key's values, both ways; a missing value leaves its field as it is.
class CEaStyleKey
{
public:
    // Reading opens an existing key and fails if there is none, so looking for stored styles
    // leaves no empty key behind. Writing creates the key when needed.
    CEaStyleKey(const std::string& name, bool create)
    {
        HKEY key = nullptr;
        const LONG rc = create
                            ? RegCreateKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                            : RegOpenKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key);
        // The handle is kept on success alone, so IsOpen and the destructor can rely on it being
        // null otherwise.
        if (rc == ERROR_SUCCESS)
            m_hKey = key;
    }
    ~CEaStyleKey()
    {
        if (m_hKey != nullptr)
            (void)RegCloseKey(m_hKey);
    }
    // A copy would close the same handle a second time.
    CEaStyleKey(const CEaStyleKey&) = delete;
    CEaStyleKey& operator=(const CEaStyleKey&) = delete;
    bool IsOpen() const { return m_hKey != nullptr; }

    // Needs an open key. Each value is read as four bytes: a longer one makes the query fail and a
    // shorter one fails the size test, and in both cases the field keeps its value. That is how
    // defaults survive a partly filled key.
    template <typename T> void Read(const std::string& name, T& field) const
    {
        DWORD value = 0, type = 0, size = sizeof value;
        if (RegQueryValueEx(m_hKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == sizeof value)
            field = static_cast<T>(value);
    }
    // Goes through DWORD like Read, so a negative int comes back unchanged after the two casts.
    template <typename T> void Write(const std::string& name, T field) const
    {
        const DWORD value = static_cast<DWORD>(field);
        (void)RegSetValueEx(m_hKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
    }

private:
    HKEY m_hKey = nullptr;
};

// Despite its name, format is a plain prefix: "AG_Width" with axis 2 gives "AG_WidthY2". The axis
// counts from 0 here, unlike the chart's own axis numbers.
std::string EaAxisName(const char* format, int axis)
{
    return std::string(format) + kEaAxisSuffix[axis];
}

// Group 2, series 3 and "LSColor" give "CSG2_S3_LSColor". Load and Store both build their names
// here; a changed pattern would orphan styles already stored.
std::string EaSeriesName(int group, int series, const char* what)
{
    char text[64];
    std::snprintf(text, sizeof text, "CSG%d_S%d_%s", group, series, what);
    return text;
}

Axis EaStyleAxis(int index)
{
    return index == 0 ? Axis::X : index == 1 ? Axis::Y : Axis::Y2;
}
} // namespace

namespace zp::ea
{
// Takes the series counts as they are now and does not follow later changes, so the chart needs
// its series before this object is made.
CChartProperty::CChartProperty(const ZP_CEAChart& chart)
{
    m_nGroupSeries[0] = chart.Control().SeriesCount(1);
    m_nGroupSeries[1] = chart.Control().SeriesCount(2);
    m_axes.resize(3);
    // One flat list holds group 1 first and then group 2: with four and one series, index 4 is the
    // single series of group 2. The loops below walk it with a running k in that order.
    m_series.resize(static_cast<std::size_t>(m_nGroupSeries[0] + m_nGroupSeries[1]));
}

CChartProperty::~CChartProperty() = default;

void CChartProperty::Load(const std::string& keyName)
{
    const CEaStyleKey key(keyName, false);
    // Records whether the key existed, not whether it held every value. When it is missing, all
    // styles keep their present values.
    m_bStored = key.IsOpen();
    if (!m_bStored)
        return;
    key.Read("CB_Type", m_nBorderType);
    key.Read("CB_Width", m_nBorderWidth);
    key.Read("CI_FGColor", m_chartFg);
    key.Read("CI_BGColor", m_chartBg);
    for (int a = 0; a < static_cast<int>(m_axes.size()); ++a)
    {
        AxisGrid& g = m_axes[static_cast<std::size_t>(a)];
        key.Read(EaAxisName("AG_Pattern", a), g.pattern);
        key.Read(EaAxisName("AG_Width", a), g.width);
        key.Read(EaAxisName("AG_Color", a), g.color);
    }
    std::size_t k = 0;
    for (int group = 1; group <= 2; ++group)
        for (int series = 1; series <= m_nGroupSeries[group - 1]; ++series, ++k)
        {
            SeriesStyle& s = m_series[k];
            key.Read(EaSeriesName(group, series, "LSColor"), s.lineColor);
            key.Read(EaSeriesName(group, series, "LSPattern"), s.linePattern);
            key.Read(EaSeriesName(group, series, "LSWidth"), s.lineWidth);
            key.Read(EaSeriesName(group, series, "SSColor"), s.symbolColor);
            key.Read(EaSeriesName(group, series, "SSShape"), s.symbolShape);
            key.Read(EaSeriesName(group, series, "SSSize"), s.symbolSize);
        }
    key.Read("CAI_BGColor", m_chartAreaBg);
    key.Read("CAI_FGColor", m_chartAreaFg);
    key.Read("PAI_BGColor", m_plotAreaBg);
    key.Read("PAI_FGColor", m_plotAreaFg);
    key.Read("MARKER_LSColor", m_markerColor);
    key.Read("MARKER_LSPattern", m_nMarkerPattern);
    key.Read("MARKER_LSWidth", m_nMarkerWidth);
}

// Sets the marker line but not the colour of the marker's labels; AlignLabels has to follow if
// they are to match.
void CChartProperty::Apply(ZP_CEAChart& chart) const
{
    zp::chart::CChart2D& c = chart.Control();
    c.SetBatch(true);
    c.SetBorderWidth(m_nBorderWidth);
    c.SetBorderType(m_nBorderType);
    c.SetInterior(m_chartBg, m_chartFg);
    // The chart's constructor switches the automatic grid on for the left axis alone, so the x
    // axis needs it here before its grid style can follow the automatic ticks.
    c.SetGridAuto(Axis::X, true);
    // The last axis (the right one) is never styled.
    for (int a = 0; a + 1 < static_cast<int>(m_axes.size()); ++a)
    {
        const AxisGrid& g = m_axes[static_cast<std::size_t>(a)];
        c.SetGridLine(EaStyleAxis(a), {g.pattern, g.width, g.color});
    }
    std::size_t k = 0;
    for (int group = 1; group <= 2; ++group)
        for (int series = 1; series <= m_nGroupSeries[group - 1] && series <= c.SeriesCount(group);
             ++series, ++k)
        {
            const SeriesStyle& s = m_series[k];
            c.SetLineStyle(group, series, {s.linePattern, s.lineWidth, s.lineColor});
            c.SetSymbolStyle(group, series, {s.symbolShape, s.symbolSize, s.symbolColor});
        }
    c.SetChartAreaInterior(m_chartAreaBg, m_chartAreaFg);
    c.SetPlotAreaInterior(m_plotAreaBg, m_plotAreaFg);
    c.SetMarkerLine({m_nMarkerPattern, m_nMarkerWidth, m_markerColor});
    c.SetBatch(false);
}

// Overwrites the fields with what the control shows now, which is how styles changed on the chart
// reach Store. The right axis is left out as in Apply, so its entry keeps what Load or the
// construction gave it.
void CChartProperty::ReadBack(const ZP_CEAChart& chart)
{
    const zp::chart::Chart2DModel& m = chart.Control().Model();
    m_nBorderType = m.borderType;
    m_nBorderWidth = m.borderWidth;
    m_chartBg = m.interiorBg;
    m_chartFg = m.interiorFg;
    for (int a = 0; a + 1 < static_cast<int>(m_axes.size()); ++a)
    {
        // Relies on the model listing its axes in the order of EaStyleAxis, x first and then left.
        const zp::chart::LineStyle& g = m.axes[a].grid;
        m_axes[static_cast<std::size_t>(a)] = {g.pattern, g.width, g.color};
    }
    std::size_t k = 0;
    for (int group = 1; group <= 2; ++group)
        for (int series = 1; series <= m_nGroupSeries[group - 1]; ++series, ++k)
        {
            const auto& list = m.groups[group - 1].series;
            // A series the chart no longer has keeps its old style; continue still advances k, so
            // the styles after it land in their own places.
            if (series > static_cast<int>(list.size()))
                continue;
            const zp::chart::Series2D& s = list[static_cast<std::size_t>(series - 1)];
            m_series[k] = {s.line.pattern, s.line.width,  s.line.color,
                           s.symbol.shape, s.symbol.size, s.symbol.color};
        }
    m_chartAreaBg = m.chartAreaBg;
    m_chartAreaFg = m.chartAreaFg;
    m_plotAreaBg = m.plotAreaBg;
    m_plotAreaFg = m.plotAreaFg;
    m_nMarkerPattern = m.marker.line.pattern;
    m_nMarkerWidth = m.marker.line.width;
    m_markerColor = m.marker.line.color;
}

// The chart argument is not used: what gets written are the fields of this object, so ReadBack has
// to run first for changes made on the chart to be stored. If the key cannot be created, nothing
// is written and the caller is not told.
void CChartProperty::Store(const ZP_CEAChart&, const std::string& keyName) const
{
    const CEaStyleKey key(keyName, true);
    if (!key.IsOpen())
        return;
    key.Write("CB_Type", m_nBorderType);
    key.Write("CB_Width", m_nBorderWidth);
    key.Write("CI_FGColor", m_chartFg);
    key.Write("CI_BGColor", m_chartBg);
    // Every axis, the right one too with whatever its entry holds.
    for (int a = 0; a < static_cast<int>(m_axes.size()); ++a)
    {
        const AxisGrid& g = m_axes[static_cast<std::size_t>(a)];
        key.Write(EaAxisName("AG_Pattern", a), g.pattern);
        key.Write(EaAxisName("AG_Width", a), g.width);
        key.Write(EaAxisName("AG_Color", a), g.color);
    }
    std::size_t k = 0;
    for (int group = 1; group <= 2; ++group)
        for (int series = 1; series <= m_nGroupSeries[group - 1]; ++series, ++k)
        {
            const SeriesStyle& s = m_series[k];
            key.Write(EaSeriesName(group, series, "LSColor"), s.lineColor);
            key.Write(EaSeriesName(group, series, "LSPattern"), s.linePattern);
            key.Write(EaSeriesName(group, series, "LSWidth"), s.lineWidth);
            key.Write(EaSeriesName(group, series, "SSColor"), s.symbolColor);
            key.Write(EaSeriesName(group, series, "SSShape"), s.symbolShape);
            key.Write(EaSeriesName(group, series, "SSSize"), s.symbolSize);
        }
    key.Write("CAI_BGColor", m_chartAreaBg);
    key.Write("CAI_FGColor", m_chartAreaFg);
    key.Write("PAI_BGColor", m_plotAreaBg);
    key.Write("PAI_FGColor", m_plotAreaFg);
    key.Write("MARKER_LSColor", m_markerColor);
    key.Write("MARKER_LSPattern", m_nMarkerPattern);
    key.Write("MARKER_LSWidth", m_nMarkerWidth);
}

// Changes the chart and none of this object's style fields. The series come first because the
// marker colour further down is taken from their new line colours.
void CChartProperty::ApplyDefaults(ZP_CEAChart& chart, const std::vector<DefaultSeries>& series)
{
    zp::chart::CChart2D& c = chart.Control();
    c.SetBatch(true);
    for (const DefaultSeries& d : series)
    {
        // A table may name more series than the chart has at present; the surplus entries are
        // passed over.
        if (d.series > c.SeriesCount(d.group))
            continue;
        c.SetLineStyle(d.group, d.series, {zp::chart::kPatternSolid, 1, d.color});
        // The symbol style is replaced as a whole, so its colour is read first and handed back.
        // Just the shape and size are reset.
        const Colorref symbolColor =
            c.GroupOf(d.group).series[static_cast<std::size_t>(d.series - 1)].symbol.color;
        c.SetSymbolStyle(d.group, d.series, {zp::chart::kShapeNone, 7, symbolColor});
    }
    c.SetBorderType(0);
    c.SetInterior(0, 0x00FFFFFF);
    c.SetGridAuto(Axis::X, true);
    c.SetGridLine(Axis::X, {zp::chart::kPatternNone, 1, kEaStyleGrid});
    c.SetGridLine(Axis::Y, {zp::chart::kPatternSolid, 1, kEaStyleGrid});
    c.SetChartAreaInterior(0, 0x00FFFFFF);
    c.SetPlotAreaInterior(0, 0);
    zp::chart::LineStyle marker{zp::chart::kPatternSolid, 2, c.Model().marker.line.color};
    // The order of the tests matters: after HideMarker group and series are -1, and the first test
    // stops such a group from reaching SeriesCount. Without a marked series the marker keeps its
    // present colour.
    const bool marked = chart.MarkerGroup() >= 1 && chart.MarkerSeries() >= 1 &&
                        chart.MarkerSeries() <= c.SeriesCount(chart.MarkerGroup());
    if (marked)
        marker.color = c.GroupOf(chart.MarkerGroup())
                           .series[static_cast<std::size_t>(chart.MarkerSeries() - 1)]
                           .line.color;
    c.SetMarkerLine(marker);
    // The labels take the marker's colour, provided ShowMarker has already made them.
    if (marked && chart.LabelY() >= 1)
        for (int label : {chart.LabelY(), chart.LabelX(), chart.LabelTitle()})
            c.SetLabelColor(label, marker.color);
    c.SetBatch(false);
}

// Reads the colour from the control rather than from the fields, so it has to run after the marker
// line was set. Before the first ShowMarker there are no labels and nothing happens.
void CChartProperty::AlignLabels(ZP_CEAChart& chart)
{
    if (chart.LabelY() < 1)
        return;
    zp::chart::CChart2D& c = chart.Control();
    const Colorref color = c.Model().marker.line.color;
    c.SetBatch(true);
    for (int label : {chart.LabelY(), chart.LabelX(), chart.LabelTitle()})
        c.SetLabelColor(label, color);
    c.SetBatch(false);
}
} // namespace zp::ea

// Each entry is group, series and line colour. The order of entries has no effect, as each one
// names its own series.
void ZP_CEAPerformanceChartProperty::Defaults(ZP_CEAChart& chart)
{
    ApplyDefaults(chart, {{1, 3, 0x0000DCFF}, {1, 2, 0x00FF8000}, {1, 1, 0x00FFFF00}, {1, 4, 0x000000FF}});
}

// One curve on the left axis and three on the right. Series 1 of group 1 has the same colour as in
// the performance chart, so the two lists should be changed together if that is to stay.
void ZP_CEAAnalysisChartProperty::Defaults(ZP_CEAChart& chart)
{
    ApplyDefaults(chart, {{1, 1, 0x00FFFF00}, {2, 1, 0x0000FFFF}, {2, 2, 0x00B3DCFF}, {2, 3, 0x000080FF}});
}
