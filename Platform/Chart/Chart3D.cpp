/*
 * Draws a grid of values as a coloured surface in a Qt Data Visualization window, with a header
 * label, a legend and an optional border laid out around it. Setters write the plain model and
 * call Changed, which redraws at once or, inside a batch, leaves the work pending. Redraw then
 * carries the model over to the Qt objects in a fixed order: look, layout, axes, data when dirty,
 * camera. View and zoom changes skip that path and go straight to the camera. Mouse input is fed
 * back through the same public setters, so the model stays the source of what is shown.
 */
#include "Chart/Chart3D.h"

#include "Chart/ChartShared.h"
#include "Chart/ChartState.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QAbstract3DInputHandler>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <QtDataVisualization/QValue3DAxisFormatter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zp::chart
{
namespace
{
// Axis labels at chosen values in place of the numbers; with no labels the axis counts as usual.
class CLabelFormatter : public QValue3DAxisFormatter
{
public:
    // Axis value to text. ApplyAxes compares this map with the one it has just built to see
    // whether the formatter needs new labels.
    std::map<double, QString> labels;

    void SetLabels(std::map<double, QString> l)
    {
        // Marking the formatter dirty with true tells the axis that the label strings changed as
        // well as their places. Without it the renderer would go on showing its cached labels.
        labels = std::move(l);
        markDirty(true);
    }

protected:
    // The renderer works on its own copy of the formatter, made here and filled by populateCopy.
    // Both overrides are needed: a plain base instance would know nothing of the labels.
    QValue3DAxisFormatter* createNewInstance() const override { return new CLabelFormatter; }
    void populateCopy(QValue3DAxisFormatter& copy) const override
    {
        QValue3DAxisFormatter::populateCopy(copy);
        // The cast holds because the copy comes from createNewInstance, which makes this same
        // class.
        static_cast<CLabelFormatter&>(copy).labels = labels;
    }
    // Fills the formatter's arrays with positions scaled to 0..1 along the axis. On an axis from 0
    // to 10 a label at 2.5 lands at 0.25.
    void recalculate() override
    {
        if (labels.empty())
        {
            QValue3DAxisFormatter::recalculate();
            return;
        }
        double lo = axis()->min(), hi = axis()->max(), span = hi - lo;
        // The arrays still hold the previous result, and the loop below appends, so they are
        // emptied first. No sub-grid positions are added afterwards, so a labelled axis has grid
        // lines at its labels alone.
        gridPositions().clear();
        subGridPositions().clear();
        labelPositions().clear();
        labelStrings().clear();
        for (const auto& [v, text] : labels)
        {
            // Labels outside the shown range are dropped, and the span test comes before the
            // division that would otherwise be by zero.
            if (span <= 0 || v < lo || v > hi)
                continue;
            float p = float((v - lo) / span);
            gridPositions().append(p);
            // A blank label shows nothing: it gets its grid line but no label item, so that a long row of
            // them (the 3D view's thinned frequency labels) costs the renderer nothing to draw.
            if (text.trimmed().isEmpty())
                continue;
            labelPositions().append(p);
            labelStrings().append(text);
        }
    }
};

// The surface's band colours, cold to warm.
QColor BandColor(int i, int bands)
{
    // Hue runs from 240 (blue) down to 0 (red) in equal steps: five bands give 240, 180, 120, 60,
    // 0. A single band takes 120 (green), which also avoids dividing by zero.
    int hue = bands > 1 ? 240 - (240 * i) / (bands - 1) : 120;
    return QColor::fromHsv(hue, 255, 255);
}

double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

// Left drag turns and tilts, the wheel magnifies, a right click opens the style pages; the chart's view and
// zoom values follow, so that a program reads them back.
class CChartInputHandler : public QAbstract3DInputHandler
{
public:
    explicit CChartInputHandler(CChart3D* chart) : m_chart(chart) {}
    void mousePressEvent(QMouseEvent* e, const QPoint& pos) override
    {
        if (e->button() == Qt::LeftButton)
        {
            m_rotating = true;
            m_last = pos;
        }
        else if (e->button() == Qt::RightButton)
            m_chart->OpenStylePages();
    }
    // The release of whichever button ends the turning, not just that of the left one.
    void mouseReleaseEvent(QMouseEvent*, const QPoint&) override { m_rotating = false; }
    void mouseMoveEvent(QMouseEvent*, const QPoint& pos) override
    {
        if (!m_rotating)
            return;
        // Movement is measured from the previous event, not from the press, because each SetView
        // below already changes the stored angles that the next step adds to.
        QPoint d = pos - m_last;
        m_last = pos;
        const Chart3DModel& m = m_chart->Model();
        // Half a degree per pixel: dragging 40 pixels down adds 20 degrees of tilt, 40 pixels to
        // the right takes 20 off the turn. The tilt stops at straight up or down; the turn may
        // grow past a full circle and is wrapped in ApplyCamera.
        m_chart->SetView(std::clamp(m.tilt + d.y() * 0.5, -90.0, 90.0), m.perspective, m.turn - d.x() * 0.5);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        const Chart3DModel& m = m_chart->Model();
        // A usual wheel notch reports 120, so one notch is a factor of 1.1 and two are 1.21. Finer
        // devices report smaller amounts and get a proportionally smaller step.
        double f = std::pow(1.1, e->angleDelta().y() / 120.0);
        m_chart->SetZoom(std::clamp(m.magnification * f, 0.1, 5.0), m.translateX, m.translateY);
    }

private:
    CChart3D* m_chart;
    bool m_rotating = false;
    QPoint m_last;
};

// Paints the level bands as a colour key. It reads the chart's model by reference and keeps no
// copy, so a new model value appears at the next paint; ApplyLook asks for that paint when
// something the legend shows has changed.
class CLegendWidget : public QWidget
{
public:
    explicit CLegendWidget(const Chart3DModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}
    // Makes one text per pair of neighbouring levels: levels 1, 2, 5 give "1 - 2" and "2 - 5".
    // With no level or just one the list is empty; writing the test as i + 1 < size keeps the
    // unsigned arithmetic from wrapping then.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        const auto& lv = m_model.group.levels;
        for (size_t i = 0; i + 1 < lv.size(); ++i)
            out.push_back(QStringLiteral("%1 - %2").arg(lv[i]).arg(lv[i + 1]).toStdString());
        return out;
    }
    QSize sizeHint() const override { return {120, 100}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ToQColor(m_model.chartAreaBg));
        p.setPen(ToQColor(m_model.chartAreaFg));
        int y = 4;
        if (!m_model.legend.title.empty())
        {
            p.drawText(4, y + 12, QString::fromStdString(m_model.legend.title));
            y += 18;
        }
        auto entries = Entries();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // Warm bands on top, as on the surface.
            size_t k = entries.size() - 1 - i;
            // Takes the colour by band number k, not by row i, with the same BandColor call as the
            // surface gradient. Both must count the bands alike or the key would not match the
            // surface.
            p.fillRect(4, y, 14, 12, BandColor(int(k), int(entries.size())));
            p.drawText(22, y + 11, QString::fromStdString(entries[k]));
            y += 15;
        }
    }

private:
    // Refers to the chart's m_model member, which LoadState assigns in place, so the reference
    // still holds after a whole new state is loaded.
    const Chart3DModel& m_model;
};

namespace
{
// What the legend's picture is drawn from.
struct LegendLook
{
    std::vector<double> levels;
    std::string title;
    Colorref bg = 0, fg = 0;
    // False in a default look and true in those ApplyLook builds, so the first comparison differs
    // even when every other field is equal.
    bool valid = false;
    bool operator==(const LegendLook&) const = default;
};
} // namespace

// The Qt objects behind the chart. The pointers are plain because Qt owns their targets: the
// window container takes the surface, the surface takes its series, axes and input handler, an
// axis its formatter, and the chart widget its child widgets.
struct CChart3D::Impl
{
    Q3DSurface* surface = nullptr;
    QWidget* container = nullptr;
    QSurface3DSeries* series = nullptr;
    // Model axis numbers are 1 to 3 and these indexes 0 to 2, so axis 1 is the rows on Qt's Z,
    // axis 2 the columns on X and axis 3 the values on Y, Qt's upward axis.
    QValue3DAxis* axes[3] = {}; // rows (z), columns (x), values (y)
    CLabelFormatter* formatters[3] = {};
    QLabel* header = nullptr;
    CLegendWidget* legend = nullptr;
    LegendLook legendLook; // what legendPicture shows
    QImage legendPicture;  // the legend as pictures get it, drawn again when its look or size changes
    QSurfaceDataArray* data = nullptr; // the proxy's array, refilled in place while the grid keeps its size
};

CChart3D::CChart3D(QWidget* parent) : QWidget(parent), m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.surface = new Q3DSurface;
    d.container = QWidget::createWindowContainer(d.surface, this);
    d.series = new QSurface3DSeries;
    d.series->setDrawMode(QSurface3DSeries::DrawSurface);
    d.series->setFlatShadingEnabled(false);
    d.surface->addSeries(d.series);
    for (int i = 0; i < 3; ++i)
    {
        d.axes[i] = new QValue3DAxis;
        d.formatters[i] = new CLabelFormatter;
        d.axes[i]->setFormatter(d.formatters[i]);
        // The ranges come from the model through ApplyAxes, so the axes must not fit themselves to
        // the data.
        d.axes[i]->setAutoAdjustRange(false);
    }
    d.surface->setAxisZ(d.axes[0]);
    d.surface->setAxisX(d.axes[1]);
    d.surface->setAxisY(d.axes[2]);
    // Replaces Qt's own input handling, so that turning and zooming pass through SetView and
    // SetZoom and the model keeps up with the camera.
    d.surface->setActiveInputHandler(new CChartInputHandler(this));
    d.surface->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    d.surface->setSelectionMode(QAbstract3DGraph::SelectionNone);
    d.surface->setHorizontalAspectRatio(1.0f); // a square floor whatever the rows and columns span
    d.header = new QLabel(this);
    d.header->setAlignment(Qt::AlignCenter);
    d.legend = new CLegendWidget(m_model, this);
    setAutoFillBackground(true);
    resize(640, 450);
    // Brings the new Qt objects in line with the model's defaults before a caller sets anything.
    Redraw();
}

CChart3D::~CChart3D() = default;

void CChart3D::SetBatch(bool on)
{
    if (detail::StepBatch(m_batch, on, m_pending))
        Redraw();
}

// Common end of the setters. The data flag is only ever raised here and stays up until ApplyData
// clears it, so a later look change in the same batch cannot lose an earlier data change.
void CChart3D::Changed(bool data)
{
    if (data)
        m_dataDirty = true;
    // Set even when the redraw follows at once, as Redraw clears it. Within a batch it stays set,
    // which RenderImage uses to draw what is waiting.
    m_pending = true;
    if (m_batch == 0)
        Redraw();
}

void CChart3D::SetHeader(const std::string& text)
{
    m_model.header.text = text;
    Changed();
}
void CChart3D::SetHeaderColor(Colorref c)
{
    m_model.header.color = c;
    Changed();
}
void CChart3D::SetBorderType(int type)
{
    m_model.borderType = type;
    Changed();
}
void CChart3D::SetBorderWidth(int width)
{
    m_model.borderWidth = width;
    Changed();
}
void CChart3D::SetInterior(Colorref bg, Colorref fg)
{
    m_model.interiorBg = bg;
    m_model.interiorFg = fg;
    Changed();
}
void CChart3D::SetChartAreaInterior(Colorref bg, Colorref fg)
{
    m_model.chartAreaBg = bg;
    m_model.chartAreaFg = fg;
    Changed();
}
void CChart3D::SetPlotCubeBackground(Colorref c)
{
    m_model.plotCubeBg = c;
    Changed();
}
void CChart3D::SetGridLine(int axis, const LineStyle& s)
{
    // Axis numbers are 1-based; a number outside 1 to 3 is ignored without a redraw, here and in
    // the other axis setters.
    if (axis < 1 || axis > 3)
        return;
    m_model.axes[axis - 1].grid = s;
    Changed();
}
void CChart3D::SetLegendAnchor(int v)
{
    m_model.legend.anchor = v;
    Changed();
}
void CChart3D::SetLegendOrientation(int v)
{
    m_model.legend.orientation = v;
    Changed();
}
void CChart3D::SetLegendType(int v)
{
    m_model.legend.type = v;
    Changed();
}
void CChart3D::SetLegendRange(int v)
{
    m_model.legend.range = v;
    Changed();
}
void CChart3D::SetLegendShown(bool shown)
{
    m_model.legend.shown = shown;
    Changed();
}
void CChart3D::SetLegendTitle(const std::string& text)
{
    m_model.legend.title = text;
    Changed();
}
int CChart3D::LegendBandCount() const
{
    // One less than the number of levels, or 0 when there are fewer than two.
    return int(m_impl->legend->Entries().size());
}
std::vector<std::string> CChart3D::LegendEntries() const
{
    return m_impl->legend->Entries();
}

void CChart3D::SetLocation(int part, int value, bool automatic)
{
    // Parts count from 0, unlike the axes: left, top, width, height of the plot, in the order
    // Layout reads them. An automatic part keeps its value in the model, but Layout uses the free
    // area instead.
    if (part < 0 || part > 3)
        return;
    m_model.location[part] = {value, automatic};
    Changed();
}

QRect CChart3D::PlotRect() const
{
    // In control pixels, as the last Layout left it. A location set during a batch is not in it
    // yet.
    return m_impl->container->geometry();
}

// Goes straight to the camera without Changed: a turn touches neither look nor data, so it takes
// effect even within a batch and does not add to the redraw count.
void CChart3D::SetView(double tilt, double perspective, double turn)
{
    m_model.tilt = tilt;
    m_model.perspective = perspective;
    m_model.turn = turn;
    ApplyCamera();
}

void CChart3D::SetZoom(double magnification, double translateX, double translateY)
{
    m_model.magnification = magnification;
    m_model.translateX = translateX;
    m_model.translateY = translateY;
    ApplyCamera();
}

void CChart3D::ResetOrientation()
{
    SetView(45.0, 3.0, 225.0);
}

void CChart3D::ResetZoom()
{
    SetZoom(1.0, 0.0, 0.0);
}

void CChart3D::SetAxisMin(int axis, double v)
{
    if (axis >= 1 && axis <= 3)
    {
        m_model.axes[axis - 1].min = v;
        Changed();
    }
}
void CChart3D::SetAxisMax(int axis, double v)
{
    if (axis >= 1 && axis <= 3)
    {
        m_model.axes[axis - 1].max = v;
        Changed();
    }
}
void CChart3D::SetAxisTitle(int axis, const std::string& text)
{
    if (axis >= 1 && axis <= 3)
    {
        m_model.axes[axis - 1].title = text;
        Changed();
    }
}
void CChart3D::SetAxisFontSize(int axis, int size)
{
    if (axis >= 1 && axis <= 3)
    {
        m_model.axes[axis - 1].fontSize = size;
        Changed();
    }
}
void CChart3D::SetAxisAnnotation(int axis, int mode)
{
    if (axis >= 1 && axis <= 3)
    {
        // Mode 3 makes ApplyAxes use the axis's value labels; other modes leave them stored but
        // not shown.
        m_model.axes[axis - 1].annotation = mode;
        Changed();
    }
}
void CChart3D::ClearValueLabels(int axis)
{
    if (axis >= 1 && axis <= 3)
    {
        m_model.axes[axis - 1].valueLabels.clear();
        Changed();
    }
}
void CChart3D::AddValueLabel(int axis, double value, const std::string& text)
{
    if (axis >= 1 && axis <= 3)
    {
        // Keyed by the value, so a second label at exactly the same value replaces the first.
        m_model.axes[axis - 1].valueLabels[value] = text;
        Changed();
    }
}

void CChart3D::SetHoleValue(double v)
{
    // The stored cells are not rewritten. Cells that SetGridSize filled with the former hole value
    // keep that number, and ApplyData tests them against the new one.
    m_model.group.hole = v;
    Changed(true);
}

// Resizes the grid and keeps the cells that both sizes share; new cells start as holes. Zero rows
// or columns are accepted, negative counts are ignored.
void CChart3D::SetGridSize(int rows, int columns)
{
    Group3D& g = m_model.group;
    if (rows < 0 || columns < 0)
        return;
    // Values are stored column by column, so a new row count moves nearly every cell and a plain
    // resize would mix them up. In a grid of 2 rows the cell at row index 1, column index 2 sits
    // at 1 + 2 * 2 = 5; with 3 rows it sits at 1 + 2 * 3 = 7. The copy reads with the old g.rows,
    // so it must run before the counts are overwritten.
    std::vector<double> values(size_t(rows) * size_t(columns), g.hole);
    for (int c = 0; c < std::min(columns, g.columns); ++c)
        for (int r = 0; r < std::min(rows, g.rows); ++r)
            values[size_t(r) + size_t(c) * size_t(rows)] = g.values[size_t(r) + size_t(c) * size_t(g.rows)];
    g.values = std::move(values);
    g.rows = rows;
    g.columns = columns;
    // New rows and columns continue one unit apart; row and column 1 sit at 0.
    auto extend = [](std::vector<double>& pos, int n)
    {
        size_t old = pos.size();
        // A smaller count cuts positions off the end. A larger one continues from the last kept:
        // 0, 2, 5 grown to five points becomes 0, 2, 5, 6, 7.
        pos.resize(size_t(n));
        for (size_t i = old; i < pos.size(); ++i)
            pos[i] = i == 0 ? 0.0 : pos[i - 1] + 1.0;
    };
    extend(g.rowPos, rows);
    extend(g.columnPos, columns);
    Changed(true);
}

void CChart3D::SetRowPosition(int row, double v)
{
    // Moves this one row and leaves its neighbours where they are, whereas SetRowSpacing shifts
    // all later rows too.
    if (row >= 1 && row <= m_model.group.rows)
    {
        m_model.group.rowPos[size_t(row - 1)] = v;
        Changed(true);
    }
}

void CChart3D::SetColumnPosition(int column, double v)
{
    if (column >= 1 && column <= m_model.group.columns)
    {
        m_model.group.columnPos[size_t(column - 1)] = v;
        Changed(true);
    }
}

namespace
{
// Gap k lies between points k and k + 1 (1-based); changing it moves every later point with it.
bool SetGap(std::vector<double>& pos, int k, double gap)
{
    // The last point has no gap after it, so k ends at size - 1. A value that is not finite would
    // spoil every later position and is refused.
    if (k < 1 || k >= int(pos.size()) || !std::isfinite(gap))
        return false;
    // Index k is point k + 1 in 1-based terms. With positions 0, 1, 2, 3, setting gap 2 to 5 gives
    // a delta of 4 and the positions 0, 1, 6, 7.
    double delta = gap - (pos[size_t(k)] - pos[size_t(k - 1)]);
    for (size_t i = size_t(k); i < pos.size(); ++i)
        pos[i] += delta;
    return true;
}
} // namespace

void CChart3D::SetRowSpacing(int row, double spacing)
{
    // False means that nothing moved, so there is no redraw either.
    if (SetGap(m_model.group.rowPos, row, spacing))
        Changed(true);
}

void CChart3D::SetColumnSpacing(int column, double spacing)
{
    if (SetGap(m_model.group.columnPos, column, spacing))
        Changed(true);
}

bool CChart3D::SetValues(std::span<const double> columnMajor)
{
    Group3D& g = m_model.group;
    // The length must match the grid exactly, so SetGridSize comes first. On a mismatch the old
    // values stay.
    if (columnMajor.size() != size_t(g.rows) * size_t(g.columns))
        return false;
    g.values.assign(columnMajor.begin(), columnMajor.end());
    Changed(true);
    return true;
}

double CChart3D::Value(int row, int column) const
{
    const Group3D& g = m_model.group;
    // Outside the grid the answer is 0.0, which a caller cannot tell from a stored zero.
    if (row < 1 || row > g.rows || column < 1 || column > g.columns)
        return 0.0;
    return g.values[size_t(row - 1) + size_t(column - 1) * size_t(g.rows)];
}

double CChart3D::SurfaceValue(int row, int column) const
{
    // Reads what the surface was last given, not the model: the value has been through float, a
    // hole comes back as NaN, and changes waiting in a batch are not seen. The bounds are
    // therefore the proxy's own.
    auto* proxy = m_impl->series->dataProxy();
    if (row < 1 || row > proxy->rowCount() || column < 1 || column > proxy->columnCount())
        return 0.0;
    return proxy->itemAt(row - 1, column - 1)->y();
}

void CChart3D::ClearColumnLabels()
{
    m_model.group.columnLabels.clear();
    Changed();
}

void CChart3D::AddColumnLabel(const std::string& text, int column)
{
    // The column number is not checked here. ApplyAxes passes over numbers outside the grid, so a
    // label set early appears once the grid has grown to its column.
    m_model.group.columnLabels[column] = text;
    Changed();
}

// Keeps the levels sorted and without duplicates, which the bands and the legend entries rely on.
// NaN has no place in that order and is refused with the infinities.
bool CChart3D::AddLevel(double level)
{
    auto& lv = m_model.group.levels;
    if (!std::isfinite(level))
        return false;
    auto it = std::lower_bound(lv.begin(), lv.end(), level);
    // Tested before the limit, so adding a level that is already there succeeds even when the list
    // is full, and without a redraw.
    if (it != lv.end() && *it == level)
        return true;
    if (lv.size() >= size_t(kMaxLevels))
        return false;
    lv.insert(it, level);
    Changed();
    return true;
}

bool CChart3D::RemoveLevel(double level)
{
    auto& lv = m_model.group.levels;
    // The match is exact: a level added as 0.3 is not found by 0.1 + 0.2.
    auto it = std::find(lv.begin(), lv.end(), level);
    if (it == lv.end())
        return false;
    lv.erase(it);
    Changed();
    return true;
}

// Runs a zoom drag from calls instead of mouse events: action 1 remembers the start, 5 just tells
// whether a drag is on, 2 applies the zoom and ends it. Actions 10 and 11 do not touch a drag in
// progress.
bool CChart3D::InteractionStep(int action, int /*x*/, int y)
{
    switch (action)
    {
    case 1:
        m_stepActive = true;
        m_stepY = y;
        return true;
    case 5:
        return m_stepActive;
    case 2:
    {
        if (!m_stepActive)
            return false;
        m_stepActive = false;
        int h = std::max(PlotRect().height(), 1);
        // The whole plot height is worth 1.25 to the power 8. A drag down over half of it gives
        // 1.25 to the power 4, about 2.44, and the same way up about 0.41. The result is stored
        // unclamped; ApplyCamera limits what the camera gets.
        double f = std::pow(1.25, 8.0 * double(y - m_stepY) / double(h));
        SetZoom(m_model.magnification * f, m_model.translateX, m_model.translateY);
        return true;
    }
    case 10:
        ResetZoom();
        return true;
    case 11:
        // The answer is true even when the pages are cancelled: it says that the action is known,
        // not that something changed.
        OpenStylePages();
        return true;
    default:
        return false;
    }
}

// -- drawing ---------------------------------------------------------------------------------------

void CChart3D::Layout()
{
    // Stacks the parts inside the border: header across the top, legend at the right below it, the
    // surface in what is left. It changes geometry and visibility only, so it can run on a resize
    // without a redraw.
    Impl& d = *m_impl;
    int inset = m_model.borderType != 0 ? std::max(m_model.borderWidth, 0) : 0;
    QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    int top = inner.top();
    if (!m_model.header.text.empty() && m_model.header.shown)
    {
        // The height follows from the label's text and font, so ApplyLook must have set them
        // before.
        int h = d.header->sizeHint().height();
        d.header->setGeometry(inner.left(), top, inner.width(), h);
        d.header->show();
        top += h;
    }
    else
        d.header->hide();
    // QRect::right() is the last pixel inside, hence the + 1 below: in a chart 640 wide without
    // border, right() is 639 and a legend of 120 starts at 520. The bottom edge is treated the
    // same way.
    int legendWidth = m_model.legend.shown ? d.legend->sizeHint().width() : 0;
    d.legend->setVisible(m_model.legend.shown);
    if (m_model.legend.shown)
        d.legend->setGeometry(inner.right() + 1 - legendWidth, top, legendWidth, inner.bottom() + 1 - top);
    QRect area(inner.left(), top, inner.width() - legendWidth, inner.bottom() + 1 - top);
    const LocationPart* loc = m_model.location;
    // Each part is chosen by itself, so a fixed left can go with an automatic width. Fixed values
    // are control pixels and do not move with the header or the legend.
    QRect r(loc[0].automatic ? area.left() : loc[0].value, loc[1].automatic ? area.top() : loc[1].value,
            loc[2].automatic ? area.width() : loc[2].value, loc[3].automatic ? area.height() : loc[3].value);
    // At least one pixel each way, so that RenderImage never asks the surface for a picture of no
    // size.
    d.container->setGeometry(r.left(), r.top(), std::max(r.width(), 1), std::max(r.height(), 1));
}

namespace
{
// Sets a property only when its value differs. Q3DTheme marks a property dirty on every set, changed or
// not, and a dirty label property makes the surface draw every label texture again on its next render.
template <class Object, class Get, class Set, class Value>
void Update(Object* o, Get get, Set set, const Value& v)
{
    if ((o->*get)() != v)
        (o->*set)(v);
}
} // namespace

void CChart3D::ApplyLook()
{
    Impl& d = *m_impl;
    // Every redraw comes here (the live viewer redraws on each new trace): what did not change is left alone.
    QColor window = ToQColor(m_model.interiorBg);
    if (palette().color(QPalette::Window) != window)
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, window);
        setPalette(pal);
    }
    detail::ApplyTextStyle(d.header, m_model.header);
    Q3DTheme* theme = d.surface->activeTheme();
    Update(theme, &Q3DTheme::windowColor, &Q3DTheme::setWindowColor, ToQColor(m_model.chartAreaBg));
    Update(theme, &Q3DTheme::backgroundColor, &Q3DTheme::setBackgroundColor, ToQColor(m_model.plotCubeBg));
    // The cube walls are drawn only in a colour of their own; lit walls of the window colour would only grey
    // it.
    Update(theme, &Q3DTheme::isBackgroundEnabled, &Q3DTheme::setBackgroundEnabled,
           m_model.plotCubeBg != m_model.chartAreaBg);
    Update(theme, &Q3DTheme::labelTextColor, &Q3DTheme::setLabelTextColor, ToQColor(m_model.chartAreaFg));
    Update(theme, &Q3DTheme::isLabelBackgroundEnabled, &Q3DTheme::setLabelBackgroundEnabled, false);
    // One grid colour for the cube: that of the first axis whose grid is drawn.
    const LineStyle* grid = nullptr;
    for (const Axis3D& a : m_model.axes)
        if (!grid && a.grid.pattern != kPatternNone)
            grid = &a.grid;
    Update(theme, &Q3DTheme::isGridEnabled, &Q3DTheme::setGridEnabled, grid != nullptr);
    if (grid)
        Update(theme, &Q3DTheme::gridLineColor, &Q3DTheme::setGridLineColor, ToQColor(grid->color));
    // Bands between the contour levels: a stepped gradient over the value axis.
    const auto& lv = m_model.group.levels;
    if (lv.size() >= 2)
    {
        // Levels are turned into fractions of the value axis, because a range gradient spans that
        // axis and not the data. Changing the axis bounds therefore moves the stops, and ApplyLook
        // has to run again.
        double lo = m_model.axes[2].min, span = m_model.axes[2].max - lo;
        if (span <= 0)
            span = 1;
        int bands = int(lv.size()) - 1;
        QLinearGradient gradient;
        gradient.setColorAt(0.0, BandColor(0, bands));
        // With an axis from 0 to 10 and levels 2, 4, 6 the stops are 0.2 and just under 0.4 in the
        // first colour, 0.4 and just under 0.6 in the second. The stops at 0.0 and 1.0 carry the
        // end colours on to values below the first level and above the last.
        for (int i = 0; i < bands; ++i)
        {
            double a = Clamp01((lv[size_t(i)] - lo) / span), b = Clamp01((lv[size_t(i) + 1] - lo) / span);
            gradient.setColorAt(a, BandColor(i, bands));
            // The tiny gap makes the colour step sharp: a stop at exactly b would be replaced by
            // the next band's first. The max keeps the position from falling below a, or below 0,
            // when clamping has squeezed the band to nothing.
            gradient.setColorAt(std::max(a, b - 1e-6), BandColor(i, bands));
        }
        gradient.setColorAt(1.0, BandColor(bands - 1, bands));
        Update(d.series, &QSurface3DSeries::baseGradient, &QSurface3DSeries::setBaseGradient, gradient);
        Update(d.series, &QSurface3DSeries::colorStyle, &QSurface3DSeries::setColorStyle,
               Q3DTheme::ColorStyleRangeGradient);
    }
    else
    {
        // Without two levels there is no band to colour, so the whole surface takes one colour.
        Update(d.series, &QSurface3DSeries::baseColor, &QSurface3DSeries::setBaseColor,
               ToQColor(m_model.interiorFg));
        Update(d.series, &QSurface3DSeries::colorStyle, &QSurface3DSeries::setColorStyle,
               Q3DTheme::ColorStyleUniform);
    }
    // The legend shows the levels and the legend title in the chart area's colours.
    LegendLook look{m_model.group.levels, m_model.legend.title, m_model.chartAreaBg, m_model.chartAreaFg,
                    true};
    if (look != d.legendLook)
    {
        d.legendLook = std::move(look);
        // An empty picture no longer matches the legend's size, which makes RenderImage draw it
        // anew.
        d.legendPicture = {};
        d.legend->update();
    }
}

void CChart3D::ApplyAxes()
{
    Impl& d = *m_impl;
    for (int i = 0; i < 3; ++i)
    {
        const Axis3D& a = m_model.axes[i];
        auto* q = d.axes[i];
        q->setRange(float(a.min), float(std::max(a.max, a.min + 1e-9)));
        q->setTitle(QString::fromStdString(a.title));
        q->setTitleVisible(!a.title.empty());
        std::map<double, QString> labels;
        if (a.annotation == 3)
            for (const auto& [v, t] : a.valueLabels)
                labels[v] = QString::fromStdString(t);
        // Column labels show whatever the annotation mode is. They are written after the value
        // labels, so one at the same position wins. They are keyed by the column's position, not
        // its number, so column 3 at position 5 is labelled at 5 and the map must be rebuilt when
        // columns move.
        if (i == 1)
            for (const auto& [c, t] : m_model.group.columnLabels)
                if (c >= 1 && c <= m_model.group.columns)
                    labels[m_model.group.columnPos[size_t(c - 1)]] = QString::fromStdString(t);
        // SetLabels marks the axis dirty and has the label textures drawn again, so an unchanged
        // map is not handed over.
        if (labels != d.formatters[i]->labels)
            d.formatters[i]->SetLabels(std::move(labels));
    }
}

// Passes the model's view on in the camera's units and limits. The model itself is not corrected,
// so a program reads back the numbers it set.
void CChart3D::ApplyCamera()
{
    auto* camera = m_impl->surface->scene()->activeCamera();
    // The camera takes a turn from -180 to 180. fmod leaves a value within one circle either way
    // and the two tests below fold it: 225 becomes -135, 400 becomes 40.
    double turn = std::fmod(m_model.turn, 360.0);
    if (turn > 180.0)
        turn -= 360.0;
    if (turn < -180.0)
        turn += 360.0;
    camera->setXRotation(float(turn));
    camera->setYRotation(float(std::clamp(m_model.tilt, -90.0, 90.0)));
    // The camera counts in percent: magnification 1.0 is zoom level 100.
    camera->setZoomLevel(float(std::clamp(m_model.magnification * 100.0, double(camera->minZoomLevel()),
                                          double(camera->maxZoomLevel()))));
    camera->setTarget(QVector3D(float(std::clamp(m_model.translateX, -1.0, 1.0)),
                                float(std::clamp(m_model.translateY, -1.0, 1.0)), 0.0f));
}

void CChart3D::ApplyData()
{
    const Group3D& g = m_model.group;
    auto* proxy = m_impl->series->dataProxy();
    // A reference to the pointer in Impl, so that a new array assigned below is remembered for the
    // next call.
    QSurfaceDataArray*& array = m_impl->data;
    // While the grid keeps its size the proxy's array is refilled in place and handed back (the proxy then
    // only signals the reset); a new size gets a new array, and the proxy deletes the old one.
    bool reuse = array && proxy->array() == array && array->size() == g.rows &&
                 (g.rows == 0 || array->at(0)->size() == g.columns);
    // The rows are made here at full length, because the loop below writes into them by index.
    if (!reuse)
    {
        array = new QSurfaceDataArray;
        array->reserve(g.rows);
        for (int r = 0; r < g.rows; ++r)
            array->append(new QSurfaceDataRow(g.columns));
    }
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (int r = 0; r < g.rows; ++r)
    {
        QSurfaceDataRow& row = *(*array)[r];
        float z = float(g.rowPos[size_t(r)]);
        for (int c = 0; c < g.columns; ++c)
        {
            // Storage is column by column while Qt wants rows, hence the row index plus column
            // times row count.
            double v = g.values[size_t(r) + size_t(c) * size_t(g.rows)];
            row[c].setPosition(
                QVector3D(float(g.columnPos[size_t(c)]), IsHole(v, g.hole) ? kNaN : float(v), z));
        }
    }
    proxy->resetArray(array);
    m_dataDirty = false;
}

void CChart3D::Redraw()
{
    // Cleared first: everything below works from the model as it is now.
    m_pending = false;
    // The look first: the header's and the legend's new texts decide the layout's heights and widths.
    ApplyLook();
    Layout();
    ApplyAxes();
    // Filling and uploading the grid is left out when only the look or the axes changed.
    if (m_dataDirty)
        ApplyData();
    ApplyCamera();
    ++m_redraws;
    // Repaints the widget itself, whose paintEvent draws the border; the surface window renders on
    // its own.
    update();
}

void CChart3D::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The model has not changed, so new geometry is enough.
    Layout();
}

void CChart3D::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (m_model.borderType != 0 && m_model.borderWidth > 0)
    {
        QPainter p(this);
        int w = m_model.borderWidth;
        p.setPen(QPen(ToQColor(m_model.interiorFg), w));
        // A pen is centred on its line, so the rectangle is drawn in by half the width: a border
        // of 4 runs along 2 and covers pixels 0 to 4, the inset Layout leaves free.
        p.drawRect(QRectF(w / 2.0, w / 2.0, width() - w, height() - w));
    }
}

QWindow* CChart3D::SurfaceWindow() const
{
    return m_impl->surface;
}

// -- style pages -----------------------------------------------------------------------------------

bool CChart3D::OpenStylePages()
{
    using K = StyleField::Kind;
    Chart3DModel& m = m_model;
    // The dialog works on this list of copies, not on the model. Page and field names are the keys
    // by which the values are taken back below, so a name changed in one place must be changed in
    // the other.
    std::vector<StyleField> f;
    detail::AddFrameFields(f, m);
    f.push_back({"Plot Cube", "Background", K::Color, m.plotCubeBg, {}});
    const char* axisPages[3] = {"Grid X", "Grid Y", "Grid Z"};
    for (int i = 0; i < 3; ++i)
        detail::AddLine(f, axisPages[i], "", m.axes[i].grid);
    f.push_back({"Legend", "Anchor", K::Integer, m.legend.anchor, {}});
    f.push_back({"Legend", "Orientation", K::Integer, m.legend.orientation, {}});
    f.push_back({"Legend", "Type", K::Integer, m.legend.type, {}});
    f.push_back({"Legend", "Range", K::Integer, m.legend.range, {}});
    f.push_back({"Legend", "Shown", K::Boolean, m.legend.shown ? 1 : 0, {}});
    f.push_back({"Legend", "Title", K::Text, 0, m.legend.title});
    // Leaves before the first value is taken back, so the model stays as it was.
    if (!detail::EditChartStyles(this, f))
        return false;
    detail::TakeFrameFields(f, m);
    detail::TakeColor(f, "Plot Cube", "Background", m.plotCubeBg);
    for (int i = 0; i < 3; ++i)
        detail::TakeLine(f, axisPages[i], "", m.axes[i].grid);
    detail::TakeInt(f, "Legend", "Anchor", m.legend.anchor);
    detail::TakeInt(f, "Legend", "Orientation", m.legend.orientation);
    detail::TakeInt(f, "Legend", "Type", m.legend.type);
    detail::TakeInt(f, "Legend", "Range", m.legend.range);
    detail::TakeBool(f, "Legend", "Shown", m.legend.shown);
    detail::TakeText(f, "Legend", "Title", m.legend.title);
    // One call for all fields, so the whole set costs a single redraw.
    Changed();
    return true;
}

// -- state and pictures ----------------------------------------------------------------------------

QByteArray CChart3D::SaveState() const
{
    // The full name is needed: inside the class, plain SaveState finds the member and hides the
    // free function.
    return zp::chart::SaveState(m_model);
}

bool CChart3D::LoadState(const QByteArray& bytes, std::string* error)
{
    // Loaded into a local model first, so that a failed load leaves the chart as it was.
    Chart3DModel m;
    if (!zp::chart::LoadState(bytes, m, error))
        return false;
    // Positions must cover the grid; a state saved by us always does.
    m.group.rowPos.resize(size_t(m.group.rows), 0.0);
    m.group.columnPos.resize(size_t(m.group.columns), 0.0);
    m_model = std::move(m);
    Changed(true);
    return true;
}

bool CChart3D::SaveStateFile(const std::string& path) const
{
    return detail::SaveChartStateFile(*this, path);
}

bool CChart3D::LoadStateFile(const std::string& path)
{
    return detail::LoadChartStateFile(*this, path);
}

// Draws the chart at another size by resizing the widget, composing the picture and resizing back.
// Changes waiting in a batch are included, and drawing them here clears the pending flag.
QImage CChart3D::RenderImage(int width, int height)
{
    QSize old = size();
    resize(width, height);
    // Pending changes are drawn first; otherwise only the layout follows the picture's size.
    if (m_pending)
        Redraw();
    else
        Layout();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(ToQColor(m_model.interiorBg));
    {
        // The inner block ends the painter before the image is returned.
        QPainter p(&image);
        QRect plot = PlotRect();
        // The surface is a native window, which rendering the widget would not capture, so it
        // draws itself into an image of the plot's size.
        QImage surface = m_impl->surface->renderToImage(0, plot.size());
        p.drawImage(plot.topLeft(), surface);
        // Asks whether the header would show if the chart did; isVisible would be false for a
        // chart that is not on screen and the header would be lost.
        if (m_impl->header->isVisibleTo(this))
            m_impl->header->render(&p, m_impl->header->geometry().topLeft());
        if (m_model.legend.shown)
        {
            QRect at = m_impl->legend->geometry();
            QImage& legend = m_impl->legendPicture;
            // Covers both reasons to draw again: a new size, and a new look, for which ApplyLook
            // has emptied the picture. Otherwise repeated pictures reuse it.
            if (legend.size() != at.size())
            {
                legend = QImage(at.size(), QImage::Format_ARGB32_Premultiplied);
                legend.fill(Qt::transparent);
                m_impl->legend->render(&legend);
            }
            p.drawImage(at.topLeft(), legend);
        }
        // The widget's paintEvent does not take part here, so the border is drawn again with the
        // same geometry, from the picture's size.
        if (m_model.borderType != 0 && m_model.borderWidth > 0)
        {
            int w = m_model.borderWidth;
            p.setPen(QPen(ToQColor(m_model.interiorFg), w));
            p.drawRect(QRectF(w / 2.0, w / 2.0, width - w, height - w));
        }
    }
    resize(old);
    // A hidden widget gets its resize event only when it is shown, so the layout is put back
    // explicitly.
    Layout();
    return image;
}

bool CChart3D::SavePng(const std::string& path, int width, int height)
{
    return detail::SaveChartPng(*this, path, width, height);
}

bool CChart3D::CopyToClipboard(int format)
{
    return detail::CopyChartToClipboard(*this, format);
}

bool CChart3D::Feature(int number) const
{
    return detail::FeatureOn(m_model.features, number);
}
} // namespace zp::chart
