// Costs of the remoting layer on loopback, each beside its bare Ice counterpart, in one temporary site.
// The bare counterparts run on plain communicators (Ice's default settings) at both ends: a plain client in
// this process, and RemoteBareServer, a plain servant in a process of its own, TLS with the site's
// certificates as every link of the site.
//   bare call, bare round trip, bare reply of 8 x 250 words  vs  the same through the layer
//   Ice call from a plain communicator to the layer's own server (what the server side adds alone)
//   call into an idle single-threaded apartment      vs  the bare call
//   outgoing call from an apartment thread (modal wait)
//   cold activation (server not running)  vs  a bare server's start and first call
//   warm creation  vs  bare round trips
//   call through the forwarder  vs  the direct call to the twin, and vs  a bare relay to a bare server
//   reply of 8 x 250 words and 10 records (calls per second from one client)  vs  the same bare reply
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "RemoteTest.h"
#include "TestObjects.h"
#include "TestSite.h"

#include "PlainIce.h"
#include <benchmark/benchmark.h>

#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Proxy.h>
#include <Ice/RegisterPlugins.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The bare side: a plain client communicator, the bare server, the bare relay in front of a second bare
// server, and the layer's multithreaded test object seen from the plain client.
std::shared_ptr<Ice::Communicator> g_plain;
std::shared_ptr<ZpTest::ITestCallsPrx> g_bare, g_bareRelay, g_plainToLayer;
std::string g_sitePath, g_transport;

// Plain settings; TLS with the site's client certificate, as the site's clients use.
std::shared_ptr<Ice::Communicator> PlainCommunicator(const std::string& site, const std::string& transport)
{
    Ice::InitializationData init;
    init.properties = PlainProperties(site, transport, "client");
    return Ice::initialize(init);
}

// Starts a bare server (a relay when twin is given) and answers the proxy it prints.
std::string StartBareServer(std::unique_ptr<CChildProcess>& child, const std::string& site,
                            const std::string& transport, const std::string& twin = {})
{
    std::vector<std::string> args{ZP_BIN_DIR "/RemoteBareServer", site, transport};
    if (!twin.empty())
        args.push_back(twin);
    child = std::make_unique<CChildProcess>(args);
    auto line = child->ReadLine(std::chrono::seconds(10));
    if (!line || line->empty())
    {
        std::fprintf(stderr, "bench: the bare server did not start\n");
        std::exit(1);
    }
    return *line;
}

void BM_BareCall(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_bare->Echo(1, doubled));
}
BENCHMARK(BM_BareCall)->UseRealTime();

// The layer's server (dispatch interceptor, object table, its thread settings) without the layer's client.
void BM_IceCallToLayerServer(benchmark::State& state)
{
    // The layer's server closes a plain client's connection after a few idle seconds: reconnect untimed.
    try
    {
        g_plainToLayer->ice_ping();
    }
    catch (const Ice::LocalException&)
    {
        g_plainToLayer->ice_ping();
    }
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_plainToLayer->Echo(1, doubled));
}
BENCHMARK(BM_IceCallToLayerServer)->UseRealTime();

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
        g_bare->ice_ping();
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
        if (!made.calls || FAILED(made.calls->Counters(live, sinks, sync, pid)) || pid <= 0)
        {
            state.SkipWithError("the cold server did not answer");
            break;
        }
        made = Made{}; // last object: the server exits
        // The next round is cold only once this server has gone.
        if (!WaitFor([&] { return !ProcessExists(pid); }, std::chrono::seconds(10)))
        {
            state.SkipWithError("the cold server did not exit");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdActivation)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The bare counterpart of a cold activation: a bare server process started, and its first call answered
// over a new connection (TLS handshake included).
void BM_BareColdStart(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<CChildProcess> child;
        auto proxy = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
            g_plain->stringToProxy(StartBareServer(child, g_sitePath, g_transport)));
        int doubled = 0;
        benchmark::DoNotOptimize(proxy->Echo(1, doubled));
        state.PauseTiming();
        proxy = nullptr;
        child.reset(); // killed and reaped
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareColdStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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

// A plain relay (asynchronous re-send, reply answered from the thread that reads it) to a bare server.
void BM_BareRelayedCall(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_bareRelay->Echo(1, doubled));
}
BENCHMARK(BM_BareRelayedCall)->UseRealTime();

void BM_BigReply(benchmark::State& state)
{
    ZpTest::IntSeqSeq words;
    ZpTest::SmallSeq records;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return g_sta.calls->Big(words, records); }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BigReply)->UseRealTime();

// The same reply as a bare Ice call: what the wire, TLS and Ice cost alone.
void BM_BareBigReply(benchmark::State& state)
{
    ZpTest::IntSeqSeq words;
    ZpTest::SmallSeq records;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_bare->Big(words, records));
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
    const char* transportSetting = std::getenv("ZP_BENCH_TRANSPORT");
    const std::string transport = transportSetting ? transportSetting : "ssl";
    CTestSite site(manifest, {"Zephrin.IdleExit=5"}, transport);
    if (!site.Started())
        return 1;
    std::unique_ptr<CChildProcess> bareServer, bareTwin, bareRelay;
    const std::string bareProxy = StartBareServer(bareServer, site.Path().string(), transport);
    const std::string bareTwinProxy = StartBareServer(bareTwin, site.Path().string(), transport);
    const std::string bareRelayProxy =
        StartBareServer(bareRelay, site.Path().string(), transport, bareTwinProxy);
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
    g_sitePath = site.Path().string();
    g_transport = transport;
    g_plain = PlainCommunicator(g_sitePath, g_transport);
    g_bare = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(g_plain->stringToProxy(bareProxy));
    g_bareRelay = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(g_plain->stringToProxy(bareRelayProxy));
    // The same object as g_mta, reached over the plain communicator's own connection.
    g_plainToLayer = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(
        g_plain->stringToProxy(CRemoteRuntime::Communicator()->proxyToString(g_mta.calls)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_mta = g_sta = g_front = g_twin = Made{};
    g_bare = g_bareRelay = g_plainToLayer = nullptr;
    g_plain->destroy();
    CRemoteRuntime::Uninitialize();
    return 0;
}
