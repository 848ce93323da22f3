/*
 * Holds a 3D chart's border, colour, grid and legend settings and carries them between the chart
 * and the current user's registry. Load followed by Apply brings stored settings to a chart;
 * ReadFromChart followed by Save stores a chart's present look. Load and Save walk the same list
 * of names and fields, so the two stay in step. ResetChart and Set3DChartFeatureSwitches act on
 * the chart alone and leave the held settings as they were.
 */
#include "3DChartProperty.h"

#include "Chart/Chart3D.h"
#include "Registry/Registry.h"

#include <utility>
#include <vector>

using zp::chart::CChart3D;
using zp::chart::Colorref;

namespace
{
// Every REG_DWORD value in the stored order, as (name, field).
template <typename Visit> void ForEachDword(C3DChartProperty& p, Visit&& visit)
{
    // The names are the stored format: changing one makes Load miss values saved under the old
    // name. Save's visitor takes std::int32_t&, so a field added here must have that type.
    visit("CB_Type", p.m_nBorderType);
    visit(p.m_build == EChartBuild::History ? "CB_WIDTH" : "CB_Width", p.m_nBorderWidth);
    visit("CI_FGColor", p.m_crInteriorFg);
    visit("CI_BGColor", p.m_crInteriorBg);
    const char* names[3] = {"X", "Y", "Z"};
    // Makes one triple per axis, such as AG_PatternX, AG_WidthX and AG_ColorX for index 0.
    for (int a = 0; a < 3; ++a)
    {
        visit(std::string("AG_Pattern") + names[a], p.m_grid[a].pattern);
        visit(std::string("AG_Width") + names[a], p.m_grid[a].width);
        visit(std::string("AG_Color") + names[a], p.m_grid[a].color);
    }
    visit("CAI_BGColor", p.m_crChartAreaBg);
    visit("CAI_FGColor", p.m_crChartAreaFg);
    visit("PC_BGColor", p.m_crPlotBg);
    visit("LG_Anchor", p.m_nLegendAnchor);
    visit("LG_Orientation", p.m_nLegendOrientation);
    visit("LG_Type", p.m_nLegendType);
    visit("LG_Range", p.m_nLegendRange);
    visit("LG_ISShowing", p.m_bLegendShown);
}
} // namespace

C3DChartProperty::C3DChartProperty(EChartBuild build, std::string appKey)
    : m_build(build), m_appKey(std::move(appKey))
{
}

// Picks the key that keeps one kind of chart apart from another. The Spectrum build ignores the
// graph type; in other builds type 3 gives the application key plus \Settings\TFHChart Properties,
// and a type outside 2 to 5 uses the Settings key itself. The spellings are part of the stored
// path.
std::string C3DChartProperty::KeyPath(int graphType) const
{
    std::string base = m_appKey + "\\Settings";
    if (m_build == EChartBuild::Spectrum)
        return base + "\\Chart Properties";
    switch (graphType)
    {
    case 2:
        return base + "\\TWDChart Properties";
    case 3:
        return base + "\\TFHChart Properties";
    case 4:
        return base + "\\MDChart Properties";
    case 5:
        return base + "\\MDTWCHart Properties";
    default:
        return base;
    }
}

// A missing key or value is not an error: the fields concerned keep what they held, so defaults
// set beforehand survive. m_bLoaded tells whether the key could be opened, not whether all the
// values were found.
void C3DChartProperty::Load(int graphType)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath(graphType).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        m_bLoaded = 0;
        return;
    }
    m_bLoaded = 1;
    auto readDword = [key](const std::string& name, auto& field)
    {
        // size goes in as the room available and comes back as the bytes stored, so it is set anew
        // for each value. A value of another length leaves the field alone.
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == sizeof value)
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    ForEachDword(*this, readDword);
    // Read apart from the list because Save works this number out from the title instead of
    // storing the field as it stands. It sizes the buffer below, so it has to come first.
    readDword("LT_TitleSize", m_nTitleSize);
    // The title is read into a buffer of the stored size; a size beyond our bound counts as a title that
    // does not fit, so the current title stays.
    if (m_nTitleSize > 0 && m_nTitleSize <= kMaxTitleBytes)
    {
        std::vector<char> buffer(m_nTitleSize);
        DWORD size = m_nTitleSize, type = 0;
        if (RegQueryValueEx(key, "LT_Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
        {
            // Registry strings may lack their terminator, so the scan stops at the first NUL or at
            // the bytes returned, whichever comes first. Four bytes holding SNR and a NUL give n =
            // 3.
            size_t n = 0;
            while (n < size && buffer[n] != '\0')
                ++n;
            m_strTitle.assign(buffer.data(), n);
            m_nTitleSize = size;
        }
    }
    RegCloseKey(key);
}

// Creates the key when it does not exist yet. If that fails, nothing is written and m_nTitleSize
// keeps its value.
void C3DChartProperty::Save(int graphType)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath(graphType).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    ForEachDword(*this,
                 [key](const std::string& name, std::int32_t& field)
                 {
                     DWORD value = DWORD(field);
                     RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                   sizeof value);
                 });
    // The size of a REG_SZ value includes the terminator: the title SNR is stored as 4 bytes and
    // an empty title as 1. Load relies on this number for its buffer.
    m_nTitleSize = std::uint32_t(m_strTitle.size() + 1);
    DWORD size = m_nTitleSize;
    RegSetValueEx(key, "LT_TitleSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
    RegSetValueEx(key, "LT_Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_strTitle.c_str()), size);
    RegCloseKey(key);
}

// Pushes the held settings to the chart without batching them itself.
void C3DChartProperty::Apply(CChart3D& chart)
{
    chart.SetBorderWidth(m_nBorderWidth);
    chart.SetBorderType(m_nBorderType);
    chart.SetInterior(Colorref(m_crInteriorBg), Colorref(m_crInteriorFg));
    // The chart numbers its axes from 1 and m_grid from 0, so axis 1 takes the values stored under
    // X.
    for (int k = 1; k <= 3; ++k)
        chart.SetGridLine(k, {m_grid[k - 1].pattern, m_grid[k - 1].width, Colorref(m_grid[k - 1].color)});
    chart.SetChartAreaInterior(Colorref(m_crChartAreaBg), Colorref(m_crChartAreaFg));
    chart.SetPlotCubeBackground(Colorref(m_crPlotBg));
    chart.SetLegendAnchor(m_nLegendAnchor);
    chart.SetLegendRange(m_nLegendRange);
    chart.SetLegendShown(m_bLegendShown != 0);
    chart.SetLegendOrientation(m_nLegendOrientation);
    chart.SetLegendType(m_nLegendType);
    chart.SetLegendTitle(m_strTitle);
}

// The reverse of Apply. The model's axes count from 0, unlike SetGridLine's. m_nTitleSize is not
// refreshed here, since Save recomputes it from the title.
void C3DChartProperty::ReadFromChart(CChart3D& chart)
{
    const auto& m = chart.Model();
    m_nBorderWidth = m.borderWidth;
    m_nBorderType = m.borderType;
    m_crInteriorFg = std::int32_t(m.interiorFg);
    m_crInteriorBg = std::int32_t(m.interiorBg);
    for (int k = 0; k < 3; ++k)
        m_grid[k] = {m.axes[k].grid.pattern, m.axes[k].grid.width, std::int32_t(m.axes[k].grid.color)};
    m_crChartAreaFg = std::int32_t(m.chartAreaFg);
    m_crChartAreaBg = std::int32_t(m.chartAreaBg);
    m_crPlotBg = std::int32_t(m.plotCubeBg);
    m_nLegendAnchor = m.legend.anchor;
    m_nLegendRange = m.legend.range;
    m_bLegendShown = m.legend.shown ? 1 : 0;
    m_nLegendOrientation = m.legend.orientation;
    m_nLegendType = m.legend.type;
    m_strTitle = m.legend.title;
}

// Puts fixed defaults on the chart. The held settings do not follow, so call ReadFromChart before
// Save if the defaults are to be stored.
void C3DChartProperty::ResetChart(CChart3D& chart)
{
    // Brackets the changes as one batch; the closing SetBatch(false) must be reached, so an early
    // return added in between would leave the chart in batch mode.
    chart.SetBatch(true);
    chart.SetBorderType(0);
    // Background comes first, then foreground, as in Apply: black and green. 0x00FF00 is green
    // whether red or blue is the low byte.
    chart.SetInterior(0, 0x00FF00);
    for (int k = 1; k <= 3; ++k)
        chart.SetGridLine(k, {2, 1, 0x00FF00});
    chart.SetChartAreaInterior(0, 0x00FF00);
    chart.SetPlotCubeBackground(0);
    chart.SetLegendAnchor(1);
    chart.SetLegendRange(2);
    chart.SetLegendShown(true);
    chart.SetLegendOrientation(1);
    chart.SetLegendType(2);
    chart.SetLegendTitle("");
    chart.SetBatch(false);
}

void Set3DChartFeatureSwitches(CChart3D& chart)
{
    // Each row is a run of feature numbers with both ends included: {42, 43, true} switches on 42
    // and 43. Runs are applied in table order, which is not ascending. No number occurs in two
    // runs, and numbers not covered, such as 161, keep the chart's own setting.
    static constexpr struct
    {
        short first, last;
        bool on;
    } kRuns[] = {
        {1, 1, true},      {41, 41, false},   {42, 43, true},    {45, 45, false},   {44, 44, false},
        {2, 2, true},      {61, 66, false},   {3, 3, false},     {81, 85, false},   {4, 4, false},
        {101, 103, false}, {5, 5, false},     {121, 125, false}, {6, 6, true},      {141, 141, true},
        {142, 147, false}, {7, 7, true},      {162, 163, false}, {164, 164, true},  {165, 165, false},
        {8, 8, true},      {181, 184, false}, {185, 185, true},  {9, 9, false},     {201, 208, false},
        {10, 10, false},   {221, 222, false}, {11, 11, false},   {241, 241, false}, {12, 12, false},
        {261, 261, false}, {13, 13, false},   {281, 281, false}, {301, 302, false}, {344, 344, false},
        {341, 341, false}, {345, 346, false}, {342, 343, false}, {104, 105, false}, {14, 14, false},
        {381, 383, false}, {282, 283, false}, {421, 422, false}};
    for (const auto& run : kRuns)
        for (int n = run.first; n <= run.last; ++n)
            chart.SetFeature(n, run.on);
}
