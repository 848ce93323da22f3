// A changed plan of 250 measurements stored through IMonitoringPlanEdit::VerifyAndModify and pushed to an
// in-process simulator, beside its two parts measured alone:
//   BM_VerifyAndModify      the servant's VerifyAndModify: backup lock, rights (a permission fake of this
//                           process), the frame's transaction with the port's store_plan and the change push
//                           (a JBN1MonCfg object made and connected, PutMonState, five PutLimitType,
//                           PutMeasConfig of 250 records, the event log of this process told)
//   BM_BareCardCalls        the same card calls on one connected JBN1MonCfg object: PutMonState, five
//                           PutLimitType, PutMeasConfig of 250 records
//   BM_StoreTransaction     the store's database work alone: one update transaction that finds the port,
//                           stores the header and the 250 records, takes the next revision and the changed
//                           measurements, replaces the stored copies and counts the edit up
// Every pass alternates between two plans that differ in every threshold level, so that all 250 records go.
#include "bench/ServerBenchSite/BenchElementTree.h"
#include "bench/ServerBenchSite/ServerBenchSite.h"
#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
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
#include "Registry/RegistryKey.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibPlans.h"

#include <benchmark/benchmark.h>
#include <Ice/Current.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;

// The simulator is started under this address and PrepareBench gives the same one to the unit
// element, so the servant's push and the bare card calls both end at the same simulated unit.
constexpr const char* kBenchUnit = "127.0.91.2";
constexpr USHORT kBenchSlot = 1;
// The site is built with this token and VerifyAndModify is called with it; the two must stay the
// same value.
constexpr LONG kBenchToken = 303;

// State that outlives a single row. The benchmark library may call a row function several times
// with growing iteration counts, so whatever must carry on from one call to the next is kept here
// and not in the row's locals.
struct Bench
{
    LONG unit = 0;
    LONG port = 0;
    // Follows the edit counter of the port's stored plan: up by one after each VerifyAndModify
    // that returned S_OK, and once beside the increment_edit_counter of each store transaction. A
    // row that edits the plan without moving this value would leave the next VerifyAndModify with
    // a stale version.
    ULONG editVersion = 2;
    // Shared by the two rows that write the database. It is raised before use, so the first pass
    // is 1 and takes plans[1] (level 12.0), the second is 2 and takes plans[0] (level 10.0).
    int pass = 0;
    std::shared_ptr<B::IMonitoringPlanEdit> edit;
};
Bench g_bench;

// The two plans of the passes: every slot present, every threshold level a or b.
MONITORING_PLAN_MEAS_TAG BenchMeasurement(std::uint16_t id, double level)
{
    // Starts from the server's own fresh record, so fields not set below keep its defaults.
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = 1;
    m.measID = id;
    m.enabled = 1;
    // Gives each slot its own frequency: id 0 gets 5.0, id 1 gets 5.2, id 249 gets 54.8.
    m.freq = 5.0 + 0.2 * id;
    m.dwellTime = 1000;
    // All limits of a record take the one level, so a change of plan touches every limit of every
    // record.
    for (auto& limit : m.measLimit)
    {
        limit.state = 1;
        limit.level = level;
    }
    return m;
}
// Only the parity of pass counts: an even pass gives level 10.0, an odd one 12.0. Everything else
// in the two plans is equal.
std::vector<MONITORING_PLAN_MEAS_TAG> BenchPlan(int pass)
{
    std::vector<MONITORING_PLAN_MEAS_TAG> plan;
    // The slot number serves as the measurement's id, from 0 to kPortPlanSlots - 1.
    for (std::uint16_t i = 0; i < kPortPlanSlots; ++i)
        plan.push_back(BenchMeasurement(i, pass % 2 ? 12.0 : 10.0));
    return plan;
}
// The wire form of the header, as the servant takes it; BM_StoreTransaction fills the server's own
// header type instead. It is the same for every pass, so the edits differ in their measurements
// alone.
B::MONITORING_PLAN_HEADER_TAG BenchHeader()
{
    B::MONITORING_PLAN_HEADER_TAG h;
    h.version = {0, 0};
    h.enabled = 1;
    h.createDate = h.lastModifiedDate = 1000;
    h.createUserID = h.lastModifiedUserID = "bench";
    h.ackRequired = {1, 1, 1, 1, 1};
    return h;
}

void BM_VerifyAndModify(benchmark::State& state)
{
    const B::MONITORING_PLAN_HEADER_TAG header = BenchHeader();
    // Both plans are converted to wire form before the loop, which keeps that work out of the
    // measured time.
    const B::PlanMeasSeq plans[2] = {plan_slots_to_wire(BenchPlan(0)), plan_slots_to_wire(BenchPlan(1))};
    for (auto _ : state)
    {
        const B::PlanMeasSeq& plan = plans[++g_bench.pass % 2];
        const int hr =
            g_bench.edit->VerifyAndModify(g_bench.port, kBenchToken, static_cast<int>(g_bench.editVersion),
                                          header, static_cast<short>(plan.size()), plan, Ice::Current{});
        // Anything but S_OK ends the row, other success codes included, and leaves editVersion as
        // it was.
        if (hr != S_OK)
        {
            state.SkipWithError(("VerifyAndModify failed: " + HResultText(hr)).c_str());
            return;
        }
        ++g_bench.editVersion;
    }
    // Counts measurements, not calls, so the three rows report comparable rates per record.
    state.SetItemsProcessed(state.iterations() * kPortPlanSlots);
}
// Wall time is used because the thread's CPU time would leave out its waits for the simulator and
// the other processes.
BENCHMARK(BM_VerifyAndModify)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareCardCalls(benchmark::State& state)
{
    zp::com::ComPtr<IJBN1MonCfg> config;
    const zp::com::CBstr server("127.0.0.1"), unit(kBenchUnit);
    // The object is made and connected once, outside the loop; the servant's row pays for this on
    // each push.
    if (FAILED(CoCreateInstance(zp::driver::CLSID_JBN1MonCfg, nullptr, CLSCTX_ALL, IJBN1MonCfg::kIID,
                                reinterpret_cast<void**>(&config))) ||
        FAILED(config->Connect(server.Get(), unit.Get(), kBenchSlot, 0)))
    {
        state.SkipWithError("no connection to the simulated card");
        return;
    }
    std::vector<JBN1MonMeasStc> plans[2];
    for (int p = 0; p < 2; ++p)
        for (const auto& m : BenchPlan(p))
            plans[p].push_back(to_card_measurement(m));
    // Chooses the plan and is also the minor part of the revision sent, so successive passes carry
    // different revisions. When it wraps from 65535 to 0 the parity still alternates.
    USHORT minor = 0;
    for (auto _ : state)
    {
        std::vector<JBN1MonMeasStc>& plan = plans[++minor % 2];
        HRESULT hr = config->PutMonState(1);
        // Limit types 0 to 4; the first failed call ends the loop and also holds back
        // PutMeasConfig.
        for (USHORT k = 0; SUCCEEDED(hr) && k < 5; ++k)
            hr = config->PutLimitType(k, 1);
        if (SUCCEEDED(hr))
            hr = config->PutMeasConfig({1, minor}, static_cast<USHORT>(plan.size()), plan.data());
        if (FAILED(hr))
        {
            state.SkipWithError("a card call failed");
            // Leaves the loop without returning, so that Disconnect below still runs.
            break;
        }
    }
    (void)config->Disconnect();
    state.SetItemsProcessed(state.iterations() * kPortPlanSlots);
}
BENCHMARK(BM_BareCardCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreTransaction(benchmark::State& state)
{
    const std::vector<MONITORING_PLAN_MEAS_TAG> plans[2] = {BenchPlan(0), BenchPlan(1)};
    MONITORING_PLAN_HEADER_TAG header = fresh_header();
    header.enabled = 1;
    for (auto _ : state)
    {
        // The passes go on from those of the other rows, so that each stores the other plan.
        const std::vector<MONITORING_PLAN_MEAS_TAG>& plan = plans[++g_bench.pass % 2];
        // Opening and closing the database belong to every measured pass.
        DatabasePtr db;
        HRESULT hr = open_database(get_database_name(), false, db);
        // Stays 0 if the transaction does not find the port: the callback then just returns, and
        // the check of told after the transaction fails the row even if hr is S_OK.
        std::size_t told = 0;
        if (SUCCEEDED(hr))
            hr = run_transaction(
                *db, ZP_TX_LABEL("bench_store_plan"), zp::objectstore::TransactionKind::Update,
                [&](Transaction& tx)
                {
                    auto* port = dynamic_cast<CJBNPort*>(find_element(tx, g_bench.port));
                    if (!port)
                        return;
                    port->m_plan.set_header(header);
                    port->m_plan.set_measurements(tx, plan.data(), plan.size());
                    // Must be fetched before replace_plan_copies: the changed measurements are
                    // worked out against the copy stored by an earlier pass, not against the plan
                    // being stored now.
                    CMonitoringPlan* previous = newest_plan_copy(tx, port->m_planCopies);
                    told = port->m_plan.next_revision_and_card_measurements(tx, previous, false).size();
                    (void)replace_plan_copies(tx, port->m_planCopies, port->m_plan);
                    port->m_plan.increment_edit_counter();
                });
        ++g_bench.editVersion;
        close_database(db);
        // The count proves that all slots were taken as changed. If two passes in a row stored the
        // same plan, fewer would be told and the row would stop here instead of reporting too
        // small a time.
        if (hr != S_OK || told != kPortPlanSlots)
        {
            state.SkipWithError("the store transaction failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPortPlanSlots);
}
BENCHMARK(BM_StoreTransaction)->UseRealTime()->Unit(benchmark::kMillisecond);

// Makes the registry, the database, the driver module and the element tree ready; the rows rely on
// all of them. It needs a running simulator, whose port mapper port it is given.
bool PrepareBench(const std::filesystem::path& dir, std::uint16_t portMapper)
{
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "ZPdatabase.db").string();
    zp::reg::CRegistryKey key, device;
    // The terms run left to right and stop at the first failure, so the registry values are
    // written before server_globals_init and the database set-up run.
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS ||
        key.WriteString(kDatabaseValue, path) != ERROR_SUCCESS ||
        key.WriteString(kServerIPAddressValue, "127.0.0.1") != ERROR_SUCCESS ||
        zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_ALL_ACCESS,
                                      device) != ERROR_SUCCESS ||
        device.WriteDword(zp::device::kPortMapperValue, portMapper) != ERROR_SUCCESS ||
        FAILED(server_globals_init()) || FAILED(initialize_central_database(path, 1)))
        return false;
    if (FAILED(zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)))
        return false;
    // The element tree: the port below its card below the unit.
    auto hierarchy = std::make_shared<CBenchElementTree>();
    // Installed for the whole process, while the local pointer is still needed to file the
    // elements below; main takes it out again at the end.
    set_element_hierarchy(hierarchy);
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return false;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db, "bench_file_elements",
                              [&](Transaction& tx)
                              {
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  auto* unit = tx.New<CQNB>(path);
                                  unit->set_ip_address(kBenchUnit);
                                  unit->m_keeperStarted = 1;
                                  auto* card = tx.New<CJBN>(path, kBenchSlot);
                                  auto* port = tx.New<CJBNPort>(path);
                                  // Card and port are marked as connected through their parent;
                                  // the unit is left out, its own state being stored after the
                                  // transaction. The casts give the list a single element type.
                                  for (CNetworkElement* e : {static_cast<CNetworkElement*>(card),
                                                             static_cast<CNetworkElement*>(port)})
                                  {
                                      e->m_statusWord = ZPS_S_VIA_PARENT;
                                      e->m_parentConnected = 1;
                                  }
                                  // Uids are kept, not pointers: BM_StoreTransaction looks the
                                  // port up again by uid inside its own transaction.
                                  g_bench.unit = unit->get_uid();
                                  g_bench.port = port->get_uid();
                                  // The child comes first, then its parent: the card under the
                                  // unit, the port under the card.
                                  hierarchy->File(card->get_uid(), unit->get_uid());
                                  hierarchy->File(port->get_uid(), card->get_uid());
                                  for (CNetworkElement* e : {static_cast<CNetworkElement*>(unit),
                                                             static_cast<CNetworkElement*>(card),
                                                             static_cast<CNetworkElement*>(port)})
                                      elements->Insert(e->get_uid(), e);
                              });
    close_database(db);
    // Has to follow the transaction, since g_bench.unit gets its value inside it.
    store_connection_state(g_bench.unit, 1);
    return SUCCEEDED(hr);
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's apartment: it serves the permission fake and the event log
    // while the method waits for them.
    CServerBenchSite site("PlanEditBench", "127.0.91.9", kBenchToken);
    if (!site.ok())
        return 1;
    const auto& dir = site.dir();

    // Carries a failure to the end of main, so the clean-up below runs on both paths.
    int rc = 0;
    {
        // Lives in the inner block, so the simulator is gone before the element tree is taken out
        // and the site is destroyed.
        CSimUnderTest sim(kBenchUnit);
        // Set before PrepareBench and the rows, so that device calls of this process look for the
        // simulator's port mapper.
        zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
        g_bench.edit = std::dynamic_pointer_cast<B::IMonitoringPlanEdit>(
            make_monitoring_plan_edit_servant(std::make_shared<ServerMonitoringPlanUtilities>()));
        if (!sim.strBootError.empty() || !PrepareBench(dir, sim.App().PortMapperPort()))
        {
            // Empty brackets after "simulator" mean that it booted and that PrepareBench failed.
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
        // Releases the servant while the simulator and the site still exist; g_bench itself would
        // hold it until static destruction.
        g_bench.edit.reset();
        zp::device::SetDevicePortMapperPort(0);
    }
    set_element_hierarchy(nullptr);
    return rc;
}
