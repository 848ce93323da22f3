// Live traces of the simulator: how many port traces it pushes to a host that acknowledges at once (one
// connection of eight ports with 250 measurements each, single-trace requests back to back), and the
// round period of multi traces on eight connections whose host acknowledges each message after 2 ms.
#include "SimTestSupport.h"

#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ratio>
#include <thread>
#include <vector>

namespace
{
CSimUnderTest& Sim()
{
    static CSimUnderTest sim;
    return sim;
}

// Card 1 in service, every port ready with a plan of 250 measurements from 5 MHz in 0.2 MHz steps.
void ReadyCard()
{
    CBrackwaterDoc& doc = Sim().Doc();
    std::lock_guard guard(doc.m_lock);
    doc.m_jbnMgr.GetCard(1)->m_usState = 1;
    for (std::uint16_t p = 0; p < 8; ++p)
    {
        CJbnPort* port = doc.m_jbnMgr.GetPort(1, p);
        port->m_usPortState = port->m_usMonState = 1;
        std::vector<SimMeasurement> meas(250);
        for (std::uint32_t i = 0; i < 250; ++i)
        {
            meas[i].ulMeasId = i;
            meas[i].nEnabled = 1;
            meas[i].dFreq = 5.0 + 0.2 * i + 0.01 * p;
        }
        port->PutPlan(1, 0, meas);
    }
}

u_int Connect(CLIENT* c, std::uint16_t hostPort)
{
    JBN1MonConnectReqStc a{};
    std::strcpy(a.szIPAddr, "127.0.0.1");
    a.usSocketPort = hostPort;
    a.usNumPorts = 8;
    for (u_short p = 0; p < 8; ++p)
        a.Ports[p] = {1, p};
    u_int r = 1;
    return jbn1mondatasvr_connect_1(&a, &r, c) == RPC_SUCCESS ? r : 0xFFFFFFFFu;
}

u_int Request(enum clnt_stat (*stub)(JBN1MonDataReqStc*, u_int*, CLIENT*), CLIENT* c, std::uint16_t id)
{
    JBN1MonDataReqStc a{id, 0, 200000};
    u_int r = 1;
    return stub(&a, &r, c) == RPC_SUCCESS ? r : 0xFFFFFFFFu;
}

void BM_SingleTraceRounds(benchmark::State& state)
{
    ReadyCard();
    CLIENT* c = Sim().Client(JBN1MONDATASVR);
    CFakeDataHost host;
    if (!c || Connect(c, host.Port()) != 0)
    {
        state.SkipWithError("no connection");
        return;
    }
    std::size_t expected = 0;
    for (auto _ : state)
    {
        expected += 9; // the frequency message and eight traces of up to 500 points
        (void)Request(jbn1mondatasvr_mondatareqsngltrace_1, c, host.Port()); // a lost request shows below
        if (host.WaitFor(expected, 10000).size() < expected)
        {
            state.SkipWithError("traces missing");
            break;
        }
    }
    (void)Request(jbn1mondatasvr_disconnect_1, c, host.Port()); // teardown
    clnt_destroy(c);
    state.counters["traces_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 8), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleTraceRounds)->UseRealTime();

// Eight connections of eight ports, each host acknowledging after 2 ms: the period of a connection's rounds
// (200 ms plus the time of its nine acknowledged messages).
void BM_MultiTraceRhythmSlowHost(benchmark::State& state)
{
    ReadyCard();
    CLIENT* c = Sim().Client(JBN1MONDATASVR);
    std::vector<std::unique_ptr<CFakeDataHost>> hosts;
    for (int i = 0; i < 8; ++i)
        hosts.push_back(std::make_unique<CFakeDataHost>(2));
    for (const auto& host : hosts)
        if (!c || Connect(c, host->Port()) != 0)
        {
            state.SkipWithError("no connection");
            return;
        }
    double periodMs = 0.0;
    for (auto _ : state)
    {
        for (const auto& host : hosts)
            if (Request(jbn1mondatasvr_mondatareqmultitrace_1, c, host->Port()) != 0)
                state.SkipWithError("the simulator refused a multiple-trace request");
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::size_t rounds = 0;
        for (const auto& host : hosts)
            rounds += host->Messages().size() / 9;
        periodMs = elapsed * hosts.size() / static_cast<double>(rounds ? rounds : 1);
        for (const auto& host : hosts)
            (void)Request(jbn1mondatasvr_mondatahaltmultitrace_1, c, host->Port()); // the round is counted
    }
    for (const auto& host : hosts)
        (void)Request(jbn1mondatasvr_disconnect_1, c, host->Port()); // teardown
    clnt_destroy(c);
    state.counters["round_period_ms"] = periodMs;
}
BENCHMARK(BM_MultiTraceRhythmSlowHost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
