// The 3D view's update (fill, labels, level scale, the chart drawn) of FAP with 8 ports in ribbon mode (24
// rows) and of FAT with 15 traces (45 rows), 500 points each, beside a bare Q3DSurface refresh of the same
// grid (ChartBench's bare side, repeated here so that both run in one process); and the longest wait of the
// window's thread on the data lock while a live read waits 3 s on its server. Needs a display (xvfb-run).
#include "QuarrinFakes.h"

#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Chart/Chart3D.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QValue3DAxis>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
constexpr int kBenchPoints = 500;
constexpr int kBenchWidth = 640, kBenchHeight = 450;

// A record of the given ports (FAP) or one port (FAT), its levels moving with the phase.
RawTraceRecord BenchRecord(int levelRows, int phase)
{
    RawTraceRecord rec;
    for (int p = 0; p < kBenchPoints; ++p)
    {
        rec.value[0][p] = 5.0 + 0.16 * p;
        rec.real[p] = 1;
        for (int t = 1; t <= levelRows; ++t)
            rec.value[t][p] = QuarrinRoundLevel(20.0 * std::sin((p + phase + 7 * t) / 30.0) - 10.0);
    }
    for (auto& info : rec.info)
        info.numDataPoints = kBenchPoints;
    return rec;
}

struct BenchView
{
    CFakeQuarrinServer server;
    CWendle3DApp app{server};
    std::unique_ptr<CMainFrame> frame;

    explicit BenchView(int ports, int traces)
    {
        app.SetCheckPause(nullptr);
        app.SetStartPause(nullptr);
        app.SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
        frame = std::make_unique<CMainFrame>(app);
        frame->View().ApplyStartupStyle();
        frame->AttachApp();
        frame->View().resize(kBenchWidth, kBenchHeight);
        std::vector<std::string> names;
        std::vector<long> ids;
        for (int i = 0; i < ports; ++i)
        {
            names.push_back("Port " + std::to_string(i + 1));
            ids.push_back(100 + i);
        }
        if (ports == 1)
            app.SetNumTraces(traces);
        (void)app.LaunchWendle3D(100, kQuarrinFrontPortManagerClass, "bench", 1, names, ids, ids,
                                 static_cast<short>(ports), 0);
        app.SetMonitoring(false);
    }
    void Store(int phase)
    {
        if (app.GetViewMode() == 1)
            app.RawData().StoreFAP(BenchRecord(app.Ports().numPorts, phase), app.Ports().numPorts + 1,
                                   kBenchPoints);
        else
            app.RawData().StoreFAT(BenchRecord(1, phase), 2, kBenchPoints);
    }
};

void UpdateAndDraw(BenchView& view)
{
    view.app.OnNewData();
    benchmark::DoNotOptimize(view.frame->View().Chart().RenderImage(kBenchWidth, kBenchHeight));
}

void QuarrinUpdateView(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    BenchView view(ports, 15);
    int phase = 0;
    for (int i = 0; i < 15; ++i) // a full history, and the first layout, outside the timing
    {
        view.Store(++phase);
        UpdateAndDraw(view);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        view.Store(++phase);
        state.ResumeTiming();
        UpdateAndDraw(view);
    }
    state.counters["rows"] = view.app.GridRows();
    state.counters["update_ms"] = view.app.LastUpdateMs();
}

// ChartBench's bare side: the same rows x 500 grid handed to a Q3DSurface and drawn.
void FillBareSurface(QSurface3DSeries* series, int rows, int phase)
{
    auto* array = new QSurfaceDataArray;
    array->reserve(rows);
    for (int r = 0; r < rows; ++r)
    {
        auto* row = new QSurfaceDataRow(kBenchPoints);
        for (int c = 0; c < kBenchPoints; ++c)
        {
            const double y = r % 3 == 2 ? NAN : 20.0 * std::sin((c + phase) / 30.0) - 10.0;
            (*row)[c].setPosition(QVector3D(float(c), float(y), float(r)));
        }
        array->append(row);
    }
    series->dataProxy()->resetArray(array);
}

void BareSurfaceRefresh(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Q3DSurface surface;
    auto* series = new QSurface3DSeries;
    surface.addSeries(series);
    auto *axisZ = new QValue3DAxis, *axisX = new QValue3DAxis, *axisY = new QValue3DAxis;
    for (auto* axis : {axisZ, axisX, axisY})
        axis->setAutoAdjustRange(false);
    axisZ->setRange(0, float(rows - 1));
    axisX->setRange(0, float(kBenchPoints - 1));
    axisY->setRange(-40, 20);
    surface.setAxisZ(axisZ);
    surface.setAxisX(axisX);
    surface.setAxisY(axisY);
    surface.setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    surface.setSelectionMode(QAbstract3DGraph::SelectionNone);
    surface.setHorizontalAspectRatio(1.0f);
    surface.activeTheme()->setBackgroundEnabled(false);
    series->setDrawMode(QSurface3DSeries::DrawSurface);
    surface.scene()->activeCamera()->setCameraPosition(-135.0f, 45.0f, 100.0f);
    const QSize size(kBenchWidth, kBenchHeight);
    int phase = 0;
    FillBareSurface(series, rows, ++phase);
    benchmark::DoNotOptimize(surface.renderToImage(0, size));
    for (auto _ : state)
    {
        FillBareSurface(series, rows, ++phase);
        benchmark::DoNotOptimize(surface.renderToImage(0, size));
    }
}

// A read held 3 s at its server while the window's thread takes the data lock every millisecond: the
// longest wait. The read's server call holds no lock, so the wait is at most one store.
void QuarrinLockWaitDuringSlowRead(benchmark::State& state)
{
    BenchView view(1, 15);
    for (auto _ : state)
    {
        view.server.live.holdReads = true;
        view.server.live.reads.push_back({S_OK, MakeQuarrinReply(kBenchPoints, {200})});
        std::thread reader(
            [&view]
            {
                std::atomic<bool> mode{false};
                (void)view.app.RawData().ReadFAT(view.server.live, 7, 100, mode);
            });
        (void)view.server.live.WaitForHeldRead();
        std::thread release(
            [&view]
            {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                view.server.live.Release();
            });
        double longest = 0.0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
        while (std::chrono::steady_clock::now() < until)
        {
            const auto asked = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(view.app.RawData().Lock());
            }
            longest = std::max(
                longest,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        release.join();
        reader.join();
        state.counters["longest_lock_wait_ms"] = longest;
    }
}
} // namespace

BENCHMARK(QuarrinUpdateView)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BareSurfaceRefresh)->Arg(24)->Arg(45)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(QuarrinLockWaitDuringSlowRead)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "QuarrinBench: the 3D chart needs a display: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
