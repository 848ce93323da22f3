// WendleLiveBench: the live viewer's push-to-drawn latency on the road of the process tests, beside a bare
// JBN1MonDat reader on the same simulated port. The site of the live road with the forwarding front, a
// headless Brackwater on 127.124.9.2 with its push log, monitoring on for port 0; the program started by its
// command line with its trace log; in this process a JBN1MonDat of its own on the same port, read every
// 200 ms. Rows (stdout): push-to-drawn and push-to-read (median, 99th percentile, maximum, ms), traces drawn
// per second, the program's CPU per trace (/proc), and the load. ZP_WENDLE_BENCH_SECONDS: the window (20).
#include "LiveRoadSite.h"
#include "WendleLogs.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/TraceMarkers.h"
#include "Client/Wendle/WendleTypes.h"
#include "Client/Wendle/WendleView.h"
#include "WendleFakes.h"

#include "Chart/Chart2D.h"
#include "Ui/RecordingUiService.h"

#include "Drivers/JBN1/JBN1MonDat.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr const char* kBenchUnit = "127.124.9.2";

// CLOCK_MONOTONIC is shared by the processes of one machine and is not moved by clock changes, so
// a reading taken here can be subtracted from one taken in another process on the same clock.
double BenchMonotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Stays at zero when there were no samples, so n has to be read before the other numbers.
struct BenchStats
{
    std::size_t n = 0;
    double median = 0, p99 = 0, max = 0;
};

// Takes the samples by value because it sorts them.
BenchStats StatsOf(std::vector<double> ms)
{
    BenchStats s;
    s.n = ms.size();
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    // Nearest-rank percentile, without interpolation: the result is a latency that really
    // occurred. With 5 samples, 0.5 gives ceil(2.5) - 1 = index 2 and 0.99 gives ceil(4.95) - 1 =
    // index 4, the maximum. The min guards the upper end.
    const auto at = [&](double q)
    { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(q * ms.size())) - 1)]; };
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.max = ms.back();
    return s;
}

// For each trace, the time from the push of the record with the same values (the latest push before it).
std::vector<double> LatenciesMs(const std::vector<WendlePoints>& traces,
                                const std::vector<WendlePoints>& pushed)
{
    std::vector<double> out;
    for (const auto& t : traces)
    {
        // The scan does not stop at the first hit, so the last matching push in the list wins,
        // which is the latest as long as the list is in time order. With equal records pushed at
        // 10.0 s and 12.0 s, a trace at 12.3 s counts 300 ms, not 2300.
        const WendlePoints* match = nullptr;
        for (const auto& p : pushed)
            if (p.seconds <= t.seconds && p.SameValues(t))
                match = &p;
        // A trace without a matching push is left out instead of counting as zero; the "matched"
        // row shows how many remained.
        if (match)
            out.push_back((t.seconds - match->seconds) * 1000.0);
    }
    return out;
}

// CPU time of the whole process, its threads together, in user and kernel mode. Returns 0 when the
// stat file cannot be read.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so
    // fields are counted from the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream words(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The first word after the name is field 3 of the stat line; user time is field 14 and system
    // time field 15, both in clock ticks. At 100 ticks per second, 250 ticks make 2.5 s.
    for (int i = 3; i <= 15 && words >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void PrintRow(const char* name, const BenchStats& s)
{
    std::printf("%-28s n=%-5zu median_ms=%8.3f p99_ms=%8.3f max_ms=%8.3f\n", name, s.n, s.median, s.p99,
                s.max);
}
} // namespace

// Runs on the live road's fixture and adds Yarrowfen's shipped line to its manifest, so that the
// front takes part.
class WendleLiveBench : public LiveRoadProcessTest
{
protected:
    std::string SideManifest() const override
    {
        return StandInManifest(RealServers()) + ShippedManifestLine("Yarrowfen") + "\n";
    }
};

TEST_F(WendleLiveBench, PushToDrawnBesideTheBareReader)
{
    const int seconds =
        std::getenv("ZP_WENDLE_BENCH_SECONDS") ? std::atoi(std::getenv("ZP_WENDLE_BENCH_SECONDS")) : 20;
    // The front registers itself from within the site's folder, before the unit is taken up. Its
    // input is empty, so it cannot hang waiting for a key.
    const auto front = zp::remote::test::RunCommand(
        "cd '" + Site() + "' && '" ZP_BENCH_BIN_DIR "/Yarrowfen' -RegServer </dev/null");
    ASSERT_EQ(0, front.status) << front.output;
    ASSERT_TRUE(m_site->SetSecret("Extra1", "zpclient"));
    ASSERT_TRUE(m_site->SetSecret("Extra2", "clientsecret"));
    const std::string pushLog = (m_dir.path() / "push.log").string();
    const std::string traceLog = (m_dir.path() / "trace.log").string();
    std::fprintf(stderr, "bench: taking up the unit\n");
    // A fatal failure inside a helper ends only that helper; the macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(kBenchUnit, {}, {}, {"--push-log", pushLog}));
    ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));

    // The bare reader: a JBN1MonDat of this process on the same port, read every 200 ms.
    std::mutex readsLock;
    // Filled by the reader thread under readsLock. After the join below it is read without the
    // lock.
    std::vector<WendlePoints> bareReads;
    std::atomic<bool> stop{false};
    // Carries the reader's outcome to the test's thread, which checks it after the join: an ASSERT
    // inside the lambda would leave only the lambda.
    std::atomic<HRESULT> bareResult{S_OK};
    std::thread bare(
        [&]
        {
            zp::com::ComPtr<IJBN1MonDat> mon;
            if (FAILED(CJBN1MonDat::CreateInstance(nullptr, IID_PPV_ARGS(&mon))))
            {
                bareResult = E_FAIL;
                return;
            }
            JBN1MonPortStc list{};
            list.usNumPorts = 1;
            list.usJBNID[0] = kCardSlot;
            list.usPortID[0] = 0;
            zp::com::CBstr server("127.0.0.1"), unit(kBenchUnit);
            // The traces are requested only after a successful connect. On either failure the
            // thread ends early with the result stored, and the join still works.
            HRESULT hr = mon->Connect(server.Get(), unit.Get(), &list, 10);
            if (SUCCEEDED(hr))
                hr = mon->ReqMultTrace(200000);
            bareResult = hr;
            if (FAILED(hr))
                return;
            // Room for nine arrays one after the other; array t begins at word t *
            // kWendlePackedWords.
            std::vector<ULONG> words(9 * kWendlePackedWords);
            while (!stop)
            {
                // ReadTrace gets pointers to these, so they are set afresh for each read and one
                // read's results do not leak into the next.
                USHORT numTrace = 2, numPnts = 0, inQueue = 0;
                double base[9] = {}, step[9] = {};
                JBN1MonDataInfoStc info[9] = {};
                // Both arrays are needed below, array 0 for x and array 1 for y, so a read with
                // fewer is passed over.
                if (mon->ReadTrace(&numTrace, &numPnts, base, step, words.data(), info, 0, &inQueue) ==
                        S_OK &&
                    numTrace >= 2)
                {
                    WendlePoints read;
                    // Stamped before the unpacking, which therefore does not count as latency.
                    read.seconds = BenchMonotonic();
                    for (int p = 0; p < numPnts && p < kWendleMaxPoints; ++p)
                    {
                        // Two 16-bit values share a word, the even point in the lower half: point
                        // 5 is the upper half of word 2.
                        const auto raw = [&](int t)
                        {
                            const ULONG w = words[static_cast<std::size_t>(t * kWendlePackedWords + p / 2)];
                            return static_cast<unsigned>(p % 2 == 0 ? w & 0xFFFFu : (w >> 16) & 0xFFFFu);
                        };
                        // A raw 65535 is not scaled but becomes 1e308. Other values are raw * step
                        // + base: raw 100 with step 0.25 and base 5 gives 30.
                        read.x.push_back(raw(0) == 65535 ? 1e308 : raw(0) * step[0] + base[0]);
                        read.y.push_back(raw(1) == 65535 ? 1e308 : raw(1) * step[1] + base[1]);
                    }
                    // Locked just for the append, so the main thread's look at the size hardly
                    // delays the reader.
                    std::lock_guard lock(readsLock);
                    bareReads.push_back(std::move(read));
                }
                // A record pushed just after a read waits for about this long, so the polling
                // itself is a part of the push-to-read figures.
                std::this_thread::sleep_for(200ms);
            }
            (void)mon->HaltMultTrace();
            (void)mon->Disconnect();
        });

    ::setenv("ZP_WENDLE_TRACE_LOG", traceLog.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The child inherits the environment set just above. The trace log's variable is removed again
    // after the start, so later children do not write to the same log.
    zp::testing::CChildProcess wendle(
        ZP_BENCH_BIN_DIR "/Wendle",
        {"--port", std::to_string(m_ports[0]), "--card", std::to_string(m_card), "--user", "admin"},
        m_dir.path());
    ::unsetenv("ZP_WENDLE_TRACE_LOG");
    ASSERT_TRUE(wendle.Started());
    (void)wendle.Command("adminpass", 1);
    // The window may not begin before the program draws; start-up and sign-in would otherwise
    // count.
    ASSERT_TRUE(zp::testing::Eventually([&] { return !DrawnTraces(traceLog).empty(); }, 60s))
        << "no trace drawn";
    std::fprintf(stderr, "bench: warm-up, then %d s\n", seconds);
    std::this_thread::sleep_for(2s);
    // Marks where the window begins: traces up to this index are dropped from the results, and the
    // CPU time used so far is subtracted.
    const std::size_t drawnBefore = DrawnTraces(traceLog).size();
    const double cpuBefore = ProcessCpuSeconds(wendle.Pid());
    const double t0 = BenchMonotonic();
    std::size_t bareBefore = 0;
    {
        std::lock_guard lock(readsLock);
        bareBefore = bareReads.size();
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The rates divide by the measured time, since a sleep can last longer than asked.
    const double t1 = BenchMonotonic();
    const double cpuAfter = ProcessCpuSeconds(wendle.Pid());
    const auto drawnAll = DrawnTraces(traceLog);
    // The reader sees the flag after its current read and sleep, then halts and disconnects. The
    // join makes bareReads and bareResult final.
    stop = true;
    bare.join();
    ASSERT_EQ(0, ::kill(wendle.Pid(), SIGTERM));
    (void)wendle.Wait(30000);
    ASSERT_HR(S_OK, bareResult.load()) << "the bare reader's connect";

    // The whole push log is used, not just the window, because the window's first traces may stem
    // from records pushed before it began.
    const auto pushed = PushedRecords(pushLog, 0);
    const std::vector<WendlePoints> drawn(drawnAll.begin() + static_cast<long>(drawnBefore), drawnAll.end());
    std::vector<WendlePoints> reads(bareReads.begin() + static_cast<long>(bareBefore), bareReads.end());
    const BenchStats wendleStats = StatsOf(LatenciesMs(drawn, pushed));
    const BenchStats bareStats = StatsOf(LatenciesMs(reads, pushed));
    std::FILE* load = ::popen("uptime", "r");
    char uptime[256] = {};
    if (load)
    {
        if (!std::fgets(uptime, sizeof uptime, load))
            uptime[0] = '\0';
        ::pclose(load);
    }
    // The output of uptime brings its own line end, so the format has none and the fallback text
    // supplies one.
    std::printf("WendleLiveBench (window %d s; load:%s", seconds, uptime[0] ? uptime : " ?\n");
    PrintRow("push_to_drawn (Wendle)", wendleStats);
    PrintRow("push_to_read (bare MonDat)", bareStats);
    std::printf("%-28s %.2f (bare reads %.2f)\n", "traces_drawn_per_s", drawn.size() / (t1 - t0),
                reads.size() / (t1 - t0));
    // The program's entire CPU time in the window, spread over the drawn traces: 0.6 s over 200
    // traces gives 3000 us. No trace gives 0 instead of a division by zero.
    std::printf("%-28s %.1f us\n", "wendle_cpu_per_trace",
                drawn.empty() ? 0.0 : 1e6 * (cpuAfter - cpuBefore) / drawn.size());
    std::printf("%-28s %zu of %zu drawn traces matched a push; %zu of %zu bare reads\n", "matched",
                wendleStats.n, drawn.size(), bareStats.n, reads.size());
    // The test sets no limit on latency. It just requires one matched trace, without which the
    // rows would mean nothing.
    EXPECT_GT(wendleStats.n, 0u);
}
namespace
{
// Counts the calling thread alone: neither waiting nor work done on other threads shows up.
double BenchThreadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A 500-point record of the live road's form: 5 to 65 MHz, a noise floor with a few carriers.
TraceRecord BenchRecord(int n)
{
    TraceRecord rec;
    rec.numArrays = 2;
    rec.numPoints = kWendleMaxPoints;
    rec.info[1].numDataPoints = kWendleMaxPoints;
    rec.info[1].monPlanRev = {2, 0};
    for (int p = 0; p < kWendleMaxPoints; ++p)
    {
        // Spreads the points evenly, both ends included: point 0 lies at 5 MHz and the last one at
        // 65 MHz.
        rec.values[0][p] = 5.0 + 60.0 * p / (kWendleMaxPoints - 1);
        // The floor moves in steps of 0.6 between -8 and -2, and each 97th point is raised by 25,
        // so point 0 of record 0 is 17. A new n shifts the pattern by 13 % 11 = 2 steps, so
        // successive records differ at every point; the pattern returns after 11 records.
        rec.values[1][p] = -8.0 + ((p * 7 + n * 13) % 11) * 0.6 + (p % 97 == 0 ? 25.0 : 0.0);
    }
    return rec;
}
} // namespace

// The trace-ready handler's CPU per trace with the three traces, both markers and the limit lines shown,
// beside a bare chart's replot of the same fifteen series (what ChartBench's 2D redraw measures) with the
// view's chart state loaded (its styles, axes and labels), in one run.
TEST(WendleLiveBenchHandler, TraceReadyBesideTheBareReplot)
{
    // QApplication keeps references to argc and argv, so they have to live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "WendleLiveBench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* qapp = new QApplication(argc, argv);
    (void)qapp;
    const int traces =
        std::getenv("ZP_WENDLE_BENCH_TRACES") ? std::atoi(std::getenv("ZP_WENDLE_BENCH_TRACES")) : 400;
    zp::ui::CRecordingUiService ui; // the missing server information's message
    CFakeServerSide server;
    // 40 points from 6.0 to 64.5 MHz, inside the records' range. The five levels are 10 to 30, and
    // at each point one of them has state 0, at a position that moves with j, so the limit lines
    // have gaps.
    std::vector<LimitPlanPoint> plan(40);
    for (std::size_t j = 0; j < plan.size(); ++j)
    {
        plan[j].enabled = 1;
        plan[j].freq = 6.0 + 1.5 * static_cast<double>(j);
        for (std::size_t k = 0; k < 5; ++k)
        {
            plan[j].state[k] = (j + k) % 5 != 0;
            plan[j].level[k] = 10.0 + 5.0 * static_cast<double>(k);
        }
    }
    server.manager->plan = plan;
    CWendleApp app(server);
    app.SetServerInfoSource([](const std::string&) { return nullptr; });
    app.SetCheckPause([] {});
    CMainFrame frame(app);
    frame.AttachApp();
    frame.show();
    QCoreApplication::processEvents();
    app.ApplyStartupChart();
    ASSERT_EQ(0, app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "Bench", 42, 0, 0));
    app.SetMonitoring(false); // the records come from here
    app.AverageTrace().Show(true);
    app.MaxHoldTrace().Show(true);
    app.Limits()->SetLimitsVisible(true);
    // Calls the handler directly on this thread, so neither the delivery of a message nor the
    // event loop is part of the figure, and the thread's CPU clock sees the work.
    const auto feed = [&](int n)
    {
        app.TraceBuffer().Put(BenchRecord(n));
        app.OnTraceReady();
    };
    // One record goes through before the marker is put on the average trace, so the trace has been
    // fed by then.
    feed(0);
    app.Markers()->AssignMarker(CMVTrace::Average);
    app.Markers()->ToggleDelta();
    for (int n = 1; n < 20; ++n) // warm-up
        feed(n);
    // Makes sure that what is to be timed is really shown; with a series or the delta marker off,
    // the handler would look cheaper than it is.
    ASSERT_EQ(1, frame.View().Chart().GroupOf(1).series[4].display);
    ASSERT_TRUE(app.Markers()->IsDeltaOn());
    // Read after the warm-up; the difference to the count at the end gives the replots of the
    // timed traces alone.
    const std::uint64_t handlerReplots = frame.View().Chart().ReplotCount();
    const double h0 = BenchThreadCpu();
    for (int n = 0; n < traces; ++n)
        feed(20 + n);
    const double h1 = BenchThreadCpu();
    const double replotsPerTrace =
        double(frame.View().Chart().ReplotCount() - handlerReplots) / static_cast<double>(traces);

    // The same series on a bare chart of the same size: each replot takes the three traces' new values.
    zp::chart::CChart2D bare;
    // Drawing costs depend on the number of pixels, so the sizes have to agree.
    bare.resize(frame.View().Chart().size());
    bare.show();
    // Its whole state: the same series, styles, axes and read-out labels.
    ASSERT_TRUE(bare.LoadState(frame.View().Chart().SaveState()));
    std::vector<double> y(kWendleMaxPoints);
    const auto replot = [&](int n)
    {
        const TraceRecord rec = BenchRecord(n);
        // The batch gathers the three series' new values into a single replot when it is switched
        // off; the replot count is checked at the end.
        bare.SetBatch(true);
        for (int s = 1; s <= 3; ++s)
        {
            // The offset s keeps the three series apart, so they do not lie on top of one another.
            for (int p = 0; p < kWendleMaxPoints; ++p)
                y[std::size_t(p)] = rec.values[1][p] + s;
            bare.SetYArray(1, s, y);
        }
        bare.SetBatch(false);
    };
    // The same warm-up of 20 records as for the handler, and the timed loop then feeds the same
    // record numbers.
    for (int n = 0; n < 20; ++n)
        replot(n);
    const std::uint64_t replots = bare.ReplotCount();
    const double b0 = BenchThreadCpu();
    for (int n = 0; n < traces; ++n)
        replot(20 + n);
    const double b1 = BenchThreadCpu();
    // Microseconds per trace: 0.4 s over 400 traces gives 1000.
    const double handler = 1e6 * (h1 - h0) / traces;
    const double baseline = 1e6 * (b1 - b0) / traces;
    std::printf("%-28s %.1f us (bare replot of the same series %.1f us; ratio %.2f; %d traces; %.2f replots "
                "per trace)\n",
                "trace_ready_cpu_per_trace", handler, baseline, baseline > 0 ? handler / baseline : 0.0,
                traces, replotsPerTrace);
    // Proves that the baseline made exactly one replot per round; otherwise the ratio would
    // compare unequal work.
    EXPECT_EQ(replots + std::uint64_t(traces), bare.ReplotCount());
    // Exactly one message is expected in the whole test; a second one would mean the view ran into
    // something unplanned.
    EXPECT_EQ(1u, ui.messageBoxes.size());
    frame.close();
}
} // namespace zp::server::test
