/*
 * Plots an alarm record's traces as curves, with one chart per mode. The factories at the end
 * build a mode from the static tables, CreateChart gives each item a series on the chart, and
 * Show(true) loads the frequencies first and then the items' values, which depend on them. Items
 * push their values, markers and point styles to the shared chart themselves. Reload only clears
 * and marks things as not loaded; the next Show(true) fetches again. Items have to be added before
 * CreateChart, and the chart must exist before Show, Reload or the toggles.
 */
#include "Client/Fellgrave/EAGraphMode.h"

#include "Client/Fellgrave/EAChart.h"
#include "Client/Fellgrave/EADocument.h"

#include "Registry/Registry.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <ctime>

namespace
{
constexpr zp::chart::Colorref kEaRed = 0x000000FF;
constexpr const char* kEaXTitle = "Frequency (Mhz)";
constexpr const char* kEaMarkerX = "%.3f Mhz";
constexpr const char* kEaMarkerPercent = "%.2f %%";
constexpr const char* kEaYTitles[3] = {"Amplitude (dBmV)", "Amplitude (dBm)", "Amplitude (dBuV)"};
constexpr const char* kEaMarkerY[3] = {"%.3f dBmV", "%.3f dBm", "%.3f dBuV"};
// Added to the fetched levels by unit index: 10 dBmV becomes -38.75 dBm at index 1 and 70 dBuV at
// index 2. Titles and marker formats share the index, so the three arrays must keep one order.
constexpr float kEaLevelOffsets[3] = {0.0f, -48.75f, 60.0f};

// The names double as registry value names: renaming a row loses its saved shown flag, and a name
// must be unique across both tables.
const EATraceDef kEaPerformanceTraces[4] = {
    {"Minimum", 32804, 32811, EA_TRACE_MINIMUM, EA_TRACE_THRESH_MINUS_MIN, 1, nullptr, 4, kEaRed, true, true},
    {"Maximum", 32805, 32812, EA_TRACE_MAXIMUM, EA_TRACE_MAX_MINUS_THRESH, 1, nullptr, 3, kEaRed, true, true},
    {"Average", 32806, 32814, EA_TRACE_AVERAGE, 0, 1, nullptr, 1, 0, true, true},
    {"Threshold", 32802, 0, EA_TRACE_THRESHOLD, 0, 1, nullptr, 1, 0, false, true},
};
// Relative To Threshold is a difference in dB: the level units do not move it.
const EATraceDef kEaAnalysisTraces[4] = {
    {"Relative To Threshold", 32807, 32815, EA_TRACE_RELATIVE, 0, 1, nullptr, 4, kEaRed, true, false},
    {"% Exceeded", 32808, 32816, EA_TRACE_EXCEEDED, EA_TRACE_LABEL_EXCEEDED, 2, "% Exceeded", 2, 0x0000FFFF,
     true, false},
    {"% Triggered", 32809, 32819, EA_TRACE_TRIGGERED, EA_TRACE_LABEL_TRIGGERED, 2, "% Triggered", 2,
     0x00B3DCFF, false, false},
    {"% Severity", 32810, 32820, EA_TRACE_SEVERITY, EA_TRACE_LABEL_SEVERITY, 2, "% Severity", 2, 0x000080FF,
     false, false},
};

int EaUnits(int units)
{
    return units >= 0 && units <= 2 ? units : 0;
}

// The current record's analysis, its last use touched; null without a record.
ZP_CEAPeakAnalysis* EaAnalysis(ZP_CEADoc& doc)
{
    ZP_CEAAlarmRecord* record = doc.CurrentRecord();
    if (record == nullptr)
        return nullptr;
    record->lastUse = static_cast<std::uint32_t>(std::time(nullptr));
    return &record->analysis;
}

// Fills out, which needs room for EA_MAX_FREQS floats, and returns how many entries to use.
// Without a record that is 0 and out keeps its old contents. The clamp keeps the callers' loops
// inside their fixed arrays.
int EaFetch(ZP_CEADoc& doc, int kind, float* out)
{
    ZP_CEAPeakAnalysis* analysis = EaAnalysis(doc);
    if (analysis == nullptr)
        return 0;
    int count = 0;
    (void)analysis->GetTrace(kind, out, count);
    return std::clamp(count, 0, EA_MAX_FREQS);
}
} // namespace

// -- items ---------------------------------------------------------------------------------------------

ZP_CEAGraphItem::ZP_CEAGraphItem(const EATraceDef& def) : m_def(def), m_bShown(def.shownByDefault)
{
    LoadOrStoreSettings(false);
}

ZP_CEAGraphItem::~ZP_CEAGraphItem()
{
    LoadOrStoreSettings(true);
}

// Opening creates the key when it is absent, even for a read. If no value of the right size can be
// read, the table's default stands; a stored number other than 1 means hidden. The calls from the
// constructor and destructor run this version, even if a derived class overrides it.
void ZP_CEAGraphItem::LoadOrStoreSettings(bool store)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, EA_TRACES_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD value = m_bShown ? 1 : 0;
    if (store)
        (void)RegSetValueEx(key, m_def.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
    else
    {
        DWORD type = 0, size = sizeof value;
        if (RegQueryValueEx(key, m_def.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == sizeof value)
            m_bShown = value == 1;
    }
    (void)RegCloseKey(key);
}

void ZP_CEAGraphItem::SetCommand(int command, bool enabled, bool checked) const
{
    if (command == 0 || !m_menu)
        return;
    if (QAction* action = m_menu(command))
    {
        // Qt ignores setChecked on an action that is not checkable, so this comes first.
        action->setCheckable(true);
        action->setEnabled(enabled);
        action->setChecked(checked);
    }
}

// Show puts the flag restored by the constructor onto the chart. The item is not enabled or loaded
// yet, so both commands come out greyed and the percentage axis is not scaled.
void ZP_CEAGraphItem::Attach(ZP_CEAGraphModeBase* mode, const EAFindCommand& menu, ZP_CEAChart* chart,
                             int series)
{
    m_pMode = mode;
    m_menu = menu;
    m_pChart = chart;
    m_nSeries = series;
    m_pChart->SetSeriesLabel(m_def.group, m_nSeries, m_def.name);
    Show(m_bShown);
}

void ZP_CEAGraphItem::Enable(bool on)
{
    m_bEnabled = on;
    // Without a record LoadData leaves m_bLoaded false, so the next Enable(true) tries again.
    if (on && !m_bLoaded)
        LoadData();
    SetCommand(m_def.traceCommand, on, m_bShown);
    SetCommand(m_def.markerCommand, on && m_bShown, m_bMarkerShown);
}

void ZP_CEAGraphItem::LockCommand(bool locked)
{
    SetCommand(m_def.traceCommand, m_bEnabled && !locked, m_bShown);
}

void ZP_CEAGraphItem::Show(bool shown)
{
    m_pChart->ShowSeries(m_def.group, m_nSeries, shown);
    // The right axis is the shown percentage curve's: a curve that was hidden leaves it as it is.
    if (m_def.y2Title != nullptr && (shown || m_bShown))
    {
        if (shown)
            m_pChart->SetAxisTitle(3, m_def.y2Title);
        m_pChart->ShowAxis(3, shown);
    }
    // Set after the axis check, which needs the old flag, and before HideMarker, which greys the
    // marker command by the new one.
    m_bShown = shown;
    if (!shown && m_bMarkerShown)
        HideMarker();
    SetCommand(m_def.traceCommand, m_bEnabled, shown);
    SetCommand(m_def.markerCommand, m_bEnabled && shown, m_bMarkerShown);
}

void ZP_CEAGraphItem::ShowMarker()
{
    const std::string y = m_def.group == 2 ? kEaMarkerPercent : kEaMarkerY[EaUnits(m_nUnits)];
    m_pChart->ShowMarker(m_def.group, m_nSeries, y, kEaMarkerX);
    m_bMarkerShown = true;
    SetCommand(m_def.markerCommand, m_bEnabled && m_bShown, true);
}

void ZP_CEAGraphItem::HideMarker()
{
    m_pChart->HideMarker();
    m_bMarkerShown = false;
    SetCommand(m_def.markerCommand, m_bEnabled && m_bShown, false);
}

void ZP_CEATrace::Show(bool shown)
{
    ZP_CEAGraphItem::Show(shown);
    if (shown && m_def.y2Title != nullptr && m_bLoaded)
        ScalePercentAxis();
}

void ZP_CEATrace::LoadData()
{
    m_nCount = 0;
    if (m_pMode->Doc().CurrentRecord() == nullptr)
        return;
    const int count = m_pMode->FrequencyCount();
    m_pChart->SetXValues(m_def.group, m_nSeries, m_pMode->Frequencies(), count);
    LoadValues();
    LoadSecondaryValues();
    // Plots no more points than the shorter list has: 40 frequencies with 38 values give 38
    // points.
    m_nCount = std::min(m_nCount, count);
    ApplyValues();
    ApplyPointStyles();
    m_bLoaded = true;
    // A hidden percentage curve keeps the axis of the shown one.
    if (m_def.y2Title != nullptr && m_bShown)
        ScalePercentAxis();
}

void ZP_CEATrace::LoadValues()
{
    m_nCount = EaFetch(m_pMode->Doc(), m_def.kind, m_values);
    if (!m_def.level)
        return;
    // Missing points are not shifted, or later comparisons with EA_NO_VALUE would take them for
    // real levels. The array was just refilled, so offsets do not add up over reloads.
    const float offset = kEaLevelOffsets[EaUnits(m_nUnits)];
    for (int i = 0; i < m_nCount; ++i)
        if (m_values[i] != EA_NO_VALUE)
            m_values[i] += offset;
}

void ZP_CEATrace::LoadSecondaryValues()
{
    if (m_def.secondaryKind != 0)
        (void)EaFetch(m_pMode->Doc(), m_def.secondaryKind, m_secondary);
}

void ZP_CEATrace::ApplyValues()
{
    m_pChart->SetYValues(m_def.group, m_nSeries, m_values, m_nCount);
}

void ZP_CEATrace::ApplyPointStyles()
{
    // A secondary value works as a flag here: its presence gives the point the table's symbol,
    // whatever its size. Chart points count from 1, so entry 0 is point 1.
    if (m_def.secondaryKind == 0 || m_def.shape == 1)
        return;
    for (int i = 0; i < m_nCount; ++i)
        if (m_secondary[i] != EA_NO_VALUE)
            m_pChart->SetPointStyle(m_def.group, m_nSeries, i + 1, m_def.shape, m_def.color);
}

void ZP_CEATrace::ScalePercentAxis()
{
    // Missing points do not count. With no valid point at all, SetPercentAxis receives
    // -EA_NO_VALUE as the largest.
    float largest = -EA_NO_VALUE;
    for (int i = 0; i < m_nCount; ++i)
        if (m_values[i] != EA_NO_VALUE)
            largest = std::max(largest, m_values[i]);
    m_pChart->SetPercentAxis(largest);
    m_pChart->ShowAxis(3, true);
}

// The table row of this trace has no secondary kind, so the base version would fetch nothing; both
// violation margins are read here into parallel arrays.
void ZP_CEARelativeTrace::LoadSecondaryValues()
{
    (void)EaFetch(m_pMode->Doc(), EA_TRACE_THRESH_MINUS_MIN, m_secondary);
    (void)EaFetch(m_pMode->Doc(), EA_TRACE_MAX_MINUS_THRESH, m_secondary2);
}

void ZP_CEARelativeTrace::ApplyPointStyles()
{
    // A lower-threshold violation shows as shape 4, an upper one as shape 3.
    for (int i = 0; i < m_nCount; ++i)
    {
        if (m_secondary[i] != EA_NO_VALUE)
            m_pChart->SetPointStyle(m_def.group, m_nSeries, i + 1, 4, kEaRed);
        // Comes after the lower check, so a point with both margins is given shape 3 last.
        if (m_secondary2[i] != EA_NO_VALUE)
            m_pChart->SetPointStyle(m_def.group, m_nSeries, i + 1, 3, kEaRed);
    }
}

// -- modes ---------------------------------------------------------------------------------------------

ZP_CEAGraphModeBase::ZP_CEAGraphModeBase(ZP_CEADoc& doc, int command, std::string title, std::string yTitle,
                                         bool performance)
    : m_doc(doc), m_nCommand(command), m_title(std::move(title)), m_yTitle(std::move(yTitle)),
      m_bPerformance(performance)
{
}

// Destroying the items writes their shown flags to the registry. The chart, made with the view, is
// not deleted here.
ZP_CEAGraphModeBase::~ZP_CEAGraphModeBase() = default;

void ZP_CEAGraphModeBase::AddItem(std::unique_ptr<ZP_CEAGraphItem> item, bool percentage)
{
    // m_percentages borrows the pointer that m_items will own, so it is taken before the move
    // empties item.
    if (percentage)
        m_percentages.push_back(item.get());
    m_items.push_back(std::move(item));
}

ZP_CEAGraphItem* ZP_CEAGraphModeBase::ItemByCommand(int command) const
{
    for (const auto& item : m_items)
        if (item->Def().traceCommand == command)
            return item.get();
    return nullptr;
}

ZP_CEAGraphItem* ZP_CEAGraphModeBase::ItemByMarker(int command) const
{
    // Id 0 means no marker, as in the Threshold row, and must not match a lookup.
    for (const auto& item : m_items)
        if (item->Def().markerCommand != 0 && item->Def().markerCommand == command)
            return item.get();
    return nullptr;
}

void ZP_CEAGraphModeBase::SetCommand(bool enabled, bool checked) const
{
    if (!m_menu)
        return;
    if (QAction* action = m_menu(m_nCommand))
    {
        action->setCheckable(true);
        action->setEnabled(enabled);
        action->setChecked(checked);
    }
}

void ZP_CEAGraphModeBase::CreateChart(QWidget* view, const EAFindCommand& menu)
{
    m_menu = menu;
    m_pChart = new ZP_CEAChart(view);
    ZP_CEAChart& chart = *m_pChart;
    chart.SuspendRedraw();
    chart.Control().SetHoleValue(1, EA_CHART_HOLE);
    chart.Control().SetHoleValue(2, EA_CHART_HOLE);
    // Has to precede Attach, which turns the right axis on again for a percentage curve saved as
    // shown.
    chart.ShowAxis(3, false);
    chart.SetAxisTitle(1, kEaXTitle);
    chart.SetAxisTitle(2, m_yTitle);
    chart.SetHeader(m_title, 0x00FFFFFF);
    chart.SetFooter({});
    // Series count from 1 within each group, in item order, and the totals are set before Attach
    // addresses them. Analysis gives group 1 one series and group 2 three: % Exceeded 1, %
    // Triggered 2, % Severity 3. Group must be 1 or 2 to stay inside these arrays.
    int counts[2] = {0, 0};
    for (const auto& item : m_items)
        ++counts[item->Def().group - 1];
    chart.SetSeriesCount(1, counts[0]);
    chart.SetSeriesCount(2, counts[1]);
    int next[2] = {0, 0};
    for (const auto& item : m_items)
        item->Attach(this, menu, m_pChart, ++next[item->Def().group - 1]);
    chart.ResumeRedraw();
}

// The visible mode's command is checked and greyed, the hidden one's can be chosen. The first
// Show(true) after creation or Reload also loads and fits the axes; later ones leave both alone.
void ZP_CEAGraphModeBase::Show(bool shown)
{
    if (!shown)
    {
        SetCommand(true, false);
        for (const auto& item : m_items)
            item->Enable(false);
        m_pChart->hide();
        return;
    }
    SetCommand(false, true);
    if (!m_bLoaded)
        LoadFrequencies();
    for (const auto& item : m_items)
        item->Enable(true);
    m_pChart->show();
    if (!m_bLoaded)
    {
        m_pChart->ReplaceMarker();
        LockLastTrace(true);
        m_bLoaded = true;
        m_pChart->FitFrequencyAxis();
        if (m_bPerformance)
            m_pChart->FitPerformanceAxis();
        else
            m_pChart->FitAnalysisAxis();
    }
    else
        LockLastTrace(true);
}

void ZP_CEAGraphModeBase::Reload()
{
    m_pChart->SuspendRedraw();
    m_pChart->ClearData();
    m_pChart->ClearPointStyles(1);
    m_pChart->ClearPointStyles(2);
    m_bLoaded = false;
    for (const auto& item : m_items)
        item->Reset();
    m_pChart->ResumeRedraw();
}

// Greys the trace command of the sole shown curve, which keeps the operator from hiding it. With
// Average and Threshold shown in Performance mode the count is 1 and Average is locked; showing
// Minimum makes it 2 and frees both. Passing false lifts the lock.
void ZP_CEAGraphModeBase::LockLastTrace(bool lock)
{
    ZP_CEAGraphItem* last = nullptr;
    int shown = 0;
    for (const auto& item : m_items)
    {
        // The threshold is no curve of its own in Performance mode.
        if (!item->IsShown() || (m_bPerformance && item->Def().kind == EA_TRACE_THRESHOLD))
            continue;
        ++shown;
        last = item.get();
    }
    for (const auto& item : m_items)
        item->LockCommand(lock && shown == 1 && item.get() == last);
}

void ZP_CEAGraphModeBase::ToggleTrace(int command)
{
    ZP_CEAGraphItem* item = ItemByCommand(command);
    if (item == nullptr)
        return;
    m_pChart->SuspendRedraw();
    if (!item->IsShown())
    {
        // The old percentage curve is hidden first because that takes the right axis down; showing
        // the new one brings it back with its own title. The reverse order would leave the new
        // curve without an axis.
        LockLastTrace(false);
        if (std::find(m_percentages.begin(), m_percentages.end(), item) != m_percentages.end())
            for (ZP_CEAGraphItem* other : m_percentages)
                if (other != item && other->IsShown())
                    other->Show(false);
        item->Show(true);
    }
    else
        item->Show(false);
    LockLastTrace(true);
    m_pChart->ResumeRedraw();
}

void ZP_CEAGraphModeBase::ToggleMarker(int command)
{
    ZP_CEAGraphItem* item = ItemByMarker(command);
    if (item == nullptr || !item->IsShown())
        return;
    if (item->IsMarkerShown())
    {
        item->HideMarker();
        return;
    }
    // Hiding acts on the chart's marker as a whole, not on one series, so the old marker has to go
    // before the new one is shown.
    for (const auto& other : m_items)
        if (other->IsMarkerShown())
            other->HideMarker();
    item->ShowMarker();
}

void ZP_CEAGraphMode::CreateChart(QWidget* view, const EAFindCommand& menu)
{
    ZP_CEAGraphModeBase::CreateChart(view, menu);
}

void ZP_CEAGraphMode::Show(bool shown)
{
    ZP_CEAGraphModeBase::Show(shown);
}

void ZP_CEAGraphMode::LoadFrequencies()
{
    // Without a record the count is 0, and the sink is still called so that the graph settings
    // drop the old list.
    m_nCount = EaFetch(m_doc, EA_TRACE_FREQUENCY, m_freqs);
    if (m_sink)
        m_sink(m_freqs, m_nCount);
}

void ZP_CEAGraphMode::LockLastTrace(bool lock)
{
    ZP_CEAGraphModeBase::LockLastTrace(lock);
}

// Units are fixed when the mode is built: they choose the axis title here, and the level offset
// and marker format in the traces.
std::unique_ptr<ZP_CEAGraphMode> EAMakePerformanceMode(ZP_CEADoc& doc, int units)
{
    units = EaUnits(units);
    auto mode = std::make_unique<ZP_CEAGraphMode>(doc, 32822, "Performance", kEaYTitles[units], true);
    for (const EATraceDef& def : kEaPerformanceTraces)
    {
        auto trace = std::make_unique<ZP_CEATrace>(def);
        trace->SetUnits(units);
        mode->AddItem(std::move(trace), false);
    }
    return mode;
}

std::unique_ptr<ZP_CEAGraphMode> EAMakeAnalysisMode(ZP_CEADoc& doc, int units)
{
    units = EaUnits(units);
    auto mode = std::make_unique<ZP_CEAGraphMode>(doc, 32823, "Analysis", kEaYTitles[units], false);
    // Row 0 needs its own class for the two violation margins. Rows 1 to 3 are added as
    // percentages, so showing one hides the others.
    auto relative = std::make_unique<ZP_CEARelativeTrace>(kEaAnalysisTraces[0]);
    relative->SetUnits(units);
    mode->AddItem(std::move(relative), false);
    for (int i = 1; i < 4; ++i)
    {
        auto trace = std::make_unique<ZP_CEATrace>(kEaAnalysisTraces[i]);
        trace->SetUnits(units);
        mode->AddItem(std::move(trace), true);
    }
    return mode;
}
