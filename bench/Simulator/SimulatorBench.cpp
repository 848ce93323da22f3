// Simulator rates: one procedure round trip (QNBCFGSVR::GetModelNo, ZDACFGSVR::GetModelNumber) per
// iteration from each benchmark thread, each with its own client, and one acknowledged event message.
#include "SimTestSupport.h"

#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
CSimUnderTest& Sim()
{
    static CSimUnderTest sim;
    return sim;
}

void BM_UnitRoundTrip(benchmark::State& state)
{
    CLIENT* c = Sim().Client(QNBCFGSVR);
    if (!c)
    {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state)
    {
        QNBRetString40Stc r{};
        benchmark::DoNotOptimize(qnbcfgsvr_getmodelno_1(nullptr, &r, c));
    }
    clnt_destroy(c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnitRoundTrip)->Threads(1)->Threads(4)->UseRealTime();

// Half the threads on the unit's program, half on the modem's: two server threads with loops of their own.
void BM_UnitAndModemRoundTrip(benchmark::State& state)
{
    const bool unit = state.thread_index() % 2 == 0;
    CLIENT* c = Sim().Client(unit ? QNBCFGSVR : ZDACFGSVR);
    if (!c)
    {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state)
    {
        if (unit)
        {
            QNBRetString40Stc r{};
            benchmark::DoNotOptimize(qnbcfgsvr_getmodelno_1(nullptr, &r, c));
        }
        else
        {
            ZDARetString40Stc r{};
            benchmark::DoNotOptimize(zdacfgsvr_getmodelnumber_1(nullptr, &r, c));
        }
    }
    clnt_destroy(c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnitAndModemRoundTrip)->Threads(2)->Threads(4)->UseRealTime();

void BM_EventWithAcknowledgement(benchmark::State& state)
{
    CFakeEventHost host;
    CEventManager& events = Sim().Doc().m_events;
    events.Disconnect();
    if (FAILED(events.Connect("127.0.0.1", host.Port())))
    {
        state.SkipWithError("no event connection");
        return;
    }
    events.SetTransferEnabled(true);
    SimEvent e;
    e.ulEventID = 0x20005;
    e.uPayloadLen = 1;
    for (auto _ : state)
        events.SendEvent(e);
    events.Disconnect();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventWithAcknowledgement)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
