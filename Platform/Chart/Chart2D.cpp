/*
 * Keeps a two-dimensional chart as plain data in m_model and mirrors it onto a QCustomPlot child
 * widget. Most setters write the model, mark what has become stale and call Changed, which redraws
 * at once or, inside a batch, leaves the redraw pending. Redraw then brings the plot up to date in
 * a fixed order: graphs, child geometry, data, point marks, look and labels, and last the curves.
 * Mouse and key events of the plot come in through eventFilter, are reported to m_events and turn
 * into new shown ranges in the model. Groups, series and points count from 1 in the calls and from
 * 0 in the containers; group 1 uses the first y axis, group 2 the second.
 */
#include "Chart/Chart2D.h"

#include "Chart/ChartShared.h"
#include "Chart/ChartState.h"

#include <qcustomplot.h>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace zp::chart
{
namespace
{
// Stands for a hole in a line: QCustomPlot interrupts a graph's line at a NaN value, so the
// neighbours of a hole are not joined.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The gestures a user can make, each as message, modifier mask and key. Has looks these three
// numbers up in the model's removed bindings, so RemoveBinding with the same numbers switches the
// gesture off.
const Binding kZoomBox{kMsgLeftDown, kFlagShift, 0};
const Binding kPanMiddle{kMsgMiddleDown, kFlagMiddle, 0};
const Binding kPanCtrlLeft{kMsgLeftDown, kFlagControl, 0};
const Binding kPanX{kMsgMiddleDown, kFlagControl, 0};
const Binding kZoomAbout{kMsgMiddleDown, kFlagShift, 0};
// Tested on each move of a zoom-about drag, apart from kZoomAbout, which is tested at the press.
// With only this one removed the drag still starts but changes nothing.
const Binding kZoomAboutMove{kMsgMouseMove, kFlagShift | kFlagMiddle, 0};
// 0x52 is the virtual-key code of R, the same number VirtualKeyOf returns for that letter.
const Binding kResetKey{kMsgKeyDown, 0, 0x52};
const Binding kStylePages{kMsgRightDown, 0, 0};

// Turns a shape code into a scatter style. Codes 11, 13 and 14 pass the colour twice, as pen and
// as brush, and so give filled symbols, where 3, 4 and 5 are outlines of the same forms. A size
// below 1 is drawn as 1.
QCPScatterStyle ScatterOf(int shape, int size, Colorref color)
{
    QColor c = ToQColor(color);
    double s = std::max(size, 1);
    switch (shape)
    {
    case kShapeNone:
        return QCPScatterStyle(QCPScatterStyle::ssNone);
    case 3:
        return QCPScatterStyle(QCPScatterStyle::ssSquare, c, s);
    case 4:
        return QCPScatterStyle(QCPScatterStyle::ssTriangle, c, s);
    case 5:
        return QCPScatterStyle(QCPScatterStyle::ssDiamond, c, s);
    case 6:
        return QCPScatterStyle(QCPScatterStyle::ssStar, c, s);
    case 7:
        return QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, c, s);
    case 8:
        return QCPScatterStyle(QCPScatterStyle::ssCross, c, s);
    case 9:
        return QCPScatterStyle(QCPScatterStyle::ssPlus, c, s);
    case 10:
        return QCPScatterStyle(QCPScatterStyle::ssCircle, c, s);
    case 11:
        return QCPScatterStyle(QCPScatterStyle::ssSquare, c, c, s);
    case 13:
        return QCPScatterStyle(QCPScatterStyle::ssDiamond, c, c, s);
    case 14:
        return QCPScatterStyle(QCPScatterStyle::ssTriangle, c, c, s);
    default:
        return QCPScatterStyle(QCPScatterStyle::ssDisc, c, s); // 2, 12 and unknown codes
    }
}

// Anchors run clockwise from 1 at top centre to 7 at centre left, with 8 in the middle; 0 and
// unknown values mean top left. ApplyLabels and paintEvent both use this mapping, which keeps the
// two drawings of one label on the same spot.
Qt::Alignment AlignmentOf(int anchor)
{
    switch (anchor)
    {
    case 1:
        return Qt::AlignTop | Qt::AlignHCenter;
    case 2:
        return Qt::AlignTop | Qt::AlignRight;
    case 3:
        return Qt::AlignVCenter | Qt::AlignRight;
    case 4:
        return Qt::AlignBottom | Qt::AlignRight;
    case 5:
        return Qt::AlignBottom | Qt::AlignHCenter;
    case 6:
        return Qt::AlignBottom | Qt::AlignLeft;
    case 7:
        return Qt::AlignVCenter | Qt::AlignLeft;
    case 8:
        return Qt::AlignCenter;
    default:
        return Qt::AlignTop | Qt::AlignLeft;
    }
}

// Packs the held keys and buttons into one mask. On a press Qt already counts the pressed button
// among the held ones, on a release no longer, so gesture tests mask the result down to Shift and
// Control.
int ModifiersOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    int f = 0;
    if (mods & Qt::ShiftModifier)
        f |= kFlagShift;
    if (mods & Qt::ControlModifier)
        f |= kFlagControl;
    if (buttons & Qt::LeftButton)
        f |= kFlagLeft;
    if (buttons & Qt::RightButton)
        f |= kFlagRight;
    if (buttons & Qt::MiddleButton)
        f |= kFlagMiddle;
    return f;
}

// Gives 0 for other buttons and also during a move, where Qt reports no button as the cause of the
// event.
int ButtonOf(Qt::MouseButton b)
{
    switch (b)
    {
    case Qt::LeftButton:
        return kFlagLeft;
    case Qt::RightButton:
        return kFlagRight;
    case Qt::MiddleButton:
        return kFlagMiddle;
    default:
        return 0;
    }
}

// Qt keys as virtual-key codes: letters and digits are their upper-case characters.
int VirtualKeyOf(const QKeyEvent* e)
{
    // Qt gives a keypad digit the same key code as the main one and tells them apart by a
    // modifier, so the keypad test has to come first: keypad 5 becomes 0x65, while the 5 of the
    // main row stays 0x35.
    int k = e->key();
    // The numeric pad's digits are keys of their own (VK_NUMPAD0 to VK_NUMPAD9).
    if (k >= Qt::Key_0 && k <= Qt::Key_9 && (e->modifiers() & Qt::KeypadModifier))
        return 0x60 + (k - Qt::Key_0);
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;
    switch (k)
    {
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return k & 0xFFFF;
    }
}

// How far a zoom drag of dy pixels on a chart area of height h zooms: 1.25 per eighth of the height.
double DragFactor(int dy, int h)
{
    // For h = 400 a drag of 50 pixels down gives 1.25 to the power 1, so 1.25; 50 pixels up gives
    // 0.8 and no movement gives 1. Callers divide the range by the factor, so dragging down zooms
    // in. A height of 0 counts as 1 to keep the division defined.
    return std::pow(1.25, 8.0 * double(dy) / double(std::max(h, 1)));
}

// The values of an axis' value labels whose text is drawn: a label that would overlap one already kept (its
// measured text and a character's room on either side) is drawn blank. The first and the last label in the
// shown range are kept first; labels outside it and blank ones are kept as they are.
std::set<double> ReadableValueLabels(const Axis2D& a, const QCPAxis& q, const QRect& plot)
{
    // Works in two passes: the first measures the candidates in the shown range and lets the
    // others through, the second picks from the candidates those that do not collide. The second
    // compares only neighbours, so it needs the labels to come in ascending order of value.
    std::set<double> drawn;
    // The shown range may run backwards, so its ends are sorted before they are compared with the
    // labels.
    const double lo = std::min(a.shownMin, a.shownMax), hi = std::max(a.shownMin, a.shownMax);
    const bool across = q.orientation() == Qt::Horizontal;
    const int length = across ? plot.width() : plot.height();
    const QFontMetrics fm(q.tickLabelFont());
    struct Extent
    {
        double value, from, to;
    };
    std::vector<Extent> shown;
    for (const auto& [v, text] : a.valueLabels)
    {
        const QString t = QString::fromStdString(text);
        // The tests for an empty range and an empty plot also guard the division by (hi - lo)
        // below; in both cases no label is dropped.
        if (v < lo || v > hi || t.trimmed().isEmpty() || hi <= lo || length <= 0)
        {
            drawn.insert(v);
            continue;
        }
        const QRect box = fm.boundingRect(QRect(), Qt::TextDontClip, t);
        const double half = (across ? box.width() : box.height()) / 2.0 + fm.averageCharWidth();
        // The distance is measured from the low end on both axes, since only the overlap between
        // labels counts. With a range of 0 to 10 over 500 pixels, value 2 sits at 100; a text 30
        // wide and a character width of 6 give half = 21 and the extent 79 to 121.
        const double at = (v - lo) / (hi - lo) * length;
        shown.push_back({v, at - half, at + half});
    }
    if (shown.empty())
        return drawn;
    // A reference and a pointer into the vector are held from here on, so nothing may be added to
    // it any more.
    const Extent& last = shown.back();
    const Extent* kept = &shown.front();
    drawn.insert(kept->value);
    // An inner label is kept if it starts after the last kept one ends and also ends before the
    // last label starts. After an extent of 79 to 121, one of 129 to 171 stays and one of 110 to
    // 152 is left out.
    for (size_t i = 1; i + 1 < shown.size(); ++i)
        if (shown[i].from >= kept->to && shown[i].to <= last.from)
        {
            kept = &shown[i];
            drawn.insert(kept->value);
        }
    // The inner labels were already chosen to leave room for the last one, so it has to be
    // compared with the first only. If those two overlap, the first wins.
    if (shown.size() > 1 && last.from >= shown.front().to)
        drawn.insert(last.value);
    return drawn;
}

// The legend at its own corner of the plot, or with its top at `top` (control pixels) right of the plot.
void PlaceLegend(QCustomPlot& plot, int top, const QRect& plotRect)
{
    // The legend is one of several possible elements of the axis rect's inset layout and is
    // addressed by its index there, which is looked up each time. If it is not in that layout,
    // nothing is placed.
    QCPLayoutInset* inset = plot.axisRect()->insetLayout();
    int index = 0;
    while (index < inset->elementCount() && inset->elementAt(index) != plot.legend)
        ++index;
    if (index == inset->elementCount())
        return;
    // Free placement is given in fractions of the inset layout's area without its margins, so that
    // area is worked out first.
    const QRect room = plotRect.marginsRemoved(inset->margins());
    // A negative top asks for the corner. An area without width or height also ends up there,
    // because it could not serve as a divisor below.
    if (top < 0 || room.width() <= 0 || room.height() <= 0)
    {
        inset->setInsetPlacement(index, QCPLayoutInset::ipBorderAligned);
        inset->setInsetAlignment(index, Qt::AlignTop | Qt::AlignRight);
        return;
    }
    // The top is given in pixels of the control, whereas the layout counts from the plot widget's
    // own top.
    const int y = top - plot.geometry().top();
    inset->setInsetPlacement(index, QCPLayoutInset::ipFree);
    // A fraction above 1 lies beyond the plot: with no inset margins, a left edge of 50 and a
    // width of 400, right() is 449 and x becomes (449 + 8 - 50) / 400 = 1.0175. The size of 0
    // makes the layout enlarge the legend to its minimum size.
    inset->setInsetRect(index, QRectF(double(plotRect.right() + 8 - room.left()) / room.width(),
                                      double(y - room.top()) / room.height(), 0, 0));
}
} // namespace

// A drag in progress, created by a press and dropped by the release. Pans and zooms are worked out
// from the ranges at the press rather than from the previous move, so rounding does not add up
// along the way.
struct CChart2D::Drag
{
    enum Kind
    {
        ZoomBox,
        Pan,
        PanX,
        ZoomAbout
    } kind;
    QPoint start; // plot pixels
    // Shown minimum and maximum of X, Y and Y2, in the order of m_model.axes.
    double ranges[3][2];
};

// The plot's objects that mirror the model, and notes of what is stale. The QCustomPlot owns what
// the raw pointers refer to: an object is removed through the plot, and its pointer has to be
// dropped here along with it.
struct CChart2D::Impl
{
    // The graph at [g][s] belongs to series s + 1 of group g + 1. SyncGraphs restores this match
    // after the number of series has changed.
    std::vector<QCPGraph*> graphs[2];
    // One graph per mark style, not per series; SyncMarks throws them away and builds them anew.
    std::vector<QCPGraph*> markGraphs[2];
    std::set<std::pair<int, int>> dirtyData; // (group, series) 1-based
    bool marksDirty[2] = {true, true};
    std::map<int, QCPItemText*> labels;
    QCPItemStraightLine* marker = nullptr;
    QCPItemRect* zoomBox = nullptr;
    bool stepActive = false;
    // In control pixels, unlike Drag::start, which is in pixels of the plot widget.
    QPoint stepStart, stepNow;
    QVector<QCPGraphData> buffer;
    // A series whose x values are not in ascending order and which has a line is a path (a graph would
    // sort it by x): it is drawn by a curve in its given order, its graph left empty.
    std::map<std::pair<int, int>, QCPCurve*> curves;
};

CChart2D::CChart2D(QWidget* parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)), m_header(new QLabel(this)), m_footer(new QLabel(this)),
      m_impl(std::make_unique<Impl>())
{
    // The second y axis starts hidden. Group 2 is still drawn against it, since its range is
    // applied whether it is shown or not.
    m_model.axes[2].shown = false;
    m_header->setAlignment(Qt::AlignCenter);
    m_footer->setAlignment(Qt::AlignCenter);
    m_header->hide();
    m_footer->hide();
    // The plot's own dragging and zooming are off; HandleMouse works on the model instead, and the
    // next redraw carries the ranges to the axes. If the plot moved its axes by itself, the model
    // would no longer agree with the screen.
    m_plot->setInteractions(QCP::Interactions());
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setFocusPolicy(Qt::StrongFocus);
    // The mouse and keys go to the plot, which covers the chart area. The filter lets this class
    // see the events first.
    m_plot->installEventFilter(this);
    m_plot->axisRect()->setAutoMargins(QCP::msAll);
    m_impl->marker = new QCPItemStraightLine(m_plot);
    m_impl->marker->setVisible(false);
    m_impl->zoomBox = new QCPItemRect(m_plot);
    m_impl->zoomBox->setVisible(false);
    m_impl->zoomBox->setPen(QPen(Qt::white, 1, Qt::DotLine));
    // A child widget does not fill its background by itself; without this the interior colour that
    // ApplyLook puts in the palette would not show.
    setAutoFillBackground(true);
    resize(400, 300);
    Redraw();
}

// Defined here because the unique pointers need the complete types Impl and Drag to delete them.
CChart2D::~CChart2D() = default;

// While m_batch is not 0, Changed only notes that a redraw is pending. The collected changes are
// drawn here as soon as StepBatch reports that a redraw is due.
void CChart2D::SetBatch(bool on)
{
    if (detail::StepBatch(m_batch, on, m_pending))
        Redraw();
}

// Outside a batch the redraw happens inside this call, so the model and the other dirty flags must
// be set before it. Pass false for data, marks and labels: they have flags of their own, and the
// costlier ApplyLook can then be left out.
void CChart2D::Changed(bool look)
{
    if (look)
        m_lookDirty = true;
    m_pending = true;
    if (m_batch == 0)
        Redraw();
}

void CChart2D::LabelsChanged()
{
    // A read-out's text may change with every update: only the labels are put on the plot again.
    m_labelsDirty = true;
    Changed(false);
}

// The set holds a series once however many of its points change, so a batch of a thousand SetY
// calls on one series rebuilds its data once. Outside a batch each call redraws the chart.
void CChart2D::DataChanged(int group, int series)
{
    m_impl->dirtyData.insert({group, series});
    Changed(false);
}

// -- look ------------------------------------------------------------------------------------------

void CChart2D::SetBorderType(int type)
{
    m_model.borderType = type;
    Changed();
}
void CChart2D::SetBorderWidth(int width)
{
    m_model.borderWidth = width;
    Changed();
}
void CChart2D::SetInterior(Colorref bg, Colorref fg)
{
    m_model.interiorBg = bg;
    m_model.interiorFg = fg;
    Changed();
}
void CChart2D::SetChartAreaInterior(Colorref bg, Colorref fg)
{
    m_model.chartAreaBg = bg;
    m_model.chartAreaFg = fg;
    Changed();
}
void CChart2D::SetPlotAreaInterior(Colorref bg, Colorref fg)
{
    m_model.plotAreaBg = bg;
    m_model.plotAreaFg = fg;
    Changed();
}
void CChart2D::SetHeader(const std::string& text)
{
    m_model.header.text = text;
    Changed();
}
void CChart2D::SetHeaderColor(Colorref c)
{
    m_model.header.color = c;
    Changed();
}
void CChart2D::SetFooter(const std::string& text)
{
    // The footer appears and disappears with its text, whereas SetHeader leaves the header's shown
    // flag alone.
    m_model.footer.text = text;
    m_model.footer.shown = !text.empty();
    Changed();
}
void CChart2D::SetFooterColor(Colorref c)
{
    m_model.footer.color = c;
    Changed();
}
void CChart2D::SetLegendShown(bool shown)
{
    m_model.legendShown = shown;
    Changed();
}
void CChart2D::SetLegendTop(int top)
{
    // Negative values all become -1, which PlaceLegend takes as the legend's own corner.
    m_model.legendTop = top < 0 ? -1 : top;
    Changed();
}
void CChart2D::SetLegendText(int group, int series, const std::string& text)
{
    if (Series2D* s = SeriesRef(group, series))
    {
        s->legend = text;
        Changed();
    }
}

// Gives the stored rectangle only if position and size were both set. Otherwise it reads the plot
// widget's geometry, which dates from the last redraw, so a change still pending in a batch does
// not show yet.
Rect CChart2D::ChartArea() const
{
    if (!m_model.chartAreaAuto && !m_model.chartAreaSizeOnly)
        return m_model.chartArea;
    QRect g = m_plot->geometry();
    return {g.left(), g.top(), g.width(), g.height()};
}

void CChart2D::SetChartArea(const Rect& r)
{
    m_model.chartAreaAuto = false;
    m_model.chartAreaSizeOnly = false;
    m_model.chartArea = {r.left, r.top, std::max(r.width, 1), std::max(r.height, 1)};
    Changed();
}

// Only the size is fixed: LayoutChildren chooses the position and cuts the height to the room left
// by the header and footer.
void CChart2D::SetChartAreaSize(int width, int height)
{
    m_model.chartAreaAuto = false;
    m_model.chartAreaSizeOnly = true;
    m_model.chartArea = {0, 0, std::max(width, 1), std::max(height, 1)};
    Changed();
}

// Automatic margins are known only to the axis rect, which computes them from its labels when it
// is laid out; margins set by the caller come straight from the model.
Margins CChart2D::PlotMargins() const
{
    QMargins m = m_plot->axisRect()->margins();
    return m_model.marginsAuto ? Margins{m.left(), m.top(), m.right(), m.bottom()} : m_model.margins;
}

void CChart2D::SetPlotMargins(const Margins& m)
{
    m_model.marginsAuto = false;
    m_model.margins = m;
    Changed();
}

// The axis rect is in pixels of the plot widget; adding that widget's position gives pixels of the
// control, as used in the other calls.
Rect CChart2D::PlotArea() const
{
    QRect r = m_plot->axisRect()->rect();
    QPoint o = m_plot->geometry().topLeft();
    return {r.left() + o.x(), r.top() + o.y(), r.width(), r.height()};
}

int CChart2D::TitleLeft() const
{
    return m_header->isVisible() || !m_model.header.text.empty() ? m_header->geometry().left() : 0;
}

// -- axes ------------------------------------------------------------------------------------------

void CChart2D::SetAxisMin(Axis a, double v)
{
    // Sets the axis limit and the shown limit together, so a zoom or pan is given up at this end
    // of the axis.
    AxisRef(a).min = AxisRef(a).shownMin = v;
    Changed();
}
void CChart2D::SetAxisMax(Axis a, double v)
{
    AxisRef(a).max = AxisRef(a).shownMax = v;
    Changed();
}
// Leaves min and max alone, which is what lets ResetShownRanges find its way back after a zoom.
void CChart2D::SetShownRange(Axis a, double min, double max)
{
    AxisRef(a).shownMin = min;
    AxisRef(a).shownMax = max;
    Changed();
}
void CChart2D::ResetShownRanges()
{
    for (Axis2D& a : m_model.axes)
    {
        a.shownMin = a.min;
        a.shownMax = a.max;
    }
    Changed();
}
void CChart2D::SetAxisShown(Axis a, bool shown)
{
    AxisRef(a).shown = shown;
    Changed();
}
void CChart2D::SetAxisTitle(Axis a, const std::string& text)
{
    AxisRef(a).title = text;
    Changed();
}
void CChart2D::SetTickSpacing(Axis a, double v)
{
    AxisRef(a).tick = v;
    Changed();
}
void CChart2D::SetMinorSpacing(Axis a, double v)
{
    AxisRef(a).minor = v;
    Changed();
}
void CChart2D::SetDecimals(Axis a, int decimals)
{
    AxisRef(a).decimals = decimals;
    Changed();
}
void CChart2D::SetLabelPrecision(Axis a, int v)
{
    AxisRef(a).labelPrecision = v;
}
void CChart2D::SetGridSpacing(Axis a, double v)
{
    // An explicit spacing ends the automatic one. It sets the distance of the ticks, and with them
    // of the grid lines, only as long as no tick spacing above 0 is set, as ApplyLook gives that
    // one precedence.
    AxisRef(a).gridSpacing = v;
    AxisRef(a).gridAuto = false;
    Changed();
}
void CChart2D::SetGridAuto(Axis a, bool automatic)
{
    AxisRef(a).gridAuto = automatic;
    Changed();
}
void CChart2D::SetGridLine(Axis a, const LineStyle& s)
{
    AxisRef(a).grid = s;
    Changed();
}
void CChart2D::SetAxisLine(Axis a, const LineStyle& s)
{
    AxisRef(a).line = s;
    Changed();
}
void CChart2D::ClearValueLabels(Axis a)
{
    AxisRef(a).valueLabels.clear();
    Changed();
}
void CChart2D::AddValueLabel(Axis a, double value, const std::string& text)
{
    // A second text for the same value replaces the first. As soon as an axis has one such label,
    // its ticks stand at the labelled values alone.
    AxisRef(a).valueLabels[value] = text;
    Changed();
}
void CChart2D::SetAxisSwitch(Axis a, bool on)
{
    AxisRef(a).axisSwitch = on;
}

// -- series ----------------------------------------------------------------------------------------

Series2D* CChart2D::SeriesRef(int group, int series)
{
    // Returns null for a number out of range, and callers rely on that for their checks. The
    // pointer refers into the group's list, so do not keep it across a change of the series count
    // or a load.
    if (group < 1 || group > 2)
        return nullptr;
    auto& list = m_model.groups[group - 1].series;
    return series >= 1 && series <= int(list.size()) ? &list[series - 1] : nullptr;
}

const Series2D* CChart2D::SeriesRef(int group, int series) const
{
    // The other overload changes nothing itself; the cast only avoids writing the range checks
    // twice.
    return const_cast<CChart2D*>(this)->SeriesRef(group, series);
}

void CChart2D::SetSeriesCount(int group, int count)
{
    if (group < 1 || group > 2 || count < 0)
        return;
    auto& list = m_model.groups[group - 1].series;
    int old = int(list.size());
    list.resize(size_t(count));
    for (int s = old; s < count; ++s)
    {
        // New series take the point count of the first one, as the control gives them.
        int n = old > 0 ? list[0].points : 0;
        // Keeps the rule the rest of the code depends on: points is not larger than the size of x
        // or of y, so loops up to points may index both.
        list[size_t(s)].points = n;
        list[size_t(s)].x.assign(size_t(n), 0.0);
        // With each y a hole, a new series draws nothing until values are set.
        list[size_t(s)].y.assign(size_t(n), m_model.groups[group - 1].hole);
    }
    // The graphs themselves are added or removed by the next redraw, which has to happen before
    // data can be put into them.
    m_graphsDirty = true;
    for (int s = 1; s <= count; ++s)
        m_impl->dirtyData.insert({group, s});
    Changed();
}

int CChart2D::SeriesCount(int group) const
{
    return group >= 1 && group <= 2 ? int(m_model.groups[group - 1].series.size()) : 0;
}

void CChart2D::SetPointCount(int group, int series, int count)
{
    Series2D* s = SeriesRef(group, series);
    if (!s || count < 0)
        return;
    // The arrays only grow. A smaller count hides the points behind it but keeps their values,
    // which come back when the count is raised again.
    if (size_t(count) > s->x.size())
    {
        size_t old = s->x.size();
        s->x.resize(size_t(count));
        // New x values are their 1-based point numbers: going from 3 points to 5 sets the fourth
        // to 4 and the fifth to 5. The new y values are holes, so the added points stay invisible
        // until set.
        for (size_t i = old; i < s->x.size(); ++i)
            s->x[i] = double(i + 1);
    }
    if (size_t(count) > s->y.size())
        s->y.resize(size_t(count), m_model.groups[group - 1].hole);
    s->points = count;
    DataChanged(group, series);
}

int CChart2D::PointCount(int group, int series) const
{
    const Series2D* s = SeriesRef(group, series);
    return s ? s->points : 0;
}

void CChart2D::SetX(int group, int series, int point, double v)
{
    Series2D* s = SeriesRef(group, series);
    if (!s || point < 1 || point > s->points)
        return;
    s->x[size_t(point - 1)] = v;
    DataChanged(group, series);
}

void CChart2D::SetY(int group, int series, int point, double v)
{
    Series2D* s = SeriesRef(group, series);
    if (!s || point < 1 || point > s->points)
        return;
    s->y[size_t(point - 1)] = v;
    DataChanged(group, series);
}

// A missing series or point gives 0.0, which cannot be told from a stored 0; ask PointCount first
// where it matters.
double CChart2D::X(int group, int series, int point) const
{
    const Series2D* s = SeriesRef(group, series);
    return s && point >= 1 && point <= s->points ? s->x[size_t(point - 1)] : 0.0;
}

double CChart2D::Y(int group, int series, int point) const
{
    const Series2D* s = SeriesRef(group, series);
    return s && point >= 1 && point <= s->points ? s->y[size_t(point - 1)] : 0.0;
}

// Replaces one of the two arrays and makes the new length the point count. A shorter other array
// is filled up, a longer one keeps its surplus values, which then lie beyond the count and are not
// read.
template <typename T> void CChart2D::SetArray(int group, int series, std::span<const T> v, bool isX)
{
    Series2D* s = SeriesRef(group, series);
    if (!s)
        return;
    std::vector<double>& target = isX ? s->x : s->y;
    std::vector<double>& other = isX ? s->y : s->x;
    target.assign(v.begin(), v.end());
    if (other.size() < target.size())
    {
        size_t old = other.size();
        // Missing y values become holes. Missing x values become point numbers in the loop that
        // follows: four y values for a series with x = 10, 20 leave it with x = 10, 20, 3, 4.
        other.resize(target.size(), isX ? m_model.groups[group - 1].hole : 0.0);
        if (!isX)
            for (size_t i = old; i < other.size(); ++i)
                other[i] = double(i + 1);
    }
    s->points = int(target.size());
    DataChanged(group, series);
}

void CChart2D::SetXArray(int g, int s, std::span<const double> v)
{
    SetArray(g, s, v, true);
}
void CChart2D::SetYArray(int g, int s, std::span<const double> v)
{
    SetArray(g, s, v, false);
}
void CChart2D::SetYArray(int g, int s, std::span<const float> v)
{
    SetArray(g, s, v, false);
}
void CChart2D::SetYArray(int g, int s, std::span<const std::int16_t> v)
{
    SetArray(g, s, v, false);
}
void CChart2D::SetXArray(int g, int s, std::span<const float> v)
{
    SetArray(g, s, v, true);
}
void CChart2D::SetXArray(int g, int s, std::span<const std::int16_t> v)
{
    SetArray(g, s, v, true);
}

void CChart2D::SetDisplay(int group, int series, int display)
{
    if (Series2D* s = SeriesRef(group, series))
    {
        s->display = display;
        Changed();
    }
}

void CChart2D::SetHoleValue(int group, double v)
{
    if (group < 1 || group > 2)
        return;
    // Which values count as holes is decided when data is copied to the plot, so all series of the
    // group and its marks have to be copied again. The stored values themselves are not touched.
    m_model.groups[group - 1].hole = v;
    for (int s = 1; s <= SeriesCount(group); ++s)
        m_impl->dirtyData.insert({group, s});
    m_impl->marksDirty[group - 1] = true;
    Changed(false);
}

void CChart2D::SetLineStyle(int group, int series, const LineStyle& style)
{
    if (Series2D* s = SeriesRef(group, series))
    {
        // SyncData treats holes and unsorted x values differently with and without a line. When
        // the line appears or disappears, the look alone is therefore not enough and the data is
        // rebuilt as well.
        bool gaps = (s->line.pattern == kPatternNone) != (style.pattern == kPatternNone);
        s->line = style;
        if (gaps)
            m_impl->dirtyData.insert({group, series});
        Changed();
    }
}

void CChart2D::SetSymbolStyle(int group, int series, const SymbolStyle& style)
{
    if (Series2D* s = SeriesRef(group, series))
    {
        s->symbol = style;
        Changed();
    }
}

void CChart2D::SetPointMark(int group, int series, int point, int shape, Colorref color)
{
    // The point number is not compared with the current count. A mark beyond the last point is
    // kept, and SyncMarks passes over it until the series is long enough.
    if (!SeriesRef(group, series) || point < 1)
        return;
    // There is one mark per point: setting another replaces its shape and colour.
    m_model.groups[group - 1].pointMarks[{series, point}] = {shape, color};
    m_impl->marksDirty[group - 1] = true;
    Changed(false);
}

void CChart2D::ClearPointMarks(int group)
{
    if (group < 1 || group > 2)
        return;
    m_model.groups[group - 1].pointMarks.clear();
    m_impl->marksDirty[group - 1] = true;
    Changed(false);
}

// -- labels and marker -----------------------------------------------------------------------------

const Label2D* CChart2D::LabelOf(int number) const
{
    // A null result means no setter has named this number yet; the label setters create an entry
    // on first use.
    auto it = m_model.labels.find(number);
    return it == m_model.labels.end() ? nullptr : &it->second;
}
void CChart2D::SetLabelText(int number, const std::string& text)
{
    m_model.labels[number].text = text;
    LabelsChanged();
}
void CChart2D::SetLabelShown(int number, bool shown)
{
    m_model.labels[number].shown = shown;
    LabelsChanged();
}
void CChart2D::SetLabelColor(int number, Colorref fg)
{
    m_model.labels[number].fg = fg;
    LabelsChanged();
}
void CChart2D::SetLabelPosition(int number, int x, int y, int anchor)
{
    // The position is in pixels of the whole control, so a label may also sit outside the chart
    // area.
    Label2D& l = m_model.labels[number];
    l.x = x;
    l.y = y;
    l.anchor = anchor;
    LabelsChanged();
}

void CChart2D::SetMarker(int group, int series, int point)
{
    // The numbers are stored unchecked. ApplyLook hides the line as long as they name no existing
    // point.
    m_model.marker.group = group;
    m_model.marker.series = series;
    m_model.marker.point = point;
    Changed();
}
void CChart2D::SetMarkerShown(bool shown)
{
    m_model.marker.shown = shown;
    Changed();
}
void CChart2D::SetMarkerLine(const LineStyle& s)
{
    m_model.marker.line = s;
    Changed();
}

// -- drawing ---------------------------------------------------------------------------------------

void CChart2D::LayoutChildren()
{
    const Chart2DModel& m = m_model;
    // A width without a border type takes no room, matching the condition under which paintEvent
    // draws the border.
    int inset = m.borderType != 0 ? std::max(m.borderWidth, 0) : 0;
    QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    // QRect::bottom() is the last row inside, so 1 is added to get the edge: for a top of 0 and a
    // height of 300 it returns 299, and bottom becomes 300. Differences of bottom and top are then
    // true heights.
    int top = inner.top(), bottom = inner.bottom() + 1;
    // The texts first: a header of two lines needs the height of two.
    detail::ApplyTextStyle(m_header, m.header);
    detail::ApplyTextStyle(m_footer, m.footer);
    if (!m.header.text.empty() && m.header.shown)
    {
        int h = m_header->sizeHint().height();
        m_header->setGeometry(inner.left(), top, inner.width(), h);
        m_header->setVisible(true);
        top += h;
    }
    else
        m_header->setVisible(false);
    if (!m.footer.text.empty() && m.footer.shown)
    {
        int h = m_footer->sizeHint().height();
        bottom -= h;
        m_footer->setGeometry(inner.left(), bottom, inner.width(), h);
        m_footer->setVisible(true);
    }
    else
        m_footer->setVisible(false);
    // An automatic area takes what the texts leave: 300 rows with a header and a footer of 20 each
    // give 260. An area with a fixed size starts at the same corner and is cut at the footer. A
    // rectangle set in full is used as it is, even if it overlaps the texts.
    QRect area = m.chartAreaAuto ? QRect(inner.left(), top, inner.width(), std::max(bottom - top, 1))
                 : m.chartAreaSizeOnly
                     ? QRect(inner.left(), top, m.chartArea.width,
                             std::max(std::min(m.chartArea.height, bottom - top), 1))
                     : QRect(m.chartArea.left, m.chartArea.top, m.chartArea.width, m.chartArea.height);
    if (m_plot->geometry() != area)
        m_plot->setGeometry(area);
    // A widget never shown gets its resize event late; the plot must know its size now.
    if (m_plot->viewport() != QRect(QPoint(0, 0), area.size()))
        m_plot->setViewport(QRect(QPoint(0, 0), area.size()));
}

void CChart2D::ApplyLook()
{
    const Chart2DModel& m = m_model;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(m.interiorBg));
    setPalette(pal);
    m_plot->setBackground(QBrush(ToQColor(m.chartAreaBg)));
    m_plot->axisRect()->setBackground(QBrush(ToQColor(m.plotAreaBg)));
    // Setting margins does not move the axis rect before the next layout. With fixed margins the
    // plot's rectangle is therefore computed from them below, while with automatic ones the
    // rectangle of the last layout is the best known.
    if (m.marginsAuto)
        m_plot->axisRect()->setAutoMargins(QCP::msAll);
    else
    {
        m_plot->axisRect()->setAutoMargins(QCP::msNone);
        m_plot->axisRect()->setMargins(
            QMargins(m.margins.left, m.margins.top, m.margins.right, m.margins.bottom));
    }
    // The plot inside the chart area, as this redraw's layout will place it.
    const QRect plotRect =
        m.marginsAuto ? m_plot->axisRect()->rect()
                      : QRect(QPoint(0, 0), m_plot->size())
                            .adjusted(m.margins.left, m.margins.top, -m.margins.right, -m.margins.bottom);
    QColor fg = ToQColor(m.chartAreaFg);
    QCPAxis* qaxes[3] = {m_plot->xAxis, m_plot->yAxis, m_plot->yAxis2};
    for (int i = 0; i < 3; ++i)
    {
        const Axis2D& a = m.axes[i];
        QCPAxis* q = qaxes[i];
        q->setVisible(a.shown);
        // The axes take their range from the model here, which is how a zoom or pan reaches the
        // plot.
        q->setRange(a.shownMin, a.shownMax);
        q->setLabel(QString::fromStdString(a.title));
        q->setLabelColor(fg);
        q->setTickLabelColor(fg);
        QPen pen = PenOf(a.line);
        q->setBasePen(pen);
        q->setTickPen(pen);
        q->setSubTickPen(pen);
        q->grid()->setVisible(a.grid.pattern != kPatternNone);
        q->grid()->setPen(PenOf(a.grid));
        if (!a.valueLabels.empty())
        {
            auto ticker = QSharedPointer<QCPAxisTickerText>::create();
            // A label that finds no room gets a blank text rather than being left out, so its tick
            // and grid line stay.
            const std::set<double> drawn = ReadableValueLabels(a, *q, plotRect);
            for (const auto& [v, t] : a.valueLabels)
                ticker->addTick(v, drawn.count(v) ? QString::fromStdString(t) : QStringLiteral(" "));
            q->setTicker(ticker);
            q->setSubTicks(false);
        }
        else
        {
            // The step comes from the tick spacing, else from an explicit grid spacing; 0 means
            // that the axis picks its own.
            double step = a.tick > 0 ? a.tick : (!a.gridAuto && a.gridSpacing > 0 ? a.gridSpacing : 0.0);
            if (step > 0)
            {
                auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
                ticker->setTickStep(step);
                // Makes the ticker use the step exactly as given; the other strategies may enlarge
                // or change it to limit the number of ticks.
                ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
                q->setTicker(ticker);
            }
            else if (!qSharedPointerDynamicCast<QCPAxisTicker>(q->ticker()) ||
                     qSharedPointerDynamicCast<QCPAxisTickerFixed>(q->ticker()) ||
                     qSharedPointerDynamicCast<QCPAxisTickerText>(q->ticker()))
                q->setTicker(QSharedPointer<QCPAxisTicker>::create());
            if (a.minor > 0 && step > 0)
                q->ticker()->setTickCount(std::max(1, int(std::lround(step / a.minor))));
            q->setSubTicks(a.minor > 0);
        }
        // A number of decimals gives fixed notation, so with 2 decimals 1.5 reads 1.50. A negative
        // number means general notation with 6 significant digits.
        if (a.decimals >= 0)
        {
            q->setNumberFormat(QStringLiteral("f"));
            q->setNumberPrecision(a.decimals);
        }
        else
        {
            q->setNumberFormat(QStringLiteral("g"));
            q->setNumberPrecision(6);
        }
    }
    m_plot->legend->setVisible(m.legendShown);
    // Has to follow the computation of plotRect, since a legend beside the plot is placed relative
    // to that rectangle.
    PlaceLegend(*m_plot, m.legendTop, plotRect);
    for (int g = 0; g < 2; ++g)
    {
        const auto& list = m.groups[g].series;
        for (size_t s = 0; s < list.size() && s < m_impl->graphs[g].size(); ++s)
        {
            QCPGraph* graph = m_impl->graphs[g][s];
            const Series2D& ser = list[s];
            graph->setVisible(ser.display == 1);
            graph->setLineStyle(ser.line.pattern == kPatternNone ? QCPGraph::lsNone : QCPGraph::lsLine);
            graph->setPen(ser.line.pattern == kPatternNone ? QPen(ToQColor(ser.line.color))
                                                           : PenOf(ser.line));
            graph->setScatterStyle(ScatterOf(ser.symbol.shape, ser.symbol.size, ser.symbol.color));
            graph->setName(QString::fromStdString(ser.legend));
            // The plot puts a new graph into the legend by default, so a series without a text or
            // one that is not displayed has to be taken out explicitly.
            if (ser.legend.empty() || ser.display != 1)
                graph->removeFromLegend();
            else
                graph->addToLegend();
        }
    }
    // Label positions are relative to the plot widget, which the layout may just have moved, so
    // they are renewed with each change of look.
    ApplyLabels();
    // Marker line: a vertical line through the point's x.
    const Marker2D& mk = m.marker;
    const Series2D* ms = SeriesRef(mk.group, mk.series);
    // The order of the tests matters: a null series stops the chain before an invalid group or
    // point number is used as an index.
    bool markerOn = mk.shown && ms && mk.point >= 1 && mk.point <= ms->points &&
                    !IsHole(ms->x[size_t(mk.point - 1)], m.groups[mk.group - 1].hole);
    m_impl->marker->setVisible(markerOn);
    if (markerOn)
    {
        double x = ms->x[size_t(mk.point - 1)];
        // The line runs on without end through its two points. Equal x values make it vertical,
        // and the y values 0 and 1 only have to differ.
        m_impl->marker->point1->setCoords(x, 0);
        m_impl->marker->point2->setCoords(x, 1);
        m_impl->marker->setPen(PenOf(mk.line));
    }
}

void CChart2D::ApplyLabels()
{
    const Chart2DModel& m = m_model;
    QPoint origin = m_plot->geometry().topLeft();
    // Items whose label has gone from the model, for instance after loading a state, are taken
    // away first.
    for (auto it = m_impl->labels.begin(); it != m_impl->labels.end();)
    {
        if (!m.labels.count(it->first))
        {
            m_plot->removeItem(it->second);
            it = m_impl->labels.erase(it);
        }
        else
            ++it;
    }
    for (const auto& [n, l] : m.labels)
    {
        // A reference into the map, so an item created below is stored at once and found again at
        // the next call.
        QCPItemText*& item = m_impl->labels[n];
        if (!item)
        {
            item = new QCPItemText(m_plot);
            // Lets a label reach over the axes and margins, which lie outside the axis rect but
            // still on the plot widget.
            item->setClipToAxisRect(false);
            item->position->setType(QCPItemPosition::ptAbsolute);
            item->setTextAlignment(Qt::AlignLeft);
        }
        item->setText(QString::fromStdString(l.text));
        item->setVisible(l.shown);
        item->setColor(ToQColor(l.fg));
        item->setPositionAlignment(AlignmentOf(l.anchor));
        // Converts control pixels to pixels of the plot widget: with the widget at x = 20, a label
        // at 120 goes to 100.
        item->position->setCoords(l.x - origin.x(), l.y - origin.y());
    }
    m_labelsDirty = false;
    update(); // the labels' parts outside the chart area (paintEvent)
}

void CChart2D::SyncGraphs()
{
    for (int g = 0; g < 2; ++g)
    {
        auto& graphs = m_impl->graphs[g];
        size_t want = m_model.groups[g].series.size();
        // Surplus graphs go from the end and new ones are added there, so the graphs of the
        // remaining series keep their places and their data.
        while (graphs.size() > want)
        {
            m_plot->removeGraph(graphs.back());
            graphs.pop_back();
        }
        while (graphs.size() < want)
        {
            graphs.push_back(m_plot->addGraph(m_plot->xAxis, g == 0 ? m_plot->yAxis : m_plot->yAxis2));
            graphs.back()->setAdaptiveSampling(true);
        }
    }
    m_graphsDirty = false;
    // New graphs still have default pens and symbols, so the look must be applied in the same
    // redraw.
    m_lookDirty = true;
}

void CChart2D::SyncData(int group, int series)
{
    const Group2D& g = m_model.groups[group - 1];
    // A series can be marked dirty and then be removed before the batch ends; such leftovers are
    // dropped here.
    if (series < 1 || series > int(g.series.size()) || series > int(m_impl->graphs[group - 1].size()))
        return;
    const Series2D& s = g.series[size_t(series - 1)];
    QVector<QCPGraphData>& buf = m_impl->buffer;
    buf.clear();
    buf.reserve(s.points);
    bool line = s.line.pattern != kPatternNone;
    bool sorted = true;
    double last = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < s.points; ++i)
    {
        double x = s.x[size_t(i)], y = s.y[size_t(i)];
        // A point without an x has no place on the axis and is left out whether or not there is a
        // line.
        if (IsHole(x, g.hole))
            continue;
        bool hole = IsHole(y, g.hole);
        if (hole && !line)
            continue; // symbols only: a hole costs nothing
        // Only points that are kept are compared, each with the one before. Equal x values still
        // count as sorted.
        if (x < last)
            sorted = false;
        last = x;
        // With a line, y values of 5, hole, 7 at x = 1, 2, 3 give three points, the middle one
        // NaN, and the line breaks there. Without a line two points remain.
        buf.append(QCPGraphData(x, hole ? kNaN : y));
    }
    const std::pair<int, int> key{group, series};
    auto curve = m_impl->curves.find(key);
    // A series without a line stays with its graph even if unsorted, since the order does not
    // matter for lone symbols.
    if (!sorted && line)
    {
        if (curve == m_impl->curves.end())
            curve =
                m_impl->curves
                    .emplace(key, new QCPCurve(m_plot->xAxis, group == 1 ? m_plot->yAxis : m_plot->yAxis2))
                    .first;
        QVector<QCPCurveData> path;
        path.reserve(buf.size());
        // The running index serves as the curve parameter, which is what the curve is sorted by.
        // The points thus keep their given order and the data can be handed over as already
        // sorted.
        for (const QCPGraphData& d : buf)
            path.append(QCPCurveData(double(path.size()), d.key, d.value));
        curve->second->data()->set(path, true);
        // The graph is emptied so that the series is not drawn twice. It stays in place, because
        // Redraw copies pen, symbols and visibility from it to the curve.
        buf.clear();
    }
    else if (curve != m_impl->curves.end())
    {
        // The series is in order again or has lost its line, so its graph takes over from the
        // curve.
        m_plot->removePlottable(curve->second);
        m_impl->curves.erase(curve);
    }
    // With sorted false the container sorts the points by x itself, as a graph needs them.
    m_impl->graphs[group - 1][size_t(series - 1)]->data()->set(buf, sorted);
}

void CChart2D::SyncMarks(int group)
{
    const Group2D& g = m_model.groups[group - 1];
    auto& graphs = m_impl->markGraphs[group - 1];
    // Removing a graph deletes it, so the list is cleared straight afterwards and no pointer to it
    // is left.
    for (QCPGraph* graph : graphs)
        m_plot->removeGraph(graph);
    graphs.clear();
    // A graph has a single scatter style, so the marks are grouped by shape and colour: a hundred
    // marks in two styles need two graphs.
    std::map<std::pair<int, Colorref>, QVector<QCPGraphData>> byStyle;
    for (const auto& [at, mark] : g.pointMarks)
    {
        const Series2D* s = SeriesRef(group, at.first);
        // Marks stay in the model while their series or point is missing or not displayed; they
        // are only left out of the drawing.
        if (!s || at.second > s->points || s->display != 1)
            continue;
        double x = s->x[size_t(at.second - 1)], y = s->y[size_t(at.second - 1)];
        if (IsHole(x, g.hole) || IsHole(y, g.hole))
            continue;
        byStyle[{mark.shape, mark.color}].append(QCPGraphData(x, y));
    }
    for (auto& [style, points] : byStyle)
    {
        QCPGraph* graph = m_plot->addGraph(m_plot->xAxis, group == 1 ? m_plot->yAxis : m_plot->yAxis2);
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setScatterStyle(ScatterOf(style.first, 7, style.second));
        graph->removeFromLegend();
        // The points come ordered by series and point number, not by x, so the container has to
        // sort them.
        graph->data()->set(points, false);
        graphs.push_back(graph);
    }
    m_impl->marksDirty[group - 1] = false;
}

void CChart2D::Redraw()
{
    m_pending = false;
    if (m_graphsDirty)
    {
        // Point-mark graphs sit above the series: take them away while the series graphs change.
        for (int g = 0; g < 2; ++g)
        {
            for (QCPGraph* graph : m_impl->markGraphs[g])
                m_plot->removeGraph(graph);
            m_impl->markGraphs[g].clear();
            m_impl->marksDirty[g] = true;
        }
        SyncGraphs();
    }
    // Must come before the look and the labels, which use the plot widget's size and position.
    LayoutChildren();
    for (const auto& [g, s] : m_impl->dirtyData)
        SyncData(g, s);
    // The mark graphs hold copies of the points' coordinates, so changed data makes them stale as
    // well.
    if (!m_impl->dirtyData.empty())
        m_impl->marksDirty[0] = m_impl->marksDirty[1] = true;
    m_impl->dirtyData.clear();
    // A group without marks in the model still needs SyncMarks once if old mark graphs are on the
    // plot; otherwise the flag is just cleared.
    for (int g = 1; g <= 2; ++g)
        if (m_impl->marksDirty[g - 1] &&
            (!m_model.groups[g - 1].pointMarks.empty() || !m_impl->markGraphs[g - 1].empty()))
            SyncMarks(g);
        else
            m_impl->marksDirty[g - 1] = false;
    if (m_lookDirty)
    {
        // Puts the labels on the plot too, which is why the labels alone are renewed only when the
        // look has not changed.
        ApplyLook();
        m_lookDirty = false;
    }
    else if (m_labelsDirty)
        ApplyLabels();
    // The paths take their graph's pen, symbols and visibility.
    for (auto it = m_impl->curves.begin(); it != m_impl->curves.end();)
    {
        const auto& graphs = m_impl->graphs[it->first.first - 1];
        // The series count has shrunk below this series, so its curve goes. SyncData cannot do
        // this, as it returns early for a series that no longer exists.
        if (it->first.second > int(graphs.size()))
        {
            m_plot->removePlottable(it->second);
            it = m_impl->curves.erase(it);
            continue;
        }
        const QCPGraph* graph = graphs[size_t(it->first.second - 1)];
        // Copied on each redraw and after ApplyLook, so a curve follows a new style without having
        // its data rebuilt.
        it->second->setPen(graph->pen());
        it->second->setScatterStyle(graph->scatterStyle());
        it->second->setVisible(graph->visible());
        ++it;
    }
    m_plot->replot(QCustomPlot::rpRefreshHint);
    ++m_replots;
    // Repaints the control itself, which draws the border and the labels outside the chart area;
    // the replot covers only the plot widget.
    update();
}

void CChart2D::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The size decides which value labels fit, where the legend goes and how the labels are
    // offset, so the whole look is applied again.
    m_lookDirty = true;
    if (m_batch == 0)
        Redraw();
    else
        m_pending = true;
}

void CChart2D::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (m_model.borderType != 0 && m_model.borderWidth > 0)
    {
        // This painter must end with the block, because a widget can have just one active painter
        // and a second one is opened below.
        QPainter p(this);
        int w = m_model.borderWidth;
        QPen pen(ToQColor(m_model.interiorFg), w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The pen is centred on the rectangle, which is therefore moved in by half its width: with
        // w = 4 and a control 400 wide it runs from 2 to 398, and the stroke covers 0 to 400.
        p.drawRect(QRectF(w / 2.0, w / 2.0, width() - w, height() - w));
    }
    // Labels may sit anywhere in the control: the part of a label outside the chart area is drawn here, the
    // rest by the plot, at the same place in the same font.
    const QRect area = m_plot->geometry();
    QPainter p(this);
    p.setFont(m_plot->font());
    for (const auto& [n, l] : m_model.labels)
    {
        if (!l.shown || l.text.empty())
            continue;
        const QString text = QString::fromStdString(l.text);
        // Measured with the plot's font, so that the box agrees with the text item on the plot.
        QRect box = p.fontMetrics().boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignLeft, text);
        const Qt::Alignment a = AlignmentOf(l.anchor);
        int x = l.x, y = l.y;
        if (a & Qt::AlignHCenter)
            x -= box.width() / 2;
        else if (a & Qt::AlignRight)
            x -= box.width();
        if (a & Qt::AlignVCenter)
            y -= box.height() / 2;
        else if (a & Qt::AlignBottom)
            y -= box.height();
        box.moveTopLeft(QPoint(x, y));
        // A label wholly inside the chart area is left to the plot. One that sticks out is drawn
        // here in full; the plot widget is painted on top and covers the inner part with its own
        // copy.
        if (area.contains(box))
            continue;
        p.setPen(ToQColor(l.fg));
        p.drawText(box, Qt::TextDontClip | Qt::AlignLeft, text);
    }
}

// -- hit tests -------------------------------------------------------------------------------------

bool CChart2D::PickNearest(int group, int x, int y, int& series, int& point, int& distance) const
{
    // Walks through the displayed points of the group that are not holes and measures the distance
    // on the screen, not in axis units. Points outside the shown range take part too. If nothing
    // is found, the three results keep the values they had.
    if (group < 1 || group > 2)
        return false;
    const Group2D& g = m_model.groups[group - 1];
    QCPAxis* yAxis = group == 1 ? m_plot->yAxis : m_plot->yAxis2;
    QPoint o = m_plot->geometry().topLeft();
    double best = std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < g.series.size(); ++s)
    {
        const Series2D& ser = g.series[s];
        if (ser.display != 1)
            continue;
        for (int i = 0; i < ser.points; ++i)
        {
            double vx = ser.x[size_t(i)], vy = ser.y[size_t(i)];
            if (IsHole(vx, g.hole) || IsHole(vy, g.hole))
                continue;
            // Axis pixels count from the plot widget, x and y from the control, so the widget's
            // position is added before comparing.
            double dx = m_plot->xAxis->coordToPixel(vx) + o.x() - x;
            double dy = yAxis->coordToPixel(vy) + o.y() - y;
            double d = std::hypot(dx, dy);
            // On equal distances the point found first stays: the lower series, and within it the
            // lower point.
            if (d < best)
            {
                best = d;
                series = int(s) + 1;
                point = i + 1;
            }
        }
    }
    if (!std::isfinite(best))
        return false;
    distance = int(std::lround(best));
    return true;
}

bool CChart2D::PixelToValues(int group, int x, int y, double& vx, double& vy) const
{
    if (group < 1 || group > 2)
        return false;
    // No check is made that the pixel lies in the plot; outside it the axes are simply continued.
    // Group 2 reads y from the second axis.
    QPoint o = m_plot->geometry().topLeft();
    vx = m_plot->xAxis->pixelToCoord(x - o.x());
    vy = (group == 1 ? m_plot->yAxis : m_plot->yAxis2)->pixelToCoord(y - o.y());
    return true;
}

bool CChart2D::PointToPixel(int group, int series, int point, int& x, int& y) const
{
    const Series2D* s = SeriesRef(group, series);
    if (!s || point < 1 || point > s->points)
        return false;
    QPoint o = m_plot->geometry().topLeft();
    // The result is in control pixels and can lie outside the plot when the point is not in the
    // shown range.
    x = int(std::lround(m_plot->xAxis->coordToPixel(s->x[size_t(point - 1)]))) + o.x();
    y = int(std::lround(
            (group == 1 ? m_plot->yAxis : m_plot->yAxis2)->coordToPixel(s->y[size_t(point - 1)]))) +
        o.y();
    return true;
}

// -- interaction -----------------------------------------------------------------------------------

void CChart2D::RemoveBinding(int message, int modifiers, int key)
{
    // The model lists what was taken away, not what exists, so a gesture works until it is
    // removed. The list belongs to the model and is replaced along with it by LoadState.
    m_model.removedBindings.insert({message, modifiers, key});
}

bool CChart2D::HasBinding(int message, int modifiers, int key) const
{
    return !m_model.removedBindings.count({message, modifiers, key});
}

static bool Has(const CChart2D& c, const Binding& b)
{
    return c.HasBinding(b.message, b.modifiers, b.key);
}

// Drives a zoom by numbered steps instead of mouse events: 1 starts, 4 moves, 2 ends and zooms; 10
// resets the ranges and 11 opens the style pages. Steps 4 and 2 fail without a preceding 1, and
// other numbers return false.
bool CChart2D::InteractionStep(int action, int x, int y)
{
    switch (action)
    {
    case 1:
        m_impl->stepActive = true;
        m_impl->stepStart = m_impl->stepNow = QPoint(x, y);
        return true;
    case 4:
        if (!m_impl->stepActive)
            return false;
        // A move only records the position; the ranges change at step 2.
        m_impl->stepNow = QPoint(x, y);
        return true;
    case 2:
    {
        if (!m_impl->stepActive)
            return false;
        m_impl->stepActive = false;
        m_impl->stepNow = QPoint(x, y);
        double f = DragFactor(m_impl->stepNow.y() - m_impl->stepStart.y(), ChartArea().height);
        QPoint p = m_impl->stepStart - m_plot->geometry().topLeft();
        QCPAxis* qaxes[3] = {m_plot->xAxis, m_plot->yAxis, m_plot->yAxis2};
        for (int i = 0; i < 3; ++i)
        {
            Axis2D& a = m_model.axes[i];
            double c = qaxes[i]->pixelToCoord(i == 0 ? p.x() : p.y());
            // Keeps the value c under the starting point in place: for a range of 0 to 100, c = 25
            // and f = 1.25 the new range is 5 to 85, with 25 still a quarter of the way along.
            a.shownMin = c + (a.shownMin - c) / f;
            a.shownMax = c + (a.shownMax - c) / f;
        }
        Changed();
        return true;
    }
    case 10:
        ResetShownRanges();
        return true;
    case 11:
        OpenStylePages();
        return true;
    default:
        return false;
    }
}

bool CChart2D::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != m_plot)
        return QWidget::eventFilter(watched, e);
    switch (e->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        // Returning true keeps the event from the plot, so the plot's own handling does not run as
        // well.
        return HandleMouse(static_cast<QMouseEvent*>(e), e->type());
    case QEvent::KeyPress:
        return HandleKey(static_cast<QKeyEvent*>(e));
    case QEvent::Wheel:
        return true; // no built-in wheel zoom
    default:
        // Painting, resizing and the remaining events go on to the plot, which needs them to work.
        return false;
    }
}

bool CChart2D::HandleMouse(QMouseEvent* e, int type)
{
    // Two coordinate systems are used from here on: pp in plot pixels for the axes and the zoom
    // box, cp in control pixels for m_events.
    QPoint pp = e->position().toPoint();
    QPoint cp = pp + m_plot->geometry().topLeft();
    int mods = ModifiersOf(e->modifiers(), e->buttons());
    int button = ButtonOf(e->button());
    QCPAxis* qaxes[3] = {m_plot->xAxis, m_plot->yAxis, m_plot->yAxis2};
    if (type == QEvent::MouseButtonDblClick)
    {
        // Qt sends the second press of a double click as this event instead of a press, so it
        // starts no drag.
        if (m_events)
            m_events->OnDblClick();
        return true;
    }
    if (type == QEvent::MouseButtonPress)
    {
        if (m_events)
            m_events->OnMouseDown(button, mods, cp.x(), cp.y());
        // Shift and Control alone decide between the gestures, and the comparisons are exact: with
        // both held, none of them matches.
        int shiftCtrl = mods & (kFlagShift | kFlagControl);
        std::optional<Drag::Kind> kind;
        if (button == kFlagLeft && shiftCtrl == kFlagShift && Has(*this, kZoomBox))
        {
            // The receiver can refuse the zoom box by setting veto; no drag begins then.
            bool veto = false;
            if (m_events)
                m_events->OnStartZoom(veto);
            if (!veto)
                kind = Drag::ZoomBox;
        }
        else if (button == kFlagLeft && shiftCtrl == kFlagControl && Has(*this, kPanCtrlLeft))
            kind = Drag::Pan;
        else if (button == kFlagMiddle && shiftCtrl == 0 && Has(*this, kPanMiddle))
            kind = Drag::Pan;
        else if (button == kFlagMiddle && shiftCtrl == kFlagControl && Has(*this, kPanX))
            kind = Drag::PanX;
        else if (button == kFlagMiddle && shiftCtrl == kFlagShift && Has(*this, kZoomAbout))
            kind = Drag::ZoomAbout;
        else if (button == kFlagRight && shiftCtrl == 0 && Has(*this, kStylePages))
            OpenStylePages();
        if (kind)
        {
            m_drag = std::make_unique<Drag>();
            m_drag->kind = *kind;
            m_drag->start = pp;
            for (int i = 0; i < 3; ++i)
            {
                m_drag->ranges[i][0] = m_model.axes[i].shownMin;
                m_drag->ranges[i][1] = m_model.axes[i].shownMax;
            }
        }
        return true;
    }
    if (type == QEvent::MouseMove)
    {
        if (m_events)
            m_events->OnMouseMove(button, mods, cp.x(), cp.y());
        if (!m_drag)
            return true;
        QPoint d = pp - m_drag->start;
        switch (m_drag->kind)
        {
        case Drag::ZoomBox:
            m_impl->zoomBox->setVisible(true);
            m_impl->zoomBox->topLeft->setType(QCPItemPosition::ptAbsolute);
            m_impl->zoomBox->bottomRight->setType(QCPItemPosition::ptAbsolute);
            m_impl->zoomBox->topLeft->setCoords(m_drag->start);
            m_impl->zoomBox->bottomRight->setCoords(pp);
            // While the box is being drawn the model stays as it is, so a queued replot of the
            // plot is enough and Redraw is not needed.
            m_plot->replot(QCustomPlot::rpQueuedReplot);
            break;
        case Drag::Pan:
        case Drag::PanX:
            for (int i = 0; i < 3; ++i)
            {
                if (m_drag->kind == Drag::PanX && i > 0)
                    break;
                QCPAxis* q = qaxes[i];
                double px = i == 0 ? d.x() : d.y();
                // Expresses the pixels moved as an axis distance. With 0 to 100 over 400 pixels, a
                // drag of 40 to the right gives -10, so the range becomes -10 to 90 and the curves
                // follow the pointer. The axis may already have moved with earlier steps, but
                // panning keeps its span, so the distance stays right.
                double shift =
                    q->pixelToCoord(q->coordToPixel(m_drag->ranges[i][0]) - px) - m_drag->ranges[i][0];
                m_model.axes[i].shownMin = m_drag->ranges[i][0] + shift;
                m_model.axes[i].shownMax = m_drag->ranges[i][1] + shift;
            }
            Changed();
            break;
        case Drag::ZoomAbout:
            if (!Has(*this, kZoomAboutMove))
                break;
            {
                double f = DragFactor(d.y(), ChartArea().height);
                for (int i = 0; i < 3; ++i)
                {
                    QCPAxis* q = qaxes[i];
                    double lo = m_drag->ranges[i][0], hi = m_drag->ranges[i][1];
                    // Puts the axis back to its range at the press so that the next line finds the
                    // value that lay under the pointer then. Without this the centre would be read
                    // from the range already zoomed and would wander with each move. The redraw
                    // sets the new range afterwards.
                    q->setRange(lo, hi);
                    double c = q->pixelToCoord(i == 0 ? m_drag->start.x() : m_drag->start.y());
                    m_model.axes[i].shownMin = c + (lo - c) / f;
                    m_model.axes[i].shownMax = c + (hi - c) / f;
                }
                Changed();
            }
            break;
        }
        return true;
    }
    // Release.
    if (m_events)
        m_events->OnMouseUp(button, mods, cp.x(), cp.y());
    if (m_drag && m_drag->kind == Drag::ZoomBox)
    {
        m_impl->zoomBox->setVisible(false);
        QPoint a = m_drag->start;
        // A box without width or height, such as a plain click, does not zoom, as it would leave
        // an axis with an empty range.
        if (a.x() != pp.x() && a.y() != pp.y())
        {
            ZoomBounds b;
            // The box can be drawn in any direction, and y pixels grow downwards while values grow
            // upwards, so the two ends are sorted.
            auto span = [](QCPAxis* q, int p1, int p2, double& lo, double& hi)
            {
                double v1 = q->pixelToCoord(p1), v2 = q->pixelToCoord(p2);
                lo = std::min(v1, v2);
                hi = std::max(v1, v2);
            };
            span(qaxes[0], a.x(), pp.x(), b.xMin, b.xMax);
            span(qaxes[1], a.y(), pp.y(), b.yMin, b.yMax);
            span(qaxes[2], a.y(), pp.y(), b.y2Min, b.y2Max);
            bool veto = false;
            if (m_events)
                m_events->OnZoom(b, veto);
            if (!veto)
            {
                // The batch lets the three ranges change together, without a redraw for each of
                // them.
                SetBatch(true);
                SetShownRange(Axis::X, b.xMin, b.xMax);
                SetShownRange(Axis::Y, b.yMin, b.yMax);
                SetShownRange(Axis::Y2, b.y2Min, b.y2Max);
                SetBatch(false);
            }
        }
        m_drag.reset();
        // Redraws even when nothing was zoomed, so that the hidden box also leaves the screen.
        Changed();
        // Sent at the end of each zoom box drag, whether it zoomed, was vetoed or was too small.
        if (m_events)
            m_events->OnEndZoom();
        return true;
    }
    // Pans and zooms about a point were applied during the moves, so the release just ends them.
    m_drag.reset();
    return true;
}

bool CChart2D::HandleKey(QKeyEvent* e)
{
    int key = VirtualKeyOf(e);
    int mods = ModifiersOf(e->modifiers(), Qt::NoButton);
    // The key is reported before it takes effect, and whether or not a gesture is bound to it.
    if (m_events)
        m_events->OnKeyDown(key, mods);
    if (key == kResetKey.key && (mods & (kFlagShift | kFlagControl)) == 0 && Has(*this, kResetKey))
        ResetShownRanges();
    // Keys are kept from the plot in any case, including those that do nothing here.
    return true;
}

// -- style pages -----------------------------------------------------------------------------------

namespace
{
// Page and field names are also the keys by which ApplyStyleFields finds the edited values, so
// they must be spelled the same in both methods. The order is that of m_model.axes.
const char* const kAxisPages[3] = {"Axis X", "Axis Y", "Axis Y2"};

using detail::AddLine;
using detail::TakeColor;
using detail::TakeInt;
using detail::TakeLine;

// Takes indexes from 0 and shows numbers from 1: (0, 1) gives "Group 1 Series 2".
std::string SeriesPage(int g, size_t s)
{
    return "Group " + std::to_string(g + 1) + " Series " + std::to_string(s + 1);
}
} // namespace

bool CChart2D::OpenStylePages()
{
    const Chart2DModel& m = m_model;
    using K = StyleField::Kind;
    // The fields are a copy of the model's current styles. The dialog works on this copy, so the
    // model is untouched until ApplyStyleFields, and stays so if the edit returns false.
    std::vector<StyleField> f;
    detail::AddFrameFields(f, m);
    f.push_back({"Plot Area", "Background", K::Color, m.plotAreaBg, {}});
    f.push_back({"Plot Area", "Foreground", K::Color, m.plotAreaFg, {}});
    f.push_back({"Header", "Color", K::Color, m.header.color, {}});
    for (int i = 0; i < 3; ++i)
    {
        AddLine(f, kAxisPages[i], "Axis Line", m.axes[i].line);
        AddLine(f, kAxisPages[i], "Grid Line", m.axes[i].grid);
    }
    for (int g = 0; g < 2; ++g)
        for (size_t s = 0; s < m.groups[g].series.size(); ++s)
        {
            const Series2D& ser = m.groups[g].series[s];
            std::string page = SeriesPage(g, s);
            AddLine(f, page, "Line", ser.line);
            f.push_back({page, "Symbol Shape", K::Integer, ser.symbol.shape, {}});
            f.push_back({page, "Symbol Size", K::Integer, ser.symbol.size, {}});
            f.push_back({page, "Symbol Color", K::Color, ser.symbol.color, {}});
        }
    AddLine(f, "Marker", "Line", m.marker.line);
    if (!detail::EditChartStyles(this, f))
        return false;
    ApplyStyleFields(f);
    return true;
}

void CChart2D::ApplyStyleFields(const std::vector<StyleField>& fields)
{
    // The helpers work on a copy, so the caller's list stays as it was.
    std::vector<StyleField> f = fields;
    Chart2DModel& m = m_model;
    detail::TakeFrameFields(f, m);
    TakeColor(f, "Plot Area", "Background", m.plotAreaBg);
    TakeColor(f, "Plot Area", "Foreground", m.plotAreaFg);
    TakeColor(f, "Header", "Color", m.header.color);
    for (int i = 0; i < 3; ++i)
    {
        TakeLine(f, kAxisPages[i], "Axis Line", m.axes[i].line);
        TakeLine(f, kAxisPages[i], "Grid Line", m.axes[i].grid);
    }
    for (int g = 0; g < 2; ++g)
        for (size_t s = 0; s < m.groups[g].series.size(); ++s)
        {
            Series2D& ser = m.groups[g].series[s];
            std::string page = SeriesPage(g, s);
            bool wasLine = ser.line.pattern != kPatternNone;
            TakeLine(f, page, "Line", ser.line);
            TakeInt(f, page, "Symbol Shape", ser.symbol.shape);
            TakeInt(f, page, "Symbol Size", ser.symbol.size);
            TakeColor(f, page, "Symbol Color", ser.symbol.color);
            // As in SetLineStyle, gaining or losing the line changes how the data is passed to the
            // plot; other style changes need only the look.
            if (wasLine != (ser.line.pattern != kPatternNone))
                m_impl->dirtyData.insert({g + 1, int(s) + 1});
        }
    TakeLine(f, "Marker", "Line", m.marker.line);
    Changed();
}

// -- state and pictures ----------------------------------------------------------------------------

QByteArray CChart2D::SaveState() const
{
    return zp::chart::SaveState(m_model);
}

bool CChart2D::LoadState(const QByteArray& bytes, std::string* error)
{
    // Loads into a separate model first, so a failed load leaves the chart as it was.
    Chart2DModel m;
    if (!zp::chart::LoadState(bytes, m, error))
        return false;
    m_model = std::move(m);
    // The new model may have other series and values, so the graphs are matched and all data is
    // copied again. Curves and label items that no longer belong to anything are removed during
    // the redraw.
    m_graphsDirty = true;
    for (int g = 1; g <= 2; ++g)
        for (int s = 1; s <= SeriesCount(g); ++s)
            m_impl->dirtyData.insert({g, s});
    Changed();
    return true;
}

bool CChart2D::SaveStateFile(const std::string& path) const
{
    return detail::SaveChartStateFile(*this, path);
}

bool CChart2D::LoadStateFile(const std::string& path)
{
    return detail::LoadChartStateFile(*this, path);
}

bool CChart2D::SaveGroupFile(int group, const std::string& path) const
{
    return group >= 1 && group <= 2 && WriteFileBytes(path, SaveGroupData(m_model.groups[group - 1]));
}

bool CChart2D::LoadGroupFile(int group, const std::string& path)
{
    QByteArray bytes;
    Group2D g;
    // The group number is tested first, so a wrong one reads no file. The group is replaced only
    // after the reading and the decoding have both succeeded.
    if (group < 1 || group > 2 || !ReadFileBytes(path, bytes) || !LoadGroupData(bytes, g))
        return false;
    m_model.groups[group - 1] = std::move(g);
    m_graphsDirty = true;
    for (int s = 1; s <= SeriesCount(group); ++s)
        m_impl->dirtyData.insert({group, s});
    Changed();
    return true;
}

QImage CChart2D::RenderImage(int width, int height)
{
    // Draws the picture by giving the control itself the wanted size for a moment, so that the
    // layout, fonts and label choice are those of a real chart of that size.
    QSize old = size();
    resize(width, height);
    // Called directly because a control that is not shown gets its resize event late, and because
    // within a batch the event would only leave a redraw pending.
    Redraw();
    m_plot->replot(QCustomPlot::rpImmediateRefresh);
    QImage image(width, height, QImage::Format_ARGB32);
    // A new image holds undefined pixels, so it is filled before the control is drawn onto it.
    image.fill(ToQColor(m_model.interiorBg));
    render(&image);
    resize(old);
    // Brings the plot back to the old size at once, for the same reasons as above.
    Redraw();
    return image;
}

bool CChart2D::SavePng(const std::string& path, int width, int height)
{
    return detail::SaveChartPng(*this, path, width, height);
}

bool CChart2D::CopyToClipboard(int format)
{
    return detail::CopyChartToClipboard(*this, format);
}

bool CChart2D::Feature(int number) const
{
    return detail::FeatureOn(m_model.features, number);
}
} // namespace zp::chart
