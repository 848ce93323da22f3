// The front's cost beside the direct call, in one run: a small call (GetVersionNumber) through Yarrowfen
// and directly to the fake central server; a live read of 8 x 250 words (MVReadTrace) from eight clients at
// once (eight threads, each with objects of its own) through the front and directly. Compare each pair's
// time per call (real time; for the eight clients the time per call of one client).
#include "YarrowfenSite.h"

#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibLiveData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace zp::remote;
using namespace zp::front;
using namespace zp::front::test;
namespace B = Zephrin::Brenmarsh;

constexpr int kClients = 8;

struct Pair
{
    FrontObject front, direct;
};
std::vector<Pair> g_objects; // one per client thread

void SmallCall(benchmark::State& state, bool viaFront)
{
    const auto& made = viaFront ? g_objects[0].front : g_objects[0].direct;
    auto port = made.Get<B::IJBNPortPropertiesPrx>("IJBNPortProperties");
    int version = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(port->GetVersionNumber(1, 7, version));
}
void BM_DirectSmallCall(benchmark::State& state)
{
    SmallCall(state, false);
}
void BM_ForwardedSmallCall(benchmark::State& state)
{
    SmallCall(state, true);
}
BENCHMARK(BM_DirectSmallCall)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_ForwardedSmallCall)->UseRealTime()->Repetitions(3);

void ReadTrace(benchmark::State& state, bool viaFront)
{
    const auto& pair = g_objects[static_cast<size_t>(state.thread_index())];
    auto live = (viaFront ? pair.front : pair.direct).Get<B::IWendleDataPrx>("IWendleData");
    short traces = 0, points = 0, waiting = 0;
    B::DoubleSeq base, step;
    B::PackedValueSeq packed;
    B::MonDataInfoSeq info;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            live->MVReadTrace(3, 7, 8, 0, traces, points, base, step, packed, info, waiting));
    state.SetItemsProcessed(state.iterations());
}
void BM_DirectReadTrace8Clients(benchmark::State& state)
{
    ReadTrace(state, false);
}
void BM_ForwardedReadTrace8Clients(benchmark::State& state)
{
    ReadTrace(state, true);
}
BENCHMARK(BM_DirectReadTrace8Clients)->UseRealTime()->Threads(kClients)->Repetitions(3);
BENCHMARK(BM_ForwardedReadTrace8Clients)->UseRealTime()->Threads(kClients)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    zp::server::test::CSideServerSite site(CentralLine() + FrontLine(), {"Zephrin.IdleExit=5"},
                                           zp::server::test::CSideServerSite::Security::None);
    if (!site.Started() || RunProgram("Yarrowfen", "-RegServer").status != 0)
    {
        std::fprintf(stderr, "bench: the site could not be made\n");
        return 1;
    }
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    for (int i = 0; i < kClients; ++i)
    {
        Pair pair{Create(CLSID_JBNPortManagerFwd, {"IJBNPortProperties", "IWendleData"}),
                  Create(CLSID_JBNPortManagerCentral, {"IJBNPortProperties", "IWendleData"})};
        if (FAILED(pair.front.hr) || FAILED(pair.direct.hr))
        {
            std::fprintf(stderr, "bench: creation failed\n");
            return 1;
        }
        g_objects.push_back(std::move(pair));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_objects.clear();
    CRemoteRuntime::Uninitialize();
    return 0;
}
