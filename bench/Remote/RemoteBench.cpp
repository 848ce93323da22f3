// Costs of the remoting layer on loopback, each beside its bare Ice counterpart, in one temporary site.
//   bare call (plain thread, multithreaded server)  vs  the same call through Modal
//   call into an idle single-threaded apartment      vs  the bare call
//   outgoing call from an apartment thread (modal wait)
//   cold activation (server not running) and warm creation  vs  bare round trips
//   call through the forwarder                       vs  the direct call to the twin
//   reply of 8 x 250 words and 10 records (calls per second from one client)  vs  the same bare reply
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "TestSite.h"

#include <benchmark/benchmark.h>
#include <Ice/Ice.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;

// Served by a server of its own that nothing else keeps running.
constexpr CLSID CLSID_Cold = MakeGuid("{5A0E0001-7E57-4C1A-9E11-0000000000E5}");

struct Made
{
    std::shared_ptr<CRemoteObject> object;
    std::shared_ptr<ZpTest::ITestCallsPrx> calls;
};

Made Create(REFCLSID clsid)
{
    Made made;
    RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &made.object)))
    {
        std::fprintf(stderr, "bench: creation of %s failed\n", StringFromGUID(clsid).c_str());
        std::exit(1);
    }
    made.calls = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(qi.itf);
    return made;
}

// Objects that keep their servers running for the whole run.
Made g_mta, g_sta, g_front, g_twin;

void BM_BareCall(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_mta.calls->Echo(1, doubled));
}
BENCHMARK(BM_BareCall)->UseRealTime();

void BM_LayerCallFromPlainThread(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return g_mta.calls->Echo(1, doubled); }));
}
BENCHMARK(BM_LayerCallFromPlainThread)->UseRealTime();

void BM_CallIntoIdleApartment(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return g_sta.calls->Echo(1, doubled); }));
}
BENCHMARK(BM_CallIntoIdleApartment)->UseRealTime();

void BM_ModalCallFromApartmentThread(benchmark::State& state)
{
    CMessageLoop apartment; // this thread becomes an apartment for the benchmark
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return g_mta.calls->Echo(1, doubled); }));
}
BENCHMARK(BM_ModalCallFromApartmentThread)->UseRealTime();

void BM_BareRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
        g_mta.calls->ice_ping();
}
BENCHMARK(BM_BareRoundTrip)->UseRealTime();

void BM_WarmCreation(benchmark::State& state)
{
    for (auto _ : state)
    {
        RemoteQI qi{"ITestCalls", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> object;
        benchmark::DoNotOptimize(CreateInstanceEx(CLSID_TestMta, {}, 1, &qi, &object));
    }
}
BENCHMARK(BM_WarmCreation)->UseRealTime();

void BM_ColdActivation(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto made = Create(CLSID_Cold);
        state.PauseTiming();
        int live = 0, sinks = 0, sync = 0, pid = 0;
        (void)made.calls->Counters(live, sinks, sync, pid);
        made = Made{}; // last object: the server exits
        (void)WaitFor([&] { return !ProcessExists(pid); }, std::chrono::seconds(10));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdActivation)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DirectCallToTwin(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_twin.calls->Echo(1, doubled));
}
BENCHMARK(BM_DirectCallToTwin)->UseRealTime();

void BM_ForwardedCall(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_front.calls->Echo(1, doubled));
}
BENCHMARK(BM_ForwardedCall)->UseRealTime();

void BM_BigReply(benchmark::State& state)
{
    ZpTest::IntSeqSeq words;
    ZpTest::SmallSeq records;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return g_sta.calls->Big(words, records); }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BigReply)->UseRealTime();

// The same reply as a bare Ice call from a multithreaded server: what the wire, TLS and Ice cost alone.
void BM_BareBigReply(benchmark::State& state)
{
    ZpTest::IntSeqSeq words;
    ZpTest::SmallSeq records;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_mta.calls->Big(words, records));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareBigReply)->UseRealTime();
} // namespace

// ZP_BENCH_FRONT_MTA=1 runs the forwarding server multithreaded (no apartment hops in the relay).
bool FrontMultithreaded()
{
    const char* value = std::getenv("ZP_BENCH_FRONT_MTA");
    return value && std::string(value) == "1";
}

int main(int argc, char** argv)
{
    const std::string manifest = "TestB zp_remote_testserver sta " + StringFromGUID(CLSID_TestB) + "\n" +
                                 "TestA zp_remote_testserver sta " + StringFromGUID(CLSID_TestA) + "\n" +
                                 "TestMta zp_remote_testserver mta " + StringFromGUID(CLSID_TestMta) + "\n" +
                                 std::string("TestFront zp_remote_testserver ") +
                                 (FrontMultithreaded() ? "mta " : "sta ") + StringFromGUID(CLSID_TestFront) +
                                 "\n" + "TestCold zp_remote_testserver sta " + StringFromGUID(CLSID_Cold) +
                                 "\n";
    const char* transport = std::getenv("ZP_BENCH_TRANSPORT");
    CTestSite site(manifest, {"Zephrin.IdleExit=5"}, transport ? transport : "ssl");
    if (!site.Started())
        return 1;
    ::setenv("ZP_SITE", site.Path().c_str(), 1);
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    // The benchmark's own thread is not an apartment: the process is multithreaded.
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    g_mta = Create(CLSID_TestMta);
    g_sta = Create(CLSID_TestA);
    g_front = Create(CLSID_TestFront);
    g_twin = Create(CLSID_TestB);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_mta = g_sta = g_front = g_twin = Made{};
    CRemoteRuntime::Uninitialize();
    return 0;
}
