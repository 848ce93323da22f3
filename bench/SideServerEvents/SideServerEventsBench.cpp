// The cost of a fire through the connection-point facet against the same sink calls made bare. A recorder
// client in a process of its own exports 20 sinks and advises each twice on one object of the test server:
// on its point ITestEvents and beside it (AdviseBare). This process then asks the object for
//   Fire(n)       one fire: the point's walk, Modal and the fallback check for every sink
//   BareCalls(n)  OnTestEvent(n) on the same 20 sinks, one plain call after the other
// Both include this process's one call to the object. Rows for the single-threaded and the multithreaded
// server.
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "RecorderProcess.h"
#include "SideServerEventsTest.h"
#include "TestSite.h"

#include <benchmark/benchmark.h>

#include <Ice/Proxy.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
using namespace zp::sideserver::test;

constexpr int kSinks = 20;

struct Source
{
    std::shared_ptr<CRemoteObject> object;
    std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> source;
    std::unique_ptr<CRecorderProcess> recorder;
};
Source g_sta, g_mta;

bool Expect(const std::string& got, const std::string& prefix)
{
    if (got.rfind(prefix, 0) == 0)
        return true;
    std::fprintf(stderr, "bench: expected \"%s...\", got \"%s\"\n", prefix.c_str(), got.c_str());
    return false;
}

bool Prepare(Source& s, REFCLSID clsid, const std::string& site)
{
    if (FAILED(CreateInstanceEx(clsid, {}, 0, nullptr, &s.object)))
        return false;
    s.source = Ice::uncheckedCast<ZpSideEventsTest::ITestEventSourcePrx>(
        s.object->Object()->ice_facet("ITestEventSource"));
    s.recorder = std::make_unique<CRecorderProcess>(site);
    if (!s.recorder->Started() ||
        !Expect(s.recorder->Send("attach O " + s.object->Object()->ice_toString()), "attach O 0x00000000") ||
        !Expect(s.recorder->Send("quiet"), "quiet"))
        return false;
    for (int i = 0; i < kSinks; ++i)
    {
        const std::string sink = "S" + std::to_string(i);
        if (!Expect(s.recorder->Send("sink " + sink + " events"), "sink") ||
            !Expect(s.recorder->Send("advise O ITestEvents " + sink), "advise " + sink + " 0x00000000") ||
            !Expect(s.recorder->Send("advisebare O " + sink), "advisebare 0x00000000"))
            return false;
    }
    return true;
}

template <class Call> void Run(benchmark::State& state, Call&& call)
{
    for (auto _ : state)
        if (FAILED(Modal(call)))
        {
            state.SkipWithError("the call failed");
            return;
        }
}

void BM_Fire20Sta(benchmark::State& state)
{
    Run(state, [] { return g_sta.source->Fire(1); });
}
void BM_Bare20Sta(benchmark::State& state)
{
    Run(state, [] { return g_sta.source->BareCalls(1); });
}
void BM_Fire20Mta(benchmark::State& state)
{
    Run(state, [] { return g_mta.source->Fire(1); });
}
void BM_Bare20Mta(benchmark::State& state)
{
    Run(state, [] { return g_mta.source->BareCalls(1); });
}
BENCHMARK(BM_Fire20Sta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare20Sta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fire20Mta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare20Mta)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    const std::string manifest =
        "EventsSta zp_sideserver_events_server sta " + StringFromGUID(CLSID_EventSourceSta) + "\n" +
        "EventsMta zp_sideserver_events_server mta " + StringFromGUID(CLSID_EventSourceMta) + "\n";
    zp::remote::test::CTestSite site(manifest, {"Zephrin.IdleExit=5"}, "ssl");
    if (!site.Started())
        return 1;
    ::setenv("ZP_SITE", site.Path().c_str(), 1);
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    if (!Prepare(g_sta, CLSID_EventSourceSta, site.Path().string()) ||
        !Prepare(g_mta, CLSID_EventSourceMta, site.Path().string()))
    {
        std::fprintf(stderr, "bench: set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sta = Source{};
    g_mta = Source{};
    CRemoteRuntime::Uninitialize();
    return 0;
}
