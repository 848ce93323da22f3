// CheckPermission calls per second on loopback (TLS), each beside a bare Ice ping of the same object:
//   one client (one connection)  and  eight clients at once (eight threads, each on its own connection)
//   the check made through Modal, as the system's code makes it
//   the store's own check in process (no network): what the server spends per call
//   under guessing: the check and the ping on one connection while another connection sends unknown
//   tokens at full speed (pipelined, from its own thread); the valid check's ratio to the ping should stay
//   what it is on a quiet server
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityStore.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "SecurityBenchSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Exception.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <ratio>
#include <string>
#include <thread>

namespace
{
using namespace zp::remote;
namespace S = Zephrin::Security;

std::shared_ptr<CRemoteObject> g_object;
std::shared_ptr<S::ICheckPermissionPrx> g_check;
int g_token = 0;

// Each benchmark thread is one client with a connection of its own.
std::shared_ptr<S::ICheckPermissionPrx> ClientProxy(int thread)
{
    return g_check->ice_connectionId("client" + std::to_string(thread));
}

void BM_BarePing(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    for (auto _ : state)
        proxy->ice_ping();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePing)->UseRealTime()->Threads(1)->Threads(8);

void BM_CheckPermission(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    int granted = 0, code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->CheckPermission(g_token, PRIV_ADMINISTER, granted, code));
    if (code != CALL_OK || !granted)
        state.SkipWithError("the check was refused");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPermission)->UseRealTime()->Threads(1)->Threads(8);

void BM_CheckPermissionModal(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    int granted = 0, code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Modal([&] { return proxy->CheckPermission(g_token, PRIV_ADMINISTER, granted, code); }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPermissionModal)->UseRealTime()->Threads(1)->Threads(8);

// Another connection guessing unknown tokens as fast as it can: pipelined calls sent without waiting for
// their answers. The server answers 20 a minute at once, delays the rest and closes the connection when too
// many wait; the guesser then opens a new one, as an attacker would.
class CGuesser
{
public:
    CGuesser()
        : m_thread(
              [this]
              {
                  int round = 0, value = 0x13570000;
                  while (!m_stop)
                  {
                      auto proxy = g_check->ice_connectionId("guesser" + std::to_string(round++));
                      std::deque<std::future<S::ICheckPermission::CheckPermissionResult>> waiting;
                      try
                      {
                          while (!m_stop)
                          {
                              waiting.push_back(proxy->CheckPermissionAsync(++value, 0));
                              ++m_sent;
                              while (!waiting.empty() && waiting.front().wait_for(std::chrono::seconds(0)) ==
                                                             std::future_status::ready)
                              {
                                  (void)waiting.front().get(); // the guess's answer is of no interest
                                  waiting.pop_front();
                              }
                          }
                      }
                      catch (const Ice::Exception&)
                      {
                          ++m_closed; // closed by the server: guess on a new connection
                      }
                  }
              })
    {
    }
    ~CGuesser()
    {
        m_stop = true;
        m_thread.join();
    }
    long long Sent() const { return m_sent; }
    int Closed() const { return m_closed; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::atomic<int> m_closed{0};
    std::thread m_thread;
};

// The valid check and the bare ping alternately on one connection, each timed on its own; ratio is the
// check's mean time over the ping's. Quiet (arg 0) or while another connection guesses (arg 1).
void BM_CheckToPing(benchmark::State& state)
{
    auto proxy = ClientProxy(100 + static_cast<int>(state.range(0)));
    int granted = 0, code = 0;
    std::unique_ptr<CGuesser> guesser;
    if (state.range(0))
    {
        guesser = std::make_unique<CGuesser>();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the guesser past its budget
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration check{}, ping{};
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(proxy->CheckPermission(g_token, PRIV_ADMINISTER, granted, code));
        const auto t1 = Clock::now();
        proxy->ice_ping();
        const auto t2 = Clock::now();
        check += t1 - t0;
        ping += t2 - t1;
    }
    if (code != CALL_OK || !granted)
        state.SkipWithError("the check was refused");
    const double n = static_cast<double>(state.iterations());
    state.counters["check_us"] = std::chrono::duration<double, std::micro>(check).count() / n;
    state.counters["ping_us"] = std::chrono::duration<double, std::micro>(ping).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(check).count() / std::chrono::duration<double>(ping).count();
    if (guesser)
    {
        state.counters["guesses_sent"] = static_cast<double>(guesser->Sent());
        state.counters["guess_connections_closed"] = guesser->Closed();
    }
}
BENCHMARK(BM_CheckToPing)->Arg(0)->Arg(1)->UseRealTime();

std::unique_ptr<zp::security::CSecurityStore> g_store;
std::int32_t g_storeToken = 0;

void BM_StoreCheckPermission(benchmark::State& state)
{
    std::int32_t granted = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->CheckPermission(g_storeToken, PRIV_ADMINISTER, granted));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreCheckPermission)->UseRealTime()->Threads(1)->Threads(8);
} // namespace

int main(int argc, char** argv)
{
    zp::bench::CSecurityBenchSite site(argv[0]);
    if (!site.Started())
        return 1;
    g_object = site.CheckObject();
    g_token = site.Token();
    g_check = site.Check();
    {
        using namespace zp::security;
        const auto path = site.Path() / "databases" / "InProcess.db";
        SecurityOptions options;
        options.m_cost = HashCost::Minimal;
        std::string text;
        const std::string client = "v2.7";
        if (FAILED(CSecurityStore::InitializeDatabase(path, nullptr)) ||
            CSecurityStore::SetPassword(path, "admin", "benchpass", HashCost::Minimal, nullptr) != CALL_OK ||
            FAILED(CSecurityStore::Open(path, options, g_store, nullptr)) ||
            g_store->Login("admin", "benchpass", &client, text, g_storeToken) != CALL_OK)
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store.reset();
    g_check.reset();
    g_object.reset();
    return 0;
}
