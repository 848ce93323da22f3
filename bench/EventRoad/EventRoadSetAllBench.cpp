// Another unit's SetAll while one unit's limit events come in, with the event log server stopped (SIGSTOP)
// beside the same with it running, through real processes: the live road's site (LiveRoadSite.h) with the
// real event log server, two headless Brackwater units (127.164.0.2 and 127.164.0.3); a thread sets and
// clears a limit of the first unit's first port every 250 ms while the benchmark sets the second unit's card
// (label, notes, alarms and limits on). A call the server asks to retry later (its main thread in a call of
// its own) is made again after 10 ms, as a client's filter does; the time counts the retries.
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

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

namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The live road's fixture, set up once for the program's benchmarks.
class CSetAllSite final : public zp::server::test::LiveRoadProcessTest
{
public:
    std::vector<std::string> RealServers() const override
    {
        return {zp::server::test::ShippedManifestLine("Lathmere")};
    }
    void TestBody() override {}

    bool Begin()
    {
        SetUp();
        if (HasFatalFailure())
            return false;
        TakeUpUnit("127.164.0.2");
        if (HasFatalFailure())
            return false;
        m_eventSim = std::move(m_sim);
        m_card = 0;
        m_ports.clear();
        TakeUpUnit("127.164.0.3");
        if (HasFatalFailure())
            return false;
        m_otherCard = m_card;
        const auto until = Clock::now() + 60s;
        while (m_eventSim->Command("status").find("transfer enabled") == std::string::npos)
        {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(200ms);
        }
        m_cards = MakeAs<B::IJBNPropertiesPrx>(zp::server::CLSID_JBNManager, "IJBNProperties");
        const auto pid = m_site->Script("server " + Site() + " pid Lathmere");
        m_lathmere = std::atoi(pid.output.c_str());
        if (!m_cards || m_lathmere <= 0)
            return false;
        m_events = std::thread(
            [this]
            {
                bool on = false;
                while (!m_stop)
                {
                    (void)m_eventSim->Command(zp::server::test::Args("limit", zp::server::test::kCardSlot, 0,
                                                                     0, on ? "off" : "on"));
                    on = !on;
                    ++m_raised;
                    std::this_thread::sleep_for(250ms);
                }
            });
        return true;
    }
    void End()
    {
        m_stop = true;
        if (m_events.joinable())
            m_events.join();
        if (m_lathmere > 0)
            (void)::kill(m_lathmere, SIGCONT);
        if (m_eventSim)
        {
            (void)m_eventSim->Command("quit");
            (void)m_eventSim->Wait(5000);
            m_eventSim.reset();
        }
        m_cards.reset();
        TearDown();
    }
    HRESULT SetCard(int n, int& retries)
    {
        B::GENERALPROP general{0, "card " + std::to_string(n), "operator", "Headend 7", 0};
        B::GENERALPROP generalOut;
        B::JBNHARDWAREPROP hardware;
        B::NOTESPROP notes{"notes"};
        B::JBNSTATUSPROP status{};
        status.alarmEnable = 1;
        status.JBNEnable = 1;
        status.limitEnable = 1;
        retries = 0;
        for (;;)
        {
            int hr = E_UNEXPECTED;
            const HRESULT call = zp::remote::Modal(
                [&]
                {
                    hr = m_cards->SetAll(m_token, m_otherCard, general, hardware, notes, status, generalOut);
                    return S_OK;
                });
            if (call != RPC_E_CALL_REJECTED || retries == 1000)
                return FAILED(call) ? call : static_cast<HRESULT>(hr);
            ++retries;
            std::this_thread::sleep_for(10ms);
        }
    }

    pid_t m_lathmere = 0;
    std::atomic<int> m_raised{0};

private:
    int m_otherCard = 0;
    std::unique_ptr<zp::testing::CChildProcess> m_eventSim;
    std::shared_ptr<B::IJBNPropertiesPrx> m_cards;
    std::thread m_events;
    std::atomic<bool> m_stop{false};
};

CSetAllSite* g_site = nullptr;

void MeasureSetAll(benchmark::State& state, bool stopped)
{
    if (!g_site)
    {
        state.SkipWithError("the site did not start");
        return;
    }
    if (stopped && !zp::testing::StopProcess(g_site->m_lathmere))
    {
        state.SkipWithError("the event log server could not be stopped");
        return;
    }
    std::vector<double> ms;
    int retries = 0;
    int n = 0;
    for (auto _ : state)
    {
        int r = 0;
        const auto t0 = Clock::now();
        const HRESULT hr = g_site->SetCard(n++, r);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        retries += r;
        if (FAILED(hr))
        {
            state.SkipWithError("SetAll failed");
            break;
        }
        state.PauseTiming();
        std::this_thread::sleep_for(100ms); // a client's pace, not a flood
        state.ResumeTiming();
    }
    if (stopped)
        (void)::kill(g_site->m_lathmere, SIGCONT);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
    {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
    }
    state.counters["retries"] = retries;
}

void BM_EventRoadSetAllBesideEvents(benchmark::State& state)
{
    MeasureSetAll(state, false);
}
void BM_EventRoadSetAllWithTheEventLogStopped(benchmark::State& state)
{
    MeasureSetAll(state, true);
}
BENCHMARK(BM_EventRoadSetAllBesideEvents)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(100);
// 100 calls at a client's pace: about 20 s of the event log stopped.
BENCHMARK(BM_EventRoadSetAllWithTheEventLogStopped)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    benchmark::Initialize(&argc, argv);
    auto site = std::make_unique<CSetAllSite>();
    if (site->Begin())
        g_site = site.get();
    else
        std::fprintf(stderr, "the site did not start\n");
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "limit events raised meanwhile: %d\n", site->m_raised.load());
    site->End();
    benchmark::Shutdown();
    return 0;
}
