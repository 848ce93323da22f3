// A headend modem's label and telemetry changed through the modem manager against an in-process simulator,
// beside the driver calls that the changes make, made bare through the modem driver's classes:
//   BM_SetAllLabel          IZDAProperties::SetAll with a new label: rights (a permission fake of this
//                           process), the transaction, the element's set_all (the label stored, the label
//                           bit pushed: ZDAConfig made, connected, PutLabel, disconnected), the name and
//                           state given to the element tree
//   BM_SetTelemetry         IZDAProperties::SetTelemetry with a new frequency and level: rights, the
//                           transaction, the element's set_telemetry (ZDAConfig made, connected,
//                           PutTelemetryFrequency, PutTelemetryLevel, disconnected; the values, the telemetry
//                           version, the user and the date stored)
//   BM_GetVersionNumber     IZDAProperties::GetVersionNumber: the manager's frame alone (rights, a read
//                           transaction, the lookup), no driver call
//   BM_BareLabelPut         ZDAConfig made, connected, PutLabel, disconnected and released on the bench
//   BM_BareTelemetryPuts    ZDAConfig made, connected, PutTelemetryFrequency, PutTelemetryLevel, disconnected
//                           and released on the bench
// Each pass alternates between two labels and between two telemetry settings, so every pass changes them
// (the managed rows' stored values and the modem's alike).
#include "bench/ServerBenchSite/BenchElementTree.h"
#include "bench/ServerBenchSite/BenchUnit.h"
#include "bench/ServerBenchSite/ServerBenchSite.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"

#include "SimTestSupport.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/ZDALib.h"
#include "Outside/ZDADriver/ZDAClasses.h"

#include "BRENMARSHLibModems.h"

#include <benchmark/benchmark.h>
#include <Ice/Current.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace
{
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;

constexpr const char* kModemBenchUnit = "127.108.200.2";
constexpr const char* kModemBenchServer = "127.108.200.1";
constexpr USHORT kModemBenchPort = 2; // the simulator's modem sits on I/O port 2
constexpr LONG kModemBenchToken = 305;
const char* const kLabels[2] = {"Headend modem north", "Headend modem south"};
constexpr double kFrequencies[2] = {48.25, 52.5};
constexpr int kLevels[2] = {30, 34};

struct ModemBench
{
    LONG unit = 0;
    LONG modem = 0;
    std::shared_ptr<B::IZDAProperties> properties;
};
ModemBench g_modemBench;
// Which of the two values the manager's rows send next: kept across the runs of a row, so that no pass
// sends what the database holds already.
std::size_t g_nextLabel = 0;
std::size_t g_nextTelemetry = 0;

void BM_SetAllLabel(benchmark::State& state)
{
    B::GENERALPROP general;
    B::ZDASTATUSPROP status;
    B::ZDAHARDWAREPROP hardware;
    B::NOTESPROP notes;
    int version = 0, telemetryVersion = 0;
    int hr = g_modemBench.properties->GetAll(kModemBenchToken, g_modemBench.modem, general, status, hardware,
                                             notes, version, telemetryVersion, Ice::Current{});
    general.lastUser = "bench";
    for (auto _ : state)
    {
        if (FAILED(hr))
            break;
        general.label = kLabels[g_nextLabel++ % 2];
        B::GENERALPROP generalOut;
        hr = g_modemBench.properties->SetAll(kModemBenchToken, g_modemBench.modem, general, status, notes,
                                             generalOut, Ice::Current{});
    }
    if (FAILED(hr))
        state.SkipWithError(("SetAll failed: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_SetAllLabel)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SetTelemetry(benchmark::State& state)
{
    B::ZDAHARDWAREPROP telemetry;
    int hr = S_OK;
    for (auto _ : state)
    {
        const std::size_t i = g_nextTelemetry++ % 2;
        telemetry.telemetryFreq = kFrequencies[i];
        telemetry.telemetryLevel = kLevels[i];
        double modified = 0;
        hr = g_modemBench.properties->SetTelemetry(kModemBenchToken, g_modemBench.modem, telemetry, "bench",
                                                   modified, Ice::Current{});
        if (hr != S_OK)
            break;
    }
    if (hr != S_OK)
        state.SkipWithError(("SetTelemetry did not write: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_SetTelemetry)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetVersionNumber(benchmark::State& state)
{
    int hr = S_OK;
    for (auto _ : state)
    {
        int version = 0, telemetryVersion = 0;
        hr = g_modemBench.properties->GetVersionNumber(kModemBenchToken, g_modemBench.modem, version,
                                                       telemetryVersion, Ice::Current{});
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
        state.SkipWithError(("GetVersionNumber failed: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_GetVersionNumber)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One configuration object of the modem driver, made, connected, used by `use`, disconnected and released,
// as the element makes one for each operation; the first failure.
template <class Use> HRESULT OneModemConfig(BSTR server, BSTR unit, Use use)
{
    zp::com::ComPtr<IZDAConfig> config;
    HRESULT hr = CoCreateInstance(zp::zda::CLSID_ZDAConfig, nullptr, CLSCTX_ALL, IZDAConfig::kIID,
                                  reinterpret_cast<void**>(&config));
    if (FAILED(hr))
        return hr;
    hr = config->Connect(server, unit, kModemBenchPort);
    if (FAILED(hr))
        return hr;
    hr = use(*config);
    const HRESULT disconnected = config->Disconnect();
    return FAILED(hr) ? hr : disconnected;
}

void BM_BareLabelPut(benchmark::State& state)
{
    const zp::com::CBstr server(kModemBenchServer), unit(kModemBenchUnit);
    const zp::com::CBstr labels[2] = {zp::com::CBstr(kLabels[0]), zp::com::CBstr(kLabels[1])};
    std::size_t pass = 0;
    HRESULT hr = S_OK;
    for (auto _ : state)
    {
        const BSTR label = labels[pass++ % 2].Get();
        hr = OneModemConfig(server.Get(), unit.Get(), [&](IZDAConfig& c) { return c.PutLabel(label); });
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
        state.SkipWithError(("a driver call failed: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_BareLabelPut)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareTelemetryPuts(benchmark::State& state)
{
    const zp::com::CBstr server(kModemBenchServer), unit(kModemBenchUnit);
    std::size_t pass = 0;
    HRESULT hr = S_OK;
    for (auto _ : state)
    {
        const std::size_t i = pass++ % 2;
        hr = OneModemConfig(server.Get(), unit.Get(),
                            [&](IZDAConfig& c)
                            {
                                HRESULT put = c.PutTelemetryFrequency(kFrequencies[i]);
                                if (SUCCEEDED(put))
                                    put = c.PutTelemetryLevel(static_cast<ULONG>(kLevels[i]));
                                return put;
                            });
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
        state.SkipWithError(("a driver call failed: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_BareTelemetryPuts)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The unit, its settings and the driver classes, the tree, and the unit's modem added through the manager;
// false when any of it cannot be made.
bool PrepareModemBench(const std::filesystem::path& dir, std::uint16_t portMapper,
                       const std::shared_ptr<CBenchElementTree>& tree, B::IZDAManagement& modems)
{
    g_modemBench.unit = file_bench_unit(
        dir,
        {kModemBenchServer, kModemBenchUnit, portMapper, kModemBenchToken, {ZP_ZDA_MODULE, ZP_QNB_MODULE}},
        tree);
    if (g_modemBench.unit == 0)
        return false;
    // Added by the operator: the manager's methods take the modem at once.
    int modem = 0;
    const int added =
        modems.AddZDA(kModemBenchToken, g_modemBench.unit, kModemBenchPort, 1, modem, Ice::Current{});
    if (FAILED(added) || modem == 0)
    {
        std::fprintf(stderr, "bench: AddZDA failed: %s\n", HResultText(added).c_str());
        return false;
    }
    g_modemBench.modem = modem;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's apartment: it serves the permission fake and the event log
    // while a method waits for them.
    CServerBenchSite site("ZDAPropertiesBench", "127.108.200.9", kModemBenchToken);
    if (!site.ok())
        return 1;
    zp::remote::CObjectFacets modemFacets;
    if (FAILED(make_zda_manager(modemFacets)))
    {
        std::fprintf(stderr, "bench: the modem manager could not be made\n");
        return 1;
    }
    const auto modems = std::dynamic_pointer_cast<B::IZDAManagement>(modemFacets.facets["IZDAManagement"]);
    g_modemBench.properties =
        std::dynamic_pointer_cast<B::IZDAProperties>(modemFacets.facets["IZDAProperties"]);
    if (!modems || !g_modemBench.properties)
    {
        std::fprintf(stderr, "bench: the modem manager serves no IZDAManagement or IZDAProperties\n");
        return 1;
    }
    auto tree = std::make_shared<CBenchElementTree>();

    int rc = 0;
    {
        CSimUnderTest sim(kModemBenchUnit);
        {
            std::lock_guard guard(sim.Doc().m_lock);
            sim.Doc().m_qnb.SetModemDetected(true);
        }
        zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
        if (!sim.strBootError.empty() ||
            !PrepareModemBench(site.dir(), sim.App().PortMapperPort(), tree, *modems))
        {
            std::fprintf(stderr, "bench: the simulator (%s) or the database in %s could not be made ready\n",
                         sim.strBootError.c_str(), site.dir().c_str());
            rc = 1;
        }
        else
        {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_modemBench.properties.reset();
        zp::device::SetDevicePortMapperPort(0);
    }
    release_bench_unit();
    return rc;
}
