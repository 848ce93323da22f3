// What a unit call costs when it waits as an outgoing call does (made on an apartment thread: the call on a
// call thread while the apartment serves) beside the same call made on a plain thread, where it blocks.
// One scripted unit on 127.122.5.1 behind the bench's port mapper port; each iteration one answered "put"
// procedure of the live data program, timed where it is made.
#include "Drivers/Frame/CDriverConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include "Remote/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using PumpClock = std::chrono::steady_clock;
constexpr const char* kPumpCostUnit = "127.122.5.1";

// The scripted unit, started at first use on the port mapper port the bench has set.
CTestUnit* PumpCostUnit()
{
    static CTestUnit unit;
    static const bool started =
        SUCCEEDED(unit.Start(kPumpCostUnit, zp::device::DevicePortMapperPort(), {"JBN1MONDATASVR"}));
    return started ? &unit : nullptr;
}

HRESULT ConnectPumpCostLink(zp::driver::CDriverConnection& link)
{
    const HRESULT hr = link.Open(kPumpCostUnit);
    if (FAILED(hr))
        return hr;
    return link.CallConnect(
        [](CLIENT* client, std::uint32_t& ulStatus)
        {
            JBN1MonConnectReqStc request{};
            u_int status = 0;
            const clnt_stat stat = jbn1mondatasvr_connect_1(&request, &status, client);
            ulStatus = status;
            return stat;
        });
}

HRESULT OnePumpCostCall(const zp::driver::CDriverConnection& link)
{
    JBN1MonDataReqStc request{};
    return zp::driver::CallPut(link, jbn1mondatasvr_mondatahaltmultitrace_1, &request);
}

// An apartment thread of its own that runs one job at a time for the bench thread.
class CPumpCostApartment
{
public:
    CPumpCostApartment()
        : m_thread(
              [this]
              {
                  zp::remote::CMessageLoop loop;
                  {
                      std::lock_guard lock(m_mutex);
                      m_loop = &loop;
                  }
                  m_cv.notify_all();
                  loop.Run();
              })
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_loop != nullptr; });
    }
    ~CPumpCostApartment()
    {
        m_loop->Quit();
        m_thread.join();
    }
    void RunThere(const std::function<void()>& job)
    {
        bool finished = false;
        m_loop->Post(
            [&]
            {
                job();
                std::lock_guard lock(m_mutex);
                finished = true;
                m_cv.notify_all();
            });
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    zp::remote::CMessageLoop* m_loop = nullptr;
    std::thread m_thread;
};

// Baseline: the call blocks the plain bench thread.
void BM_UnitCallBlocking(benchmark::State& state)
{
    if (!PumpCostUnit())
    {
        state.SkipWithError("the scripted unit did not start");
        return;
    }
    zp::driver::CDriverConnection link(JBN1MONDATASVR);
    if (FAILED(ConnectPumpCostLink(link)))
    {
        state.SkipWithError("no connection to the scripted unit");
        return;
    }
    for (auto _ : state)
    {
        const auto t0 = PumpClock::now();
        const HRESULT hr = OnePumpCostCall(link);
        state.SetIterationTime(std::chrono::duration<double>(PumpClock::now() - t0).count());
        if (hr != S_OK)
        {
            state.SkipWithError("the call failed");
            return;
        }
    }
}
BENCHMARK(BM_UnitCallBlocking)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same call on an apartment thread, which pumps while a call thread makes it.
void BM_UnitCallPumped(benchmark::State& state)
{
    if (!PumpCostUnit())
    {
        state.SkipWithError("the scripted unit did not start");
        return;
    }
    CPumpCostApartment apartment;
    std::unique_ptr<zp::driver::CDriverConnection> link;
    HRESULT connected = E_FAIL;
    apartment.RunThere(
        [&]
        {
            link = std::make_unique<zp::driver::CDriverConnection>(JBN1MONDATASVR);
            connected = ConnectPumpCostLink(*link);
        });
    if (FAILED(connected))
    {
        state.SkipWithError("no connection to the scripted unit");
        apartment.RunThere([&] { link.reset(); });
        return;
    }
    for (auto _ : state)
    {
        HRESULT hr = E_FAIL;
        double seconds = 0;
        apartment.RunThere(
            [&]
            {
                const auto t0 = PumpClock::now();
                hr = OnePumpCostCall(*link);
                seconds = std::chrono::duration<double>(PumpClock::now() - t0).count();
            });
        state.SetIterationTime(seconds);
        if (hr != S_OK)
        {
            state.SkipWithError("the call failed");
            break;
        }
    }
    apartment.RunThere([&] { link.reset(); });
}
BENCHMARK(BM_UnitCallPumped)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
