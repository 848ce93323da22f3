// The event log through Ice: Lathmere started by IceGrid in a temporary site with the scripted security
// server, 8 client threads of this process logging, each through its own LogEvent object, beside the same
// threads making a bare Ice call (Ping on the same objects) plus the hand-written durable insert of HandLog.h
// in this process.
#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/LathmereIds.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "HandLog.h"
#include "LATHMERELib.h"
#include "SideServerSite.h"

#include <benchmark/benchmark.h>

#include <Ice/Ice.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::lathmere;
using zp::lathmere::bench::CHandLog;
namespace L = Zephrin::Lathmere;

constexpr int kToken = 101;
constexpr int kThreads = 8;

struct Client
{
    std::shared_ptr<CRemoteObject> object;
    std::shared_ptr<L::ILogEventPrx> log;
    std::shared_ptr<L::IZephrinPingESPrx> ping;
};
std::vector<Client> g_clients;
std::unique_ptr<CHandLog> g_hand;

bool MakeClients()
{
    for (int t = 0; t < kThreads; ++t)
    {
        Client c;
        RemoteQI qi{"ILogEvent", nullptr, E_NOINTERFACE};
        if (FAILED(CreateInstanceEx(CLSID_LogEvent, {}, 1, &qi, &c.object)) || !qi.itf)
            return false;
        c.log = Ice::uncheckedCast<L::ILogEventPrx>(qi.itf);
        c.ping = Ice::uncheckedCast<L::IZephrinPingESPrx>(c.object->Object()->ice_facet("IZephrinPingES"));
        g_clients.push_back(std::move(c));
    }
    return true;
}

void BM_IceLogEvent(benchmark::State& state)
{
    const Client& c = g_clients[state.thread_index()];
    int i = 0;
    for (auto _ : state)
    {
        int result = -1;
        if (c.log->LogEvent(kToken, 45000.0 + i++ / 86400.0, state.thread_index(),
                            "Port 3 threshold 2 violation", 0x400000, result) != 0 ||
            result != 0)
        {
            state.SkipWithError("LogEvent failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IceLogEvent)->Threads(kThreads)->UseRealTime()->MinTime(3.0);

void BM_IcePingPlusHandWritten(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("lathmere-ice-bench-" + std::to_string(::getpid()) + ".db"))
                                 .string();
    if (state.thread_index() == 0)
        g_hand = std::make_unique<CHandLog>(path);
    const Client& c = g_clients[state.thread_index()];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(c.ping->Ping());
        g_hand->Stage(45000.0 + i++ / 86400.0, state.thread_index(), "Port 3 threshold 2 violation",
                      0x400000);
    }
    if (state.thread_index() == 0)
    {
        g_hand->WaitUntilIdle();
        g_hand.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcePingPlusHandWritten)->Threads(kThreads)->UseRealTime()->MinTime(3.0);
} // namespace

int main(int argc, char** argv)
{
    const std::string manifest = "Lathmere Lathmere mta " + StringFromGUID(CLSID_LogEvent) + " " +
                                 StringFromGUID(CLSID_EventListHandler) + "\n";
    auto site = std::make_unique<zp::server::test::CSideServerSite>(
        manifest, std::vector<std::string>{"Zephrin.IdleExit=5"});
    if (!site->Started())
        return 1;
    site->WriteSecurityScript("check 101 * 1 0\n");
    const std::string dbinit = std::string("'") + ZP_LATHMERE_BIN_DIR + "/Lathmere' -DBINIT >/dev/null";
    if (std::system(dbinit.c_str()) != 0)
    {
        std::fprintf(stderr, "bench: Lathmere -DBINIT failed\n");
        return 1;
    }
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    if (!MakeClients())
    {
        std::fprintf(stderr, "bench: the LogEvent objects could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_clients.clear();
    CRemoteRuntime::Uninitialize();
    site.reset();
    return 0;
}
