// Live data sets through JBN1MonDat: a peer on loopback plays the unit's side of the data socket and
// pushes sets of eight ports (the frequency trace and eight traces of 500 points, nine acknowledged
// records), and the benchmark thread reads them with ReadTrace. Everything the driver does per set is in
// the measurement: receive, decode, acknowledge, gather, queue, read out.
//   BM_SetsPerSecond/1    the peer sends each record after the previous one's acknowledgement, as a unit does
//   BM_SetsPerSecond/36   the peer keeps up to four sets of records in flight (the driver's own limit)
//   BM_SendToRead/0       latency from the peer's write of a whole set to the read that returns it
//   BM_SendToRead/1       the same with every record waiting for its acknowledgement
// The rate benchmarks also give the CPU time of the driver's own work per set (its receive thread and the
// reads that returned a set) and what one core would carry of it, apart from the peer's share.
// Run it pinned to one core (taskset -c 0) to see what a single core carries.
#include "bench/LivePlay/LivePlay.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace
{
using namespace zp::bench;

constexpr const char* kUnit = "127.0.11.30";
constexpr const char* kServer = "127.0.0.1";

// A connected JBN1MonDat of eight ports with the peer attached to its data socket.
struct CLiveLink : CBareLiveLink
{
    CLiveLink() : CBareLiveLink(kUnit, kServer) {}
};

void BM_SetsPerSecond(benchmark::State& state)
{
    CLiveLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    const BareRate rate =
        MeasureBareRate(link, static_cast<std::size_t>(state.range(0)), [&] { return state.KeepRunning(); });
    if (rate.cut)
        state.SkipWithError("set missing or cut");
    (void)link.mon->Disconnect(); // teardown; the driver's CPU time is taken above
    const double sets = static_cast<double>(rate.sets);
    state.counters["sets_per_s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
    state.counters["driver_cpu_us_per_set"] = sets ? 1e6 * rate.driverCpuSeconds / sets : 0.0;
    state.counters["driver_sets_per_core_s"] = rate.driverCpuSeconds > 0 ? sets / rate.driverCpuSeconds : 0.0;
}
BENCHMARK(BM_SetsPerSecond)->Arg(1)->Arg(36)->UseRealTime()->MinTime(2.0);

void BM_SendToRead(benchmark::State& state)
{
    CLiveLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    const bool bStopAndWait = state.range(0) != 0;
    for (auto _ : state)
    {
        link.peer->WaitAllAcked();
        const auto t0 = std::chrono::steady_clock::now();
        const bool sent = bStopAndWait ? link.peer->SendSet(1) : link.peer->SendSetAtOnce();
        if (!sent || !link.ReadOne())
        {
            state.SkipWithError("set missing or cut");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_SendToRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
