// The live viewer's chart and scroll bar.
#include "Client/Wendle/WendleView.h"

#include "Client/Wendle/ChartZoom.h"
#include "Client/Wendle/TraceMarkers.h"
#include "Client/Wendle/WendleTypes.h"

#include "Chart/Chart2D.h"
#include "Chart/ChartTypes.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace
{
using zp::chart::Axis;
constexpr int kViewGroup = 1;
constexpr int kViewResetKey = 82; // 'R'
// The traces (1 to 3), the markers (4, 15) and the limit lines (5 to 14).
constexpr int kViewSeries = 15;
constexpr int kViewReadoutRows = 38;
} // namespace

// The chart and the scroll bar are children of this widget, so Qt deletes them with it.
CWendleView::CWendleView(QWidget* parent)
    : QWidget(parent), m_pChart(new zp::chart::CChart2D(this)),
      m_pScroll(new QScrollBar(Qt::Horizontal, this)),
      m_styles(EChartBuild::Spectrum, "Software\\Kestrow\\Morvane Monitoring View\\All Versions")
{
    setObjectName("WendleView");
    m_pChart->setObjectName("WendleChart");
    m_pScroll->setObjectName("WendleScrollBar");
    m_pScroll->hide();
    m_pChart->SetEventHandler(this);
    // This goes straight to the chart and not through the view's own SetBatch, so m_bBatchOn stays
    // false; the direct SetBatch(false) below must stay paired with it.
    m_pChart->SetBatch(true);
    m_pChart->SetSeriesCount(kViewGroup, kViewSeries);
    m_pChart->SetHoleValue(kViewGroup, kWendleMissingValue);
    // The markers and limit lines start hidden; they show when switched on.
    for (int series = 4; series <= kViewSeries; ++series)
        m_pChart->SetDisplay(kViewGroup, series, 3);
    // The chart's own bindings that the view leaves out: panning and zooming with the middle button and
    // Ctrl+left, the built-in reset key (the view's own 'R' resets through the zoom) and the middle drag.
    using namespace zp::chart;
    m_pChart->RemoveBinding(kMsgMiddleDown, kFlagMiddle, 0);
    m_pChart->RemoveBinding(kMsgMiddleDown, kFlagShift, 0);
    m_pChart->RemoveBinding(kMsgMiddleDown, kFlagControl, 0);
    m_pChart->RemoveBinding(kMsgLeftDown, kFlagControl, 0);
    m_pChart->RemoveBinding(kMsgKeyDown, 0, kViewResetKey);
    m_pChart->RemoveBinding(kMsgMouseMove, kFlagShift | kFlagMiddle, 0);
    m_pChart->SetDecimals(Axis::X, 1);
    m_pChart->SetLabelPrecision(Axis::X, 1);
    m_pChart->SetBatch(false);
    // actionTriggered reports what the user did, such as a line, a page or a drag, which
    // OnScrollAction needs to choose the zoom's code; a changed value alone would not tell them
    // apart.
    connect(m_pScroll, &QScrollBar::actionTriggered, this, &CWendleView::OnScrollAction);
    resize(486, 300);
}

CWendleView::~CWendleView()
{
    // The chart outlives this destructor body, as QWidget's destructor deletes it later. Without
    // this call it would keep a pointer to a handler whose own part is already gone.
    m_pChart->SetEventHandler(nullptr);
}

// The hold is updated before the switch is looked at, so SetBatch(false, Release) ends the batch
// in one call. An off during a hold is dropped, not remembered: the batch stays on until a later
// off arrives with the hold released.
void CWendleView::SetBatch(bool on, EWendleHold hold)
{
    if (hold == EWendleHold::Hold)
        m_bHold = true;
    else if (hold == EWendleHold::Release)
        m_bHold = false;
    // The batch is a switch, not a count: on while on does nothing.
    if (on && !m_bBatchOn)
    {
        m_bBatchOn = true;
        m_pChart->SetBatch(true);
    }
    else if (!on && !m_bHold && m_bBatchOn)
    {
        m_bBatchOn = false;
        m_pChart->SetBatch(false);
    }
}

WendleRange CWendleView::XData() const
{
    const auto& axis = m_pChart->AxisOf(Axis::X);
    return {axis.min, axis.max};
}

WendleRange CWendleView::XShown() const
{
    const auto& axis = m_pChart->AxisOf(Axis::X);
    return {axis.shownMin, axis.shownMax};
}

// Sets the axis limits and then shows all of them, so a zoomed range is lost; SetXShown changes
// the shown part alone.
void CWendleView::SetXData(double lo, double hi)
{
    m_pChart->SetAxisMin(Axis::X, lo);
    m_pChart->SetAxisMax(Axis::X, hi);
    m_pChart->SetShownRange(Axis::X, lo, hi);
}

void CWendleView::SetXShown(double lo, double hi)
{
    m_pChart->SetShownRange(Axis::X, lo, hi);
}

void CWendleView::SetXTicks(double major, double minor)
{
    m_pChart->SetTickSpacing(Axis::X, major);
    m_pChart->SetMinorSpacing(Axis::X, minor);
}

void CWendleView::SetXPrecision(int labelPrecision, int decimals)
{
    m_pChart->SetLabelPrecision(Axis::X, labelPrecision);
    m_pChart->SetDecimals(Axis::X, decimals);
}

WendleRange CWendleView::YShown() const
{
    const auto& axis = m_pChart->AxisOf(Axis::Y);
    return {axis.shownMin, axis.shownMax};
}

void CWendleView::SetYRange(double lo, double hi)
{
    m_pChart->SetAxisMin(Axis::Y, lo);
    m_pChart->SetAxisMax(Axis::Y, hi);
    m_pChart->SetShownRange(Axis::Y, lo, hi);
}

// A scale of 10 puts a grid line and a labelled tick at every 10 and a minor tick at every 2, with
// labels in whole numbers.
void CWendleView::SetYDivisions(int scale)
{
    m_pChart->SetGridSpacing(Axis::Y, scale);
    m_pChart->SetTickSpacing(Axis::Y, scale);
    m_pChart->SetDecimals(Axis::Y, 0);
    m_pChart->SetMinorSpacing(Axis::Y, 0.2 * scale);
}

void CWendleView::SetSeriesPointCount(int series, int count)
{
    m_pChart->SetPointCount(kViewGroup, series, count);
}

void CWendleView::SetSeriesDisplay(int series, int display)
{
    m_pChart->SetDisplay(kViewGroup, series, display);
}

void CWendleView::SetSeriesX(int series, std::span<const double> values)
{
    m_pChart->SetXArray(kViewGroup, series, values);
}

void CWendleView::SetSeriesY(int series, std::span<const double> values)
{
    m_pChart->SetYArray(kViewGroup, series, values);
}

// Keeps the info as given, since GetScrollInfo returns it and OnScrollAction puts the slider back
// to its pos. While m_bApplyingScroll is set, OnScrollAction ignores the bar, so a position set by
// the program does not scroll the zoom again.
void CWendleView::SetScrollInfo(const WendleScrollInfo& info)
{
    m_scrollInfo = info;
    // The range must come before the value, because QScrollBar clamps a value to its current
    // range. With max 999 and page 100 the range is 0 to 900 and a single step 100 / 6 = 16; a
    // page under 6 still steps by 1.
    m_bApplyingScroll = true;
    // The platform's maximum counts the page: the last position is max - page + 1.
    m_pScroll->setRange(0, std::max(0, info.max - info.page + 1));
    m_pScroll->setPageStep(std::max(1, info.page));
    m_pScroll->setSingleStep(std::max(1, info.page / 6));
    m_pScroll->setValue(info.pos);
    m_bApplyingScroll = false;
}

// The layout is redone because the bar takes its height from the chart: a view 300 high leaves the
// chart 285 with the bar and 300 without. Both arrows start enabled again on each call.
void CWendleView::ShowScrollBar(bool show)
{
    m_bScrollShown = show;
    m_bLeftArrow = m_bRightArrow = true;
    m_pScroll->setVisible(show);
    LayOutChildren(width(), height());
}

void CWendleView::EnableScrollArrows(bool left, bool right)
{
    m_bLeftArrow = left;
    m_bRightArrow = right;
}

void CWendleView::OnScrollAction(int action)
{
    if (m_bApplyingScroll || !m_pZoom)
        return;
    int code = -1;
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub:
        code = CChartZoom::LineLeft;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = CChartZoom::LineRight;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = CChartZoom::PageLeft;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = CChartZoom::PageRight;
        break;
    case QAbstractSlider::SliderMove:
        code = CChartZoom::ThumbTrack;
        break;
    default:
        return;
    }
    // Qt has already moved the slider position when this signal comes, but not yet the value, so
    // sliderPosition is where the user wants to go.
    m_pZoom->Scroll(code, m_pScroll->sliderPosition());
    // Qt takes its new value from the slider position after this handler. Setting it to the stored
    // pos makes the bar follow the zoom's own position and not Qt's step.
    m_pScroll->setSliderPosition(m_scrollInfo.pos);
}

void CWendleView::SetMarkers(CTraceMarkers* markers)
{
    m_pMarkers = markers;
    if (m_pMarkers)
        m_pMarkers->SetDefaultLayout(width());
}

void CWendleView::OnMouseDown(int button, int modifiers, int x, int y)
{
    if (m_pMarkers)
        m_pMarkers->OnMouseDown(button, modifiers, x, y);
}

void CWendleView::OnMouseUp(int, int, int, int)
{
    if (m_pMarkers)
        m_pMarkers->OnMouseUp();
}

// The event brings no position, so the one kept by the last OnMouseMove is used. That is why
// OnMouseMove stores it even when no markers are set.
void CWendleView::OnDblClick()
{
    if (m_pMarkers)
        m_pMarkers->OnDblClick(m_nMouseX, m_nMouseY);
}

void CWendleView::OnMouseMove(int button, int modifiers, int x, int y)
{
    m_nMouseX = x;
    m_nMouseY = y;
    if (m_pMarkers)
        m_pMarkers->OnMouseMove(button, modifiers, x, y);
}

// A key used here is handed back as 0 through the reference, and other keys keep their value.
// Without a zoom object, 'R' goes on to the markers like any other key.
void CWendleView::OnKeyDown(int& key, int)
{
    if (key == kViewResetKey && m_pZoom)
    {
        m_pZoom->ResetZoom();
        key = 0;
    }
    else if (m_pMarkers && m_pMarkers->OnKeyDown(key))
        key = 0;
}

void CWendleView::OnStartZoom(bool&)
{
    m_bHold = true; // the user starts changing the chart
}

// Marks that the range really changed between OnStartZoom and OnEndZoom; OnEndZoom uses the flag
// to tell a zoom from a gesture that changed nothing.
void CWendleView::OnZoom(zp::chart::ZoomBounds&, bool&)
{
    m_bChartChanged = true;
}

void CWendleView::OnEndZoom()
{
    if (m_bChartChanged)
    {
        // Cleared before the zoom is told, so the next gesture starts from an unchanged state. The
        // hold from OnStartZoom is not released on this path, only when nothing changed.
        m_bChartChanged = false;
        if (m_pZoom)
            m_pZoom->OnChartZoomed();
    }
    else
        m_bHold = false;
}

void CWendleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutChildren(event->size().width(), event->size().height());
}

// The batch is a switch, so the SetBatch(false) at the end also closes a batch the caller had
// opened, unless the hold is on.
void CWendleView::LayOutChildren(int width, int height)
{
    const int reserve = m_bScrollShown ? kScrollBarHeight : 0;
    SetBatch(true);
    m_pChart->setGeometry(0, 0, width, std::max(0, height - reserve));
    // The area and the margins are read, changed in part and written back, so the fields not set
    // here keep the chart's values.
    zp::chart::Rect area = m_pChart->ChartArea();
    area.width = width - 4;
    area.height = height - 4;
    m_pChart->SetChartArea(area);
    zp::chart::Margins margins = m_pChart->PlotMargins();
    margins.left = 50;
    margins.top = kViewReadoutRows; // the marker read-outs' two rows above the plot
    m_pChart->SetPlotMargins(margins);
    if (m_pMarkers)
        m_pMarkers->OnViewResized(width);
    SetBatch(false);
    // The bar is placed even while hidden, so it is in the right spot once shown.
    m_pScroll->setGeometry(0, height - kScrollBarHeight, width, kScrollBarHeight);
}

void CWendleView::ApplyChartStyles(bool singlePoint)
{
    m_styles.Load();
    // Set after Load so that a stored value cannot override the caller's request.
    if (singlePoint)
        m_styles.m_bSinglePoint = 1;
    // At a first start the built-in styles are read back from the chart and saved, so the next
    // start finds them and takes the Apply path. Setting m_bLoaded also lets KeepChartStyles save
    // from now on.
    if (m_styles.m_bLoaded == 0)
    {
        m_styles.ResetChart(*m_pChart);
        m_styles.ReadFromChart(*m_pChart);
        m_styles.Save();
        m_styles.m_bLoaded = 1;
    }
    else
        m_styles.Apply(*m_pChart);
}

void CWendleView::ResetChartProperties(int markerTrace)
{
    // Only the chart is changed here; the stored styles follow when KeepChartStyles next runs.
    m_styles.ResetChart(*m_pChart, markerTrace);
}

void CWendleView::KeepChartStyles()
{
    // Until ApplyChartStyles has run, the chart does not carry the user's styles, and saving it
    // would overwrite the stored ones.
    if (m_styles.m_bLoaded == 0)
        return;
    m_styles.ReadFromChart(*m_pChart);
    m_styles.Save();
}
