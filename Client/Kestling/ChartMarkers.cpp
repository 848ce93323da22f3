// The 2D graphs' markers: placing, moving, stepping and dragging them, and their read-outs.
#include "Client/Kestling/ChartMarkers.h"

#include "Client/Kestling/KestlingReport.h"

#include "Chart/Chart2D.h"
#include "Common/ZPDateTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// Chart labels of the read-outs.
constexpr int kCmTypeLabel = 1;
constexpr int kCmMainX = 2;
constexpr int kCmMainValue = 3;
constexpr int kCmDeltaCaption = 4;
constexpr int kCmDeltaX = 5;
constexpr int kCmDeltaDifference = 6;
constexpr int kCmMainSelected = 7;
constexpr int kCmDeltaSelected = 8;
constexpr int kCmShown = 1;
constexpr int kCmHidden = 3;
// Tested together as a mask of 12, so either key held alone is enough to make a press or a move
// leave the markers where they are.
constexpr int kCmShift = 4;
constexpr int kCmCtrl = 8;
constexpr int kCmKeyRight = 102; // numeric keypad 6
constexpr int kCmKeyLeft = 100;  // numeric keypad 4

// The chart's batch update for the length of one operation (nothing without a chart).
class CMarkerBatch
{
public:
    explicit CMarkerBatch(zp::chart::CChart2D* chart) : m_chart(chart)
    {
        if (m_chart)
            m_chart->SetBatch(true);
    }
    // Ending the batch in the destructor covers the early returns of the methods that hold one, so
    // none of them leaves the chart in batch mode.
    ~CMarkerBatch()
    {
        if (m_chart)
            m_chart->SetBatch(false);
    }
    CMarkerBatch(const CMarkerBatch&) = delete;
    CMarkerBatch& operator=(const CMarkerBatch&) = delete;

private:
    zp::chart::CChart2D* m_chart;
};

std::string CmFormat(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

// Records the binding only: a line already drawn on the old series is not moved. Any marker other
// than kDelta counts as the main one, as in Series, Point and Trace.
void CChartMarkers::SetMarkerSeries(int marker, int series)
{
    if (marker == kDelta)
        m_nDeltaSeries = series;
    else
        m_nMainSeries = series;
}

const StatisticTrace* CChartMarkers::TraceOf(int marker) const
{
    const int code = GetMarkerTrace(marker);
    return code == kPSVNoTrace ? nullptr : m_host.GetTraceSet().Find(code);
}

// Does not check the range: the caller keeps point at 0 or above, below nPoints and below
// kPSVTracePoints, as MoveMarker and FindNearestPoint do.
double CChartMarkers::XOf(const StatisticTrace& trace, int point) const
{
    const std::size_t i = static_cast<std::size_t>(point);
    return m_nXMode == 1 ? static_cast<double>(trace.times[i]) : trace.x[i];
}

bool CChartMarkers::WideEnough(zp::chart::CChart2D& chart) const
{
    // A width of 368 passes (376 > 375), while 367 does not (375 > 375 is false).
    return chart.ChartArea().width + 8 > kReadoutWidth;
}

void CChartMarkers::ShowSelectionMarks(zp::chart::CChart2D& chart) const
{
    if (!WideEnough(chart))
        return;
    // Both marks are set from the one selection, so at most one shows, and kNone turns both off.
    chart.SetLabelShown(kCmMainSelected, m_nSelected == kMain);
    chart.SetLabelShown(kCmDeltaSelected, m_nSelected == kDelta);
}

void CChartMarkers::WriteTypeLabel(zp::chart::CChart2D& chart) const
{
    std::string text;
    GetMarkerTypeText(text, kMain);
    chart.SetLabelText(kCmTypeLabel, text);
}

// Showing binds the trace first and then places, selects and colours the marker; hiding empties
// its series and drops the selection. The delta depends on the main marker: it follows the main
// one to a newly shown trace and goes when the main one goes.
void CChartMarkers::ShowMarker(int trace, int marker, bool show)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    CMarkerBatch batch(chart);
    if (show)
    {
        chart->SetDisplay(m_nGroup, Series(marker), kCmShown);
        // Must come before the next two calls: PlaceMarker looks up its points through this code,
        // and SelectMarker ignores a marker without a trace.
        Trace(marker) = trace;
        PlaceMarker(marker);
        SelectMarker(marker, true);
        // The difference is read from one trace for both markers, so a delta already on show moves
        // to the main marker's new trace and is centred again.
        if (marker == kMain && m_nDeltaTrace != kPSVNoTrace)
        {
            m_nDeltaTrace = trace;
            PlaceMarker(kDelta);
        }
        WriteTypeLabel(*chart);
    }
    else
    {
        chart->SetDisplay(m_nGroup, Series(marker), kCmHidden);
        chart->SetPointCount(m_nGroup, Series(marker), 0);
        m_nSelected = kNone;
        if (marker == kMain)
        {
            m_nMainTrace = kPSVNoTrace;
            for (int label : {kCmTypeLabel, kCmMainValue, kCmMainX})
                chart->SetLabelShown(label, false);
        }
        // Runs whichever marker is hidden, since a delta has nothing to be measured against once
        // the main marker is gone.
        m_nDeltaTrace = kPSVNoTrace;
        for (int label : {kCmDeltaCaption, kCmDeltaDifference, kCmDeltaX})
            chart->SetLabelShown(label, false);
        chart->SetDisplay(m_nGroup, m_nDeltaSeries, kCmHidden);
        chart->SetPointCount(m_nGroup, m_nDeltaSeries, 0);
        // The selection was cleared above, so hiding the delta hands it back to the main marker;
        // if that has no trace, SelectMarker does nothing and the selection stays kNone.
        if (marker == kDelta)
            SelectMarker(kMain, true);
        ShowSelectionMarks(*chart);
    }
    if (trace != kPSVNoTrace)
        SetMarkerColour(trace);
}

// Builds the marker as a two-point series from -220 to 220, which becomes a vertical line once
// MoveMarker gives both points the same x. The trace must be set already, or the line gets no x
// and the read-outs no text.
void CChartMarkers::PlaceMarker(int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    const int series = Series(marker);
    chart->SetPointCount(m_nGroup, series, 2);
    chart->SetY(m_nGroup, series, 1, -220.0);
    chart->SetY(m_nGroup, series, 2, 220.0);
    if (WideEnough(*chart))
    {
        const int* labels = nullptr;
        static constexpr int kMainLabels[] = {kCmTypeLabel, kCmMainValue, kCmMainX};
        static constexpr int kDeltaLabels[] = {kCmDeltaCaption, kCmDeltaDifference, kCmDeltaX};
        labels = marker == kDelta ? kDeltaLabels : kMainLabels;
        for (int i = 0; i < 3; ++i)
            chart->SetLabelShown(labels[i], true);
    }
    CenterMarker(marker);
    UpdateReadouts(marker);
}

void CChartMarkers::CenterMarker(int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    const zp::chart::Axis2D& x = chart->AxisOf(zp::chart::Axis::X);
    // Takes the middle of the shown range, not of the whole trace: with 50 to 550 on show, the
    // point with data nearest to 300 is chosen.
    Point(marker) = FindNearestPoint((x.shownMin + x.shownMax) / 2.0, marker);
    MoveMarker(marker);
}

// The point index is kept, so the marker stays at the same position in the new trace; if that
// trace is too short for it, MoveMarker leaves the line where it was.
void CChartMarkers::MoveMarkerToTrace(int trace, int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    CMarkerBatch batch(chart);
    Trace(marker) = trace;
    MoveMarker(marker);
    SetMarkerColour(trace);
    WriteTypeLabel(*chart);
}

void CChartMarkers::MoveMarker(int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    const StatisticTrace* trace = TraceOf(marker);
    if (!chart || !trace)
        return;
    const int point = Point(marker);
    // A fresh marker has point -1 and stops here, as does an index beyond the trace; the line,
    // m_dLastX and the read-outs then stay unchanged.
    if (point < 0 || point >= trace->nPoints || point >= kPSVTracePoints)
        return;
    // Set before UpdateReadouts, which takes the x text from this field and not from the point.
    m_dLastX = XOf(*trace, point);
    chart->SetX(m_nGroup, Series(marker), 1, m_dLastX);
    chart->SetX(m_nGroup, Series(marker), 2, m_dLastX);
    UpdateReadouts(marker);
}

void CChartMarkers::MoveMarkerToPixel(int x, int y, int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    CMarkerBatch batch(chart);
    double vx = 0;
    double vy = 0;
    // A pixel the chart cannot convert leaves the marker alone. Of the two values only x is used,
    // since the marker snaps along the x axis.
    if (!chart->PixelToValues(m_nGroup, x, y, vx, vy))
        return;
    Point(marker) = FindNearestPoint(vx, marker);
    MoveMarker(marker);
}

// Walks from the selected marker's point to the next one with data. With point 5 missing, a step
// right from 4 lands on 6. The index is stored only after the search succeeds, so running off
// either end changes nothing.
void CChartMarkers::StepMarker(bool right)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    CMarkerBatch batch(chart);
    if (m_nSelected == kNone)
        return;
    const StatisticTrace* trace = TraceOf(m_nSelected);
    if (!trace)
        return;
    const int count = std::min(trace->nPoints, kPSVTracePoints);
    int point = Point(m_nSelected);
    do
    {
        point += right ? 1 : -1;
        if (point < 0 || point >= count)
            return; // past the last point with data: the marker stays
    } while (trace->y[static_cast<std::size_t>(point)] >= kPSVMissingValue);
    Point(m_nSelected) = point;
    MoveMarker(m_nSelected);
}

// Switching off clears the selection whichever marker is passed, provided that marker has a trace.
void CChartMarkers::SelectMarker(int marker, bool on)
{
    if (GetMarkerTrace(marker) == kPSVNoTrace)
        return;
    m_nSelected = on ? marker : kNone;
    if (zp::chart::CChart2D* chart = m_host.GetShown2DChart())
        ShowSelectionMarks(*chart);
}

// Gives the main marker the line colour of its trace, then recolours the labels. The delta series
// keeps its own colour.
void CChartMarkers::SetMarkerColour(int trace)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart || trace < 0 || trace >= kPSVNoTrace)
        return;
    // Traces 0 to 2 are series 1 to 3 of group 1, and later codes start again at series 1 of group
    // 2: trace 4 is series 2 there.
    const int group = trace <= 2 ? 1 : 2;
    const int series = trace <= 2 ? trace + 1 : trace - 2;
    const auto& traces = chart->GroupOf(group).series;
    if (series > static_cast<int>(traces.size()))
        return;
    const zp::chart::Colorref colour = traces[static_cast<std::size_t>(series - 1)].line.color;
    if (m_nMainSeries <= static_cast<int>(chart->GroupOf(m_nGroup).series.size()))
    {
        const auto& own = chart->GroupOf(m_nGroup).series[static_cast<std::size_t>(m_nMainSeries - 1)];
        // The styles are copied and only the colour replaced, so the marker keeps its other line
        // and symbol settings.
        zp::chart::LineStyle line = own.line;
        line.color = colour;
        zp::chart::SymbolStyle symbol = own.symbol;
        symbol.color = colour;
        chart->SetLineStyle(m_nGroup, m_nMainSeries, line);
        chart->SetSymbolStyle(m_nGroup, m_nMainSeries, symbol);
    }
    UpdateLabelColours();
}

void CChartMarkers::UpdateLabelColours()
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart)
        return;
    const auto& series = chart->GroupOf(m_nGroup).series;
    // Series numbers start at 1 and the vector at 0; a number outside the group gives colour 0
    // instead of an access out of range.
    const auto colourOf = [&](int s)
    {
        return s >= 1 && s <= static_cast<int>(series.size())
                   ? series[static_cast<std::size_t>(s - 1)].line.color
                   : 0;
    };
    for (int label : {kCmTypeLabel, kCmMainValue, kCmMainX, kCmMainSelected})
        chart->SetLabelColor(label, colourOf(m_nMainSeries));
    for (int label : {kCmDeltaCaption, kCmDeltaDifference, kCmDeltaX, kCmDeltaSelected})
        chart->SetLabelColor(label, colourOf(m_nDeltaSeries));
}

std::string CChartMarkers::UnitsText() const
{
    return PSVLevelUnitsText(m_host.GetUnitsOffset());
}

// Call it after a move of the same marker: the x text comes from m_dLastX, which holds the x of
// whichever marker moved last.
void CChartMarkers::UpdateReadouts(int marker)
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    const StatisticTrace* trace = TraceOf(marker);
    if (!chart || !trace)
        return;
    const auto valueAt = [&](int point) -> const double*
    {
        return point >= 0 && point < trace->nPoints && point < kPSVTracePoints
                   ? &trace->y[static_cast<std::size_t>(point)]
                   : nullptr;
    };
    const double* own = valueAt(Point(marker));
    const double y = own ? *own : kPSVMissingValue;
    const double* main = valueAt(m_nMainPoint);
    // Both values come from the trace of the marker being updated. Main 10.0 and delta 7.5 give
    // -2.5; without a delta marker the difference is 0.
    const double* delta = m_nDeltaTrace != kPSVNoTrace ? valueAt(m_nDeltaPoint) : nullptr;
    const double difference = main && delta ? *delta - *main : 0.0;

    std::string xText;
    if (m_nXMode == 0)
        xText = CmFormat("%.3lf", m_dLastX) + " " + "MHz";
    else
    {
        const time_t t = static_cast<time_t>(m_dLastX);
        CZPDateTime at;
        at.SetFromTimeT(&t);
        (void)CZPDateTime::FormatTimeOf(xText, &at, FALSE, TRUE);
    }
    chart->SetLabelText(marker == kDelta ? kCmDeltaX : kCmMainX, xText);

    std::string valueText;
    std::string differenceText;
    const int code = GetMarkerTrace(marker);
    if (y >= kPSVMissingValue)
        valueText = differenceText = "Unavailable";
    else if (code <= 2)
    {
        // The offset is added to the level only, as it cancels out in a difference: with -48.75, a
        // level of 10 reads -38.750, and a difference of -2.5 stays -2.500.
        valueText = CmFormat("%.3lf", y + m_host.GetUnitsOffset()) + " " + UnitsText();
        differenceText = CmFormat("%.3lf", difference) + " " + UnitsText();
    }
    else
    {
        valueText = CmFormat("%.3lf%%", y);
        differenceText = CmFormat("%.3lf%%", difference);
    }
    if (marker == kMain)
        chart->SetLabelText(kCmMainValue, valueText);
    // Written for either marker, because moving the main one changes the difference too.
    chart->SetLabelText(kCmDeltaDifference, differenceText);
}

// Considers only points inside the shown x range that have data, and returns 0 when there are
// none, so the result alone does not prove that a point was found.
int CChartMarkers::FindNearestPoint(double x, int marker) const
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    const StatisticTrace* trace = TraceOf(marker);
    if (!chart || !trace)
        return 0;
    const zp::chart::Axis2D& axis = chart->AxisOf(zp::chart::Axis::X);
    int best = -1;
    double bestDistance = 0;
    for (int j = 0; j < trace->nPoints && j < kPSVTracePoints; ++j)
    {
        const double xj = XOf(*trace, j);
        if (xj < axis.shownMin || xj > axis.shownMax ||
            trace->y[static_cast<std::size_t>(j)] >= kPSVMissingValue)
            continue;
        const double d = std::fabs(x - xj);
        // For x = 10 and points at 4, 9 and 12 the distances are 6, 1 and 2: the search stops at
        // 12 and returns the point at 9. On a tie the earlier point wins.
        if (best < 0 || d < bestDistance)
        {
            best = j;
            bestDistance = d;
        }
        else
            break; // the points are in ascending x: the nearest lies behind
    }
    return best < 0 ? 0 : best;
}

void CChartMarkers::GetMarkerTypeText(std::string& text, int marker) const
{
    text = "Marker: ";
    switch (GetMarkerTrace(marker))
    {
    case 0:
        text += "Average";
        break;
    case 1:
        text += "Maximum";
        break;
    case 2:
        text += "Minimum";
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        // Trace codes 3 to 6 become threshold numbers 1 to 4.
        text += m_host.GetThresholdName(GetMarkerTrace(marker) - 2);
        break;
    default:
        break;
    }
}

// The click brings no position, so the last one stored by OnChartMouseMove is used. The right and
// bottom edges are exclusive: left 40 and width 300 accept 40 to 339.
void CChartMarkers::OnChartClick()
{
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart || m_nSelected == kNone)
        return;
    const zp::chart::Rect plot = chart->PlotArea();
    if (m_nMouseX >= plot.left && m_nMouseX < plot.left + plot.width && m_nMouseY >= plot.top &&
        m_nMouseY < plot.top + plot.height)
        MoveMarkerToPixel(m_nMouseX, m_nMouseY, m_nSelected);
}

void CChartMarkers::OnFrameDeactivated()
{
    // With the toggle back at 0, the next plain press picks a marker up again instead of putting
    // one down.
    m_bDragArmed = 0;
    m_nDragTarget = kNone;
}

void CChartMarkers::OnChartKeyDown(int key)
{
    if (key == kCmKeyRight)
        StepMarker(true);
    else if (key == kCmKeyLeft)
        StepMarker(false);
}

void CChartMarkers::OnChartMouseDown(int /*button*/, int modifiers, int x, int y)
{
    if (modifiers & (kCmShift | kCmCtrl))
        return;
    // A press toggles: the first arms the drag, the next ends it. Arming clears the target so that
    // the next move chooses the line afresh.
    m_bDragArmed = m_bDragArmed ? 0 : 1;
    if (m_bDragArmed)
        m_nDragTarget = kNone;
    if (x < 21 || x > 114)
        return;
    const bool summary = m_host.IsSummaryViewActive();
    // The rows are 11 pixels high, both ends included: 26 to 36 and 41 to 51 in the summary view,
    // 41 to 51 and 55 to 65 otherwise.
    const int firstRow = summary ? 26 : 41;
    const int secondRow = summary ? 41 : 55;
    if (y >= firstRow && y <= firstRow + 10)
        SelectMarker(kMain, true);
    else if (y >= secondRow && y <= secondRow + 10)
        SelectMarker(kDelta, true);
}

// The first move after arming only picks the line under the mouse and selects it; later moves drag
// it. If no line is near, the drag is disarmed.
void CChartMarkers::OnChartMouseMove(int /*button*/, int modifiers, int x, int y)
{
    // Stored before the modifier test, so that OnChartClick has the current position even while
    // Shift or Ctrl is held.
    m_nMouseX = x;
    m_nMouseY = y;
    if ((modifiers & (kCmShift | kCmCtrl)) || !m_bDragArmed)
        return;
    zp::chart::CChart2D* chart = m_host.GetShown2DChart();
    if (!chart || m_nSelected == kNone)
    {
        m_bDragArmed = 0;
        return;
    }
    if (m_nDragTarget != kNone)
    {
        // If the selection has changed since the line was picked, the drag ends rather than moving
        // the other marker.
        if (m_nDragTarget == m_nSelected)
            MoveMarkerToPixel(x, y, m_nSelected);
        else
            m_bDragArmed = 0;
        return;
    }
    const int height = chart->ChartArea().height;
    const auto lineAt = [&](int marker, int& px)
    {
        int py = 0;
        return GetMarkerTrace(marker) != kPSVNoTrace &&
               chart->PointToPixel(m_nGroup, Series(marker), 1, px, py) && std::abs(x - px) <= 10 && y > 39 &&
               y < height - 24;
    };
    int p0 = 0;
    int p1 = 0;
    int target = kNone;
    const bool onMain = lineAt(kMain, p0);
    if (onMain)
        target = kMain;
    if (lineAt(kDelta, p1))
    {
        // Lines on the same pixel column leave the choice to the selection. Otherwise the nearer
        // wins: main at 100 and delta at 108 give main for x = 103, delta for 105, and main for
        // the tie at 104.
        if (onMain && p1 == p0)
            target = m_nSelected;
        else
            target = !onMain || std::abs(x - p1) < std::abs(x - p0) ? kDelta : kMain;
    }
    m_nDragTarget = target;
    m_bDragArmed = target != kNone ? 1 : 0;
    if (target != kNone)
        SelectMarker(target, true);
}
