// The zoom and scroll rules of the frequency axis.
#include "Client/Wendle/ChartZoom.h"

#include "Client/Wendle/ReferenceLevel.h"

#include <cmath>

// Returns the smallest step of a doubling series that covers the span. The 13 steps run from
// 30/4096 up to 30, and anything wider gets 60. A span of 10 passes 7.5 and returns 15, which
// UpdateXAxisScale turns into ticks of 2.5 and 0.5.
double CChartZoom::TickPeriodFor(double span)
{
    double period = 0.00732421875;
    for (int i = 0; i < 13; ++i, period *= 2)
        if (period >= span)
            return period;
    return 60.0;
}

// Reads the range back from the chart, so the new range must be set before this is called.
void CChartZoom::UpdateXAxisScale()
{
    const WendleRange shown = m_chart.XShown();
    const double span = shown.hi - shown.lo;
    const double period = TickPeriodFor(span);
    m_chart.SetXTicks(period / 6, period / 30);
    // The limits are 30/1024 and 30/128. A span of 0.1 lies between them and gets a label
    // precision of 2 with 3 decimals.
    const int labelPrecision = span <= 0.029296875 ? 3 : span <= 0.234375 ? 2 : 1;
    const int decimals = span <= 0.234375 ? 3 : 1;
    m_chart.SetXPrecision(labelPrecision, decimals);
    m_bZoomInLimit = period <= 0.00732421875;
}

// Scroll positions count steps of kMinSpan from the start of the data. With data 1024 steps wide
// and 256 of them shown, max is 1023 and page is 256.
void CChartZoom::UpdateScrollBar()
{
    const WendleRange data = m_chart.XData();
    const WendleRange shown = m_chart.XShown();
    const double full = data.hi - data.lo;
    const double span = shown.hi - shown.lo;
    WendleScrollInfo info = m_chart.GetScrollInfo();
    // Without a data range the divisions below would have a zero or negative divisor, so the bar
    // is reset instead.
    if (full <= 0)
    {
        info = {};
        m_chart.SetScrollInfo(info);
        return;
    }
    const double steps = full / kMinSpan;
    info.max = static_cast<int>(std::lround(steps)) - 1;
    info.page = static_cast<int>((span / full) * steps);
    const double pos = ((shown.lo - data.lo) / full) * steps;
    // A view moved by less than one step reports 1, because position 0 stands for the left end,
    // where SetScrollPosition turns the left arrow off.
    info.pos = pos > 0 && pos < 1 ? 1 : static_cast<int>(pos);
    m_chart.SetScrollInfo(info);
}

void CChartZoom::SetShown(double lo, double hi)
{
    m_chart.SetBatch(true);
    m_chart.SetXShown(lo, hi);
    UpdateXAxisScale();
    m_chart.SetBatch(false);
}

// Halves the span around its centre, so 100 to 140 becomes 110 to 130, but never goes below
// kMinSpan.
void CChartZoom::ZoomIn()
{
    const WendleRange shown = m_chart.XShown();
    const double centre = (shown.lo + shown.hi) / 2;
    const double quarter = (shown.hi - shown.lo) / 4;
    double lo = centre - quarter;
    double hi = centre + quarter;
    bool limit = false;
    if (hi - lo < kMinSpan)
    {
        lo = centre - kMinSpan / 2;
        hi = centre + kMinSpan / 2;
        limit = true;
    }
    SetShown(lo, hi);
    // SetShown has just worked the flag out from the tick period, so setting it earlier would be
    // overwritten.
    if (limit)
        m_bZoomInLimit = true;
    UpdateScrollBar();
    m_chart.ShowScrollBar(true);
    m_bFullRange = false;
}

// Doubles the span around its centre. What would stick out past one end of the data is added at
// the other: with data 0 to 100, a view of 10 to 40 would become -5 to 55 and is moved to 0 to 60.
// If the other end is then reached too, the whole range is shown.
void CChartZoom::ZoomOut()
{
    const WendleRange data = m_chart.XData();
    const WendleRange shown = m_chart.XShown();
    const double span = shown.hi - shown.lo;
    double lo = shown.lo - span / 2;
    double hi = shown.hi + span / 2;
    bool whole = false;
    if (lo <= data.lo)
    {
        hi += data.lo - lo;
        lo = data.lo;
        if (hi >= data.hi)
        {
            hi = data.hi;
            whole = true;
        }
    }
    else if (hi >= data.hi)
    {
        lo -= hi - data.hi;
        hi = data.hi;
        if (lo <= data.lo)
        {
            lo = data.lo;
            whole = true;
        }
    }
    if (whole)
    {
        m_chart.ShowScrollBar(false);
        m_bFullRange = true;
    }
    SetShown(lo, hi);
    UpdateScrollBar();
}

void CChartZoom::ResetZoom()
{
    const WendleRange data = m_chart.XData();
    m_chart.SetBatch(true, EWendleHold::Hold);
    m_chart.SetXShown(data.lo, data.hi);
    UpdateXAxisScale();
    m_chart.ShowScrollBar(false);
    m_bFullRange = true;
    // Comes after UpdateXAxisScale, which would set the flag for data no wider than the smallest
    // tick period.
    m_bZoomInLimit = false;
    if (m_pScale)
        m_pScale->SetScale(10);
    if (m_pLevel)
        m_pLevel->AutoLevel();
    m_chart.SetBatch(false, EWendleHold::Release);
}

// An arrow moves by a sixth of the page and a page step by five sixths; with a page of 256 that is
// 42 and 213.
void CChartZoom::Scroll(int code, int position)
{
    const WendleScrollInfo info = m_chart.GetScrollInfo();
    const int p = info.pos;
    int n = p;
    switch (code)
    {
    case LineLeft:
    case PageLeft:
        n = p - (code == LineLeft ? info.page / 6 : info.page * 5 / 6);
        if (n < 0)
            n = 0;
        // With a page below 6 the integer division gives 0, so the view still moves by one step.
        // At position 0 this gives -1, which the check after the switch takes back to 0.
        if (n == p)
            n = p - 1;
        break;
    case LineRight:
    case PageRight:
        n = p + (code == LineRight ? info.page / 6 : info.page * 5 / 6);
        if (n == p)
            n = p + 1;
        break;
    case ThumbPosition:
    case ThumbTrack:
        n = position;
        break;
    default:
        // Any other scroll code leaves the view and the arrows untouched.
        return;
    }
    if (n < 0)
        n = 0;
    SetScrollPosition(n);
}

void CChartZoom::SetScrollPosition(int position)
{
    const WendleRange data = m_chart.XData();
    const WendleRange shown = m_chart.XShown();
    const double span = shown.hi - shown.lo;
    double lo = data.lo + position * kMinSpan;
    double hi = lo + span;
    // At the right end the window is pushed back instead of cut, so the span stays the same.
    if (hi > data.hi)
    {
        hi = data.hi;
        lo = hi - span;
    }
    // The span does not change when scrolling, so the ticks and precision need no update.
    m_chart.SetBatch(true);
    m_chart.SetXShown(lo, hi);
    m_chart.SetBatch(false);
    WendleScrollInfo info = m_chart.GetScrollInfo();
    info.pos = position;
    m_chart.SetScrollInfo(info);
    const bool left = position != 0;
    // The exact comparison holds because the step above assigns data.hi itself to hi. At position
    // 0 the right arrow stays on.
    const bool right = !(position != 0 && hi == data.hi);
    m_chart.EnableScrollArrows(left, right);
}

// Brings a range the chart has already zoomed to back within the rules: inside the data, at least
// kMinSpan wide, with level, scale, ticks and scroll bar to match.
void CChartZoom::OnChartZoomed()
{
    const WendleRange data = m_chart.XData();
    const WendleRange shown = m_chart.XShown();
    double lo = shown.lo < data.lo ? data.lo : shown.lo;
    double hi = shown.hi > data.hi ? data.hi : shown.hi;
    bool limit = false;
    if (hi - lo < kMinSpan)
    {
        // Widens around the centre, then moves inside the data. If kMinSpan were 4 and the data
        // ended at 100, a view of 99.5 to 100 would first become 97.75 to 101.75 and then 96 to
        // 100.
        const double centre = (lo + hi) / 2;
        lo = centre - kMinSpan / 2;
        if (lo < data.lo)
            lo = data.lo;
        hi = lo + kMinSpan;
        if (hi > data.hi)
        {
            hi = data.hi;
            lo = data.hi - kMinSpan;
        }
        limit = true;
    }
    m_chart.SetBatch(true);
    m_chart.SetXShown(lo, hi);
    const WendleRange y = m_chart.YShown();
    if (m_pLevel && m_pScale)
    {
        m_pLevel->SetLevel(y.hi);
        // Measured from the level that m_pLevel reports after the call, which need not equal y.hi.
        // A range of 15 gives scale 2, 30 gives 5, and 40 or more gives 10.
        const double range = m_pLevel->GetLevel() - y.lo;
        m_pScale->SetScale(range < 16 ? 2 : range < 40 ? 5 : 10);
    }
    UpdateXAxisScale();
    if (limit)
        m_bZoomInLimit = true;
    m_chart.SetBatch(false, EWendleHold::Release);
    // Exact comparison works here because a range reaching past the data was given the data's own
    // end values above.
    if (lo == data.lo && hi == data.hi)
    {
        m_bFullRange = true;
        m_chart.ShowScrollBar(false);
    }
    else
    {
        UpdateScrollBar();
        m_chart.ShowScrollBar(true);
        m_bFullRange = false;
    }
}
