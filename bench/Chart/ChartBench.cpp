// The live spectrum's redraw (four whole Y arrays and eight labels in one batch, one replot) beside a bare
// QCustomPlot setData and replot of the same data; the 3D grid refresh beside a bare Q3DSurface resetArray
// and render. 2D runs offscreen; run the 3D rows under xvfb-run (QT_QPA_PLATFORM=xcb).
#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <qcustomplot.h>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>

#include <cmath>
#include <cstdlib>
#include <cstring>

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

void Chart2DRedraw(benchmark::State& state)
{
    int n = int(state.range(0));
    CChart2D c;
    c.resize(700, 450);
    c.SetBatch(true);
    c.SetSeriesCount(1, 16);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = i + 1;
    for (int s = 1; s <= 16; ++s)
        c.SetXArray(1, s, s >= 5 && s <= 14 ? std::span<const double>(x).first(size_t(std::min(n, 250))) : x);
    for (int s = 5; s <= 14; ++s)
    {
        auto y = Trace(std::min(n, 250), s);
        for (size_t i = 0; i < y.size(); i += 2)
            y[i] = 1e308;
        c.SetYArray(1, s, y);
    }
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

void Bare2DRedraw(benchmark::State& state)
{
    int n = int(state.range(0));
    QCustomPlot plot;
    plot.resize(700, 450);
    QVector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = i + 1;
    for (int s = 0; s < 16; ++s)
        plot.addGraph();
    plot.xAxis->setRange(0, n + 1);
    plot.yAxis->setRange(-60, 40);
    std::vector<QCPItemText*> labels;
    for (int l = 0; l < 8; ++l)
        labels.push_back(new QCPItemText(&plot));
    int phase = 0;
    for (auto _ : state)
    {
        ++phase;
        for (int s = 0; s < 4; ++s)
        {
            auto y = Trace(n, phase + s + 1);
            plot.graph(s)->setData(x, QVector<double>(y.begin(), y.end()), true);
        }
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

void Chart3DRefresh(benchmark::State& state)
{
    int rows = int(state.range(0)), columns = 500;
    CChart3D c;
    c.SetGridSize(rows, columns);
    for (double l = -30; l <= 30; l += 10)
        c.AddLevel(l);
    for (int col = 1; col <= columns; col += 50)
        c.AddColumnLabel(std::to_string(col), col);
    int phase = 0;
    for (auto _ : state)
    {
        c.SetBatch(true);
        c.SetValues(Grid(rows, columns, ++phase));
        c.SetBatch(false);
        benchmark::DoNotOptimize(c.RenderImage(640, 450));
    }
}

void Bare3DRefresh(benchmark::State& state)
{
    int rows = int(state.range(0)), columns = 500;
    Q3DSurface surface;
    auto* series = new QSurface3DSeries;
    surface.addSeries(series);
    int phase = 0;
    for (auto _ : state)
    {
        auto v = Grid(rows, columns, ++phase);
        auto* array = new QSurfaceDataArray;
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
        benchmark::DoNotOptimize(surface.renderToImage(0, QSize(520, 430)));
    }
}
} // namespace

BENCHMARK(Chart2DRedraw)->Arg(500)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare2DRedraw)->Arg(500)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(Chart3DRefresh)->Arg(45)->Arg(288)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare3DRefresh)->Arg(45)->Arg(288)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
