// The daily prune of the broadcast lists over a headend modem and the two virtual modems that borrow it,
// against an in-process simulator, beside the route calls that the prune makes, made bare through the modem
// driver's classes:
//   BM_PruneBroadcastList   IZDAManagement::PruneBroadcastList (the manager's C++ method): rights (a
//                           permission fake of this process), the transaction, every modem's prune (a route
//                           object made and connected, StopRoute for each entry a whole day old, the entry
//                           removed from the list and deleted), the commit
//   BM_BareStopRoutes       the same StopRoute calls on objects of the bench: for each modem a ZDARoute made,
//                           connected, StopRoute for each of its ports, disconnected and released
// Fifteen entries are due at each pass, five on each modem (the simulated route table full); between the
// passes, with the clock stopped, the routes are made again through the driver and the entries stored again
// with a start date two days back.
#include "bench/ServerBenchSite/BenchElementTree.h"
#include "bench/ServerBenchSite/BenchUnit.h"
#include "bench/ServerBenchSite/ServerBenchSite.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "SimTestSupport.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/ZDALib.h"
#include "Outside/ZDADriver/ZDAClasses.h"

#include "BRENMARSHLib.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace
{
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;

constexpr const char* kPruneBenchServer = "127.120.200.1";
constexpr const char* kPruneBenchMaster = "127.120.200.2";
constexpr const char* kPruneBenchBorrowers[2] = {"127.120.200.3", "127.120.200.4"};
constexpr USHORT kPruneBenchModemPort = 2; // the simulator's modem sits on I/O port 2
constexpr LONG kPruneBenchToken = 306;
constexpr std::size_t kEntriesPerModem = 5;
constexpr DATE kTwoDays = 2.0;

// The simulated modem routes at most four ports of a card and fifteen in all: the fifteen entries name
// ports 0 to 2 of cards 1 to 5, in turn.
struct PrunePort
{
    USHORT card;
    USHORT port;
};
PrunePort PruneEntryPort(std::size_t entry)
{
    return {static_cast<USHORT>(entry / 3 + 1), static_cast<USHORT>(entry % 3)};
}

// One modem of the bench: its element, the unit address its driver objects connect to, its device id, and
// the number of its first entry.
struct PruneModem
{
    LONG uid = 0;
    std::string unit;
    USHORT deviceId = 0;
    std::size_t first = 0;
};
std::array<PruneModem, 3> g_pruneModems; // the real modem first
std::string g_pruneDatabase;

// `use` on a route object of the modem driver made and connected to the modem, then disconnected and
// released, as the element makes one for each operation; the first failure.
template <class Use> HRESULT OnePruneRoute(const PruneModem& modem, Use use)
{
    zp::com::ComPtr<IZDARoute> route;
    HRESULT hr = CoCreateInstance(zp::zda::CLSID_ZDARoute, nullptr, CLSCTX_ALL, IZDARoute::kIID,
                                  reinterpret_cast<void**>(&route));
    if (FAILED(hr))
        return hr;
    const zp::com::CBstr server(kPruneBenchServer), unit(modem.unit);
    hr = route->Connect(server.Get(), unit.Get(), modem.deviceId);
    if (FAILED(hr))
        return hr;
    hr = use(*route);
    const HRESULT disconnected = route->Disconnect();
    return FAILED(hr) ? hr : disconnected;
}

// The routes of every modem's entries, made through the driver.
HRESULT RoutePruneEntries()
{
    for (const PruneModem& modem : g_pruneModems)
        if (const HRESULT hr = OnePruneRoute(modem,
                                             [&](IZDARoute& route)
                                             {
                                                 for (std::size_t n = 0; n < kEntriesPerModem; ++n)
                                                 {
                                                     const PrunePort p = PruneEntryPort(modem.first + n);
                                                     if (const HRESULT routed = route.Route(
                                                             {p.card, p.port, 0, 100, 5.0, 45.0, 1, 3, 2});
                                                         FAILED(routed))
                                                         return routed;
                                                 }
                                                 return S_OK;
                                             });
            FAILED(hr))
            return hr;
    return S_OK;
}

// Updates of the bench's database in one transaction.
template <class Body> HRESULT UpdatePruneDatabase(const char* label, Body body)
{
    DatabasePtr db;
    HRESULT hr = open_database(g_pruneDatabase, false, db);
    if (FAILED(hr))
        return hr;
    hr = ZP_UPDATE_TRANSACTION(*db, label, body);
    close_database(db);
    return hr;
}

// The routes made and every modem's entries stored, due (started two days back).
HRESULT PreparePrunePass()
{
    if (const HRESULT hr = RoutePruneEntries(); FAILED(hr))
        return hr;
    return UpdatePruneDatabase(
        "bench_prune_entries",
        [&](Transaction& tx)
        {
            for (const PruneModem& m : g_pruneModems)
            {
                auto* modem = dynamic_cast<CZDA*>(find_element(tx, m.uid));
                auto* list = modem ? tx.Get(modem->m_broadcastList) : nullptr;
                if (!list)
                    return E_UNEXPECTED;
                for (std::size_t n = 0; n < kEntriesPerModem; ++n)
                {
                    const PrunePort p = PruneEntryPort(m.first + n);
                    auto* entry = tx.New<CBroadcastProperties>(B::BROADCASTPROP{5, 45, 100, "bench", 0}, 0,
                                                               p.card, p.port);
                    entry->m_startDate -= kTwoDays;
                    list->InsertLast(zp::objectstore::Ref<CBroadcastProperties>(entry));
                }
            }
            return S_OK;
        });
}

void BM_PruneBroadcastList(benchmark::State& state)
{
    CZDAManager modems;
    HRESULT hr = S_OK;
    for (auto _ : state)
    {
        state.PauseTiming();
        hr = PreparePrunePass();
        state.ResumeTiming();
        if (FAILED(hr))
            break;
        hr = modems.PruneBroadcastList(kPruneBenchToken);
        if (FAILED(hr))
            break;
    }
    // Every entry was due: no list keeps one.
    for (const PruneModem& m : g_pruneModems)
    {
        std::vector<BROADCASTLIST> list;
        SHORT actual = 0;
        if (SUCCEEDED(hr) && SUCCEEDED(modems.GetBroadcastList(kPruneBenchToken, m.uid, 40, list, actual)) &&
            actual != 0)
            hr = E_UNEXPECTED;
    }
    if (FAILED(hr))
        state.SkipWithError(("the prune failed or kept an entry due: " + HResultText(hr)).c_str());
}
BENCHMARK(BM_PruneBroadcastList)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareStopRoutes(benchmark::State& state)
{
    HRESULT hr = S_OK;
    for (auto _ : state)
    {
        state.PauseTiming();
        hr = RoutePruneEntries();
        state.ResumeTiming();
        if (FAILED(hr))
            break;
        for (const PruneModem& modem : g_pruneModems)
        {
            hr = OnePruneRoute(modem,
                               [&](IZDARoute& route)
                               {
                                   for (std::size_t n = 0; n < kEntriesPerModem; ++n)
                                   {
                                       const PrunePort p = PruneEntryPort(modem.first + n);
                                       if (const HRESULT stopped = route.StopRoute(p.card, p.port);
                                           FAILED(stopped))
                                           return stopped;
                                   }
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

// The master unit with its modem (added through the manager), the two borrowing units filed connected, a
// virtual modem below each standing for the master's modem (its driver record told the master's address),
// in the master modem's slots; false when any of it cannot be made.
bool PreparePruneBench(const std::filesystem::path& dir, std::uint16_t portMapper,
                       const std::shared_ptr<CBenchElementTree>& tree)
{
    const LONG master = file_bench_unit(
        dir,
        {kPruneBenchServer, kPruneBenchMaster, portMapper, kPruneBenchToken, {ZP_ZDA_MODULE, ZP_QNB_MODULE}},
        tree);
    if (master == 0)
        return false;
    g_pruneDatabase = (dir / "ZPdatabase.db").string();
    CZDAManager modems;
    LONG real = 0;
    if (const HRESULT added = modems.AddZDA(kPruneBenchToken, master, kPruneBenchModemPort, 1, real);
        FAILED(added) || real == 0)
    {
        std::fprintf(stderr, "bench: AddZDA failed: %s\n", HResultText(added).c_str());
        return false;
    }
    g_pruneModems[0] = {real, kPruneBenchMaster, kPruneBenchModemPort, 0};

    for (std::size_t n = 0; n < 2; ++n)
    {
        LONG unit = 0, modem = 0;
        const HRESULT filed = UpdatePruneDatabase(
            "bench_file_borrower",
            [&](Transaction& tx)
            {
                auto* qnb = tx.New<CQNB>(g_pruneDatabase);
                qnb->set_ip_address(kPruneBenchBorrowers[n]);
                qnb->m_keeperStarted = 1;
                unit = qnb->get_uid();
                auto* virtualModem = tx.New<CZDA>(tx, g_pruneDatabase);
                virtualModem->m_statusWord = ZPS_S_VIA_PARENT;
                virtualModem->m_parentConnected = 1;
                modem = virtualModem->get_uid();
                qnb->m_masterZdaUid = modem;
                auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                elements->Insert(unit, qnb);
                elements->Insert(modem, virtualModem);
                auto* masterModem = dynamic_cast<CZDA*>(find_element(tx, real));
                return masterModem && masterModem->add_virtual_zda(modem) ? S_OK : E_UNEXPECTED;
            });
        if (FAILED(filed))
        {
            std::fprintf(stderr, "bench: a borrowing unit could not be filed: %s\n",
                         HResultText(filed).c_str());
            return false;
        }
        tree->File(unit, 0);
        tree->File(modem, unit);
        store_connection_state(unit, 1);
        g_pruneModems[n + 1] = {modem, kPruneBenchBorrowers[n], 0, (n + 1) * kEntriesPerModem};

        zp::com::ComPtr<IZDAConfig> config;
        const zp::com::CBstr server(kPruneBenchServer), borrower(kPruneBenchBorrowers[n]),
            masterAddress(kPruneBenchMaster);
        HRESULT hr = CoCreateInstance(zp::zda::CLSID_ZDAConfig, nullptr, CLSCTX_ALL, IZDAConfig::kIID,
                                      reinterpret_cast<void**>(&config));
        if (SUCCEEDED(hr))
            hr = config->Connect(server.Get(), borrower.Get(), 0);
        if (SUCCEEDED(hr))
            hr = config->PutMasterAddress(masterAddress.Get());
        if (config)
            (void)config->Disconnect();
        if (FAILED(hr))
        {
            std::fprintf(stderr, "bench: the virtual modem's driver record failed: %s\n",
                         HResultText(hr).c_str());
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's apartment: it serves the permission fake and the event log
    // while a method waits for them.
    CServerBenchSite site("BroadcastPruneBench", "127.120.200.9", kPruneBenchToken);
    if (!site.ok())
        return 1;
    auto tree = std::make_shared<CBenchElementTree>();
    int rc = 0;
    {
        CSimUnderTest sim(kPruneBenchMaster);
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
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        zp::device::SetDevicePortMapperPort(0);
    }
    release_bench_unit();
    return rc;
}
