// The 3D view's update: the chart's layout for a record, the display grid's fill, the grid's hand-over to
// the chart, the axes, the status panes and the level scale kept around the data.
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/Quarrin/QuarrinText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace
{
std::string UpdateFormatInt(int v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// Three decimals, so 55.25 becomes "55.250".
std::string UpdateFormatFrequency(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3lf", v);
    return text;
}
} // namespace

// The reset copies both frequencies into the axis origins and so comes last. It also sets
// m_bPlanChanged, which makes the next UpdateView lay the grid out anew.
void CWendle3DApp::OnNewFrequencyRange(double first, double last)
{
    SetStartFrequency(first);
    SetStopFrequency(last);
    ResetFrequencyAxis();
}

void CWendle3DApp::ResetFrequencyAxis()
{
    m_dOriginStart = m_dStartFrequency;
    m_dOriginStop = m_dStopFrequency;
    m_dMinOffset = 0.0;
    m_dMaxOffset = m_dStopFrequency - m_dStartFrequency;
    // The limits start crossed, the maximum low and the minimum high, so that the first ordinary
    // value replaces both.
    m_dMaxLevel = -200.0;
    m_dMinLevel = 200.0;
    m_bPlanChanged = true;
}

// Exact comparison works for the real points because SetupGrid copies them and the column table
// from the same record values. The result is the first matching column, or -1.
int CWendle3DApp::ColumnOf(double frequency) const
{
    for (int c = 0; c < m_nPointCount; ++c)
        if (m_allFrequencies[c] == frequency)
            return c;
    return -1;
}

// Widens the window's end past the edge columns that belong to the stop point. With columns 100,
// 101, 199 and 200, of which 100 and 200 are real, a stop of 100 becomes 199: the next real point
// is column 3, and column 2 is taken. A stop at the last real point becomes the last column. A
// frequency that is no real point stays as given.
void CWendle3DApp::SetStopFrequency(double f)
{
    m_dStopFrequency = f;
    for (int i = 0; i < m_nRealCount; ++i)
    {
        if (m_realFrequencies[i] != f)
            continue;
        if (i + 1 < m_nRealCount)
        {
            // Take in the edge columns after the point: up to the column before the next real point.
            const int next = ColumnOf(m_realFrequencies[i + 1]);
            if (next > 0)
                m_dStopFrequency = m_allFrequencies[next - 1];
        }
        else if (m_nPointCount > 0)
            m_dStopFrequency = m_allFrequencies[m_nPointCount - 1];
        return;
    }
}

// Undoes the widening of SetStopFrequency: the highest real point at or below the stop, so 199 in
// the example there gives 100 again. Without such a point the stored stop is returned.
double CWendle3DApp::GetDisplayStopFrequency() const
{
    double best = 0.0;
    bool found = false;
    for (int i = 0; i < m_nRealCount; ++i)
        if (m_realFrequencies[i] <= m_dStopFrequency && (!found || m_realFrequencies[i] > best))
        {
            best = m_realFrequencies[i];
            found = true;
        }
    return found ? best : m_dStopFrequency;
}

// Runs one update inside a chart batch, then gives m_updateDrawn the grid that SetGridData kept in
// m_handed. UpdateView only reports that a message is due, because it holds the data lock until it
// returns.
void CWendle3DApp::OnNewData()
{
    if (!m_pChart)
        return;
    m_pChart->SetBatch(true);
    const bool planMessage = UpdateView();
    m_pChart->SetBatch(false);
    if (m_updateDrawn)
        m_updateDrawn(m_handed, m_nHandedRows, m_nHandedColumns);
    // Shown after the update let the data go: the live thread goes on storing while the box is up.
    if (planMessage)
        ShowMessage(quarrin_text::kPlanChanged);
}

// Does one full update under the data lock: take in a waiting post, lay out if needed, fill the
// grid, hand it to the chart, then adjust the status and the level scale. The order matters, since
// the fill uses the row count and window indices of the layout, and the scale uses the limits that
// SetGridData finds.
bool CWendle3DApp::UpdateView()
{
    if (!m_pChart)
        return false;
    std::lock_guard lock(m_raw.Lock());
    const auto began = std::chrono::steady_clock::now();
    // 2. Once per change of the plan.
    bool planMessage = false;
    // A plan change that meets a pending automatic reference gives no message, and the layout
    // below clears the change all the same.
    if (m_bPlanChanged && !m_bAutoReferencePending && !m_bPlanMessageShown)
    {
        m_bPlanMessageShown = true;
        planMessage = true;
    }
    else
        m_bPlanMessageShown = false;
    // 3.
    ++m_nTraceCounter;
    ++m_nUpdateCounter;
    // Taken in before the record is read below, so that the layout and the fill see the same data.
    if (m_raw.Pending() > 0)
        m_raw.TakePost();
    // 4.
    m_pChart->SetDataMode(2);
    // 5.
    const bool layout = m_bRebuild || m_bHistorical || m_bPlanChanged;
    // A historical view is laid out at every update, a live one only after a rebuild request or a
    // plan change. The row axis is redone each time, because its trace numbers move on.
    if (m_nViewMode == 0)
    {
        if (layout)
        {
            SetupGrid(m_raw.History(0));
            m_bPlanChanged = false;
        }
        SetupTimeAxis();
    }
    else
    {
        if (layout)
        {
            SetupGrid(m_raw.FAPRecord());
            m_bPlanChanged = false;
        }
        SetupPortAxis();
    }
    // 6.
    if (m_bRibbon)
    {
        FillRibbonGrid();
        SetGridData(m_grid, m_nRows3, m_nPointCount, m_bNewArray);
    }
    else
    {
        FillSurfaceGrid();
        SetGridData(m_grid, m_nRows3 / 3, m_nPointCount, m_bNewArray);
    }
    // 7.
    UpdateStatusInfo();
    // 8.
    KeepLevelScale();
    // 9.
    m_dLastUpdateMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    return planMessage;
}

// Moves the scale until it covers the limits just found. The loops end only if Raise moves the top
// up and Lower moves the bottom down.
void CWendle3DApp::KeepLevelScale()
{
    if (m_bAutoReferencePending)
    {
        m_level.Auto();
        m_bAutoReferencePending = false;
    }
    while (m_level.GetTop() < m_dMaxLevel)
        m_level.Raise();
    while (m_level.GetBottom() > m_dMinLevel)
        m_level.Lower();
    // Lowering for the minimum can take the top below the maximum again when the data spans more
    // than the scale; Auto then has the last word.
    if (m_level.GetTop() < m_dMaxLevel)
        m_level.Auto();
}

// Derives from one record whatever the fill and the axes need: column tables, window indices, row
// count and spacing. UpdateView calls it under the data lock.
void CWendle3DApp::SetupGrid(const RawTraceRecord& rec)
{
    const int points = std::clamp(rec.PointCount(), 0, static_cast<int>(kQuarrinMaxPoints));
    // 1.
    m_nRealCount = 0;
    for (int i = 0; i < kQuarrinMaxPoints; ++i)
    {
        m_allFrequencies[i] = rec.value[0][i];
        if (i < points && rec.real[i])
            m_realFrequencies[m_nRealCount++] = rec.value[0][i];
    }
    // 2, 3.
    m_nPointCount = points;
    // Needs the point count and both frequency tables of the new record, so it follows them. Going
    // through the real point first fits the stop to the new edge columns instead of keeping an old
    // one.
    SetStopFrequency(GetDisplayStopFrequency());
    // 4, 5.
    m_bNewArray = true;
    m_dFirstFrequency = rec.value[0][0];
    m_dLastFrequency = rec.value[0][std::max(points - 1, 0)];
    // 6.
    m_nStartIndex = 0;
    for (int i = 0; i < points; ++i)
        if (rec.value[0][i] >= m_dStartFrequency)
        {
            m_nStartIndex = i;
            break;
        }
    m_nStopIndex = 0;
    for (int i = points - 1; i >= 0; --i)
        if (rec.value[0][i] <= m_dStopFrequency)
        {
            m_nStopIndex = i;
            break;
        }
    // 7, 8. The grid holds fifteen traces.
    m_nNumTraces = std::clamp(m_nNumTraces, 1, kMaxTraces);
    // Counted for ribbons in both displays, so a surface divides it by 3 again: 5 traces give 15
    // ribbon rows or 5 surface rows.
    m_nRows3 = 3 * m_nNumTraces;
    m_pChart->SetHoleValue(kQuarrinHoleLevel);
    m_pChart->SetGridSize(m_bRibbon ? m_nRows3 : m_nRows3 / 3, m_nPointCount);
    // 9.
    for (int k = 1; k < m_nPointCount; ++k)
    {
        const double spacing = rec.value[0][k] - rec.value[0][k - 1];
        m_pChart->SetColumnSpacing(k, spacing);
        // The spacing before column k is kept at k - 1, so the array starts at 0 although the
        // chart's call starts at 1.
        m_columnSpacing[k - 1] = spacing;
    }
    // 10.
    SetupLevelAxisTitle();
    SetupFrequencyAxis(rec);
    m_bRebuild = false;
}

// The axis runs in offsets, not frequencies, and each move of the window is added once. After a
// reset to 100..200 the limits are 0 and 100; a start moved to 120 gives a minimum of 20. The
// origins then follow, so the next layout adds 0 and keeps it.
void CWendle3DApp::SetupFrequencyAxis(const RawTraceRecord& rec)
{
    m_pChart->SetAxisTitle(2, quarrin_text::kFrequencyAxis);
    m_pChart->SetAxisMin(2, (m_dStartFrequency - m_dOriginStart) + m_dMinOffset);
    m_pChart->SetAxisMax(2, (m_dStopFrequency - m_dOriginStop) + m_dMaxOffset);
    // Read back from the chart, so the next layout builds on the limits the chart really holds.
    m_dMinOffset = m_pChart->AxisMin(2);
    m_dMaxOffset = m_pChart->AxisMax(2);
    m_dOriginStart = m_dStartFrequency;
    m_dOriginStop = m_dStopFrequency;
    LabelFrequencyAxis(m_nStartIndex, m_nStopIndex, rec);
}

// Gives each column a label, blank where a text would crowd its neighbours or the column is only
// an edge. Real columns at both ends of the window get theirs in any case.
void CWendle3DApp::LabelFrequencyAxis(int start, int stop, const RawTraceRecord& rec)
{
    m_pChart->ClearColumnLabels();
    const auto& freq = rec.value[0];
    int last = stop;
    while (last > 1 && !rec.real[last])
        --last;
    // The least distance between two labels, growing with the font and the width of the window:
    // font size 13 over a span of 500 gives 20 * 500 * 0.001 = 10.
    const double spacing = (m_pChart->AxisFontSize(2) + 7) * (freq[last] - freq[start]) * 0.001;
    double labelled = freq[start];
    for (int c = 0; c < m_nPointCount; ++c)
    {
        std::string text = " ";
        if (rec.real[c])
        {
            if (c == start || c == last)
            {
                text = UpdateFormatFrequency(freq[c]);
                labelled = freq[c];
            }
            else if (c > start && c < last && std::abs(freq[c] - labelled) > spacing &&
                     std::abs(freq[last] - freq[c]) > spacing)
            {
                text = UpdateFormatFrequency(freq[c]);
                labelled = freq[c];
            }
        }
        // Chart columns count from 1.
        m_pChart->AddColumnLabel(text, c + 1);
    }
}

void CWendle3DApp::SetupLevelAxisTitle()
{
    m_pChart->SetAxisTitle(3, std::string(quarrin_text::kAmplitudeOpen) + GetUnitsText(true) +
                                  quarrin_text::kAmplitudeClose);
}

// Numbers the traces upward from m_nTraceCounter, which grows by one per update, so the labels
// travel with the data: 7, 8, 9 become 8, 9, 10. For ribbons the labels sit at 2, 5, 8 and so on,
// one per group of three rows.
void CWendle3DApp::SetupTimeAxis()
{
    const int traces = std::clamp(m_nNumTraces, 1, kMaxTraces);
    m_pChart->SetAxisMax(1, m_bRibbon ? m_nRows3 : traces - 1);
    m_pChart->SetAxisMin(1, 0);
    m_pChart->ClearValueLabels(1);
    for (int i = 0; i < traces; ++i)
        m_pChart->AddValueLabel(1, m_bRibbon ? 3 * i + 2 : i, UpdateFormatInt(m_nTraceCounter + i));
}

void CWendle3DApp::SetupPortAxis()
{
    const int ports = std::clamp(m_ports.numPorts, 1, kQuarrinMaxPorts);
    m_pChart->SetAxisTitle(1, quarrin_text::kPorts);
    m_pChart->SetAxisMax(1, m_bRibbon ? m_nRows3 : ports - 1);
    m_pChart->SetAxisMin(1, 0);
    m_pChart->ClearValueLabels(1);
    // The names run backwards because SetGridData turns the rows over: with three ports, position
    // 0 gets m_portNames[2].
    for (int i = 0; i < ports; ++i)
        m_pChart->AddValueLabel(1, m_bRibbon ? 3 * i + 2 : i, m_portNames[ports - 1 - i]);
}

double CWendle3DApp::TraceValue(int trace, int column) const
{
    if (m_nViewMode == 0)
        return m_raw.History(trace).value[1][column];
    // Array 0 of a record holds the frequencies, so the levels of row 0 are in array 1. The index
    // stops at the last array.
    return m_raw.FAPRecord().value[std::min(trace + 1, kQuarrinMaxArrays - 1)][column];
}

// Draws each trace as two equal rows followed by a row of holes, which parts it from the next:
// trace 1 fills rows 3 and 4 and leaves row 5 empty.
void CWendle3DApp::FillRibbonGrid()
{
    m_dMaxLevel = -200.0;
    m_dMinLevel = 200.0;
    const int traces = m_nRows3 / 3;
    const int columns = std::min(m_nPointCount, static_cast<int>(kQuarrinMaxPoints));
    for (int r = 0; r < traces; ++r)
        for (int j = 0; j < columns; ++j)
        {
            double v = TraceValue(r, j);
            // A hole gets no offset: a negative one would take it below kQuarrinHoleLevel and make
            // it look like a value.
            if (v != kQuarrinHoleLevel)
                v += m_units.GetOffset();
            if (j >= m_nStartIndex && j <= m_nStopIndex)
            {
                if (v > m_dMaxLevel && v < 200.0)
                    m_dMaxLevel = v;
                if (v < m_dMinLevel)
                    m_dMinLevel = v;
            }
            if (v >= kQuarrinHoleLevel)
                v = kQuarrinHoleLevel;
            m_grid[3 * r][j] = v;
            m_grid[3 * r + 1][j] = v;
            m_grid[3 * r + 2][j] = kQuarrinHoleLevel;
        }
    // The fraction is cut off: -20.4 down to -75.9 is 55.5 and is passed on as 55.
    m_level.SetDataSpan(static_cast<int>(m_dMaxLevel - m_dMinLevel));
}

// One row per trace and no holes: a missing value repeats the one written before it, so -60, hole,
// -62 is drawn as -60, -60, -62. Unlike the ribbon fill, the limits here take in columns outside
// the window too.
void CWendle3DApp::FillSurfaceGrid()
{
    m_dMaxLevel = -200.0;
    m_dMinLevel = 200.0;
    const int traces = m_nRows3 / 3;
    const int columns = std::min(m_nPointCount, static_cast<int>(kQuarrinMaxPoints));
    double previous = m_raw.History(0).value[1][std::clamp(m_nStartIndex, 0, kQuarrinMaxPoints - 1)];
    for (int r = 0; r < traces; ++r)
        for (int j = 0; j < columns; ++j)
        {
            double v = TraceValue(r, j);
            if (v != kQuarrinHoleLevel)
                v += m_units.GetOffset();
            if (v > m_dMaxLevel && v < 200.0)
                m_dMaxLevel = v;
            if (v < m_dMinLevel)
                m_dMinLevel = v;
            if (v >= kQuarrinHoleLevel)
                v = previous;
            m_grid[r][j] = v;
            previous = v;
        }
    m_level.SetDataSpan(static_cast<int>(m_dMaxLevel - m_dMinLevel));
}

// Keeps two copies of the grid: m_handed row by row as filled, and m_values column by column with
// the rows turned over and the view offset added. The limits are found anew from the shown columns
// alone, and these are the ones KeepLevelScale works with.
void CWendle3DApp::SetGridData(const double (*grid)[kGridColumns], int rows, int columns, bool newArray)
{
    m_dMaxLevel = -200.0;
    m_dMinLevel = 200.0;
    rows = std::clamp(rows, 0, static_cast<int>(kGridRows));
    columns = std::clamp(columns, 0, static_cast<int>(kQuarrinMaxPoints));
    m_handed.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0.0);
    m_nHandedRows = rows;
    m_nHandedColumns = columns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m_handed[static_cast<std::size_t>(r) * columns + c] = grid[r][c];
    if (newArray || m_values.size() != m_handed.size())
    {
        m_values.assign(m_handed.size(), 0.0);
        m_bNewArray = false;
    }
    // Grid row r is chart row R - 1 - r: in FAT the newest trace is the last chart row.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const double v = grid[rows - 1 - r][c] + m_dViewOffset;
            if (c >= m_nStartIndex && c <= m_nStopIndex && v < kQuarrinHoleLevel)
            {
                if (v > m_dMaxLevel)
                    m_dMaxLevel = v;
                if (v < m_dMinLevel)
                    m_dMinLevel = v;
            }
            // Column-major, as SetValues expects: with 3 rows, row 1 of column 2 is element 1 + 2
            // * 3 = 7.
            m_values[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * rows] = v;
        }
    // With no value on show the limits of the last data stay.
    if (m_dMinLevel <= m_dMaxLevel)
    {
        m_dShownMax = m_dMaxLevel;
        m_dShownMin = m_dMinLevel;
    }
    if (m_pChart && !m_values.empty())
        (void)m_pChart->SetValues(m_values);
}

// Live updates show the current time, historical ones the texts from SetHistoricalTime. Pane 3 has
// the plan version, or "*" in the port view.
void CWendle3DApp::UpdateStatusInfo()
{
    if (!m_pFrame)
        return;
    if (!m_bHistorical)
    {
        m_time = CZPDateTime::GetCurrentTime();
        std::string date;
        std::string time;
        (void)CZPDateTime::FormatDateOf(date, &m_time, TRUE, TRUE);
        (void)CZPDateTime::FormatTimeOf(time, &m_time, TRUE, TRUE);
        m_pFrame->SetPaneText(0, date);
        m_pFrame->SetPaneText(1, time);
    }
    else
    {
        m_pFrame->SetPaneText(0, m_strHistDate);
        m_pFrame->SetPaneText(1, m_strHistTime);
    }
    if (m_nViewMode == 1)
        m_pFrame->SetPaneText(3, "*");
    else if (m_bHistorical)
        m_pFrame->SetPaneText(3, m_strPlanVersion);
    else if (!m_bHistorical)
    {
        const QuarrinPlanRevision& rev = m_raw.History(0).info[1].monPlanRev;
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", rev.major, rev.minor);
        // Kept in the member because the historical branch shows it as it stands.
        m_strPlanVersion = std::string(quarrin_text::kPlanVersion) + text;
        m_pFrame->SetPaneText(3, m_strPlanVersion);
    }
}
