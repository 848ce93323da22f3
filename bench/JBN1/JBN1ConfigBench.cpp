// Card configuration rates through the driver classes against an in-process simulator: a plan of 250
// measurements (41,000 bytes of measurement data) stored, the same plan read back, and one port label
// read (the smallest round trip of JBN1CFGSVR).
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/JBN1Cfg.h"
#include "Drivers/JBN1/JBN1MonCfg.h"

#include "SimTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Times three driver calls, storing a plan, reading it back and reading one port label, against
// one simulator shared by the whole process. Each benchmark calls Sim() first, connects its own
// driver object to kUnit, repeats its call in the timed loop and then disconnects. When the setup
// fails, SkipWithError ends the benchmark before the loop.
constexpr const char* kUnit = "127.0.31.30";

CSimUnderTest& Sim()
{
    // Built on the first call and kept until the process exits, so starting the simulator stays
    // outside the timed loops.
    static CSimUnderTest sim(kUnit);
    zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
    return sim;
}

std::vector<JBN1MonMeasStc> FullPlan()
{
    // The identifier equals the index, and the frequencies run from 5.0 at entry 0 to 54.8 at
    // entry 249.
    std::vector<JBN1MonMeasStc> plan(kJBN1MaxMeasurements);
    for (USHORT i = 0; i < kJBN1MaxMeasurements; ++i)
    {
        plan[i].uMeasID = i;
        plan[i].nEnabled = 1;
        plan[i].dwFreq = 5.0 + 0.2 * i;
        plan[i].ulDwellTime = 1000;
    }
    return plan;
}

void BM_PutFullPlan(benchmark::State& state)
{
    Sim();
    zp::com::ComPtr<IJBN1MonCfg> plan;
    zp::com::CBstr unit(kUnit);
    if (FAILED(CJBN1MonCfg::CreateInstance(nullptr, IID_PPV_ARGS(&plan))) ||
        FAILED(plan->Connect(nullptr, unit.Get(), 1, 0)))
    {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<JBN1MonMeasStc> meas = FullPlan();
    for (auto _ : state)
        benchmark::DoNotOptimize(plan->PutMeasConfig({1, 0}, kJBN1MaxMeasurements, meas.data()));
    (void)plan->Disconnect(); // the figures are taken; the simulator outlives the benchmark
    // An iteration moves the whole plan, so the rate is in measurements: 4 iterations count as
    // 1,000 items.
    state.SetItemsProcessed(state.iterations() * kJBN1MaxMeasurements);
}
BENCHMARK(BM_PutFullPlan)->UseRealTime();

void BM_GetFullPlan(benchmark::State& state)
{
    Sim();
    zp::com::ComPtr<IJBN1MonCfg> plan;
    zp::com::CBstr unit(kUnit);
    if (FAILED(CJBN1MonCfg::CreateInstance(nullptr, IID_PPV_ARGS(&plan))) ||
        FAILED(plan->Connect(nullptr, unit.Get(), 1, 1)))
    {
        state.SkipWithError("no connection");
        return;
    }
    // Supplies the plan to store and is then overwritten by each read, so it keeps its full size
    // throughout.
    std::vector<JBN1MonMeasStc> meas = FullPlan();
    if (FAILED(plan->PutMeasConfig({1, 0}, kJBN1MaxMeasurements, meas.data())))
    {
        state.SkipWithError("the plan to read back could not be stored");
        return;
    }
    JBN1MonPlanRevStc revision{};
    USHORT count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(plan->GetMeasConfig(&revision, &count, meas.data()));
    (void)plan->Disconnect(); // as above
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GetFullPlan)->UseRealTime();

void BM_GetPortLabel(benchmark::State& state)
{
    Sim();
    zp::com::ComPtr<IJBN1Cfg> cfg;
    zp::com::CBstr unit(kUnit);
    if (FAILED(CJBN1Cfg::CreateInstance(nullptr, IID_PPV_ARGS(&cfg))) ||
        FAILED(cfg->Connect(nullptr, unit.Get(), 1)))
    {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state)
    {
        // Each label is freed before the next read; SysFreeString accepts null, so a read that
        // yields no string needs no special case.
        BSTR label = nullptr;
        benchmark::DoNotOptimize(cfg->GetPortLabel(0, &label));
        SysFreeString(label);
    }
    (void)cfg->Disconnect(); // as above
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPortLabel)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
