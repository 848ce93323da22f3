// The live view's marker and delta marker.
#include "Client/Wendle/TraceMarkers.h"

#include "Client/Wendle/MVTrace.h"
#include "Client/Wendle/WendleChart.h"

#include "Chart/Chart2D.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
constexpr int kMarkGroup = 1;
constexpr const char* kMarkTitle = "Marker: ";
constexpr const char* kMarkDeltaTitle = "Delta";
constexpr const char* kMarkSelection = ">";
constexpr const char* kMarkMhz = " MHz";
constexpr const char* kMarkDb = " dB";
// The read-outs' rows and columns (control pixels): the titles where a press selects their marker.
constexpr int kMarkTitleX = 25;
constexpr int kMarkSelectionX = 12;
constexpr int kMarkRowMarker = 6;
constexpr int kMarkRowDelta = 18;
constexpr int kMarkRightInset = 25;
constexpr int kMarkAnchorTopLeft = 0;
constexpr int kMarkAnchorTop = 1;
constexpr int kMarkAnchorTopRight = 2;
// A line counts as under the mouse this near to it, between these margins of the chart area.
constexpr int kMarkGrabPixels = 11;
constexpr int kMarkGrabTop = 39;
constexpr int kMarkGrabBottom = 24;
constexpr int kMarkShiftCtrl = 4 | 8;
constexpr int kMarkKeyPad6 = 102;
constexpr int kMarkKeyPad4 = 100;

// Sets a label's text only when it changes (the read-outs are asked again with every trace).
void MarkText(zp::chart::CChart2D& chart, int label, const std::string& text)
{
    const zp::chart::Label2D* now = chart.LabelOf(label);
    if (!now || now->text != text)
        chart.SetLabelText(label, text);
}

std::string MarkNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3lf", v);
    return text;
}
} // namespace

// The trace and single-point callbacks may be empty and are tested before use. The units callback
// is called without a test, so it has to be set.
CTraceMarkers::CTraceMarkers(zp::chart::CChart2D& chart, IWendleChart& batch,
                             std::function<CMVTrace*(int)> traces, std::function<std::string()> units,
                             std::function<bool()> singlePoint)
    : m_chart(chart), m_batch(batch), m_traces(std::move(traces)), m_units(std::move(units)),
      m_singlePoint(std::move(singlePoint))
{
}

const char* CTraceMarkers::TraceName(int trace)
{
    switch (trace)
    {
    case CMVTrace::Average:
        return "Average";
    case CMVTrace::Normal:
        return "Normal";
    case CMVTrace::MaximumHold:
        return "Maximum";
    default:
        return "";
    }
}

bool CTraceMarkers::ReadoutsFit() const
{
    return m_chart.ChartArea().width > 296;
}

// The normal trace's count bounds the point index of both markers, whichever trace they sit on.
// Without that trace it is 0, and the callers' last index becomes -1, which they raise to 0.
int CTraceMarkers::NormalPointCount() const
{
    const CMVTrace* normal = m_traces ? m_traces(CMVTrace::Normal) : nullptr;
    return normal ? normal->PointCount() : 0;
}

// Without a trace the result is the missing value at frequency 0, so callers can go on and the
// read-outs leave the level blank.
double CTraceMarkers::LookUp(int which, double& frequency)
{
    frequency = 0.0;
    const CMVTrace* trace = m_traces ? m_traces(TraceOf(which)) : nullptr;
    if (!trace)
        return kWendleMissingValue;
    return trace->ValueAtPoint(PointRef(which), frequency);
}

void CTraceMarkers::SetTitle()
{
    m_chart.SetLabelText(1, std::string(kMarkTitle) + TraceName(m_nMarkerTrace));
}

// The label numbers used throughout are set out here: 1 to 3 are the marker's title, level and
// frequency, 4 to 6 the same for the delta, and 7 and 8 the selection signs beside the titles. All
// are hidden first, and OnViewResized then shows those of a marker that is set.
void CTraceMarkers::SetDefaultLayout(int width)
{
    m_chart.SetBatch(true);
    m_chart.SetLabelPosition(1, kMarkTitleX, kMarkRowMarker, kMarkAnchorTopLeft);
    m_chart.SetLabelPosition(4, kMarkTitleX, kMarkRowDelta, kMarkAnchorTopLeft);
    m_chart.SetLabelPosition(7, kMarkSelectionX, kMarkRowMarker, kMarkAnchorTopLeft);
    m_chart.SetLabelPosition(8, kMarkSelectionX, kMarkRowDelta, kMarkAnchorTopLeft);
    m_chart.SetLabelText(1, kMarkTitle);
    m_chart.SetLabelText(4, kMarkDeltaTitle);
    m_chart.SetLabelText(7, kMarkSelection);
    m_chart.SetLabelText(8, kMarkSelection);
    for (int label : {2, 3, 5, 6})
        m_chart.SetLabelText(label, "");
    for (int label = 1; label <= 8; ++label)
        m_chart.SetLabelShown(label, false);
    m_chart.SetBatch(false);
    OnViewResized(width);
}

// Frequencies are centred and levels hang from the right edge: at width 486 they sit at 243 and
// 461. Labels of a marker that is not set are moved but not shown.
void CTraceMarkers::OnViewResized(int width)
{
    m_chart.SetBatch(true);
    m_chart.SetLabelPosition(3, width / 2, kMarkRowMarker, kMarkAnchorTop);
    m_chart.SetLabelPosition(6, width / 2, kMarkRowDelta, kMarkAnchorTop);
    m_chart.SetLabelPosition(2, width - kMarkRightInset, kMarkRowMarker, kMarkAnchorTopRight);
    m_chart.SetLabelPosition(5, width - kMarkRightInset, kMarkRowDelta, kMarkAnchorTopRight);
    const bool fit = width > 300;
    if (m_nMarkerTrace != 0)
    {
        for (int label : {1, 2, 3})
            m_chart.SetLabelShown(label, fit);
        m_chart.SetLabelShown(7, fit && m_nSelected == Marker);
    }
    if (m_nDeltaTrace != 0)
    {
        for (int label : {4, 5, 6})
            m_chart.SetLabelShown(label, fit);
        m_chart.SetLabelShown(8, fit && m_nSelected == Delta);
    }
    m_chart.SetBatch(false);
}

// Setting a marker draws its line, selects it and brings an existing delta along. Taking one off
// also removes the delta, which has no meaning without a marker to measure from.
void CTraceMarkers::SetMarker(int trace, int which, bool on)
{
    m_batch.SetBatch(true);
    const int series = SeriesOf(which);
    if (on)
    {
        m_chart.SetDisplay(kMarkGroup, series, 1);
        (which == Delta ? m_nDeltaTrace : m_nMarkerTrace) = trace;
        PlaceMarker(which);
        SelectMarker(which, true);
        // Both markers must be on the same trace for their difference to make sense, so the delta
        // follows and loses its old point as well.
        if (which == Marker && m_nDeltaTrace != 0)
        {
            m_nDeltaTrace = trace;
            PlaceMarker(Delta);
        }
        SetTitle();
    }
    else
    {
        m_chart.SetDisplay(kMarkGroup, series, 3);
        m_chart.SetPointCount(kMarkGroup, series, 0);
        // Has to run while the trace number is still set: SelectMarker ignores a marker whose
        // trace is 0, and the selection would stay on a line that is gone.
        SelectMarker(which, false);
        if (which == Marker)
        {
            m_nMarkerTrace = 0;
            for (int label : {1, 2, 3, 7})
                m_chart.SetLabelShown(label, false);
        }
        else
            SelectMarker(Marker, true);
        // Reached for either marker. When only the delta was taken off, the selection has just
        // gone back to the marker.
        m_nDeltaTrace = 0;
        for (int label : {4, 5, 6, 8})
            m_chart.SetLabelShown(label, false);
        m_chart.SetDisplay(kMarkGroup, kDeltaSeries, 3);
        m_chart.SetPointCount(kMarkGroup, kDeltaSeries, 0);
    }
    UpdateMarkerColour(trace);
    m_batch.SetBatch(false);
}

// Starts the marker afresh: the point index goes back to -1 before the look-up, and the line is
// built from two points with the same x, running from kLineLow to kLineHigh. MoveMarker is the one
// that keeps the point.
void CTraceMarkers::PlaceMarker(int which)
{
    PointRef(which) = -1;
    double frequency = 0.0;
    (void)LookUp(which, frequency);
    const int series = SeriesOf(which);
    m_chart.SetPointCount(kMarkGroup, series, 2);
    const double x[2] = {frequency, frequency};
    const double y[2] = {kLineLow, kLineHigh};
    m_chart.SetXArray(kMarkGroup, series, x);
    m_chart.SetYArray(kMarkGroup, series, y);
    if (ReadoutsFit())
    {
        const int first = which == Delta ? 4 : 1;
        for (int label = first; label < first + 3; ++label)
            m_chart.SetLabelShown(label, true);
    }
    UpdateReadouts();
}

void CTraceMarkers::MoveMarker(int which)
{
    double frequency = 0.0;
    (void)LookUp(which, frequency);
    const int series = SeriesOf(which);
    // A line without its two points has nothing to shift, so only the read-outs are refreshed.
    // Points are counted from 1 here.
    if (m_chart.PointCount(kMarkGroup, series) >= 2)
    {
        m_chart.SetX(kMarkGroup, series, 1, frequency);
        m_chart.SetX(kMarkGroup, series, 2, frequency);
    }
    UpdateReadouts();
}

// Keeps the point index, so the marker stays at its place and reads the other trace's value there,
// whereas SetMarker would start it again.
void CTraceMarkers::MoveToTrace(int trace, int which)
{
    (which == Delta ? m_nDeltaTrace : m_nMarkerTrace) = trace;
    m_batch.SetBatch(true);
    MoveMarker(which);
    UpdateMarkerColour(trace);
    SetTitle();
    m_batch.SetBatch(false);
}

// Only the horizontal position counts; y is needed just for the pixel conversion. When there is no
// trace or the conversion fails, the last point is taken.
void CTraceMarkers::PlaceMarkerAt(int x, int y, int which)
{
    // The trace's point nearest to the pixel along the frequency axis.
    int index = NormalPointCount() - 1;
    double fx = 0.0;
    double fy = 0.0;
    const CMVTrace* trace = m_traces ? m_traces(TraceOf(which)) : nullptr;
    if (trace && m_chart.PixelToValues(kMarkGroup, x, y, fx, fy))
    {
        const auto& freqs = trace->Frequencies();
        double best = std::numeric_limits<double>::infinity();
        // The loop stops at the shorter of the frequency list and the point count. With points at
        // 10, 20 and 30 and the mouse at 25, the strict comparison keeps the earlier one, 20.
        for (std::size_t p = 0; p < freqs.size() && p < static_cast<std::size_t>(trace->PointCount()); ++p)
            if (std::abs(freqs[p] - fx) < best)
            {
                best = std::abs(freqs[p] - fx);
                index = static_cast<int>(p);
            }
    }
    PointRef(which) = std::max(index, 0);
    m_batch.SetBatch(true);
    MoveMarker(which);
    UpdateReadouts();
    m_batch.SetBatch(false);
}

void CTraceMarkers::StepMarker(bool up)
{
    if (m_nSelected == None)
        return;
    int& index = PointRef(m_nSelected);
    const int last = NormalPointCount() - 1;
    // The outer limit of 0 wins, so a trace without points, where last is -1, gives index 0. With
    // 500 points a step up from 499 stays at 499.
    index = std::max(0, std::min(index + (up ? 1 : -1), last));
    m_batch.SetBatch(true);
    MoveMarker(m_nSelected);
    UpdateReadouts();
    m_batch.SetBatch(false);
}

// A marker that is not set cannot be selected. The selection is stored even when the labels do not
// fit, and OnViewResized shows the sign once the window is wide enough.
void CTraceMarkers::SelectMarker(int which, bool on)
{
    if (TraceOf(which) == 0)
        return;
    m_nSelected = on ? which : None;
    if (ReadoutsFit())
    {
        m_chart.SetLabelShown(7, m_nSelected == Marker);
        m_chart.SetLabelShown(8, m_nSelected == Delta);
    }
}

// Gives the line its two points and its vertical ends again. The frequency is filled in only for a
// marker that is set, from its stored point.
void CTraceMarkers::SetLineForm(int which)
{
    const int series = SeriesOf(which);
    m_chart.SetPointCount(kMarkGroup, series, 2);
    m_chart.SetY(kMarkGroup, series, 1, kLineLow);
    m_chart.SetY(kMarkGroup, series, 2, kLineHigh);
    if (TraceOf(which) != 0)
    {
        MoveMarker(which);
        UpdateReadouts();
    }
}

// The delta's read-outs are delta minus marker. With the marker at 100 MHz and -42.5 and the delta
// at 102.5 MHz and -30, they show 2.500 MHz and 12.500 dB. Both frequencies are also stored, and
// the marker's goes into snapshots.
void CTraceMarkers::UpdateReadouts()
{
    if (m_nMarkerTrace == 0)
        return;
    double f = 0.0;
    const double level = LookUp(Marker, f);
    m_dMarkerFreq = f;
    MarkText(m_chart, 3, MarkNumber(f) + " " + kMarkMhz);
    // A point without a value has no level to read.
    MarkText(m_chart, 2, level < kWendleMissingValue ? MarkNumber(level) + " " + m_units() : std::string());
    if (m_nDeltaTrace == 0)
        return;
    double fd = 0.0;
    const double deltaLevel = LookUp(Delta, fd);
    m_dDeltaFreq = fd;
    MarkText(m_chart, 6, MarkNumber(fd - f) + " " + kMarkMhz);
    MarkText(m_chart, 5,
             level < kWendleMissingValue && deltaLevel < kWendleMissingValue
                 ? MarkNumber(deltaLevel - level) + kMarkDb
                 : std::string());
}

// Gives the marker line the colour of its trace, found in series 1 to 3 of the same chart group. A
// trace number outside the three, such as 0, leaves the line alone and refreshes just the labels.
void CTraceMarkers::UpdateMarkerColour(int trace)
{
    const int series = trace == CMVTrace::Normal        ? 1
                       : trace == CMVTrace::MaximumHold ? 2
                       : trace == CMVTrace::Average     ? 3
                                                        : 0;
    if (series != 0 && static_cast<int>(m_chart.GroupOf(kMarkGroup).series.size()) >= kMarkerSeries)
    {
        const auto& source = m_chart.GroupOf(kMarkGroup).series[series - 1];
        // In single-point mode the colour is taken from the trace's symbol instead of its line.
        const zp::chart::Colorref colour =
            m_singlePoint && m_singlePoint() ? source.symbol.color : source.line.color;
        const auto& marker = m_chart.GroupOf(kMarkGroup).series[kMarkerSeries - 1];
        // Every trace asks again: only a new colour restyles the chart.
        if (marker.line.color != colour || marker.symbol.color != colour)
        {
            zp::chart::LineStyle line = marker.line;
            line.color = colour;
            zp::chart::SymbolStyle symbol = marker.symbol;
            symbol.color = colour;
            m_chart.SetLineStyle(kMarkGroup, kMarkerSeries, line);
            m_chart.SetSymbolStyle(kMarkGroup, kMarkerSeries, symbol);
        }
    }
    UpdateLabelColours();
}

// Labels take the line colour of their own marker, so this has to follow a restyling of the marker
// series. Until the chart group has its delta series nothing is done.
void CTraceMarkers::UpdateLabelColours()
{
    const auto& series = m_chart.GroupOf(kMarkGroup).series;
    if (static_cast<int>(series.size()) < kDeltaSeries)
        return;
    const auto colour = [this](int label, zp::chart::Colorref c)
    {
        const zp::chart::Label2D* now = m_chart.LabelOf(label);
        if (!now || now->fg != c)
            m_chart.SetLabelColor(label, c);
    };
    for (int label : {1, 2, 3, 7})
        colour(label, series[kMarkerSeries - 1].line.color);
    for (int label : {4, 6, 5, 8})
        colour(label, series[kDeltaSeries - 1].line.color);
}

void CTraceMarkers::CenterMarkers()
{
    // Both trace numbers are saved first, because taking the marker off sets them to 0. Setting
    // the markers again then starts them from index -1.
    const int trace = m_nMarkerTrace;
    const int delta = m_nDeltaTrace;
    SetMarker(trace, Marker, false);
    SetMarker(trace, Marker, true);
    if (delta != 0)
        SetMarker(delta, Delta, true);
}

// Choosing a trace sets the marker there, choosing the same one again takes it off, and choosing
// another moves marker and delta over with their points kept.
void CTraceMarkers::AssignMarker(int trace)
{
    if (m_nMarkerTrace == 0)
        SetMarker(trace, Marker, true);
    else if (m_nMarkerTrace == trace)
        SetMarker(trace, Marker, false);
    else
    {
        MoveToTrace(trace, Marker);
        if (m_nDeltaTrace != 0)
            MoveToTrace(trace, Delta);
    }
}

void CTraceMarkers::ToggleDelta()
{
    if (m_nMarkerTrace == 0)
        return;
    // The delta goes on the marker's own trace. The last argument is true when there is no delta
    // yet, which makes this a switch.
    SetMarker(m_nMarkerTrace, Delta, m_nDeltaTrace == 0);
}

// Only the marker is recorded; the delta has no place in the snapshot.
void CTraceMarkers::CopyToSnapshot(WendleMarkersRecord& record) const
{
    record.activeMarker = m_nMarkerTrace;
    record.graphFrequency = m_dMarkerFreq;
    record.point = m_nMarkerPoint;
}

void CTraceMarkers::SetFromSnapshot(const WendleMarkersRecord& record)
{
    m_nMarkerTrace = record.activeMarker;
    m_dMarkerFreq = record.graphFrequency;
    m_nMarkerPoint = record.point;
    // The marker's trace must already be restored here, because removing the delta hands the
    // selection to the marker, and SelectMarker ignores one without a trace.
    SetMarker(CMVTrace::Normal, Delta, false);
    if (record.activeMarker != 0)
    {
        m_nSelected = Marker;
        // Needed after the call above, which coloured the marker as the normal trace. The line
        // itself is not placed here; SetLineForm does that from the restored point.
        UpdateMarkerColour(record.activeMarker);
    }
}

// A press starts a drag, or ends one that is still on, and forgets the line held before, so the
// first move looks for one again. A press on the title area, x 21 to 114, also selects: y 6 to 16
// the marker, 19 to 29 the delta.
void CTraceMarkers::OnMouseDown(int, int modifiers, int x, int y)
{
    if ((modifiers & kMarkShiftCtrl) != 0)
        return;
    m_bDrag = !m_bDrag;
    if (m_bDrag)
        m_nUnderMouse = -1;
    if (x > 20 && x < 115)
    {
        if (y >= 6 && y < 17)
            SelectMarker(Marker, true);
        else if (y > 18 && y < 30)
            SelectMarker(Delta, true);
    }
}

void CTraceMarkers::OnMouseUp()
{
    // A drag ends with its button.
    m_bDrag = false;
}

// The first move of a drag finds the line near the mouse and selects it, and the following moves
// carry it along. A drag without a selected marker is dropped at once.
void CTraceMarkers::OnMouseMove(int, int modifiers, int x, int y)
{
    if ((modifiers & kMarkShiftCtrl) != 0 || !m_bDrag)
        return;
    if (m_nSelected == None)
    {
        m_bDrag = false;
        return;
    }
    if (m_nUnderMouse >= 0)
    {
        // If the selection changed in the middle of the drag, the drag ends instead of moving a
        // line the user did not take hold of.
        if (m_nUnderMouse == m_nSelected)
            PlaceMarkerAt(x, y, m_nSelected);
        else
            m_bDrag = false;
        return;
    }
    if (m_nMarkerTrace == 0)
        return;
    const int height = m_chart.ChartArea().height;
    // Gives the horizontal distance in pixels, or -1 when the marker is not set or out of reach.
    // One end of the line is enough, as both have the same x. In a chart 300 high, y must lie
    // between 40 and 275.
    const auto distance = [&](int which) -> int
    {
        int px = 0;
        int py = 0;
        if (TraceOf(which) == 0 || !m_chart.PointToPixel(kMarkGroup, SeriesOf(which), 1, px, py))
            return -1;
        const int d = std::abs(x - px);
        return d < kMarkGrabPixels && y > kMarkGrabTop && y < height - kMarkGrabBottom ? d : -1;
    };
    const int dm = distance(Marker);
    const int dd = distance(Delta);
    int found = -1;
    // The nearer line wins: distances 4 and 7 give the marker. At equal distances the selected one
    // is kept, so lines lying on top of each other do not swap during a drag.
    if (dm >= 0 && dd >= 0)
        found = dm < dd ? Marker : dd < dm ? Delta : (m_nSelected == Delta ? Delta : Marker);
    else if (dm >= 0)
        found = Marker;
    else if (dd >= 0)
        found = Delta;
    // A drag that began away from both lines ends here, so that it does not pick one up later
    // while passing over it.
    if (found < 0)
    {
        m_bDrag = false;
        return;
    }
    m_nUnderMouse = found;
    SelectMarker(found, true);
}

// Brings the selected marker straight to the point nearest the mouse, without a drag.
void CTraceMarkers::OnDblClick(int x, int y)
{
    if (m_nSelected != None)
        PlaceMarkerAt(x, y, m_nSelected);
}

// True tells the caller that the key was used, even when no marker is selected and StepMarker did
// nothing.
bool CTraceMarkers::OnKeyDown(int key)
{
    if (key == kMarkKeyPad6 || key == kMarkKeyPad4)
    {
        StepMarker(key == kMarkKeyPad6);
        return true;
    }
    return false;
}
