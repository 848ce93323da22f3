// A new eight-port card added through IJBNManagement::AddJBN against an in-process simulator (a JBN3 in
// slot 3), beside the driver calls that the add makes, made bare through the driver classes:
//   BM_AddJBN             the card manager's AddJBN: rights (a permission fake of this process), the
//                         transaction, the card element's add (collection and hierarchy entries, the card
//                         read with the setup flag, eight ports through the server's own port manager, each
//                         read from the card, set up and given its first plan, the slot assigned)
//   BM_BareDriverCalls    the same driver work on objects of the bench: the card read-back (JBN1Cfg:
//   PutState,
//                         model, range, serial, five revisions, label, notes, both calibration dates, the
//                         port count, PutUID), for each of the eight ports its read-back (JBN1Cfg:
//                         PutPortState, notes, label, location, test-point compensation, maximum input power,
//                         PutPortUID), its setup (JBN1MonCfg: InitMeasConfig, PutLimitState) and its plan
//                         store (JBN1MonCfg: PutMonState, five PutLimitType, PutMeasConfig of the 241
//                         template measurements), and the slot assignment (QNBConfig: GetSlotInfo,
//                         PutSlotInfo). Each step makes, connects, disconnects and releases its own driver
//                         object, as the elements do.
// After every add the card is removed again (not timed), so that each pass adds a card to the same slot.
#include "bench/ServerBenchSite/BenchElementTree.h"
#include "bench/ServerBenchSite/BenchUnit.h"
#include "bench/ServerBenchSite/ServerBenchSite.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "SimTestSupport.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"

#include <benchmark/benchmark.h>
#include <Ice/Current.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;

constexpr const char* kCardBenchUnit = "127.98.200.2";
constexpr const char* kCardBenchServer = "127.98.200.1";
constexpr USHORT kCardBenchSlot = 3;
constexpr USHORT kCardBenchPorts = 8;
constexpr LONG kCardBenchToken = 304;

struct CardBench
{
    LONG unit = 0;
    std::shared_ptr<CBenchElementTree> tree;
    std::shared_ptr<B::IJBNManagement> cards;
    std::vector<JBN1MonMeasStc> plan; // the new-port template as the card gets it
};
CardBench g_cardBench;

// The card and its ports leave the database again (the card's removal frees the slot on the unit).
bool RemoveCard(LONG uid)
{
    DatabasePtr db;
    if (FAILED(open_database(get_database_name(), false, db)))
        return false;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(*db, "bench_remove_card",
                                             [&](Transaction& tx)
                                             {
                                                 if (CNetworkElement* card = find_element(tx, uid))
                                                     tx.Delete(card);
                                             });
    close_database(db);
    return SUCCEEDED(hr);
}

void BM_AddJBN(benchmark::State& state)
{
    if (!g_cardBench.cards)
    {
        state.SkipWithError("the card manager serves no IJBNManagement");
        return;
    }
    for (auto _ : state)
    {
        int uid = 0;
        const int hr = g_cardBench.cards->AddJBN(kCardBenchToken, g_cardBench.unit, kCardBenchSlot, 1, uid,
                                                 Ice::Current{});
        state.PauseTiming();
        const std::size_t ports = g_cardBench.tree->ChildCount(uid);
        const bool removed = hr == S_OK && uid != 0 && RemoveCard(uid);
        state.ResumeTiming();
        if (!removed || ports != kCardBenchPorts)
        {
            state.SkipWithError(
                ("AddJBN failed: " + HResultText(hr) + ", ports " + std::to_string(ports)).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCardBenchPorts);
}
BENCHMARK(BM_AddJBN)->UseRealTime()->Unit(benchmark::kMillisecond);

// One driver object of the class, made, connected by `connect`, used by `use`, disconnected and released;
// the first failure.
template <class I, class Connect, class Use> HRESULT OneObject(REFCLSID clsid, Connect connect, Use use)
{
    zp::com::ComPtr<I> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::kIID, reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        return hr;
    hr = connect(*object);
    if (FAILED(hr))
        return hr;
    hr = use(*object);
    const HRESULT disconnected = object->Disconnect();
    return FAILED(hr) ? hr : disconnected;
}

HRESULT BareCardReadBack(BSTR server, BSTR unit)
{
    return OneObject<IJBN1Cfg>(
        zp::driver::CLSID_JBN1Cfg, [&](IJBN1Cfg& c) { return c.Connect(server, unit, kCardBenchSlot); },
        [&](IJBN1Cfg& c)
        {
            zp::com::CBstr text;
            double minimum = 0, maximum = 0;
            LONG seconds = 0;
            USHORT ports = 0;
            HRESULT hr = c.PutState(1);
            if (SUCCEEDED(hr))
                hr = c.GetModelNo(&text);
            if (SUCCEEDED(hr))
                hr = c.GetFreqRange(&minimum, &maximum);
            if (SUCCEEDED(hr))
                hr = c.GetSerialNo(&text);
            for (SHORT t = 0; SUCCEEDED(hr) && t < kJBNFirmwareRevisions; ++t)
                hr = c.GetFirmware3000Rev(t, &text);
            if (SUCCEEDED(hr))
                hr = c.GetLabel(&text);
            if (SUCCEEDED(hr))
                hr = c.GetNotes(&text);
            if (SUCCEEDED(hr))
                hr = c.GetCalibTime(&seconds);
            if (SUCCEEDED(hr))
                hr = c.GetCalibDueTime(&seconds);
            if (SUCCEEDED(hr))
                hr = c.GetNumPorts(&ports);
            if (SUCCEEDED(hr))
                hr = c.PutUID(1000);
            return hr;
        });
}

HRESULT BarePortReadBack(BSTR server, BSTR unit, USHORT port)
{
    return OneObject<IJBN1Cfg>(
        zp::driver::CLSID_JBN1Cfg, [&](IJBN1Cfg& c) { return c.Connect(server, unit, kCardBenchSlot); },
        [&](IJBN1Cfg& c)
        {
            zp::com::CBstr text;
            double value = 0;
            HRESULT hr = c.PutPortState(port, 1);
            if (SUCCEEDED(hr))
                hr = c.GetPortNotes(port, &text);
            if (SUCCEEDED(hr))
                hr = c.GetPortLabel(port, &text);
            if (SUCCEEDED(hr))
                hr = c.GetPortLocation(port, &text);
            if (SUCCEEDED(hr))
                hr = c.GetPortTestPntComp(port, &value);
            if (SUCCEEDED(hr))
                hr = c.GetPortMaxInputPower(port, &value);
            if (SUCCEEDED(hr))
                hr = c.PutPortUID(port, 2000u + port);
            return hr;
        });
}

HRESULT BarePortSetup(BSTR server, BSTR unit, USHORT port)
{
    return OneObject<IJBN1MonCfg>(
        zp::driver::CLSID_JBN1MonCfg,
        [&](IJBN1MonCfg& c) { return c.Connect(server, unit, kCardBenchSlot, port); },
        [&](IJBN1MonCfg& c)
        {
            HRESULT hr = c.InitMeasConfig();
            if (SUCCEEDED(hr))
                hr = c.PutLimitState(1);
            return hr;
        });
}

HRESULT BarePlanStore(BSTR server, BSTR unit, USHORT port)
{
    return OneObject<IJBN1MonCfg>(
        zp::driver::CLSID_JBN1MonCfg,
        [&](IJBN1MonCfg& c) { return c.Connect(server, unit, kCardBenchSlot, port); },
        [&](IJBN1MonCfg& c)
        {
            HRESULT hr = c.PutMonState(1);
            for (USHORT k = 0; SUCCEEDED(hr) && k < 5; ++k)
                hr = c.PutLimitType(k, 1);
            if (SUCCEEDED(hr))
                hr = c.PutMeasConfig({1, 0}, static_cast<USHORT>(g_cardBench.plan.size()),
                                     g_cardBench.plan.data());
            return hr;
        });
}

HRESULT BareSlotAssignment(BSTR server, BSTR unit)
{
    return OneObject<IQNBConfig>(
        zp::driver::CLSID_QNBConfig, [&](IQNBConfig& c) { return c.Connect(server, unit); },
        [&](IQNBConfig& c)
        {
            QNBSlotInfoStc slot{};
            HRESULT hr = c.GetSlotInfo(kCardBenchSlot, &slot);
            slot.usDefaultVMECfg = 1;
            slot.usAutoDetect = 1;
            slot.usDevTypeAssigned = slot.usDevTypeDetected;
            if (SUCCEEDED(hr))
                hr = c.PutSlotInfo(kCardBenchSlot, slot);
            return hr;
        });
}

void BM_BareDriverCalls(benchmark::State& state)
{
    const zp::com::CBstr server(kCardBenchServer), unit(kCardBenchUnit);
    for (auto _ : state)
    {
        HRESULT hr = BareCardReadBack(server.Get(), unit.Get());
        for (USHORT port = 0; SUCCEEDED(hr) && port < kCardBenchPorts; ++port)
        {
            hr = BarePortReadBack(server.Get(), unit.Get(), port);
            if (SUCCEEDED(hr))
                hr = BarePortSetup(server.Get(), unit.Get(), port);
            if (SUCCEEDED(hr))
                hr = BarePlanStore(server.Get(), unit.Get(), port);
        }
        if (SUCCEEDED(hr))
            hr = BareSlotAssignment(server.Get(), unit.Get());
        if (FAILED(hr))
        {
            state.SkipWithError(("a driver call failed: " + HResultText(hr)).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCardBenchPorts);
}
BENCHMARK(BM_BareDriverCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

// The unit, its settings and the driver classes, the tree and the template plan; false when any of it
// cannot be made.
bool PrepareCardBench(const std::filesystem::path& dir, std::uint16_t portMapper,
                      const std::shared_ptr<CBenchElementTree>& tree)
{
    g_cardBench.unit = file_bench_unit(
        dir, {kCardBenchServer, kCardBenchUnit, portMapper, kCardBenchToken, {ZP_JBN1_MODULE, ZP_QNB_MODULE}},
        tree);
    if (g_cardBench.unit == 0)
        return false;
    ServerMonitoringPlanUtilities utilities;
    if (FAILED(utilities.build_template()))
        return false;
    for (const auto& m : utilities.template_measurements())
        g_cardBench.plan.push_back(to_card_measurement(m));
    return g_cardBench.plan.size() == kTemplateMeasurements;
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's apartment: it serves the permission fake and the event log
    // while the add waits for them.
    CServerBenchSite site("CardAddBench", "127.98.200.9", kCardBenchToken);
    if (!site.ok())
        return 1;
    const auto& dir = site.dir();
    zp::remote::CObjectFacets cardFacets;
    if (FAILED(make_jbn_manager(cardFacets)))
    {
        std::fprintf(stderr, "bench: the card manager could not be made\n");
        return 1;
    }
    // A new card adds its ports through the server's own port manager, as the server's start sets it.
    set_card_port_adder(
        [ports = CPortManager(make_port_manager_state())](LONG token, LONG index, LONG card) mutable
        { return ports.AddJBNPort(token, static_cast<ULONG>(index), card); });
    g_cardBench.cards = std::dynamic_pointer_cast<B::IJBNManagement>(cardFacets.facets["IJBNManagement"]);
    auto tree = std::make_shared<CBenchElementTree>();
    g_cardBench.tree = tree;

    int rc = 0;
    {
        CSimUnderTest sim(kCardBenchUnit);
        {
            std::lock_guard guard(sim.Doc().m_lock);
            // A JBN3 detected in the slot, its device id configured, nothing assigned.
            QnbSlot slot;
            (void)sim.Doc().m_qnb.GetSlotInfo(kCardBenchSlot, slot);
            slot.usDefaultVMECfg = 1;
            slot.usDevTypeAssigned = 0;
            (void)sim.Doc().m_qnb.PutSlotInfo(slot);
            (void)sim.Doc().m_qnb.SetSlotTypes(kCardBenchSlot, 8, 0);
            sim.Doc().AlignCardModels();
        }
        zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
        if (!sim.strBootError.empty() || !PrepareCardBench(dir, sim.App().PortMapperPort(), tree))
        {
            std::fprintf(stderr, "bench: the simulator (%s) or the database in %s could not be made ready\n",
                         sim.strBootError.c_str(), dir.c_str());
            rc = 1;
        }
        else
        {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_cardBench.cards.reset();
        g_cardBench.tree.reset();
        zp::device::SetDevicePortMapperPort(0);
    }
    set_card_port_adder(nullptr);
    release_bench_unit();
    return rc;
}
