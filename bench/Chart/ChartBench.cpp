// The live spectrum's redraw (four whole Y arrays and eight labels in one batch, one replot) beside a bare
// QCustomPlot setData and replot of the same data; the 3D grid refresh beside a bare Q3DSurface resetArray
// and render. 2D runs offscreen; run the 3D rows under xvfb-run (QT_QPA_PLATFORM=xcb).
#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <qcustomplot.h>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QValue3DAxis>
#include <QtDataVisualization/QValue3DAxisFormatter>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace zp::chart;

namespace
{
std::vector<double> Trace(int n, int phase)
{
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        y[size_t(i)] = -30 + 10 * std::sin((i + phase) / 20.0);
    return y;
}

// The live view's series: 1-4 the trace and its overlays (n points), 5-14 the limit lines (250 points, every
// other one a gap), 15 and 16 the two marker lines (two points each). Both sides draw exactly these.
struct SpectrumData
{
    std::vector<double> x, limitX, markerX[2], markerY{-60, 40};
    std::vector<double> limitY[10];
};

SpectrumData Spectrum(int n, double gap)
{
    SpectrumData d;
    for (int i = 0; i < n; ++i)
        d.x.push_back(i + 1);
    int limits = std::min(n, 250);
    d.limitX.assign(d.x.begin(), d.x.begin() + limits);
    for (int l = 0; l < 10; ++l)
    {
        d.limitY[l] = Trace(limits, 5 + l);
        for (size_t i = 0; i < d.limitY[l].size(); i += 2)
            d.limitY[l][i] = gap;
    }
    d.markerX[0] = {n / 3.0, n / 3.0};
    d.markerX[1] = {2 * n / 3.0, 2 * n / 3.0};
    return d;
}

void Chart2DRedraw(benchmark::State& state)
{
    int n = int(state.range(0));
    SpectrumData d = Spectrum(n, 1e308);
    CChart2D c;
    c.resize(700, 450);
    c.SetBatch(true);
    c.SetSeriesCount(1, 16);
    for (int s = 1; s <= 4; ++s)
        c.SetXArray(1, s, d.x);
    for (int l = 0; l < 10; ++l)
    {
        c.SetXArray(1, 5 + l, d.limitX);
        c.SetYArray(1, 5 + l, d.limitY[l]);
    }
    for (int m = 0; m < 2; ++m)
    {
        c.SetXArray(1, 15 + m, d.markerX[m]);
        c.SetYArray(1, 15 + m, d.markerY);
    }
    c.SetAxisMin(Axis::X, 0);
    c.SetAxisMax(Axis::X, n + 1);
    c.SetAxisMin(Axis::Y, -60);
    c.SetAxisMax(Axis::Y, 40);
    c.SetBatch(false);
    int phase = 0;
    for (auto _ : state)
    {
        ++phase;
        c.SetBatch(true);
        for (int s = 1; s <= 4; ++s)
            c.SetYArray(1, s, Trace(n, phase + s));
        for (int l = 1; l <= 8; ++l)
            c.SetLabelText(l, "Marker " + std::to_string(phase));
        c.SetBatch(false);
    }
}

QVector<double> Q(const std::vector<double>& v)
{
    return QVector<double>(v.begin(), v.end());
}

void Bare2DRedraw(benchmark::State& state)
{
    int n = int(state.range(0));
    SpectrumData d = Spectrum(n, std::nan(""));
    QCustomPlot plot;
    plot.resize(700, 450);
    QVector<double> x = Q(d.x);
    for (int s = 0; s < 16; ++s)
        plot.addGraph();
    for (int l = 0; l < 10; ++l)
        plot.graph(4 + l)->setData(Q(d.limitX), Q(d.limitY[l]), true);
    for (int m = 0; m < 2; ++m)
        plot.graph(14 + m)->setData(Q(d.markerX[m]), Q(d.markerY), true);
    plot.xAxis->setRange(0, n + 1);
    plot.yAxis->setRange(-60, 40);
    std::vector<QCPItemText*> labels;
    for (int l = 0; l < 8; ++l)
        labels.push_back(new QCPItemText(&plot));
    plot.replot();
    int phase = 0;
    for (auto _ : state)
    {
        ++phase;
        for (int s = 0; s < 4; ++s)
            plot.graph(s)->setData(x, Q(Trace(n, phase + s + 1)), true);
        for (auto* l : labels)
            l->setText(QString("Marker %1").arg(phase));
        plot.replot(QCustomPlot::rpRefreshHint);
    }
}

std::vector<double> Grid(int rows, int columns, int phase)
{
    std::vector<double> v(size_t(rows) * size_t(columns));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            v[size_t(r) + size_t(c) * size_t(rows)] = r % 3 == 2 ? 1e308 : 20 * std::sin((c + phase) / 30.0);
    return v;
}

// The picture size of both sides: ours renders the whole control, the surface at its plot rectangle.
constexpr int kPictureWidth = 640, kPictureHeight = 450;

void Chart3DRefresh(benchmark::State& state)
{
    int rows = int(state.range(0)), columns = 500;
    CChart3D c;
    c.resize(kPictureWidth, kPictureHeight); // a chart on screen has its size: rendering it resizes nothing
    c.SetBatch(true);
    c.SetGridSize(rows, columns);
    // The whole grid in view (the surface draws only what lies inside the axis ranges), as on the bare side.
    c.SetAxisMin(1, 0);
    c.SetAxisMax(1, rows - 1);
    c.SetAxisMin(2, 0);
    c.SetAxisMax(2, columns - 1);
    c.SetAxisMin(3, -30);
    c.SetAxisMax(3, 30);
    for (double l = -30; l <= 30; l += 10)
        c.AddLevel(l);
    for (int col = 1; col <= columns; col += 50)
        c.AddColumnLabel(std::to_string(col), col);
    c.SetBatch(false);
    int phase = 0;
    // Warm-up: the first render sets up the OpenGL context and shaders; that is start-up, not a refresh.
    c.SetValues(Grid(rows, columns, ++phase));
    benchmark::DoNotOptimize(c.RenderImage(kPictureWidth, kPictureHeight));
    for (auto _ : state)
    {
        c.SetBatch(true);
        c.SetValues(Grid(rows, columns, ++phase));
        c.SetBatch(false);
        benchmark::DoNotOptimize(c.RenderImage(kPictureWidth, kPictureHeight));
    }
}

QSize SurfaceSizeOfOurs()
{
    CChart3D c;
    c.resize(kPictureWidth, kPictureHeight);
    return c.PlotRect().size();
}

void FillBare(QSurface3DSeries* series, int rows, int columns, int phase)
{
    auto v = Grid(rows, columns, phase);
    auto* array = new QSurfaceDataArray;
    array->reserve(rows);
    for (int r = 0; r < rows; ++r)
    {
        auto* row = new QSurfaceDataRow(columns);
        for (int col = 0; col < columns; ++col)
        {
            double y = v[size_t(r) + size_t(col) * size_t(rows)];
            (*row)[col].setPosition(QVector3D(float(col), y >= 1e308 ? NAN : float(y), float(r)));
        }
        array->append(row);
    }
    series->dataProxy()->resetArray(array);
}

// Labels at chosen values in place of the numbers, as our column labels are shown.
class CBareLabels : public QValue3DAxisFormatter
{
public:
    std::map<float, QString> labels;

protected:
    QValue3DAxisFormatter* createNewInstance() const override { return new CBareLabels; }
    void populateCopy(QValue3DAxisFormatter& copy) const override
    {
        QValue3DAxisFormatter::populateCopy(copy);
        static_cast<CBareLabels&>(copy).labels = labels;
    }
    void recalculate() override
    {
        float lo = axis()->min(), span = axis()->max() - lo;
        gridPositions().clear();
        subGridPositions().clear();
        labelPositions().clear();
        labelStrings().clear();
        for (const auto& [v, text] : labels)
        {
            gridPositions().append((v - lo) / span);
            labelPositions().append((v - lo) / span);
            labelStrings().append(text);
        }
    }
};

// The bare surface set up to draw what ours draws with the benchmark's settings and our defaults: no
// shadows or selection, a square floor, black window without cube walls, green labels without backgrounds
// and green grid, the six level bands as a stepped gradient, the column labels, and our default view.
void LookLikeOurs(Q3DSurface& surface, QSurface3DSeries* series, QValue3DAxis* columnAxis, int columns)
{
    surface.setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    surface.setSelectionMode(QAbstract3DGraph::SelectionNone);
    surface.setHorizontalAspectRatio(1.0f);
    Q3DTheme* theme = surface.activeTheme();
    theme->setWindowColor(Qt::black);
    theme->setBackgroundColor(Qt::black);
    theme->setBackgroundEnabled(false);
    theme->setLabelTextColor(Qt::green);
    theme->setLabelBackgroundEnabled(false);
    theme->setGridEnabled(true);
    theme->setGridLineColor(Qt::green);
    series->setDrawMode(QSurface3DSeries::DrawSurface);
    series->setFlatShadingEnabled(false);
    const int bands = 6; // levels -30, -20, ..., 30 over the value axis -30..30
    auto band = [](int i) { return QColor::fromHsv(240 - (240 * i) / (bands - 1), 255, 255); };
    QLinearGradient gradient;
    gradient.setColorAt(0.0, band(0));
    for (int i = 0; i < bands; ++i)
    {
        gradient.setColorAt(double(i) / bands, band(i));
        gradient.setColorAt(double(i + 1) / bands - 1e-6, band(i));
    }
    gradient.setColorAt(1.0, band(bands - 1));
    series->setBaseGradient(gradient);
    series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
    auto* labels = new CBareLabels;
    for (int col = 1; col <= columns; col += 50)
        labels->labels[float(col - 1)] = QString::number(col);
    columnAxis->setFormatter(labels);
    surface.scene()->activeCamera()->setCameraPosition(-135.0f, 45.0f, 100.0f);
}

void Bare3DRefresh(benchmark::State& state)
{
    int rows = int(state.range(0)), columns = 500;
    const QSize size = SurfaceSizeOfOurs();
    Q3DSurface surface;
    auto* series = new QSurface3DSeries;
    surface.addSeries(series);
    auto *axisZ = new QValue3DAxis, *axisX = new QValue3DAxis, *axisY = new QValue3DAxis;
    for (auto* axis : {axisZ, axisX, axisY})
        axis->setAutoAdjustRange(false);
    axisZ->setRange(0, float(rows - 1));
    axisX->setRange(0, float(columns - 1));
    axisY->setRange(-30, 30);
    surface.setAxisZ(axisZ);
    surface.setAxisX(axisX);
    surface.setAxisY(axisY);
    LookLikeOurs(surface, series, axisX, columns);
    int phase = 0;
    FillBare(series, rows, columns, ++phase); // warm-up, as on our side
    benchmark::DoNotOptimize(surface.renderToImage(0, size));
    for (auto _ : state)
    {
        FillBare(series, rows, columns, ++phase);
        benchmark::DoNotOptimize(surface.renderToImage(0, size));
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}
} // namespace

BENCHMARK(Chart2DRedraw)->Arg(500)->Arg(65536)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Bare2DRedraw)->Arg(500)->Arg(65536)->Unit(benchmark::kMillisecond)->Repetitions(5);
// Each 3D case warms up outside the timing and repeats, so ours and the bare surface compare medians.
BENCHMARK(Chart3DRefresh)->Arg(45)->Arg(288)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(Bare3DRefresh)->Arg(45)->Arg(288)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
