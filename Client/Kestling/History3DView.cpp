// The 3D graph views: the fill of the chart from the multi-trace set, the frequency range and its labels,
// the amplitude axis with its contour levels and labels, zoom, orientation and the status bar.
#include "Client/Kestling/History3DView.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"

#include "Chart/Chart3D.h"
#include "Common/ClientLog.h"
#include "Common/ZPDateTime.h"

#include <QResizeEvent>
#include <QShowEvent>

#include <cmath>
#include <cstdio>

// What the three views do differently.
struct CHistory3DKind
{
    int graphType;
    int dialogId;
    const char* className;
    // From 25 traces on only traces 1, 4, 7, ... get a row label.
    bool thinRowLabels;
    // The first header line: 0 dates with the period's times, 1 dates, 2 dates and the window.
    int header;
    // The amplitude axis' bottom value gets its label too (the detail view's labelling).
    bool labelBottom;
};

namespace
{
// One row per graph type, found by its first value and not by its position; the four view classes
// differ only in the row they pick.
constexpr CHistory3DKind kHistory3DKinds[] = {
    {PSV_24_HOUR, C24HourView::IDD, "C24HourView", false, 0, false},
    {PSV_MULTI_DAY, CMultiDayView::IDD, "CMultiDayView", true, 1, false},
    {PSV_MULTI_DAY_TIME_WINDOW, CMultiDayTimeWindowView::IDD, "CMultiDayTimeWindowView", true, 2, false},
    {PSV_TIME_WINDOW_DETAIL, CTimeWindowDetailView::IDD, "CTimeWindowDetailView", true, 0, true},
};
// Axis numbers count from 1 in the chart's setters, but Model().axes counts from 0, hence the "-
// 1" wherever the model is read.
constexpr int kH3Trace = 1; // chart axes: traces, frequencies, amplitudes
constexpr int kH3Frequency = 2;
constexpr int kH3Amplitude = 3;

const CHistory3DKind& H3Kind(int graphType)
{
    for (const CHistory3DKind& kind : kHistory3DKinds)
        if (kind.graphType == graphType)
            return kind;
    // A graph type that has no row gets the 24 hour view's.
    return kHistory3DKinds[0];
}

std::string H3Format(const char* format, double value)
{
    char text[64];
    // snprintf cuts a longer text to the buffer and still ends it with a null.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string H3Int(int value)
{
    return std::to_string(value);
}

// Remainder with the sign of the dividend, as the step tests need.
bool H3Multiple(int value, int step)
{
    // The test for 0 comes first because a remainder by 0 is undefined. Negative values work too:
    // -15 is a multiple of 5, and -13 leaves -3 and is not.
    return step != 0 && value % step == 0;
}

int H3Trunc(double value)
{
    // Cuts towards zero, so 12.4 gives 12 and -33.7 gives -33, which lies above the value;
    // AutoReference makes up for that with a step below the minimum.
    return static_cast<int>(std::trunc(value));
}
} // namespace

CHistory3DView::CHistory3DView(int graphType, CPerformanceStatisticsViewApp& app,
                               CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host, QWidget* parent)
    : CPSVGraphView(parent), m_kind(H3Kind(graphType)), m_app(app), m_doc(doc), m_host(host),
      m_style(EChartBuild::History,
              [&app]
              {
                  // The style keys live under the profile's "Settings" section, which the holder adds.
                  const std::string& section = app.SectionKeyPath();
                  const std::size_t cut = section.rfind('\\');
                  return cut == std::string::npos ? section : section.substr(0, cut);
              }()),
      m_pChart(new zp::chart::CChart3D(this))
{
    setObjectName(m_kind.className);
    m_pChart->setObjectName("Chart");
    // The template's chart: the trace axis shows its value labels in place of numbers, and the frequency
    // axis' spacing value (which the label thinning reads) keeps a label about every eighth of the range.
    m_pChart->SetAxisAnnotation(kH3Trace, 3);
    m_pChart->SetAxisFontSize(kH3Frequency, kFrequencySpacingValue);
}

CHistory3DView::~CHistory3DView() = default;

int CHistory3DView::GraphType() const
{
    return m_kind.graphType;
}

const CGetDataDialog* CHistory3DView::Data() const
{
    // Null when the document has no dialog for this graph type or one of another class; the
    // callers test for it.
    return dynamic_cast<const CGetDataDialog*>(m_doc.FetchDialog(m_kind.graphType));
}

void CHistory3DView::OnUpdate(int hint)
{
    // The hint is the graph type whose data changed, so the other views leave their charts alone.
    if (hint != m_kind.graphType)
        return;
    if (const CGetDataDialog* data = Data())
        RefreshGraph(*data);
}

void CHistory3DView::BatchOn()
{
    // Two calls, one for each level; BatchOff makes the same number, and the two methods must stay
    // matched.
    m_pChart->SetBatch(true); // the control's
    m_pChart->SetBatch(true); // the data's
}

void CHistory3DView::BatchOff()
{
    m_pChart->SetBatch(false);
    m_pChart->SetBatch(false);
}

double CHistory3DView::ShownValue(double stat) const
{
    // Percentages are not shifted by the units offset. The cap brings a missing value that a
    // positive offset pushed up back to exactly kPSVMissingValue, the chart's hole value.
    const double v = m_bPercentage ? stat : stat + m_dUnitsOffset;
    return v >= kPSVMissingValue ? kPSVMissingValue : v;
}

double CHistory3DView::Frequency(int column) const
{
    // A column out of range reads as 0.0, so an empty load can ask for its first and last
    // frequency without a test.
    return column >= 0 && column < static_cast<int>(m_freq.size()) ? m_freq[static_cast<std::size_t>(column)]
                                                                   : 0.0;
}

void CHistory3DView::RefreshGraph(const CGetDataDialog& data)
{
    // Set before anything else because ShownValue, the reference level and the axis title all
    // depend on it.
    m_bPercentage = data.IsPercentage() ? 1 : 0;
    m_pChart->SetHoleValue(kPSVMissingValue);
    BatchOn();
    const int n = data.GetTraceCount();
    const int m = data.GetPointCount();
    // Each trace takes three rows: two equal ones that form a ribbon and one of holes. Two traces
    // make six rows, with ribbons in rows 1-2 and 4-5 and gaps in rows 3 and 6.
    const int rows = 3 * n;
    // The grid starts out full of holes, so the gap rows need no writing of their own.
    std::vector<double> grid(static_cast<std::size_t>(rows) * static_cast<std::size_t>(std::max(m, 0)),
                             kPSVMissingValue);
    for (int k = 0; k < n; ++k)
    {
        const PSVArchTrace* trace = data.Trace(k);
        for (int j = 0; j < m; ++j)
        {
            // A trace that is null, or a point beyond the trace's fixed array, becomes a hole
            // rather than a read outside the data.
            const double v = trace && j < kPSVTracePoints
                                 ? ShownValue(trace->stat[static_cast<std::size_t>(j)])
                                 : kPSVMissingValue;
            // The values lie column by column, each column holding all rows. With two traces (six
            // rows), point 1 of trace 1 goes to places 6 + 3 = 9 and 10.
            const std::size_t column = static_cast<std::size_t>(j) * static_cast<std::size_t>(rows);
            grid[column + static_cast<std::size_t>(3 * k)] = v;
            grid[column + static_cast<std::size_t>(3 * k + 1)] = v;
            // row 3k+3 stays the gap to the next ribbon
        }
    }
    // Must come before SetValues: it gives the chart the grid size that the values are laid out
    // for.
    LoadGraph(rows, m, data);
    (void)m_pChart->SetValues(grid);
    if (m_style.m_bLoaded)
        m_style.Apply(*m_pChart);
    else
        m_style.ResetChart(*m_pChart);
    // Orientation and zoom come after the style, so each load starts from the standard view.
    ResetOrientation();
    ResetZoom();
    m_bDataPresent = n > 0;
    BatchOff();
}

void CHistory3DView::LoadGraph(int rows, int columns, const CGetDataDialog& data)
{
    m_pChart->SetGridSize(rows, columns);
    m_freq.clear();
    // The first trace's frequencies stand for all traces, as a column has one frequency. Without a
    // trace the list stays empty and each frequency reads as 0.
    if (const PSVArchTrace* first = data.Trace(0))
        for (int j = 0; j < columns && j < kPSVTracePoints; ++j)
            m_freq.push_back(first->freq[static_cast<std::size_t>(j)]);
    const double first = Frequency(0);
    const double last = Frequency(columns - 1);
    m_dStop = last;
    m_dStart = first;
    // The frequency axis counts from the first point: data from 50 to 550 give an axis from 0 to
    // 500. The previous range is set to the same limits, so that the ShowFrequencyRange call below
    // shifts nothing; it also needs m_nColumns and m_freq.
    m_dFreqAxisMin = 0;
    m_dFreqAxisMax = last - first;
    m_dPrevStart = first;
    m_dPrevStop = last;
    m_nColumns = columns;
    ShowFrequencyRange(first, last);
    SetRowLabels(rows, data);
    m_pChart->SetDataMode(2);
    for (int i = 1; i <= rows - 1; ++i)
        m_pChart->SetRowSpacing(i, 1.0);
    // Columns stand as far apart as their frequencies, so unevenly spaced points keep their true
    // places.
    for (int j = 1; j <= columns - 1; ++j)
        m_pChart->SetColumnSpacing(j, Frequency(j) - Frequency(j - 1));

    const int n = rows / 3;
    const PSVArchTrace* newest = data.Trace(0);
    const PSVArchTrace* oldest = data.Trace(n - 1);
    const std::string a = H3Int(newest ? newest->startMonPlanMajRev : 0);
    const std::string b = H3Int(oldest ? oldest->stopMonPlanMajRev : 0);
    // Equal major revisions give "3.X"; 3 and 5 give "3.X - 5.X".
    m_strMPVersion = a == b ? a + ".X" : a + ".X" + " - " + b + ".X";
    UpdateStatusBar(m_strMPVersion);
    // Works on the data limits that ShowFrequencyRange found above, so it cannot move before that
    // call.
    AutoReference();

    // An offset other than these three leaves the axis without a title.
    std::string unit;
    if (m_bPercentage)
        unit = "%";
    else if (m_dUnitsOffset == 0.0)
        unit = "dBmV";
    else if (m_dUnitsOffset == -48.75)
        unit = "dBm";
    else if (m_dUnitsOffset == 60.0)
        unit = "dBuV";
    m_pChart->SetAxisAnnotation(kH3Amplitude, 3);
    m_pChart->SetAxisTitle(kH3Amplitude, unit);
    m_pChart->SetHeader(FirstHeaderLine(data) + "\n" + m_host.GetStatisticText());
    m_strStartDate = data.GetStartDateText();
    m_strEndDate = data.GetEndDateText();
}

std::string CHistory3DView::FirstHeaderLine(const CGetDataDialog& data) const
{
    const std::string dates = data.GetStartDateText() + " - " + data.GetEndDateText();
    switch (m_kind.header)
    {
    case 0:
        return data.GetStartDateText() + " " + m_host.GetStartTimeText() + " - " + data.GetEndDateText() +
               " " + m_host.GetEndTimeText();
    case 2:
        return dates + "," + " " + m_host.GetStartTimeText() + " - " + m_host.GetEndTimeText();
    default:
        return dates;
    }
}

void CHistory3DView::SetRowLabels(int rows, const CGetDataDialog& data)
{
    m_pChart->SetAxisFontSize(kH3Trace, 33);
    m_pChart->SetAxisMin(kH3Trace, 0.0);
    // Rows lie at 0, 1, 2 and so on, and the last one is a gap, so the axis ends at the last
    // ribbon's second row: 4 for two traces.
    m_pChart->SetAxisMax(kH3Trace, rows - 2);
    m_pChart->ClearValueLabels(kH3Trace);
    const int n = rows / 3;
    if (!m_kind.thinRowLabels || n < 25)
    {
        // Trace k's ribbon lies at 3k and 3k + 1; the label goes to its second row.
        for (int k = 0; k < n; ++k)
            m_pChart->AddValueLabel(kH3Trace, 3 * k + 1, data.FirstLabel(k));
        return;
    }
    // Starts with trace 1 and takes every third: 4 + 9i is the second row of trace 1 + 3i. For 25
    // traces i runs from 0 to 7, which labels traces 1 to 22, and the index stays below n for
    // larger counts too.
    for (int i = 0; i < (n + 1) / 3; ++i)
        m_pChart->AddValueLabel(kH3Trace, 4 + 9 * i, data.FirstLabel(1 + 3 * i));
}

void CHistory3DView::ShowFrequencyRange(double start, double stop)
{
    m_dStart = start;
    m_dStop = stop;
    // The document keeps the shown range as well, so the two must change together.
    m_doc.m_dStartFrequency = start;
    m_doc.m_dStopFrequency = stop;
    // Each end moves by as much as its frequency changed. An axis of 0 to 500 that shows 50 to 550
    // becomes 50 to 250 when the range changes to 100 to 300.
    m_pChart->SetAxisMin(kH3Frequency, (start - m_dPrevStart) + m_dFreqAxisMin);
    m_pChart->SetAxisMax(kH3Frequency, (stop - m_dPrevStop) + m_dFreqAxisMax);
    // Read back from the chart, so the next shift builds on the limits it really holds.
    m_dFreqAxisMin = m_pChart->Model().axes[kH3Frequency - 1].min;
    m_dFreqAxisMax = m_pChart->Model().axes[kH3Frequency - 1].max;
    m_dPrevStart = m_dStart;
    m_dPrevStop = m_dStop;
    const int first = FindFrequencyColumn(start);
    const int last = FindFrequencyColumn(stop);
    SetFrequencyLabels(first, last);

    // The limits start crossed so that the first value replaces them. Only the columns in the
    // shown range count, so a narrower range can give a different reference level.
    m_dDataMax = -220.0;
    m_dDataMin = 220.0;
    if (const CGetDataDialog* data = Data())
        for (int k = 0; k < data->GetTraceCount(); ++k)
        {
            const PSVArchTrace* trace = data->Trace(k);
            if (!trace)
                continue;
            for (int c = first; c <= last && c < kPSVTracePoints; ++c)
            {
                if (c < 0)
                    continue;
                const double stored = trace->stat[static_cast<std::size_t>(c)];
                const double v = ShownValue(stored);
                if (v < m_dDataMin)
                    m_dDataMin = v;
                // The stored value is tested, before the units offset, so a missing point cannot
                // raise the maximum.
                if (v > m_dDataMax && stored < kPSVMissingValue)
                    m_dDataMax = v;
            }
        }
    m_nAmplitudeSpan = H3Trunc(m_dDataMax - m_dDataMin);
}

int CHistory3DView::FindFrequencyColumn(double x) const
{
    // The last point itself is never compared: anything above the one before it is the last column.
    const int m = static_cast<int>(m_freq.size());
    // Gives the last point at or below x, except near the end. With points 50, 100, 150 and 200,
    // 120 gives column 1 and 100 also gives 1, while 170 finds nothing above it among the first
    // three and gives column 3.
    int result = m <= 1 ? 0 : m - 1;
    for (int i = 0; i <= m - 2; ++i)
    {
        if (Frequency(i) > x)
        {
            result = i - 1;
            break;
        }
        if (std::fabs(Frequency(i) - x) < 0.0001)
        {
            result = i;
            break;
        }
    }
    result = std::min(result, m_nColumns - 1);
    // A frequency below the first data point has no point at or below it: the first column.
    return std::max(result, 0);
}

void CHistory3DView::SetFrequencyLabels(int i0, int i1)
{
    m_pChart->ClearColumnLabels();
    // The smallest distance between two labels, as a share of the shown range. An axis value of
    // 118, for example, gives 125 thousandths: 50 for a range of 400.
    const double spacing =
        (m_pChart->Model().axes[kH3Frequency - 1].fontSize + 7) * (Frequency(i1) - Frequency(i0)) * 0.001;
    int last = i0;
    for (int i = 0; i < m_nColumns; ++i)
    {
        std::string text = " ";
        // Both ends of the range are always labelled. A column between them needs more than the
        // spacing to the last labelled column and to the end, so labels do not run into each
        // other; the rest get a blank.
        if (i == i0 || i == i1 ||
            (i > i0 && i < i1 && Frequency(i) - Frequency(last) > spacing &&
             Frequency(i1) - Frequency(i) > spacing))
        {
            text = H3Format("%.2lf", Frequency(i));
            last = i;
        }
        m_pChart->AddColumnLabel(text, i + 1);
    }
}

void CHistory3DView::AutoReference()
{
    if (m_bPercentage)
    {
        // Percentages get no extra step above the maximum, which keeps the top from passing 100
        // needlessly; levels get one step of room at both ends.
        m_nTop = H3Trunc(m_dDataMax);
        m_nBottom = H3Trunc(m_dDataMin) - m_nStep;
    }
    else
    {
        m_nTop = H3Trunc(m_dDataMax) + m_nStep;
        m_nBottom = H3Trunc(m_dDataMin) - m_nStep;
    }
    ApplyAmplitudeAxis();
}

void CHistory3DView::IncreaseRefLevel()
{
    // Both ends move by the same step, so the span stays and multiples of the step remain
    // multiples.
    m_nTop += m_nStep;
    m_nBottom += m_nStep;
    ApplyAmplitudeAxis();
}

void CHistory3DView::DecreaseRefLevel()
{
    m_nTop -= m_nStep;
    m_nBottom -= m_nStep;
    ApplyAmplitudeAxis();
}

BOOL CHistory3DView::CanDecreaseRefLevel()
{
    // Allowed while the lowered top still covers the data: with a maximum of 12.4 and a step of
    // 10, a top of 30 may go down to 20 but not on to 10.
    return m_pChart->Model().axes[kH3Amplitude - 1].max - m_nStep >= m_dDataMax ? 1 : 0;
}

BOOL CHistory3DView::CanIncreaseRefLevel()
{
    // A percentage axis whose bottom lies one step below 0 may always move up to 0, whatever the
    // data.
    if (m_bPercentage && m_nBottom + m_nStep == 0)
        return 1;
    const zp::chart::Axis3D& axis = m_pChart->Model().axes[kH3Amplitude - 1];
    // The raised bottom must stay strictly below the smallest value.
    if (!(axis.min + m_nStep < m_dDataMin))
        return 0;
    if (!m_bPercentage)
        return 1;
    return m_dDataMax + m_nStep < 100 && axis.max < 100 ? 1 : 0;
}

void CHistory3DView::ApplyAmplitudeAxis()
{
    const int s = m_nStep;
    // A step of 0 would never make a multiple, and the loops below would not end.
    if (s <= 0)
        return; // the application gives 10, 5 or 2 dB
    // The top goes down to a multiple of the step as long as it stays above the data; if there is
    // none, the next loop goes up to one. Levels from -33.7 to 12.4 with a step of 10 arrive as 22
    // and -43 and end as 20 and -40.
    while (!H3Multiple(m_nTop, s))
    {
        if (m_nTop - 1 <= m_dDataMax)
            break;
        --m_nTop;
    }
    while (!H3Multiple(m_nTop, s))
        ++m_nTop;
    while (!H3Multiple(m_nBottom, s))
    {
        if (m_nBottom + 1 >= m_dDataMin)
            break;
        ++m_nBottom;
    }
    while (!H3Multiple(m_nBottom, s))
        --m_nBottom;
    // Shows at least 40 units. Whole steps at both ends keep the multiples: 20 to 0 with a step of
    // 5 becomes 30 to -10.
    while (m_nTop - m_nBottom < 40)
    {
        m_nTop += s;
        m_nBottom -= s;
    }
    // Widens to the wanted range one step at a time, bottom first, so the data stay near the
    // middle: 20 to -20 with a range of 60 and a step of 10 becomes 30 to -30.
    bool lowerBottom = true;
    while (m_nTop - m_nBottom < m_nAmplitudeRange)
    {
        if (lowerBottom)
            m_nBottom -= s;
        else
            m_nTop += s;
        lowerBottom = !lowerBottom;
    }
    // A percentage top comes from a maximum cut to a whole number, so it can lie just below the
    // data: 50.5 gives 50, which goes up to 60 here while the bottom goes down by the same 10.
    if (m_bPercentage)
        while (!(m_nTop >= m_dDataMax && H3Multiple(m_nTop, s)))
        {
            ++m_nTop;
            --m_nBottom;
        }
    // Kept as the range that the next call widens to, until ApplyProperties sets another.
    m_nAmplitudeRange = m_nTop - m_nBottom;
    if (m_bPercentage && (m_nAmplitudeRange > 100 || m_nTop > 100))
    {
        m_nAmplitudeRange = 100;
        m_nTop = 100;
        m_nBottom = 0;
    }
    SetContourLevels(m_nTop, m_nBottom);
    m_pChart->SetAxisMax(kH3Amplitude, m_nTop);
    m_pChart->SetAxisMin(kH3Amplitude, m_nBottom);
    SetAmplitudeLabels();
}

void CHistory3DView::SetContourLevels(int top, int bottom)
{
    // Takes out just the levels added by the last call, which m_levels remembers.
    for (int i = 0; i < m_nContourLevels; ++i)
        (void)m_pChart->RemoveLevel(m_levels[static_cast<std::size_t>(i)]);
    m_nContourLevels = 0;
    // Runs from the bottom to the top, both included: -40 to 20 with a step of 10 gives seven
    // levels. The step must be above 0, which ApplyAmplitudeAxis has checked.
    for (int v = bottom; v < top + m_nStep; v += m_nStep)
    {
        if (v == 0 && bottom == 0)
            continue;
        if (m_nContourLevels == kMaxContourLevels)
        {
            // The level table holds 200: a range and step that ask for more keep the first 200.
            WriteClientLog("Performance History: more than " + H3Int(kMaxContourLevels) +
                           " contour levels asked for (" + H3Int(bottom) + " to " + H3Int(top) + " step " +
                           H3Int(m_nStep) + "); the levels stop at " +
                           H3Int(m_levels[kMaxContourLevels - 1]));
            break;
        }
        (void)m_pChart->AddLevel(v);
        m_levels[static_cast<std::size_t>(m_nContourLevels++)] = v;
    }
}

std::vector<int> CHistory3DView::ContourLevels() const
{
    // Entries past m_nContourLevels are left over or unused, so they are not copied.
    return {m_levels.begin(), m_levels.begin() + m_nContourLevels};
}

void CHistory3DView::SetAmplitudeLabels()
{
    m_pChart->ClearValueLabels(kH3Amplitude);
    // Font size 33 and a range of 100, for example, give a spacing of 4. The range must be final
    // by now, so ApplyAmplitudeAxis calls this last.
    const double spacing =
        (m_pChart->Model().axes[kH3Amplitude - 1].fontSize + 7) * m_nAmplitudeRange * 0.001;
    int last = m_nTop;
    // The loop stops before end, so one less than the bottom lets the bottom value itself take
    // part.
    const int end = m_kind.labelBottom ? m_nBottom - 1 : m_nBottom;
    for (int v = m_nTop; v > end; v -= m_nStep)
    {
        std::string text = " ";
        if (v == m_nTop || (m_kind.labelBottom && v == m_nBottom) ||
            (std::abs(v - last) > spacing && std::abs(m_nBottom - last) > spacing))
        {
            text = H3Int(v);
            last = v;
        }
        m_pChart->AddValueLabel(kH3Amplitude, v, text);
    }
}

void CHistory3DView::Zoom(int direction)
{
    if (direction != 0 && direction != 1)
        return;
    const QRect r = m_pChart->PlotRect();
    const int c2 = r.left();
    const int c3 = r.top();
    const int c4 = r.width();
    const int c5 = r.height();
    const int x = (c4 + c2) / 2;
    const int y = (c5 + c3) / 2;
    // The drag covers an eighth of the plot's height; direction 0 ends at the larger y.
    const int d = c5 / 8;
    const int end = direction == 0 ? y + d : y - d;
    (void)m_pChart->InteractionStep(1, x, y);
    (void)m_pChart->InteractionStep(5, x, y);
    (void)m_pChart->InteractionStep(5, x, end);
    (void)m_pChart->InteractionStep(2, x, end);
}

void CHistory3DView::ResetOrientation()
{
    m_pChart->SetBatch(true);
    m_pChart->SetView(45.0, 3.0, 225.0);
    ResetChartLocation();
    m_pChart->SetBatch(false);
}

void CHistory3DView::ResetZoom()
{
    m_pChart->SetBatch(true);
    m_pChart->SetZoom(1.0, 0.0, 0.0);
    m_pChart->SetBatch(false);
}

void CHistory3DView::ResetChartLocation()
{
    // Each part gets the value it already has, so only the last argument matters here.
    for (int part : {3, 2, 1, 0})
        m_pChart->SetLocation(part, m_pChart->Model().location[part].value, true);
}

void CHistory3DView::UpdateStatusBar(const std::string& mpVersion)
{
    CZPDateTime now = CZPDateTime::GetCurrentTime();
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &now, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &now, FALSE, TRUE);
    m_host.SetStatusPane(0, date);
    m_host.SetStatusPane(1, time);
    m_host.SetStatusPane(2, "MP Ver:" + mpVersion);
}

void CHistory3DView::ApplyProperties(int range, double start, double stop, int step)
{
    BatchOn();
    // Step and range go in first because the axis is built from them, and the frequency range
    // comes before AutoReference, which needs the data limits of the shown columns. The range is a
    // minimum: data that need more widen it.
    m_nStep = step;
    m_nAmplitudeRange = range;
    ShowFrequencyRange(start, stop);
    AutoReference();
    BatchOff();
}

void CHistory3DView::LoadChartStyle(int graphType)
{
    m_style.Load(graphType);
}

void CHistory3DView::SaveChartStyle(int graphType)
{
    m_style.ReadFromChart(*m_pChart);
    m_style.Save(graphType);
}

void CHistory3DView::ResetChartStyle()
{
    m_style.ResetChart(*m_pChart);
}

void CHistory3DView::OnActivateView(bool activate)
{
    if (!activate)
        return;
    // Read again at each activation, but the chart is not refilled here: a new offset shows with
    // the next load.
    m_dUnitsOffset = m_app.GetLevelOffset();
    m_nStep = m_app.GetRefLevelStep();
    if (m_bFirstActivation)
    {
        Set3DChartFeatureSwitches(*m_pChart);
        m_bFirstActivation = 0;
    }
}

void CHistory3DView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pChart->setGeometry(0, 0, width(), height());
    m_pChart->raise();
    // Runs after the new geometry is set, so the location parts are applied to the chart at its
    // new size.
    ResetChartLocation();
    m_pChart->SetControlMode(1);
}

void CHistory3DView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pChart->setGeometry(0, 0, width(), height());
}

// The derived views add no behaviour of their own; the graph type passed on picks their row in the
// table above.
C24HourView::C24HourView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                         IPSVViewHost& host, QWidget* parent)
    : CHistory3DView(PSV_24_HOUR, app, doc, host, parent)
{
}

CMultiDayView::CMultiDayView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                             IPSVViewHost& host, QWidget* parent)
    : CHistory3DView(PSV_MULTI_DAY, app, doc, host, parent)
{
}

CMultiDayTimeWindowView::CMultiDayTimeWindowView(CPerformanceStatisticsViewApp& app,
                                                 CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                                                 QWidget* parent)
    : CHistory3DView(PSV_MULTI_DAY_TIME_WINDOW, app, doc, host, parent)
{
}

CTimeWindowDetailView::CTimeWindowDetailView(CPerformanceStatisticsViewApp& app,
                                             CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                                             QWidget* parent)
    : CHistory3DView(PSV_TIME_WINDOW_DETAIL, app, doc, host, parent)
{
}
