/*
 * Wraps a charting control for the enhanced alarm view and turns requests for curves, axes and a
 * marker into calls on it. The control holds the curves and the axis ranges, while the wrapper
 * remembers what it needs between calls, such as the marked point, its text formats, the tick
 * spacings and the point styles. Order matters: the axis fits read the curves, and ShowMarker
 * reads the x range, so curves come first, then the fit, then the marker. Presses and moves come
 * back from the control as events and end in MoveMarker. The derived class computes axis ranges
 * from DataRange and writes the curves out as CSV.
 */
#include "Client/Fellgrave/EAChart.h"

#include "Common/ZPInterfaceHelper.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QResizeEvent>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using zp::chart::Axis;
using zp::chart::Colorref;

namespace
{
constexpr int kEaChartControlId = 100;
constexpr Colorref kEaChartGreen = 0x0000FF00;
constexpr Colorref kEaGridGreen = 0x00005000;
// The label numbers of the marker's three labels.
constexpr int kEaLabelY = 1;
constexpr int kEaLabelX = 2;
constexpr int kEaLabelTitle = 3;

// A number other than 1 or 3 lands on the left axis, so a wrong axis number changes that axis
// rather than failing.
Axis EaAxis(int axis)
{
    return axis == 1 ? Axis::X : axis == 3 ? Axis::Y2 : Axis::Y;
}

// The format must hold exactly one conversion for a double, for example "%.2f". snprintf cuts the
// result at 127 characters, so an overlong text is shortened instead of running past the buffer.
std::string EaFormatValue(const std::string& format, double v)
{
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), v);
    return text;
}

// The class library's texts of a file that could not be opened.
std::string EaFileErrorMessage(int error, const std::string& path)
{
    // Several codes share a text: a read-only file system is told as denied access, and a path
    // that runs through a plain file as not found.
    switch (error)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        return "Access to " + path + " was denied.";
    case ENOENT:
    case ENOTDIR:
        return path + " was not found.";
    case ENOSPC:
        return "There was not enough space on the disk to write " + path + ".";
    default:
        return "An unexpected file error occurred while accessing " + path + ".";
    }
}

std::string EaCsvNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}
} // namespace

namespace zp::ea
{
// The control is a Qt child of this widget, so Qt deletes it and m_pControl must not be deleted by
// hand. Both groups start without series; SetSeriesCount has to create them before values, legends
// or a marker can refer to them.
CChart2D::CChart2D(QWidget* parent) : QWidget(parent), m_pControl(new zp::chart::CChart2D(this))
{
    m_pControl->setObjectName(QString::number(kEaChartControlId));
    // Registers this object for the presses and moves that drive the marker. The loop below
    // reaches the child widgets that exist at this moment; one created later would report moves
    // only while a button is held.
    m_pControl->SetEventHandler(this);
    // Dragging the marker follows the mouse between two presses, with no button held.
    for (QWidget* child : m_pControl->findChildren<QWidget*>())
        child->setMouseTracking(true);
    zp::chart::CChart2D& c = *m_pControl;
    c.SetBatch(true);
    c.SetMarkerShown(false);
    c.SetSeriesCount(1, 0);
    c.SetSeriesCount(2, 0);
    c.SetInterior(0, kEaChartGreen);
    c.SetBorderType(1);
    // This call bypasses SetAxisSpacing, so the 5.0 has to agree with the initial m_spacing[1],
    // from which StepUp and StepDown work out the axis length.
    c.SetTickSpacing(Axis::Y, 5.0);
    c.SetMinorSpacing(Axis::Y, 1.0);
    c.SetDecimals(Axis::Y, 2);
    c.SetTickSpacing(Axis::X, 1.0);
    c.SetMinorSpacing(Axis::X, 0.2);
    c.SetDecimals(Axis::X, 2);
    c.SetTickSpacing(Axis::Y2, 2.0);
    c.SetMinorSpacing(Axis::Y2, 0.4);
    c.SetDecimals(Axis::Y2, 2);
    c.SetLegendShown(true);
    // Room below the frequency axis for the marker's labels, and beside the plot for the right axis.
    c.SetPlotMargins({60, 10, 60, 60});
    c.SetGridLine(Axis::Y, {zp::chart::kPatternSolid, 1, kEaGridGreen});
    c.SetGridAuto(Axis::Y, true);
    // The operator's own interaction is the marker and the style pages (right click); no zoom, no pan.
    for (const zp::chart::Binding& b :
         {zp::chart::Binding{0x201, 4, 0}, zp::chart::Binding{0x207, 0x10, 0},
          zp::chart::Binding{0x201, 8, 0}, zp::chart::Binding{0x207, 8, 0}, zp::chart::Binding{0x207, 4, 0},
          zp::chart::Binding{0x200, 0x14, 0}, zp::chart::Binding{0x100, 0, 0x52}})
        c.RemoveBinding(b.message, b.modifiers, b.key);
    c.SetBatch(false);
}

// The control outlives this destructor body, because QWidget deletes its children later, when the
// event interface part of the object is already gone. Taking the handler away first keeps the
// control from calling into it.
CChart2D::~CChart2D()
{
    m_pControl->SetEventHandler(nullptr);
}

// values must point to at least count floats and count must not be negative, since the cast to
// size_t would turn -1 into a huge length.
void CChart2D::SetXValues(int group, int series, const float* values, int count)
{
    m_pControl->SetXArray(group, series, std::span<const float>(values, static_cast<std::size_t>(count)));
}

void CChart2D::SetYValues(int group, int series, const float* values, int count)
{
    m_pControl->SetYArray(group, series, std::span<const float>(values, static_cast<std::size_t>(count)));
}

void CChart2D::SetSeriesLabel(int group, int series, const std::string& text)
{
    m_pControl->SetLegendText(group, series, text);
}

// The result is a reference, so an unknown series gets a static empty string that outlives the
// call. The group number itself is not checked here.
const std::string& CChart2D::SeriesLabel(int group, int series) const
{
    static const std::string none;
    const auto& list = m_pControl->GroupOf(group).series;
    if (series < 1 || series > static_cast<int>(list.size()))
        return none;
    return list[static_cast<std::size_t>(series - 1)].legend;
}

// Display code 1 draws the series and 3 does not. IsSeriesShown tests for the same 1, so the two
// have to change together. The values stay in the control either way.
void CChart2D::ShowSeries(int group, int series, bool shown)
{
    m_pControl->SetDisplay(group, series, shown ? 1 : 3);
}

bool CChart2D::IsSeriesShown(int group, int series) const
{
    const auto& list = m_pControl->GroupOf(group).series;
    return series >= 1 && series <= static_cast<int>(list.size()) &&
           list[static_cast<std::size_t>(series - 1)].display == 1;
}

void CChart2D::SetAxisTitle(int axis, const std::string& text)
{
    m_pControl->SetAxisTitle(EaAxis(axis), text);
}

void CChart2D::ShowAxis(int axis, bool shown)
{
    m_pControl->SetAxisShown(EaAxis(axis), shown);
}

void CChart2D::SetHeader(const std::string& text, Colorref color)
{
    m_headerColor = color;
    m_pControl->SetHeader(text);
    m_pControl->SetHeaderColor(color);
}

void CChart2D::SetFooter(const std::string& text)
{
    m_pControl->SetFooter(text);
    // An empty text leaves the footer colour as it was.
    if (!text.empty())
        m_pControl->SetFooterColor(kEaChartGreen);
}

void CChart2D::SetAxisRange(int axis, double minimum, double maximum)
{
    m_pControl->SetAxisMin(EaAxis(axis), minimum);
    m_pControl->SetAxisMax(EaAxis(axis), maximum);
}

void CChart2D::SetAxisSpacing(int axis, double spacing)
{
    // The spacing is kept here as well because the reference-level steps rebuild the left range
    // from it. The clamp keeps the index within 0 to 2; axis 2 lands in m_spacing[1].
    m_spacing[std::clamp(axis, 1, 3) - 1] = spacing;
    m_pControl->SetTickSpacing(EaAxis(axis), spacing);
}

void CChart2D::SetAxisMinorSpacing(int axis, double spacing)
{
    m_pControl->SetMinorSpacing(EaAxis(axis), spacing);
}

void CChart2D::SetAxisPrecision(int axis, int decimals)
{
    m_pControl->SetDecimals(EaAxis(axis), decimals);
}

void CChart2D::SetPointStyle(int group, int series, int point, int shape, Colorref color)
{
    // Styling the same point again appends another entry instead of replacing the first, so the
    // list is a record of calls rather than one entry per point.
    m_pointStyles.push_back({group, series, point, shape, color});
    const int code = shape == 2 ? 14 : shape == 3 ? 9 : 8;
    m_pControl->SetPointMark(group, series, point, code, color);
}

// The record and the control's marks are cleared together; clearing just one would let PointStyles
// and the picture disagree.
void CChart2D::ClearPointStyles(int group)
{
    std::erase_if(m_pointStyles, [group](const EAPointStyle& s) { return s.group == group; });
    m_pControl->ClearPointMarks(group);
}

// Sets the point counts to zero and keeps the series with their legends and styles. The marker
// members are untouched, so ReplaceMarker can find a place near the old one once new data is in.
void CChart2D::ClearData()
{
    for (int group = 1; group <= 2; ++group)
        for (int series = 1; series <= m_pControl->SeriesCount(group); ++series)
            m_pControl->SetPointCount(group, series, 0);
}

// The range test has to come first, as it keeps the y value of a point that does not exist from
// being read. A point is valid when its y value differs from the hole value of its group.
bool CChart2D::IsValid(int group, int series, int point) const
{
    if (point < 1 || point > m_pControl->PointCount(group, series))
        return false;
    return !zp::chart::IsHole(m_pControl->Y(group, series, point), m_pControl->GroupOf(group).hole);
}

// The any flag seeds both results with the first value found, so their incoming values do not
// matter. When no value qualifies they are left unchanged and the caller must not use them.
bool CChart2D::DataRange(int axis, double& minimum, double& maximum) const
{
    bool any = false;
    for (int group = 1; group <= 2; ++group)
    {
        // The left axis belongs to group 1 and the right axis to group 2, while the x axis takes
        // both groups.
        if ((axis == 2 && group != 1) || (axis == 3 && group != 2))
            continue;
        for (int series = 1; series <= m_pControl->SeriesCount(group); ++series)
            for (int point = 1; point <= m_pControl->PointCount(group, series); ++point)
            {
                // The amplitude axes fit what is shown; the frequencies are every series'.
                if (axis != 1 && !IsSeriesShown(group, series))
                    break;
                // For the x axis a hole still counts, because its frequency is real even though
                // its amplitude is missing.
                if (!IsValid(group, series, point) && axis != 1)
                    continue;
                const double v =
                    axis == 1 ? m_pControl->X(group, series, point) : m_pControl->Y(group, series, point);
                minimum = any ? std::min(minimum, v) : v;
                maximum = any ? std::max(maximum, v) : v;
                any = true;
            }
    }
    return any;
}

// The series must exist, as its line colour is read by index without a check. The search uses the
// current x range, so the x axis has to be set beforehand. With a range of 0 to 10 and points at
// 2, 4, 6 and 8 the middle is 5; the points at 4 and 6 are equally near and the one at 4 wins.
void CChart2D::ShowMarker(int group, int series, const std::string& yFormat, const std::string& xFormat)
{
    SuspendRedraw();
    m_nMarkerGroup = group;
    m_nMarkerSeries = series;
    m_yFormat = yFormat;
    m_xFormat = xFormat;
    // The valid point nearest the middle of the x axis, the lower index on ties.
    const zp::chart::Axis2D& x = m_pControl->AxisOf(Axis::X);
    const double middle = (x.min + x.max) / 2;
    int best = -1;
    double bestDistance = 0;
    for (int point = 1; point <= m_pControl->PointCount(group, series); ++point)
    {
        if (!IsValid(group, series, point))
            continue;
        const double d = std::fabs(m_pControl->X(group, series, point) - middle);
        if (best < 0 || d < bestDistance)
        {
            best = point;
            bestDistance = d;
        }
    }
    m_nMarkerPoint = best;
    const Colorref color = m_pControl->GroupOf(group).series[static_cast<std::size_t>(series - 1)].line.color;
    // Works on a copy of the present marker line, so a pattern and width chosen through the style
    // settings survive and just the colour follows the series.
    zp::chart::LineStyle line = m_pControl->Model().marker.line;
    line.color = color;
    m_pControl->SetMarkerLine(line);
    // Without a valid point best is -1, which is no point number; the control is then given point
    // 1 and the marker is kept hidden further down.
    m_pControl->SetMarker(group, series, std::max(best, 1));
    // The numbers are handed out once and kept when the marker is hidden. A zero tells the other
    // methods that there are no labels to write, place or hide.
    if (m_nLabelY == 0)
    {
        m_nLabelY = kEaLabelY;
        m_nLabelX = kEaLabelX;
        m_nLabelTitle = kEaLabelTitle;
    }
    WriteMarkerLabels();
    m_pControl->SetLabelText(m_nLabelTitle, "Marker : " + SeriesLabel(group, series));
    for (int label : {m_nLabelY, m_nLabelX, m_nLabelTitle})
    {
        m_pControl->SetLabelColor(label, color);
        m_pControl->SetLabelShown(label, true);
    }
    PlaceLabels();
    m_pControl->SetMarkerShown(best > 0);
    ResumeRedraw();
}

void CChart2D::WriteMarkerLabels()
{
    if (m_nLabelY == 0 || m_nMarkerPoint < 1)
        return;
    const double y = m_pControl->Y(m_nMarkerGroup, m_nMarkerSeries, m_nMarkerPoint);
    const double x = m_pControl->X(m_nMarkerGroup, m_nMarkerSeries, m_nMarkerPoint);
    m_pControl->SetLabelText(m_nLabelY, EaFormatValue(m_yFormat, y));
    m_pControl->SetLabelText(m_nLabelX, EaFormatValue(m_xFormat, x));
}

// Resetting the series to -1 is what switches off MoveMarker, ReplaceMarker and NearestPointAt
// until the next ShowMarker. A drag in progress ends too, so later mouse moves do nothing.
void CChart2D::HideMarker()
{
    SuspendRedraw();
    m_pControl->SetMarkerShown(false);
    if (m_nLabelY != 0)
        for (int label : {m_nLabelY, m_nLabelX, m_nLabelTitle})
            m_pControl->SetLabelShown(label, false);
    m_nMarkerPoint = -1;
    m_nMarkerSeries = -1;
    m_nMarkerGroup = -1;
    m_bDragging = false;
    ResumeRedraw();
}

// Does not test whether the point is a hole or in range; its callers here check with IsValid
// first. Asking for the point already marked does nothing, so it cannot be used to refresh the
// labels after new data.
void CChart2D::MoveMarker(int point)
{
    if (point == m_nMarkerPoint || m_nMarkerSeries < 1)
        return;
    SuspendRedraw();
    m_nMarkerPoint = point;
    m_pControl->SetMarker(m_nMarkerGroup, m_nMarkerSeries, point);
    m_pControl->SetMarkerShown(true);
    WriteMarkerLabels();
    ResumeRedraw();
}

void CChart2D::ReplaceMarker()
{
    if (m_nMarkerSeries < 1)
        return;
    const int count = m_pControl->PointCount(m_nMarkerGroup, m_nMarkerSeries);
    // With 150 points left and point 200 marked, the search starts from 150. The inner max keeps
    // the upper bound at 1 or more when the series is empty, because std::clamp needs ordered
    // bounds.
    const int wanted = std::clamp(m_nMarkerPoint, 1, std::max(count, 1));
    // Forgetting the old point makes MoveMarker act even when the same index is chosen again;
    // otherwise the labels would still show the values from before the reload. If no point is
    // valid it stays -1, while group and series remain, so a later call can bring the marker back.
    m_nMarkerPoint = -1;
    int best = -1;
    for (int point = 1; point <= count; ++point)
        if (IsValid(m_nMarkerGroup, m_nMarkerSeries, point) &&
            (best < 0 || std::abs(point - wanted) < std::abs(best - wanted)))
            best = point;
    if (best > 0)
        MoveMarker(best);
    else
        m_pControl->SetMarkerShown(false);
}

// Reads the plot and chart areas, so it has to run again whenever these change, as resizeEvent
// does.
void CChart2D::PlaceLabels()
{
    if (m_nLabelY == 0)
        return;
    // Along the bottom, 10 pixels above it: the title left, the x value in the middle, the y value right.
    const zp::chart::Rect plot = m_pControl->PlotArea();
    const zp::chart::Rect area = m_pControl->ChartArea();
    const int y = area.top + area.height - 10;
    SuspendRedraw();
    m_pControl->SetLabelPosition(m_nLabelTitle, plot.left, y, 6);
    m_pControl->SetLabelPosition(m_nLabelX, plot.left + plot.width / 2, y, 5);
    m_pControl->SetLabelPosition(m_nLabelY, plot.left + plot.width, y, 4);
    ResumeRedraw();
}

// Uses the same limit test as StepUp: true means that StepUp would shift the whole range instead
// of stopping at the top limit.
bool CChart2D::CanStepUp() const
{
    return m_pControl->AxisOf(Axis::Y).max + m_nRefStep < m_leftTop;
}

bool CChart2D::CanStepDown() const
{
    return m_pControl->AxisOf(Axis::Y).min - m_nRefStep > m_leftBottom;
}

// A full step shifts both ends and makes the axis spacing times divisions long. With a maximum of
// 100, a step of 5, a spacing of 5 and 10 divisions the new range is 55 to 105.
bool CChart2D::StepUp()
{
    SuspendRedraw();
    const zp::chart::Axis2D& y = m_pControl->AxisOf(Axis::Y);
    const double top = y.max + m_nRefStep;
    bool further = true;
    if (top >= m_leftTop)
    {
        // At the limit just the upper end moves: from a maximum of 218 a step of 5 would give 223,
        // so the end is set to 220 and the lower end stays.
        m_pControl->SetAxisMax(Axis::Y, m_leftTop);
        further = false;
    }
    else
        SetAxisRange(2, top - m_spacing[1] * m_nYDivisions, top);
    ResumeRedraw();
    return further;
}

// Works from the lower end: a minimum of -100 with a step of 5 and a spacing of 5 gives -105 to
// -55. If the step would pass the limit, the minimum is set to the limit and the maximum stays.
bool CChart2D::StepDown()
{
    SuspendRedraw();
    const zp::chart::Axis2D& y = m_pControl->AxisOf(Axis::Y);
    const double bottom = y.min - m_nRefStep;
    bool further = true;
    if (bottom < m_leftBottom)
    {
        m_pControl->SetAxisMin(Axis::Y, m_leftBottom);
        further = false;
    }
    else
        SetAxisRange(2, bottom, bottom + m_spacing[1] * m_nYDivisions);
    ResumeRedraw();
    return further;
}

bool CChart2D::Copy()
{
    return m_pControl->CopyToClipboard(3);
}

// Compares x values alone, so the height of the mouse plays no part. Holes are not skipped here;
// the caller has to test the result. A failed pixel conversion also gives 0.
int CChart2D::NearestPointAt(int x) const
{
    if (m_nMarkerSeries < 1)
        return 0;
    double vx = 0, vy = 0;
    if (!m_pControl->PixelToValues(m_nMarkerGroup, x, 0, vx, vy))
        return 0;
    int best = 0;
    double bestDistance = 0;
    for (int point = 1; point <= m_pControl->PointCount(m_nMarkerGroup, m_nMarkerSeries); ++point)
    {
        const double d = std::fabs(m_pControl->X(m_nMarkerGroup, m_nMarkerSeries, point) - vx);
        if (best == 0 || d < bestDistance)
        {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}

void CChart2D::OnMouseDown(int button, int, int x, int)
{
    if (button != zp::chart::kFlagLeft)
        return;
    // Any left press ends a running drag, wherever it falls, and leaves the marker where it is.
    if (m_bDragging)
    {
        m_bDragging = false;
        return;
    }
    if (m_nMarkerPoint < 1)
        return;
    const int point = NearestPointAt(x);
    // A press picks the marker up when its column is nearest to the marked point or a direct
    // neighbour: with point 40 marked, 39, 40 and 41 will do.
    if (point > 0 && std::abs(point - m_nMarkerPoint) <= 1)
        m_bDragging = true;
}

void CChart2D::OnMouseMove(int, int, int x, int)
{
    if (!m_bDragging)
        return;
    const int point = NearestPointAt(x);
    // Over a hole the marker waits at its last valid point until the mouse reaches another one.
    if (point > 0 && IsValid(m_nMarkerGroup, m_nMarkerSeries, point))
        MoveMarker(point);
}

void CChart2D::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    SuspendRedraw();
    m_pControl->setGeometry(0, 0, size.width(), size.height());
    // The fixed margins come off the widget's size: 600 by 400 gives an area at 0, 40 of 600 by
    // 320. This has to precede PlaceLabels, which reads the area back.
    m_pControl->SetChartArea({m_nMarginLeft, m_nMarginTop, size.width() - m_nMarginLeft - m_nMarginRight,
                              size.height() - m_nMarginTop - m_nMarginBottom});
    PlaceLabels();
    ResumeRedraw();
}
} // namespace zp::ea

// Divides the range into m_nXDivisions major steps and shows more decimals the narrower it is.
// From 100 to 160 the span is 60, giving no decimals, a major step of 10 and a minor one of 2; a
// span of 3 gets two decimals. Equal ends are spread by 0.01, since a zero span would give a zero
// spacing.
void ZP_CEAChart::FrequencyRule(double minimum, double maximum)
{
    if (maximum == minimum)
        maximum = minimum + 0.01;
    const double span = maximum - minimum;
    const int decimals = span > 10 ? 0 : span > 5 ? 1 : span > 2.5 ? 2 : 3;
    const double spacing = span / m_nXDivisions;
    SuspendRedraw();
    SetAxisPrecision(1, decimals);
    SetAxisSpacing(1, spacing);
    SetAxisMinorSpacing(1, spacing / m_nMinorDivisions[0]);
    SetAxisRange(1, minimum, maximum);
    ResumeRedraw();
}

// Hidden series count as well, so hiding a curve does not change the fitted range. Without data
// the axis stays as it is.
void ZP_CEAChart::FitFrequencyAxis()
{
    double minimum = 0, maximum = 0;
    if (DataRange(1, minimum, maximum))
        FrequencyRule(minimum, maximum);
}

void ZP_CEAChart::SetFrequencyRange(double start, double stop)
{
    // Point styles belong to their point index in the chart, so a new lower end needs no re-application.
    FrequencyRule(start, stop);
}

void ZP_CEAChart::FitPerformanceAxis()
{
    double minimum = 0, maximum = 0;
    if (!DataRange(2, minimum, maximum))
        return;
    // Puts the lower end on a multiple of 5 strictly below the smallest value: -97 gives 5 * (-1 -
    // 19) = -100, and -100 itself gives -105. The upper end follows from the lower one at a fixed
    // 70 above; the largest value is not used.
    const double bottom = 5 * (-1 - std::trunc(-minimum / 5));
    SuspendRedraw();
    SetAxisPrecision(2, 0);
    SetAxisSpacing(2, 5.0);
    SetAxisMinorSpacing(2, 5.0 / m_nMinorDivisions[1]);
    SetAxisRange(2, bottom, bottom + 70);
    ResumeRedraw();
}

void ZP_CEAChart::FitAnalysisAxis()
{
    double minimum = 0, maximum = 0;
    if (!DataRange(2, minimum, maximum))
        return;
    // The larger magnitude serves both ends, which keeps zero in the middle. Values from -3 to 8
    // give a = 8, a span of 16, a margin of 2.5 percent of it, 0.4, and a range of -8.4 to 8.4.
    const double a = std::max(std::fabs(minimum), std::fabs(maximum));
    const double span = 2 * a;
    const double margin = m_analysisMargin / 100 * span;
    const int decimals = span > 10 ? 0 : span > 5 ? 1 : span > 2.5 ? 2 : 3;
    const double spacing = span / m_nYDivisions;
    SuspendRedraw();
    SetAxisPrecision(2, decimals);
    SetAxisSpacing(2, spacing);
    SetAxisMinorSpacing(2, spacing / m_nMinorDivisions[1]);
    SetAxisRange(2, -a - margin, a + margin);
    ResumeRedraw();
}

void ZP_CEAChart::SetPercentAxis(double v)
{
    const double top = v + m_percentMargin / 100 * v;
    // The step grows by 10 each time the top reaches another 150, which keeps the axis below 15
    // major steps. A largest value of 80 gives a top of 84 and a step of 10; 200 gives 210 and a
    // step of 20.
    const double spacing = 10 * (1 - std::trunc(-top / 150));
    SuspendRedraw();
    SetAxisPrecision(3, 0);
    SetAxisSpacing(3, spacing);
    SetAxisMinorSpacing(3, spacing / m_nMinorDivisions[2]);
    SetAxisRange(3, 0, top);
    ResumeRedraw();
}

std::string ZP_CEAChart::DefaultExportName()
{
    const std::string client =
        ZPInterfaceHelper::GetLocalMachineRegString("software\\kestrow\\yd\\client", "ZephrinClientDir");
    std::string folder;
    // Cuts the path at the first "Client", matched by case, so "D:/App/Client/" leads to
    // "D:/App/Exports/". Without a match the folder is empty and the proposal is a relative path.
    if (const std::size_t at = client.find("Client"); at != std::string::npos)
        folder = client.substr(0, at);
    return folder + "Exports/" + "*.csv";
}

// The heading line names the hidden series too, so their cells have to exist in the rows below.
// Group 1 headings also carry the left axis title.
std::string ZP_CEAChart::CsvText() const
{
    const zp::chart::CChart2D& c = Control();
    const std::string leftTitle = c.AxisOf(Axis::Y).title;
    std::string text = "Enhanced Alarm Data\n\n";
    text += c.AxisOf(Axis::X).title + ",";
    for (int group = 1; group <= 2; ++group)
        for (const zp::chart::Series2D& s : c.GroupOf(group).series)
            text += s.legend + (group == 1 ? " " + leftTitle : std::string()) + ",";
    text += "\n";
    // The row count is fixed; rows beyond the longest series become empty lines.
    for (int row = 1; row <= EA_CHART_POINTS; ++row)
    {
        bool first = true;
        for (int group = 1; group <= 2; ++group)
            for (int series = 1; series <= c.SeriesCount(group); ++series)
            {
                if (c.PointCount(group, series) < row)
                    continue;
                if (first)
                {
                    // The frequency is written once per row, from the first series that reaches
                    // it, so the row describes the others correctly only if they share the same
                    // frequencies.
                    text += EaCsvNumber(c.X(group, series, row)) + ",";
                    first = false;
                }
                // A hidden series or a hole leaves its cell empty but still gets its comma, which
                // keeps the later values under their headings.
                if (IsSeriesShown(group, series))
                {
                    const double y = c.Y(group, series, row);
                    if (!zp::chart::IsHole(y, c.GroupOf(group).hole))
                        text += EaCsvNumber(y);
                }
                text += ",";
            }
        text += "\n";
    }
    text += "\n";
    return text;
}

void ZP_CEAChart::Export(QWidget* parent)
{
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.fileName = DefaultExportName();
    request.defaultExt = "csv";
    request.filter = "Comma Delimited Format (*.csv)|*.csv||";
    request.bOverwritePrompt = true;
    std::string path;
    // Cancelling the dialog ends the export before a file is touched; opening with "w" would
    // already empty an existing one.
    if (!zp::ui::UiService().GetFileName(parent, request, path))
        return;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        // errno is saved at once, because building the message and showing it can overwrite it.
        const int error = errno;
        (void)zp::ui::UiMessageBox(parent, EaFileErrorMessage(error, path),
                                   zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    const std::string text = CsvText();
    (void)std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
