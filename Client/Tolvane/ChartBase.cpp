/*
 * Moves a chart's look between the chart itself, a flat record of 68 integers and the current
 * user's registry. Attach stores the chart pointer that the instance methods work through; while
 * it is null they return without touching anything. ChartBaseStyleIndex fixes where a series style
 * sits in the record, and reading, applying, naming and the defaults share it, so a change of
 * layout has to suit them all. SaveStyle writes what CurrentStyle reads, and LoadStyle lays stored
 * values over the current style before applying it.
 */
#include "Client/Tolvane/ChartBase.h"

#include "Client/Tolvane/MainFrame.h"

#include "Chart/Chart2D.h"
#include "Registry/Registry.h"

#include <cstdio>
#include <utility>

namespace
{
using zp::chart::Axis;
using zp::chart::CChart2D;

// Packs red into the lowest byte, then green, then blue: (255, 165, 0) gives 0x0000A5FF. Nothing
// is clamped, so each part must lie in 0..255 or it spills into its neighbour.
constexpr std::int32_t ChartBaseRgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}

// The built-in reactions the analyzer's own mouse handling replaces, in the order they are removed.
constexpr zp::chart::Binding kChartBaseBindings[] = {
    {0x207, 0x10, 0}, {0x207, 0x04, 0}, {0x207, 0x08, 0}, {0x201, 0x08, 0},
    {0x201, 0x04, 0}, {0x100, 0, 0x52}, {0x200, 0x14, 0}, {0x204, 0, 0},
};

// The feature switches: (first, last, on) in the order they are set.
struct ChartBaseFeatureRun
{
    // Both ends are included: {9, 11, false} switches 9, 10 and 11 off.
    int first, last;
    bool on;
};
constexpr ChartBaseFeatureRun kChartBaseFeatures[] = {
    {1, 1, true},      {2, 2, true},      {3, 3, false},     {4, 4, true},      {5, 5, false},
    {9, 11, false},    {12, 13, true},    {14, 14, false},   {41, 41, false},   {42, 43, true},
    {44, 45, false},   {61, 65, false},   {66, 66, true},    {67, 69, false},   {81, 92, false},
    {101, 101, false}, {102, 103, true},  {104, 104, false}, {121, 127, false}, {201, 201, false},
    {221, 223, false}, {241, 247, false}, {261, 263, false}, {264, 264, true},  {265, 265, false},
    {281, 281, false}, {282, 282, true},  {283, 283, false}, {301, 307, false}, {361, 362, false},
    {401, 402, false}, {441, 445, false},
};

// Each style takes six slots. Group 1 follows the four border and interior values and the two axis
// lines, so its three styles fill 10..27; group 2 fills 28..63, just below the area colours at 64.
// Group 2, style 3 starts at 28 + 6 * 2 = 40. Both arguments count from 1.
int ChartBaseStyleIndex(int group, int style)
{
    return (group == 1 ? 10 : 28) + 6 * (style - 1);
}

// Styles per group, indexed by group - 1. A larger number here would run into the slots of the
// next block of the record.
constexpr int kChartBaseStyles[2] = {3, 6};
} // namespace

void C2DChartBase::Attach(CChart2D* chart)
{
    // Stored before the null test, so that attaching null detaches the old chart.
    m_pChart = chart;
    if (!chart)
        return;
    for (const zp::chart::Binding& b : kChartBaseBindings)
        chart->RemoveBinding(b.message, b.modifiers, b.key);
    for (const ChartBaseFeatureRun& run : kChartBaseFeatures)
        for (int n = run.first; n <= run.last; ++n)
            chart->SetFeature(n, run.on);
}

void C2DChartBase::SetBatch(bool on)
{
    if (m_pChart)
        m_pChart->SetBatch(on);
}

void C2DChartBase::OpenEditor()
{
    if (m_pChart)
        (void)m_pChart->InteractionStep(11, 0, 0);
}

bool C2DChartBase::LoadChartData(const std::vector<std::uint8_t>& block)
{
    if (!m_pChart)
        return false;
    // The bytes go to the chart directly: the temporary file of the chart's file calls is not needed.
    const QByteArray bytes(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
    return m_pChart->LoadState(bytes);
}

std::vector<std::uint8_t> C2DChartBase::SaveChartData() const
{
    if (!m_pChart)
        return {};
    // The array stays in a local variable because both ends of the copied range must point into
    // the same buffer.
    const QByteArray bytes = m_pChart->SaveState();
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()};
}

void C2DChartBase::ApplyStyle(const ChartStyleRecord& r)
{
    if (m_pChart)
        ApplyStyleTo(*m_pChart, r);
}

void C2DChartBase::ApplyStyleTo(CChart2D& c, const ChartStyleRecord& r)
{
    // A return added between here and the closing SetBatch(false) would leave the chart in batch
    // mode.
    c.SetBatch(true);
    c.SetBorderWidth(r[1]);
    c.SetBorderType(r[0]);
    c.SetInterior(static_cast<zp::chart::Colorref>(r[2]), static_cast<zp::chart::Colorref>(r[3]));
    for (int a = 1; a <= 2; ++a)
    {
        // Axis 1 uses slots 4..6 and axis 2 slots 7..9, as pattern, width, colour.
        const int i = 4 + 3 * (a - 1);
        c.SetAxisLine(static_cast<Axis>(a), {r[i], r[i + 1], static_cast<zp::chart::Colorref>(r[i + 2])});
    }
    // Sends all nine styles, whatever number of series the chart has; CurrentStyle, in contrast,
    // stops at the series that exist.
    for (int g = 1; g <= 2; ++g)
        for (int n = 1; n <= kChartBaseStyles[g - 1]; ++n)
        {
            const int i = ChartBaseStyleIndex(g, n);
            c.SetLineStyle(g, n, {r[i], r[i + 1], static_cast<zp::chart::Colorref>(r[i + 2])});
            c.SetSymbolStyle(g, n, {r[i + 3], r[i + 4], static_cast<zp::chart::Colorref>(r[i + 5])});
        }
    c.SetChartAreaInterior(static_cast<zp::chart::Colorref>(r[64]), static_cast<zp::chart::Colorref>(r[65]));
    c.SetPlotAreaInterior(static_cast<zp::chart::Colorref>(r[66]), static_cast<zp::chart::Colorref>(r[67]));
    c.SetBatch(false);
}

ChartStyleRecord C2DChartBase::CurrentStyle() const
{
    // Zeroed first, because slots of series the chart lacks are never written below.
    ChartStyleRecord r{};
    if (!m_pChart)
        return r;
    const zp::chart::Chart2DModel& m = m_pChart->Model();
    r[0] = m.borderType;
    r[1] = m.borderWidth;
    r[2] = static_cast<std::int32_t>(m.interiorBg);
    r[3] = static_cast<std::int32_t>(m.interiorFg);
    // The model's axes count from 0 and the setters' from 1, yet the slots agree: a = 1 here fills
    // 7..9, as axis 2 does in ApplyStyleTo.
    for (int a = 0; a < 2; ++a)
    {
        r[4 + 3 * a] = m.axes[a].line.pattern;
        r[5 + 3 * a] = m.axes[a].line.width;
        r[6 + 3 * a] = static_cast<std::int32_t>(m.axes[a].line.color);
    }
    for (int g = 1; g <= 2; ++g)
        for (int n = 1; n <= kChartBaseStyles[g - 1]; ++n)
        {
            // With four series in group 2, styles 5 and 6 are skipped and slots 52..63 stay zero.
            if (n > static_cast<int>(m.groups[g - 1].series.size()))
                break;
            const zp::chart::Series2D& s = m.groups[g - 1].series[static_cast<size_t>(n - 1)];
            const int i = ChartBaseStyleIndex(g, n);
            r[i] = s.line.pattern;
            r[i + 1] = s.line.width;
            r[i + 2] = static_cast<std::int32_t>(s.line.color);
            r[i + 3] = s.symbol.shape;
            r[i + 4] = s.symbol.size;
            r[i + 5] = static_cast<std::int32_t>(s.symbol.color);
        }
    r[64] = static_cast<std::int32_t>(m.chartAreaBg);
    r[65] = static_cast<std::int32_t>(m.chartAreaFg);
    r[66] = static_cast<std::int32_t>(m.plotAreaBg);
    r[67] = static_cast<std::int32_t>(m.plotAreaFg);
    return r;
}

namespace
{
// The registry names of the style record in their stored order, each with its record index.
std::vector<std::pair<std::string, int>> ChartBaseStyleNames(const CChart2D& chart)
{
    // The number is the slot in the record, not the position in this list: CB_Width comes first
    // but belongs to slot 1. These names are the stored format, so after a renaming LoadStyle no
    // longer finds values saved earlier.
    std::vector<std::pair<std::string, int>> names = {
        {"CB_Width", 1}, {"CB_Type", 0}, {"CI_FGColor", 3}, {"CI_BGColor", 2}};
    for (int a = 1; a <= 2; ++a)
    {
        const int i = 4 + 3 * (a - 1);
        const std::string p = "Axis" + std::to_string(a);
        names.insert(names.end(), {{p + "_Color", i + 2}, {p + "_Width", i + 1}, {p + "_Pattern", i}});
    }
    for (int g = 1; g <= 2; ++g)
    {
        // Limited by both the chart's series and the record's room, so styles of absent series are
        // neither saved nor loaded. Four series in group 2 give CG2_Style1_ to CG2_Style4_.
        const int count = std::min(chart.SeriesCount(g), kChartBaseStyles[g - 1]);
        for (int n = 1; n <= count; ++n)
        {
            const int i = ChartBaseStyleIndex(g, n);
            char p[32];
            std::snprintf(p, sizeof p, "CG%d_Style%d_", g, n);
            const std::string s = p;
            names.insert(names.end(), {{s + "Line_Color", i + 2},
                                       {s + "Line_Pattern", i},
                                       {s + "Line_Width", i + 1},
                                       {s + "Symbol_Color", i + 5},
                                       {s + "Symbol_Shape", i + 3},
                                       {s + "Symbol_Size", i + 4}});
        }
    }
    names.insert(names.end(),
                 {{"CAI_BGColor", 64}, {"CAI_FGColor", 65}, {"PAI_BGColor", 66}, {"PAI_FGColor", 67}});
    return names;
}
} // namespace

void C2DChartBase::SaveStyle(const std::string& key) const
{
    if (!m_pChart)
        return;
    HKEY hkey = nullptr;
    // Opens the key if it exists and creates it otherwise; values already there under the same
    // names are overwritten.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, (SettingsPath() + "\\" + key).c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
        return;
    const ChartStyleRecord r = CurrentStyle();
    for (const auto& [name, index] : ChartBaseStyleNames(*m_pChart))
    {
        // Registry values are unsigned, so the signed slot keeps its bit pattern here and
        // LoadStyle casts it back.
        const DWORD v = static_cast<DWORD>(r[static_cast<size_t>(index)]);
        (void)RegSetValueEx(hkey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    RegCloseKey(hkey);
}

void C2DChartBase::LoadStyle(const std::string& key)
{
    if (!m_pChart)
        return;
    HKEY hkey = nullptr;
    // Only opens, never creates: for a key that was never saved the method ends here, before
    // ApplyStyle, and the chart stays as it is.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (SettingsPath() + "\\" + key).c_str(), 0, KEY_READ, &hkey) !=
        ERROR_SUCCESS)
        return;
    // Starting from the current style lets each listed value that is missing or rejected below
    // keep what the chart has now.
    ChartStyleRecord r = CurrentStyle();
    for (const auto& [name, index] : ChartBaseStyleNames(*m_pChart))
    {
        DWORD v = 0;
        // Set anew for each name, because the query takes the buffer size in and writes the stored
        // size back.
        DWORD size = sizeof v;
        DWORD type = 0;
        // Takes nothing but a four-byte REG_DWORD; a longer value already fails the query, and
        // another type is ignored.
        if (RegQueryValueEx(hkey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof v)
            r[static_cast<size_t>(index)] = static_cast<std::int32_t>(v);
    }
    RegCloseKey(hkey);
    ApplyStyle(r);
}

ChartStyleRecord C2DChartBase::DefaultStyle()
{
    ChartStyleRecord r{};
    r[0] = 0;
    r[1] = 2;
    r[2] = r[3] = 0;
    const std::int32_t axis = ChartBaseRgb(0, 128, 0);
    for (int a = 0; a < 2; ++a)
    {
        r[4 + 3 * a] = 2;
        r[5 + 3 * a] = 1;
        r[6 + 3 * a] = axis;
    }
    // Line and symbol get the same colour. style(2, 2, ...) starts at 28 + 6 = 34 and fills slots
    // 34..39.
    const auto style = [&r](int g, int n, int pattern, int width, std::int32_t color, int shape, int size)
    {
        const int i = ChartBaseStyleIndex(g, n);
        r[i] = pattern;
        r[i + 1] = width;
        r[i + 2] = color;
        r[i + 3] = shape;
        r[i + 4] = size;
        r[i + 5] = color;
    };
    style(1, 1, 2, 1, ChartBaseRgb(0, 255, 0), 1, 0);
    style(1, 2, 2, 1, ChartBaseRgb(255, 165, 0), 1, 0);
    style(1, 3, 2, 2, ChartBaseRgb(0, 255, 0), 1, 0);
    style(2, 1, 2, 1, ChartBaseRgb(0, 140, 255), 1, 0);
    style(2, 2, 1, 1, ChartBaseRgb(255, 255, 255), 3, 2);
    style(2, 3, 1, 1, ChartBaseRgb(0, 192, 0), 3, 2);
    style(2, 4, 2, 1, ChartBaseRgb(0, 255, 0), 1, 0);
    style(2, 5, 2, 1, ChartBaseRgb(0, 160, 0), 1, 0);
    style(2, 6, 2, 1, ChartBaseRgb(0, 96, 0), 1, 0);
    r[64] = 0;
    r[65] = ChartBaseRgb(255, 255, 255);
    r[66] = r[67] = 0;
    return r;
}

std::string C2DChartBase::SettingsPath()
{
    // Relative to HKEY_CURRENT_USER and without a closing backslash, so callers add one before
    // their own key.
    return std::string(CMainFrame::kProfileKey) + "\\Settings";
}
