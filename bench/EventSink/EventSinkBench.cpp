// Events a second from a test pusher through the driver's QNBEvent: into a bare sink that only counts, and
// through the central server's event sink (queue and forwarder) into an IProcessEvent that only counts. The
// unit sends each event once the previous one is acknowledged, as a unit does. Reports only.
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/EventSink/QNBEventSink.h"

#include "Drivers/QNB/QNBEvent.h"

#include "PushedEvents.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Registry/RegistryKey.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
constexpr const char* kServer = "127.0.57.101";
constexpr const char* kUnit = "127.0.57.102";

// Both counting classes add to this one total, so PushAll can serve both benchmarks. It is never
// reset; each run works with the difference from its own starting value.
std::atomic<std::uint64_t> g_counted{0};

class CCountingSink final : public zp::com::CUnknownImpl<CCountingSink, IQNBEventCP>
{
public:
    HRESULT EventNotify(QNBEventStc) override
    {
        ++g_counted;
        return S_OK;
    }
};

class CCountingProcessor final : public zp::server::IEventProcessor
{
public:
    HRESULT ProcessEvent(const zp::server::my_QNBEventStc&) override
    {
        ++g_counted;
        return S_OK;
    }
};

// Pushes one event per iteration, each after the previous acknowledgement; then waits until all are counted.
void PushAll(benchmark::State& state, CTestDataPusher& pusher)
{
    const std::uint64_t start = g_counted;
    // Incremented before each use, so the first message carries 1 and the final value is the
    // number of events pushed: after 500 iterations it is 500, the figure the wait below compares
    // with.
    std::uint32_t seq = 0;
    for (auto _ : state)
    {
        if (!zp::bench::PushAcknowledged(pusher, zp::bench::EventMessage(++seq, 0x30001, 300, 2)))
        {
            // Returns before the wait below, because an event that was not acknowledged might
            // never be counted and the wait has no other way out.
            state.SkipWithError("the driver stopped acknowledging");
            return;
        }
    }
    // An acknowledgement does not show that the event has reached the counter, so the run stays
    // here until its last one has. The timed loop is already over, so this wait is not in the
    // reported rate.
    while (g_counted - start < seq)
        std::this_thread::yield();
    state.SetItemsProcessed(seq);
}

struct Site
{
    Site()
    {
        // The process id in the name gives each running benchmark process its own hive files.
        const auto dir =
            std::filesystem::temp_directory_path() / ("zp-eventsink-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("ZP_REG_HKLM", (dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_REG_HKCU", (dir / "HKCU.hive").c_str(), 1);
        (void)CoInitialize(nullptr);
        ok = SUCCEEDED(unit.Start(kUnit, 0, {"QNBEVTSVR"})) &&
             SUCCEEDED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE));
        zp::reg::CRegistryKey server, device;
        // Each step runs only if those before it succeeded, and one failure leaves ok false, on
        // which both benchmarks skip.
        ok = ok &&
             zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server",
                                           KEY_ALL_ACCESS, server) == ERROR_SUCCESS &&
             server.WriteString("ServerIPAddress", kServer) == ERROR_SUCCESS &&
             zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_ALL_ACCESS,
                                           device) == ERROR_SUCCESS &&
             device.WriteDword(zp::device::kPortMapperValue, unit.PortMapperPort()) == ERROR_SUCCESS;
        zp::device::SetDevicePortMapperPort(unit.PortMapperPort());
    }
    CTestUnit unit;
    bool ok = false;
};

// The library may call a benchmark function several times while it settles the iteration count;
// the static keeps one unit and one set of registry values for all those calls.
Site& TheSite()
{
    static Site site;
    return site;
}

void BM_BareQNBEvent(benchmark::State& state)
{
    Site& site = TheSite();
    zp::com::ComPtr<IQNBEvent> event;
    zp::com::ComPtr<IQNBEventCP> sink;
    zp::com::ComPtr<IConnectionPointContainer> container;
    zp::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    // The order matters: each call uses the pointer filled by an earlier one, and the first
    // failure ends the chain.
    if (!site.ok || FAILED(CQNBEvent::CreateInstance(nullptr, IID_PPV_ARGS(&event))) ||
        FAILED(CCountingSink::CreateInstance(nullptr, IID_PPV_ARGS(&sink))) ||
        FAILED(event->QueryInterface(IID_PPV_ARGS(&container))) ||
        FAILED(container->FindConnectionPoint(IID_IQNBEventCP, &point)) ||
        FAILED(point->Advise(sink.Get(), &cookie)))
    {
        state.SkipWithError("no driver object");
        return;
    }
    zp::com::CBstr server{std::string_view(kServer)}, unit{std::string_view(kUnit)};
    CTestDataPusher pusher;
    // The driver has to connect first: AnnouncedPort reads the port from the newest Connect
    // request the unit has recorded, and gives 0 if there is none.
    if (FAILED(event->Connect(server.Get(), unit.Get(), 1)) ||
        !pusher.Connect(kServer, zp::bench::AnnouncedPort(site.unit), kUnit))
    {
        state.SkipWithError("not connected");
        return;
    }
    PushAll(state, pusher);
    (void)event->Disconnect();
    pusher.Close();
    (void)point->Unadvise(cookie);
}
// Wall-clock time, since much of an iteration is spent waiting for the acknowledgement, which this
// thread's CPU time would leave out.
BENCHMARK(BM_BareQNBEvent)->UseRealTime();

void BM_EventSinkToProcessEvent(benchmark::State& state)
{
    Site& site = TheSite();
    // Set before the sink connects. Each processor made here counts into the same global, so it
    // does not matter to PushAll how many are made.
    zp::server::set_event_processor_source(
        [](std::unique_ptr<zp::server::IEventProcessor>& processor)
        {
            processor = std::make_unique<CCountingProcessor>();
            return S_OK;
        });
    const LONG sink = zp::server::create_sink();
    CTestDataPusher pusher;
    if (!site.ok || FAILED(zp::server::connect_sink(sink, kUnit, 0, 1)) ||
        !pusher.Connect(kServer, zp::bench::AnnouncedPort(site.unit), kUnit))
    {
        state.SkipWithError("not connected");
        return;
    }
    PushAll(state, pusher);
    (void)zp::server::disconnect_sink(sink);
    (void)zp::server::unadvise_sink(sink);
    pusher.Close();
    zp::server::shutdown_event_sinks();
}
BENCHMARK(BM_EventSinkToProcessEvent)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
