// Another client's commands on a healthy unit while one client calls a silent unit (SIGSTOP) every 2 s for a
// minute, beside the same minute with no silent unit, through real processes: the live road's site
// (LiveRoadSite.h), two headless Brackwater units (127.172.0.2 silent, 127.172.0.3 healthy). The healthy
// unit's command is its card's live read (GetLiveHWProperties: the central server reads the card; the
// message filter holds the interface while the server waits on a unit). A call the server asks to retry
// later is made again after 10 ms, as a client's filter does; the time counts the retries. Figures: p50 and
// p99 of the healthy unit's reads over the minute, and of those begun after the silent unit's first call
// answered (its time-out).
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMinute = 60s;
constexpr auto kSilentCallEvery = 2s;
constexpr auto kHealthyPace = 100ms; // a client's pace, not a flood

class CSilentSite final : public zp::server::test::LiveRoadProcessTest
{
public:
    void TestBody() override {}

    bool Begin()
    {
        SetUp();
        if (HasFatalFailure())
            return false;
        zp::reg::CRegistryKey server;
        if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::server::kServerKey, KEY_ALL_ACCESS,
                                          server) != ERROR_SUCCESS ||
            server.WriteDword(zp::server::kKeeperPassTimeValue, 5000) != ERROR_SUCCESS)
            return false;
        TakeUpUnit("127.172.0.2");
        if (HasFatalFailure())
            return false;
        m_silentSim = std::move(m_sim);
        m_silentCard = m_card;
        m_card = 0;
        m_ports.clear();
        TakeUpUnit("127.172.0.3");
        if (HasFatalFailure())
            return false;
        m_healthyCard = m_card;
        m_cards = MakeAs<B::IJBNPropertiesPrx>(zp::server::CLSID_JBNManager, "IJBNProperties");
        return m_cards != nullptr;
    }
    void End()
    {
        if (m_silentSim)
        {
            (void)::kill(m_silentSim->Pid(), SIGCONT);
            (void)m_silentSim->Command("quit");
            (void)m_silentSim->Wait(5000);
            m_silentSim.reset();
        }
        m_cards.reset();
        TearDown();
    }
    // One live read; retries counts the refusals it was told to retry later.
    HRESULT Read(int card, int& retries)
    {
        B::JBNHARDWAREPROP hardware;
        retries = 0;
        for (;;)
        {
            int hr = E_UNEXPECTED;
            const HRESULT call = zp::remote::Modal(
                [&]
                {
                    hr = m_cards->GetLiveHWProperties(m_token, card, hardware);
                    return S_OK;
                });
            if (call != RPC_E_CALL_REJECTED || retries == 10000)
                return FAILED(call) ? call : static_cast<HRESULT>(hr);
            ++retries;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::unique_ptr<zp::testing::CChildProcess> m_silentSim;
    int m_silentCard = 0;
    int m_healthyCard = 0;

private:
    std::shared_ptr<B::IJBNPropertiesPrx> m_cards;
};

CSilentSite* g_site = nullptr;

double Percentile(std::vector<double> ms, int p)
{
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * static_cast<std::size_t>(p) / 100)];
}

void MeasureHealthyReads(benchmark::State& state, bool silent)
{
    if (!g_site)
    {
        state.SkipWithError("the site did not start");
        return;
    }
    for (auto _ : state)
    {
        if (silent && !zp::testing::StopProcess(g_site->m_silentSim->Pid()))
        {
            state.SkipWithError("the silent unit could not be stopped");
            return;
        }
        const auto start = Clock::now();
        // The silent client: a read of the silent unit every 2 s, each answer and its time kept.
        std::atomic<bool> stop{false};
        std::mutex lock;
        Clock::time_point firstTimeOut{};
        std::vector<double> silentMs;
        int notConnected = 0;
        std::thread silentClient;
        if (silent)
            silentClient = std::thread(
                [&]
                {
                    while (!stop && Clock::now() - start < kMinute)
                    {
                        int retries = 0;
                        const auto t0 = Clock::now();
                        const HRESULT hr = g_site->Read(g_site->m_silentCard, retries);
                        const auto t1 = Clock::now();
                        {
                            std::lock_guard guard(lock);
                            silentMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                            if (firstTimeOut == Clock::time_point{} && FAILED(hr))
                                firstTimeOut = t1;
                            if (hr == static_cast<HRESULT>(0x80044023u))
                                ++notConnected;
                        }
                        std::this_thread::sleep_until(t0 + kSilentCallEvery);
                    }
                });
        // The other client: reads of the healthy unit at a client's pace, each with its start time.
        std::vector<std::pair<Clock::time_point, double>> reads;
        int retries = 0;
        bool failed = false;
        while (Clock::now() - start < kMinute)
        {
            int r = 0;
            const auto t0 = Clock::now();
            const HRESULT hr = g_site->Read(g_site->m_healthyCard, r);
            const auto t1 = Clock::now();
            reads.emplace_back(t0, std::chrono::duration<double, std::milli>(t1 - t0).count());
            retries += r;
            failed = failed || FAILED(hr);
            std::this_thread::sleep_for(kHealthyPace);
        }
        stop = true;
        if (silentClient.joinable())
            silentClient.join();
        if (silent)
            (void)::kill(g_site->m_silentSim->Pid(), SIGCONT);
        if (failed)
        {
            state.SkipWithError("a read of the healthy unit failed");
            return;
        }
        std::vector<double> all, after;
        // "After": the reads begun once the silent unit's first call had answered.
        for (const auto& [begun, ms] : reads)
        {
            all.push_back(ms);
            if (silent && firstTimeOut != Clock::time_point{} && begun > firstTimeOut)
                after.push_back(ms);
        }
        state.counters["reads"] = static_cast<double>(all.size());
        state.counters["p50_ms"] = Percentile(all, 50);
        state.counters["p99_ms"] = Percentile(all, 99);
        state.counters["max_ms"] = Percentile(all, 100);
        state.counters["retries"] = retries;
        if (silent)
        {
            state.counters["after_first_timeout_p50_ms"] = Percentile(after, 50);
            state.counters["after_first_timeout_p99_ms"] = Percentile(after, 99);
            state.counters["after_first_timeout_max_ms"] = Percentile(after, 100);
            state.counters["silent_calls"] = static_cast<double>(silentMs.size());
            state.counters["silent_not_connected"] = notConnected;
            state.counters["silent_first_call_ms"] = silentMs.empty() ? 0 : silentMs.front();
            state.counters["silent_later_p99_ms"] =
                silentMs.size() > 1 ? Percentile({silentMs.begin() + 1, silentMs.end()}, 99) : 0;
        }
    }
}

void BM_OutsideFaultsHealthyReadsWithoutASilentUnit(benchmark::State& state)
{
    MeasureHealthyReads(state, false);
}
void BM_OutsideFaultsHealthyReadsBesideASilentUnit(benchmark::State& state)
{
    MeasureHealthyReads(state, true);
}
BENCHMARK(BM_OutsideFaultsHealthyReadsWithoutASilentUnit)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_OutsideFaultsHealthyReadsBesideASilentUnit)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    benchmark::Initialize(&argc, argv);
    auto site = std::make_unique<CSilentSite>();
    if (site->Begin())
        g_site = site.get();
    else
        std::fprintf(stderr, "the site did not start\n");
    benchmark::RunSpecifiedBenchmarks();
    site->End();
    benchmark::Shutdown();
    return 0;
}
