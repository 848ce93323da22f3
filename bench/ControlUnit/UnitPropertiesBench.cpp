// A control unit's description read back from the unit, beside the driver calls it is made of:
//   BM_GetPropertiesFromHardware  one update transaction of this process (as the central server) that loads
//                                 the connected unit and runs get_properties_from_hardware: a configuration
//                                 object made and connected, the fifteen reads and the disks' (each stored),
//                                 disconnected; then the commit
//   BM_BareConfigCalls            the same reads, in the same order, made bare on one configuration object
//                                 connected once before the row
//   BM_BareConnectAndCalls        the same with the object made, connected and disconnected each time
//   BM_ConnectAndDisconnect       only the object made, connected and disconnected: what each operation
//                                 adds to the reads
//   BM_UnitTransaction            the update transaction of the first row that loads the unit and asks
//                                 for the connection, without the read: what the database adds
//   BM_PortMapperLookUp           one look-up of the configuration program at the unit's port mapper,
//                                 which a connect without the kept port makes first
// Against the headless simulator on 127.0.79.20, in the site of the control-unit tests (the side servers'
// stand-ins; this process's element manager, interface cache and database).
#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
using namespace zp::server;
using zp::com::CBstr;
using zp::com::ComPtr;

constexpr const char* kUnitAddress = "127.0.79.20";

// The control-unit tests' site and this process as the central server, kept for the whole run.
class CUnitSite final : public zp::server::test::ControlUnitSiteTest
{
public:
    void TestBody() override {}
    bool Start()
    {
        SetUp();
        if (::testing::Test::HasFailure())
            return false;
        StartManager();
        if (::testing::Test::HasFailure())
            return false;
        m_sim = std::make_unique<zp::server::test::CSimulatorProcess>(kUnitAddress, PortMapperPort(),
                                                                      m_dir.path(), true);
        if (!m_sim->Ready())
            return false;
        m_uid = AddUnit(kUnitAddress);
        store_connection_state(m_uid, 1);
        return m_uid != 0 && !::testing::Test::HasFailure();
    }
    void Stop()
    {
        m_sim.reset();
        TearDown();
    }
    HRESULT ReadProperties()
    {
        HRESULT hr = E_UNEXPECTED;
        WithUnit(m_uid,
                 [&](Transaction& tx, CQNB& unit) { hr = unit.get_properties_from_hardware(tx, false); });
        return hr;
    }

    // The first row's transaction without the read: the unit loaded, the connection asked for, the commit.
    HRESULT OnlyTransaction()
    {
        HRESULT hr = E_UNEXPECTED;
        WithUnit(m_uid,
                 [&](Transaction& tx, CQNB& unit) { hr = unit.request_connection(tx) == 1 ? S_OK : E_FAIL; });
        return hr;
    }

private:
    std::unique_ptr<zp::server::test::CSimulatorProcess> m_sim;
    int m_uid = 0;
};

CUnitSite* g_site = nullptr;

// The reads of get_properties_from_hardware on a unit already known, in its order; the first failure.
HRESULT ReadAll(IQNBConfig& c)
{
    HRESULT hr = S_OK;
    const auto text = [&](HRESULT (IQNBConfig::*get)(BSTR*))
    {
        if (SUCCEEDED(hr))
        {
            CBstr value;
            hr = (c.*get)(&value);
        }
    };
    text(&IQNBConfig::GetModelNo);
    text(&IQNBConfig::GetSerialNo);
    text(&IQNBConfig::GetSBCModelNo);
    text(&IQNBConfig::GetSBCFlashSize);
    text(&IQNBConfig::GetSBCDRAMSize);
    text(&IQNBConfig::GetSBCFirmwareRev);
    text(&IQNBConfig::GetSoftwareRev);
    if (SUCCEEDED(hr))
    {
        ULONG interval = 0;
        hr = c.GetWatchDogInterval(&interval);
    }
    if (SUCCEEDED(hr))
    {
        USHORT disks = 0;
        hr = c.GetNumHardDisk(&disks);
        for (USHORT i = 0; i < disks && SUCCEEDED(hr); ++i)
        {
            QNBHardDiskInfoStc disk{};
            hr = c.GetHardDiskInfo(i, &disk);
        }
    }
    text(&IQNBConfig::GetLabel);
    text(&IQNBConfig::GetLocation);
    text(&IQNBConfig::GetNotes);
    if (SUCCEEDED(hr))
    {
        USHORT slots = 0;
        hr = c.GetNumSlots(&slots);
    }
    return hr;
}

HRESULT Connect(IQNBConfig& config)
{
    CBstr server;
    server.Attach(get_local_ip_address());
    const CBstr unit{std::string_view(kUnitAddress)};
    return config.Connect(server.Get(), unit.Get());
}

// Runs step at every iteration; the first step that does not answer S_OK ends the row with the failure.
template <class Step> void EachIteration(benchmark::State& state, Step step, const char* failure)
{
    for (auto _ : state)
        if (step() != S_OK)
        {
            state.SkipWithError(failure);
            return;
        }
}

void BM_GetPropertiesFromHardware(benchmark::State& state)
{
    EachIteration(
        state, [] { return g_site->ReadProperties(); }, "get_properties_from_hardware failed");
}
BENCHMARK(BM_GetPropertiesFromHardware)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareConfigCalls(benchmark::State& state)
{
    ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)) || FAILED(Connect(*config)))
    {
        state.SkipWithError("no connected configuration object");
        return;
    }
    for (auto _ : state)
        if (ReadAll(*config) != S_OK)
        {
            state.SkipWithError("a read failed");
            break;
        }
    (void)config->Disconnect();
}
BENCHMARK(BM_BareConfigCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareConnectAndCalls(benchmark::State& state)
{
    for (auto _ : state)
    {
        ComPtr<IQNBConfig> config;
        if (FAILED(make_qnb_config(config)) || FAILED(Connect(*config)) || ReadAll(*config) != S_OK)
        {
            state.SkipWithError("the connection or a read failed");
            return;
        }
        (void)config->Disconnect();
    }
}
BENCHMARK(BM_BareConnectAndCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConnectAndDisconnect(benchmark::State& state)
{
    for (auto _ : state)
    {
        ComPtr<IQNBConfig> config;
        if (FAILED(make_qnb_config(config)) || FAILED(Connect(*config)))
        {
            state.SkipWithError("the connection failed");
            return;
        }
        (void)config->Disconnect();
    }
}
BENCHMARK(BM_ConnectAndDisconnect)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UnitTransaction(benchmark::State& state)
{
    EachIteration(
        state, [] { return g_site->OnlyTransaction(); }, "the transaction failed");
}
BENCHMARK(BM_UnitTransaction)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PortMapperLookUp(benchmark::State& state)
{
    EachIteration(
        state,
        []
        {
            const auto port = zp::device::LookUpDeviceProgramPort(kUnitAddress, QNBCFGSVR, 1,
                                                                  zp::device::DevicePortMapperPort());
            return port != 0 ? S_OK : E_FAIL;
        },
        "the look-up failed");
}
BENCHMARK(BM_PortMapperLookUp)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CUnitSite site;
    if (!site.Start() || site.ReadProperties() != S_OK)
    {
        std::fprintf(stderr, "bench: the site, the simulator at %s or the first read failed\n", kUnitAddress);
        site.Stop();
        return 1;
    }
    g_site = &site;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_site = nullptr;
    site.Stop();
    return 0;
}
