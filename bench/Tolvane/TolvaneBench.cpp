// The analyzer's new-packet handler (WM_USER+1) with a full store of 600 packets, a full accumulated set of
// 65,536 points and 512 symbols in the newest packet, offscreen, beside a bare QCustomPlot setData and replot
// of the same points (the strip chart's two 600-point series, the constellation's 65,536 and 512 points).
#include "TolvaneFakes.h"

#include "Client/Tolvane/DemodAnalyzerView.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <qcustomplot.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Packet n's 512 symbols: distinct cells, so that 128 packets fill the whole grid.
DemodPacket TolvaneBenchPacket(int n)
{
    DemodPacket p;
    p.mode = DEMOD_16QAM;
    // Both readings are in hundredths, as the bare replot's division by 100 shows. This one runs
    // from 2800 to 3399: packet 1 gets 2837, drawn as 28.37. The level runs from 1000 to 1899.
    p.mer = static_cast<std::int16_t>(2800 + (n * 37) % 600);
    p.carrierLevel = static_cast<std::int16_t>(1000 + (n * 53) % 900);
    p.timeStamp = 1700000000u + static_cast<std::uint32_t>(n);
    p.symbolCount = kDemodMaxSymbols;
    for (int k = 0; k < kDemodMaxSymbols; ++k)
    {
        // Numbers the cells of a 256 by 256 grid, 512 to a packet, starting again at packet 128.
        // Packet 1 begins at cell 512: column 2, row 0, so i = (2 - 127) * 140 = -17500 and q =
        // -127 * 140 = -17780. The largest value, 128 * 140 = 17920, still fits in 16 bits.
        const int cell = ((n % 128) * kDemodMaxSymbols + k);
        p.i[static_cast<std::size_t>(k)] = static_cast<std::int16_t>((cell / 256 - 127) * 140);
        p.q[static_cast<std::size_t>(k)] = static_cast<std::int16_t>((cell % 256 - 127) * 140);
    }
    return p;
}

void TolvaneNewPacket(benchmark::State& state)
{
    CDemodAnalyzerDoc doc(std::make_shared<CFakeServerFactory>());
    doc.State().collectionStopped = false;
    CDemodAnalyzerView view(doc);
    view.resize(1000, 700);
    view.show();
    view.OnInitialUpdate();
    // The packets go straight into the store, without a message for each. 600 packets pass over
    // the 128-packet grid more than four times, so no cell stays empty.
    for (int n = 0; n < 600; ++n)
        doc.Store().AddPacket(TolvaneBenchPacket(n));
    // One untimed message first, so that the work of the first drawing stays out of the
    // measurement.
    view.OnDocumentMessage(WM_DEMOD_PACKET, DEMOD_16QAM, 0);
    // No packet is added between messages, so the iterations all handle the same store contents.
    for (auto _ : state)
        view.OnDocumentMessage(WM_DEMOD_PACKET, DEMOD_16QAM, 0);
    // Shows in the output whether the accumulated set really was full while the handler was timed.
    state.counters["points"] = double(doc.Store().Points(DEMOD_16QAM).Count());
}
BENCHMARK(TolvaneNewPacket)->Unit(benchmark::kMillisecond);

void TolvaneBareReplot(benchmark::State& state)
{
    CDemodData store;
    for (int n = 0; n < 600; ++n)
        store.AddPacket(TolvaneBenchPacket(n));
    QWidget form;
    form.resize(1000, 700);
    auto* strip = new QCustomPlot(&form);
    strip->setGeometry(0, 400, 1000, 300);
    auto* constellation = new QCustomPlot(&form);
    constellation->setGeometry(0, 0, 400, 400);
    form.show();
    QCPGraph* mer = strip->addGraph();
    // The level has a scale of its own on the right-hand axis, which QCustomPlot hides by default.
    QCPGraph* level = strip->addGraph(strip->xAxis, strip->yAxis2);
    strip->yAxis2->setVisible(true);
    strip->xAxis->setRange(-600, 0);
    QCPGraph* all = constellation->addGraph();
    QCPGraph* latest = constellation->addGraph();
    for (QCPGraph* g : {all, latest})
    {
        g->setLineStyle(QCPGraph::lsNone);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, 2));
    }
    constellation->xAxis->setRange(-127, 127);
    constellation->yAxis->setRange(-127, 127);
    for (auto _ : state)
    {
        // The vectors are built anew in each iteration, so the baseline includes converting the
        // store's data and not just the drawing.
        QVector<QCPGraphData> m, l, a, p;
        for (int i = 0; i < store.StoredCount(); ++i)
        {
            // Offset 0 is the newest packet and -i the one i packets before it; the same number
            // serves as the x value on the -600 to 0 axis.
            const DemodPacket* packet = store.GetPacket(-i);
            m.append(QCPGraphData(-i, packet->mer / 100.0));
            l.append(QCPGraphData(-i, packet->carrierLevel / 100.0));
        }
        // The keys were appended in falling order (0, -1, -2 and so on); set() sorts them, as it
        // is not told that they are sorted already.
        mer->data()->set(m);
        level->data()->set(l);
        const CConstellationPoints& set = store.Points(DEMOD_16QAM);
        for (std::size_t i = 0; i < set.X().size(); ++i)
            a.append(QCPGraphData(set.X()[i], set.Y()[i]));
        all->data()->set(a);
        const DemodPacket* newest = store.GetPacket(0);
        // Dividing by 140 undoes the packet's scaling exactly: -17500 becomes -125, which lies on
        // the same grid as the axis ranges.
        for (int k = 0; k < newest->symbolCount; ++k)
            p.append(QCPGraphData(newest->i[std::size_t(k)] / 140, newest->q[std::size_t(k)] / 140));
        latest->data()->set(p);
        // The plot is redrawn within this call. The hint only leaves open whether the widget's
        // repaint follows at once or is queued.
        strip->replot(QCustomPlot::rpRefreshHint);
        constellation->replot(QCustomPlot::rpRefreshHint);
    }
}
BENCHMARK(TolvaneBareReplot)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which chooses its platform when it is constructed. A
    // platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
