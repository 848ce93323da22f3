// The daily prune of the broadcast lists through the modem manager against an in-process simulator, beside
// the route stops it makes, made bare through the modem driver's classes:
//   BM_PruneBroadcastList  IZDAManagement::PruneBroadcastList over a master modem and its two virtual modems
//                          with five entries due on each (fifteen): rights (a permission fake of this
//                          process), the transaction, every modem of the collection, for each of the three a
//                          ZDARoute made, connected, five StopRoute calls, disconnected; the entries removed
//                          and destroyed, the commit
//   BM_BareStopRoutes      the same on objects of the bench: for the master and each virtual modem a ZDARoute
//                          made, connected, five StopRoute calls, disconnected and released
// Before each pass (not timed) the fifteen routes are made on the simulator through the driver, and for the
// managed row the fifteen entries are filed, started two days ago.
#include "bench/ServerBenchSite/BenchElementTree.h"
#include "bench/ServerBenchSite/BenchUnit.h"
#include "bench/ServerBenchSite/ServerBenchSite.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "SimTestSupport.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Common/ZPDateTime.h"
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
#include <vector>

namespace
{
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;

constexpr const char* kPruneBenchUnit = "127.119.200.2";
constexpr const char* kPruneBenchServer = "127.119.200.1";
// The receiving units of the virtual modems: the driver routes their calls to the master, so they are never
// contacted.
constexpr const char* kPruneBenchReceivers[2] = {"127.119.200.21", "127.119.200.22"};
constexpr USHORT kPruneBenchPort = 2; // the simulator's modem sits on I/O port 2
constexpr LONG kPruneBenchToken = 306;
constexpr int kEntriesPerModem = 5;

struct PruneModem
{
    LONG uid = 0;
    const char* unitAddress = nullptr;
    USHORT deviceId = 0;
    USHORT firstSlot = 0; // its entries' card slots: firstSlot .. firstSlot + 4, port 1
};

struct PruneBench
{
    std::string database;
    std::vector<PruneModem> modems; // the master first
    std::shared_ptr<B::IZDAManagement> management;
};
PruneBench g_pruneBench;

const ZDARouteParameterStc kPruneRoute{0, 1, 0, 100, 5.0, 45.0, 1, 3, 2};

// One route object of a modem, made, connected, `use`d, disconnected and released, as the element makes
// one for each operation; the first failure.
template <class Use> HRESULT OnePruneRoute(const PruneModem& modem, Use use)
{
    zp::com::ComPtr<IZDARoute> route;
    HRESULT hr = CoCreateInstance(zp::zda::CLSID_ZDARoute, nullptr, CLSCTX_ALL, IZDARoute::kIID,
                                  reinterpret_cast<void**>(&route));
    if (FAILED(hr))
        return hr;
    const zp::com::CBstr server(kPruneBenchServer), unit(modem.unitAddress);
    hr = route->Connect(server.Get(), unit.Get(), modem.deviceId);
    if (FAILED(hr))
        return hr;
    hr = use(*route);
    const HRESULT disconnected = route->Disconnect();
    return FAILED(hr) ? hr : disconnected;
}

// The fifteen routes on the simulator (not timed).
HRESULT RouteAll()
{
    for (const PruneModem& modem : g_pruneBench.modems)
        if (const HRESULT hr = OnePruneRoute(modem,
                                             [&](IZDARoute& r)
                                             {
                                                 for (int n = 0; n < kEntriesPerModem; ++n)
                                                 {
                                                     ZDARouteParameterStc p = kPruneRoute;
                                                     p.usJbnId = static_cast<USHORT>(modem.firstSlot + n);
                                                     if (const HRESULT routed = r.Route(p); FAILED(routed))
                                                         return routed;
                                                 }
                                                 return S_OK;
                                             });
            FAILED(hr))
            return hr;
    return S_OK;
}

// Five entries on each modem's list, started two days ago (not timed).
HRESULT FileDueEntries()
{
    DatabasePtr db;
    if (const HRESULT hr = open_database(g_pruneBench.database, false, db); FAILED(hr))
        return hr;
    const DATE started = CZPDateTime::GetCurrentTime().m_dtValue.m_dt - 2.0;
    HRESULT found = S_OK;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *db, "bench_file_entries",
        [&](Transaction& tx)
        {
            for (const PruneModem& m : g_pruneBench.modems)
            {
                auto* modem = dynamic_cast<CZDA*>(find_element(tx, m.uid));
                auto* list = modem ? tx.Get(modem->m_broadcastList) : nullptr;
                if (!list)
                {
                    found = E_UNEXPECTED;
                    return;
                }
                for (int n = 0; n < kEntriesPerModem; ++n)
                {
                    B::BROADCASTPROP record;
                    record.startFreq = 5;
                    record.stopFreq = 45;
                    record.dwellTime = 100;
                    auto* entry = tx.New<CBroadcastProperties>(record, 5000 + m.firstSlot + n,
                                                               static_cast<USHORT>(m.firstSlot + n), 1);
                    entry->m_startDate = started;
                    list->InsertLast(entry);
                }
            }
        });
    close_database(db);
    return FAILED(hr) ? hr : found;
}

// What is left on the lists (after a pass: 0).
std::size_t EntriesLeft()
{
    DatabasePtr db;
    if (FAILED(open_database(g_pruneBench.database, true, db)))
        return 0;
    std::size_t left = 0;
    (void)ZP_READ_TRANSACTION(*db, "bench_count_entries",
                              [&](Transaction& tx)
                              {
                                  for (const PruneModem& m : g_pruneBench.modems)
                                      if (auto* modem = dynamic_cast<CZDA*>(find_element(tx, m.uid)))
                                          left += modem->broadcast_entries(tx).size();
                              });
    close_database(db);
    return left;
}

void BM_PruneBroadcastList(benchmark::State& state)
{
    HRESULT hr = S_OK;
    std::size_t left = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        hr = RouteAll();
        if (SUCCEEDED(hr))
            hr = FileDueEntries();
        state.ResumeTiming();
        if (FAILED(hr))
            break;
        hr = g_pruneBench.management->PruneBroadcastList(kPruneBenchToken, Ice::Current{});
        if (FAILED(hr))
            break;
        state.PauseTiming();
        left = EntriesLeft();
        state.ResumeTiming();
        if (left != 0)
            break;
    }
    if (FAILED(hr))
        state.SkipWithError(("a pass failed: " + HResultText(hr)).c_str());
    else if (left != 0)
        state.SkipWithError(("the prune left " + std::to_string(left) + " entries").c_str());
}
BENCHMARK(BM_PruneBroadcastList)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareStopRoutes(benchmark::State& state)
{
    HRESULT hr = S_OK;
    for (auto _ : state)
    {
        state.PauseTiming();
        hr = RouteAll();
        state.ResumeTiming();
        if (FAILED(hr))
            break;
        for (const PruneModem& modem : g_pruneBench.modems)
        {
            hr = OnePruneRoute(modem,
                               [&](IZDARoute& r)
                               {
                                   for (int n = 0; n < kEntriesPerModem; ++n)
                                       if (const HRESULT stopped =
                                               r.StopRoute(static_cast<USHORT>(modem.firstSlot + n), 1);
                                           FAILED(stopped))
                                           return stopped;
                                   return S_OK;
                               });
            if (FAILED(hr))
                break;
        }
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr))
        state.SkipWithError(("a driver call failed: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_BareStopRoutes)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A receiving unit filed beside the master's, marked connected, with a virtual modem filed below it (as the
// core's attach leaves it: device id 0, connected through its unit, in the master's slots); the modem's uid
// (0 on failure). The unit's modem driver is told its master's address, as the attach tells it.
LONG FileVirtualModem(const std::shared_ptr<CBenchElementTree>& tree, const char* address, LONG masterModem)
{
    DatabasePtr db;
    if (FAILED(open_database(g_pruneBench.database, false, db)))
        return 0;
    LONG unitUid = 0;
    LONG modemUid = 0;
    bool slotTaken = false;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db, "bench_file_virtual",
                              [&](Transaction& tx)
                              {
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  auto* unit = tx.New<CQNB>(g_pruneBench.database);
                                  unit->set_ip_address(address);
                                  unit->m_keeperStarted = 1;
                                  unitUid = unit->get_uid();
                                  elements->Insert(unitUid, unit);
                                  auto* modem = tx.New<CZDA>(tx, g_pruneBench.database);
                                  modem->m_deviceId = 0;
                                  modem->m_statusWord = ZPS_S_VIA_PARENT;
                                  modem->m_parentConnected = 1;
                                  modem->m_status.m_enabled = 1;
                                  modemUid = modem->get_uid();
                                  elements->Insert(modemUid, modem);
                                  auto* master = dynamic_cast<CZDA*>(find_element(tx, masterModem));
                                  slotTaken = master && master->add_virtual_zda(modemUid);
                              });
    close_database(db);
    if (FAILED(hr) || !slotTaken)
        return 0;
    tree->File(unitUid, 0);
    tree->File(modemUid, unitUid);
    store_connection_state(unitUid, 1);

    zp::com::ComPtr<IZDAConfig> config;
    if (FAILED(CoCreateInstance(zp::zda::CLSID_ZDAConfig, nullptr, CLSCTX_ALL, IZDAConfig::kIID,
                                reinterpret_cast<void**>(&config))))
        return 0;
    const zp::com::CBstr server(kPruneBenchServer), unit(address), master(kPruneBenchUnit);
    if (FAILED(config->Connect(server.Get(), unit.Get(), 0)) ||
        FAILED(config->PutMasterAddress(master.Get())))
        return 0;
    (void)config->Disconnect();
    return modemUid;
}

// The master unit and its modem (added through the manager), two receiving units with a virtual modem each;
// false when any of it cannot be made.
bool PreparePruneBench(const std::filesystem::path& dir, std::uint16_t portMapper,
                       const std::shared_ptr<CBenchElementTree>& tree)
{
    g_pruneBench.database = (dir / "ZPdatabase.db").string();
    const LONG master = file_bench_unit(
        dir,
        {kPruneBenchServer, kPruneBenchUnit, portMapper, kPruneBenchToken, {ZP_ZDA_MODULE, ZP_QNB_MODULE}},
        tree);
    if (master == 0)
        return false;
    int modem = 0;
    const int added =
        g_pruneBench.management->AddZDA(kPruneBenchToken, master, kPruneBenchPort, 1, modem, Ice::Current{});
    if (FAILED(added) || modem == 0)
    {
        std::fprintf(stderr, "bench: AddZDA failed: %s\n", HResultText(added).c_str());
        return false;
    }
    g_pruneBench.modems.push_back({modem, kPruneBenchUnit, kPruneBenchPort, 1});
    USHORT slot = 1 + kEntriesPerModem;
    for (const char* address : kPruneBenchReceivers)
    {
        const LONG virtualModem = FileVirtualModem(tree, address, modem);
        if (virtualModem == 0)
        {
            std::fprintf(stderr, "bench: the virtual modem below %s could not be made\n", address);
            return false;
        }
        g_pruneBench.modems.push_back({virtualModem, address, 0, slot});
        slot = static_cast<USHORT>(slot + kEntriesPerModem);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's apartment: it serves the permission fake and the event log
    // while a method waits for them.
    CServerBenchSite site("BroadcastPruneBench", "127.119.200.9", kPruneBenchToken);
    if (!site.ok())
        return 1;
    zp::remote::CObjectFacets modemFacets;
    if (FAILED(make_zda_manager(modemFacets)))
    {
        std::fprintf(stderr, "bench: the modem manager could not be made\n");
        return 1;
    }
    g_pruneBench.management =
        std::dynamic_pointer_cast<B::IZDAManagement>(modemFacets.facets["IZDAManagement"]);
    if (!g_pruneBench.management)
    {
        std::fprintf(stderr, "bench: the modem manager serves no IZDAManagement\n");
        return 1;
    }
    auto tree = std::make_shared<CBenchElementTree>();

    int rc = 0;
    {
        CSimUnderTest sim(kPruneBenchUnit);
        {
            std::lock_guard guard(sim.Doc().m_lock);
            sim.Doc().m_qnb.SetModemDetected(true);
        }
        zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
        if (!sim.strBootError.empty() || !PreparePruneBench(site.dir(), sim.App().PortMapperPort(), tree))
        {
            std::fprintf(stderr, "bench: the simulator (%s) or the database in %s could not be made ready\n",
                         sim.strBootError.c_str(), site.dir().c_str());
            rc = 1;
        }
        else
        {
            std::fprintf(stderr, "bench: a master modem and %zu virtual modems, %d entries due on each\n",
                         g_pruneBench.modems.size() - 1, kEntriesPerModem);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_pruneBench.management.reset();
        zp::device::SetDevicePortMapperPort(0);
    }
    release_bench_unit();
    return rc;
}
