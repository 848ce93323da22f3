// The enhanced alarms through Sedgefall beside their baselines:
//   BM_ListExistOnly          GetThresholdList with bExistOnly for a port with four records among 10,000
//                             stored (the path read, the database opened, one transaction, closed)
//   BM_BareCallAndSelect      one plain call to a trivial servant in another process (the events test
//                             server's BareCalls) and a hand-written SQLite select of the same rows from the
//                             same tables, on a connection kept open
//   BM_BareCallOpenAndSelect  the same with the SQLite file opened and closed for each select, as the server
//                             opens the database for each call
//   BM_FullFetch              GetThresholdList fetching four thresholds of 250 points from the test unit
//                             (port manager, driver loaded in Sedgefall, one card request, the store), the
//                             four records deleted again outside the timing
//   BM_ReqThresholdStats      the driver's ReqThresholdStats alone, in this process, on one connection
// Runs its own temporary site (scripted security server, the fake port manager) like the process tests.
#include "Interfaces/Slice/SideServerClasses.h"

#include "EnhancedAlarmRecords.h"
#include "EnhancedAlarmStore.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/JBN1EVTSVR.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "SEDGEFALLLib.h"
#include "SideServerEventsTest.h"
#include "SideServerSite.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
namespace A = Zephrin::Sedgefall;
namespace os = zp::objectstore;

constexpr const char* kUnit = "127.0.44.31";
constexpr int kPortUid = 4711;
// The uid whose records BM_FullFetch makes and deletes. Seed gives it to no record.
constexpr int kFetchUid = 4712;
constexpr int kStored = 10000;
// Exactly four ids are needed here: Seed indexes this list with i / 2500, which runs from 0 to 3,
// and BM_ListExistOnly expects four records back.
const A::IdSeq kPortIds{100, 101, 102, 103};
const A::IdSeq kFetchIds{200, 201, 202, 203};

std::string g_database;
CTestUnit* g_unit = nullptr;
// Holds a reference to each object that Make created, until main clears the list just before the
// remoting runtime is uninitialized.
std::vector<std::shared_ptr<CRemoteObject>> g_objects;
std::mutex g_mutex;

// Creates an object of the class and asks for one facet in the same activation. The result is null
// when the activation fails or the facet is not delivered, so callers test it before use. The cast
// makes no remote type check: the facet name has to be the one that belongs to Prx.
template <class Prx> std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& facet)
{
    RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)) || !qi.itf)
        return nullptr;
    std::lock_guard lock(g_mutex);
    g_objects.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

// The proxy is made before the loop, so activation is not timed. Each iteration is one remote call
// that has to succeed and count four records; the first failure ends the loop.
void BM_ListExistOnly(benchmark::State& state)
{
    auto e = Make<A::IEnhancedAlarmPrx>(CLSID_EnhancedAlarm, "IEnhancedAlarm");
    bool ok = e != nullptr;
    for (auto _ : state)
    {
        if (!ok)
            break;
        int num = 0;
        A::ThresholdListSeq list;
        ok = SUCCEEDED(Modal([&] { return e->GetThresholdList(1, kPortUid, kPortIds, num, list); })) &&
             num == 4;
    }
    // Leaving the loop early is only allowed by the benchmark library when the run is marked as
    // skipped, so each break above has to end up here with ok false.
    if (!ok)
        state.SkipWithError("GetThresholdList failed or listed other than four");
}

// The select the object store makes for a port's records: whole rows of the class's table.
constexpr const char* kSelect = "SELECT * FROM \"CEnhAlarmElement\" WHERE \"m_nwUID\" = ?1";

// Runs the prepared select once and counts its rows. The loop ends on SQLITE_DONE and on an error
// alike; an error therefore shows as a short count, which the caller compares with 4.
int SelectRows(sqlite3* db, sqlite3_stmt* select)
{
    int rows = 0;
    sqlite3_bind_int(select, 1, kPortUid);
    while (sqlite3_step(select) == SQLITE_ROW)
        ++rows;
    // SQLite refuses to bind a statement that was stepped and not reset, so the next round's
    // sqlite3_bind_int depends on this.
    sqlite3_reset(select);
    (void)db;
    return rows;
}

// The shared body of the two baselines. The connection is opened either once before the loop,
// untimed, or in each iteration, where opening, preparing and closing all count.
void BareCallAndSelect(benchmark::State& state, bool openEachTime)
{
    auto source = Make<ZpSideEventsTest::ITestEventSourcePrx>(zp::sideserver::test::CLSID_EventSourceMta,
                                                              "ITestEventSource");
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    // Opens the existing file only, since SQLITE_OPEN_CREATE is not given. A failed step leaves
    // the later ones undone, and db may hold a handle even when the open failed, so close has to
    // follow in either case.
    auto open = [&]
    {
        return sqlite3_open_v2(g_database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
               sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr) == SQLITE_OK;
    };
    // The statement goes first because sqlite3_close refuses a connection that still has one. Both
    // calls accept null, and resetting the pointers makes a second close harmless.
    auto close = [&]
    {
        sqlite3_finalize(select);
        sqlite3_close(db);
        select = nullptr;
        db = nullptr;
    };
    // For openEachTime nothing is opened yet: the short circuit leaves that to the loop.
    bool ok = source && (openEachTime || open());
    for (auto _ : state)
    {
        if (!ok)
            break;
        ok = SUCCEEDED(Modal([&] { return source->BareCalls(1); }));
        // When the call failed, open is not run, and the close below then works on null pointers.
        if (openEachTime)
            ok = ok && open();
        // An explicit transaction around the select, matching the one transaction the server makes
        // for a call.
        ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && SelectRows(db, select) == 4;
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (openEachTime)
            close();
    }
    // Ends the connection kept open for the whole run. After per-iteration closes the pointers are
    // already null and this does nothing.
    close();
    if (!ok)
        state.SkipWithError("the call or the select failed");
}
void BM_BareCallAndSelect(benchmark::State& state)
{
    BareCallAndSelect(state, false);
}
void BM_BareCallOpenAndSelect(benchmark::State& state)
{
    BareCallAndSelect(state, true);
}

// Each timed fetch starts with the four records deleted: the untimed first round and the end of
// each iteration both remove them.
void BM_FullFetch(benchmark::State& state)
{
    auto e = Make<A::IEnhancedAlarmPrx>(CLSID_EnhancedAlarm, "IEnhancedAlarm");
    auto fetch = [&]
    {
        int num = 0;
        A::ThresholdListSeq list;
        return SUCCEEDED(Modal([&] { return e->GetThresholdList(0, kFetchUid, kFetchIds, num, list); })) &&
               num == 4;
    };
    // Stops at the first id that cannot be deleted and reports false, which ends the benchmark
    // instead of timing a fetch that starts from leftover records.
    auto remove = [&]
    {
        bool removed = true;
        for (int id : kFetchIds)
            removed = removed && SUCCEEDED(Modal([&] { return e->DeleteEnhancedAlarm(id); }));
        return removed;
    };
    // A first fetch outside the timing: the collection of 10,000 records is cut back to 5,000 there.
    bool ok = e && fetch() && remove();
    for (auto _ : state)
    {
        if (!ok)
            break;
        ok = fetch();
        // Deleting takes four remote calls, one for each id, which would otherwise be counted as
        // part of the fetch.
        state.PauseTiming();
        ok = ok && remove();
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("the fetch failed");
}

// Loads the driver in this process, so no Sedgefall call, port manager or database is involved in
// the time. It relies on main having registered the driver library and initialized COM.
void BM_ReqThresholdStats(benchmark::State& state)
{
    zp::com::ComPtr<IJBN1MonEvnt> events;
    bool ok = SUCCEEDED(CoCreateInstance(zp::driver::CLSID_JBN1MonEvnt, nullptr, CLSCTX_INPROC_SERVER,
                                         IJBN1MonEvnt::kIID, reinterpret_cast<void**>(&events)));
    zp::com::CBstr unit(kUnit);
    // The short circuit keeps events from being used when the object could not be created.
    ok = ok && SUCCEEDED(events->Connect(unit.Get(), unit.Get()));
    // Allocated once and reused as the output buffer of each request, so the allocation is not
    // timed.
    auto stats = std::make_unique<zp::sedgefall::CardStatistics>();
    LONG flags[4] = {1, 1, 1, 1};
    for (auto _ : state)
    {
        if (!ok)
            break;
        // Compared with S_OK and not with SUCCEEDED: another success code also counts as a failure
        // here.
        ok = events->ReqThresholdStats(3, 5, flags, &stats->revision, &stats->numThresh, &stats->numPoints,
                                       stats->thresh, stats->points) == S_OK &&
             stats->numThresh == 4;
    }
    // Runs whenever the object exists, even if Connect failed.
    if (events)
        (void)events->Disconnect();
    if (!ok)
        state.SkipWithError("ReqThresholdStats failed");
}

// Wall-clock time is used because much of the work happens in other processes, whose CPU time this
// process does not see. Benchmarks run in the order registered: the listing has to come before
// BM_FullFetch, whose first fetch cuts the 10,000 records back.
BENCHMARK(BM_ListExistOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCallAndSelect)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCallOpenAndSelect)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFetch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReqThresholdStats)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 10,000 records, four of them the port's, written straight into the database.
bool Seed()
{
    std::shared_ptr<os::Database> db;
    if (FAILED(os::Database::Open(g_database, os::OpenMode::Update, db)))
        return false;
    using zp::sedgefall::CEnhAlarmCollection;
    using zp::sedgefall::CEnhAlarmElement;
    using zp::sedgefall::EnhAlarmList;
    os::RunTransaction(*db, ZP_TX_LABEL("seed"), os::TransactionKind::Update,
                       [&](os::Transaction& tx)
                       {
                           // The root is created by name first, and set to the collection once
                           // that exists.
                           tx.CreateRoot(zp::sedgefall::kEnhancedAlarmRoot);
                           auto* c = tx.New<CEnhAlarmCollection>();
                           c->m_elements = os::Ref<EnhAlarmList>(tx.New<EnhAlarmList>(100));
                           tx.SetRoot(zp::sedgefall::kEnhancedAlarmRoot, os::Ref<CEnhAlarmCollection>(c));
                           auto* list = tx.Get(c->m_elements);
                           for (int i = 0; i < kStored; ++i)
                           {
                               auto* e = tx.New<CEnhAlarmElement>();
                               const bool port = i % 2500 == 0; // four of them, spread over the list
                               // For i = 2500 the record gets uid 4711 and alarm id 101; for i = 1
                               // it gets uid 10001 and alarm id 1001. The other uids lie between
                               // 10001 and 19999 and the other alarm ids between 1001 and 10999,
                               // so neither meets the port's or the fetch's numbers.
                               e->m_nwUID = static_cast<ULONG>(port ? kPortUid : 10000 + i);
                               e->m_alarmID = static_cast<ULONG>(port ? kPortIds[i / 2500] : 1000 + i);
                               // The third number tells the port's four records apart: 0, 1, 2 and
                               // 3 for i = 0, 2500, 5000 and 7500.
                               e->m_jbn1Thresh = {1u, 2u, static_cast<USHORT>(port ? i / 2500 : 0), 3};
                               e->m_numPoints = 250;
                               list->InsertLast(os::Ref<CEnhAlarmElement>(e));
                           }
                       });
    db->Close();
    return true;
}
} // namespace

// Brings everything up in order of need: the site, the test unit, the registry values, the
// database and its records, COM and the remoting runtime. Any step that fails ends the program
// with 1 before a benchmark runs.
int main(int argc, char** argv)
{
    using zp::server::test::CSideServerSite;
    const std::string manifest =
        "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + " " +
        StringFromGUID(CLSID_EnhancedAlarm) +
        "\nSedgefallPortManager zp_sedgefall_portmanager mta {D3DFA510-92D1-11D2-856D-00E029212621}\n" +
        "EventsMta zp_sideserver_events_server mta " +
        StringFromGUID(zp::sideserver::test::CLSID_EventSourceMta) + "\n";
    CSideServerSite site(manifest, {"Zephrin.IdleExit=30"});
    if (!site.Started())
        return 1;
    const std::string sitePath = site.Path().string();
    g_database = sitePath + "/databases/ZPAlarm.db";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any server is started by a call.
    std::ofstream(sitePath + "/portmanager-script.txt") << "answer 0 3 5 127.0.0.1 " << kUnit << "\n";

    CTestUnit unit;
    g_unit = &unit;
    if (FAILED(unit.Start(kUnit, 0, {"JBN1EVTSVR"})))
        return 1;
    // Four thresholds of 250 points each.
    std::vector<JBN1PortThresholdStatsStc> records(4);
    // The records keep raw pointers into these vectors, and the answer below hands out a pointer
    // to the records. Neither may be resized or destroyed while the unit can still answer.
    std::vector<std::vector<JBN1ThresholdStatStc>> points(4, std::vector<JBN1ThresholdStatStc>(250));
    for (u_short i = 0; i < 4; ++i)
    {
        // For i = 2 this gives 1002, 2002, 2, 10 and the 250 points of points[2].
        records[i] = {1000u + i, 2000u + i, i, 10, {250, points[i].data()}};
        for (u_int k = 0; k < 250; ++k)
            points[i][k] = {static_cast<u_short>(k), -1, 3, 4, 5, 6, 7, -8, -9, -10, i};
    }
    unit.AnswerWith("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats,
                    [&](void* p)
                    {
                        auto* r = static_cast<JBN1RetThresholdStatsStc*>(p);
                        r->Stats.uMajorRevNo = 1;
                        r->Stats.Thresholds.Thresholds_len = 4;
                        r->Stats.Thresholds.Thresholds_val = records.data();
                    });

    zp::reg::CRegistryKey server, device;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE,
                                      server) != ERROR_SUCCESS ||
        server.WriteString("ZPAlarmDatabase", g_database) != ERROR_SUCCESS ||
        zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Device", KEY_WRITE,
                                      device) != ERROR_SUCCESS ||
        device.WriteDword("PortMapperPort", unit.PortMapperPort()) != ERROR_SUCCESS)
        return 1;
    const std::string dbinit = "cd '" + sitePath + "' && ZP_SITE='" + sitePath + "' '" +
                               ZP_SEDGEFALL_BIN_DIR + "/Sedgefall' -DBINIT >/dev/null";
    // The order matters: the -DBINIT run has finished before Seed opens the database for update,
    // and a failure of either skips the registration.
    if (std::system(dbinit.c_str()) != 0 || !Seed() || FAILED(zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)))
    {
        std::fprintf(stderr, "bench: the database or the driver's registration could not be made\n");
        return 1;
    }
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); // the driver alone, in this process
    // Only the program name goes to the remoting runtime; the real command line is left for
    // benchmark::Initialize.
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    // The central server stays up while the site runs: an object of the port manager held here keeps the
    // fake's process from ending between fetches.
    zp::remote::RemoteQI portQi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> portManager;
    if (FAILED(CreateInstanceEx(MakeGuid("{D3DFA510-92D1-11D2-856D-00E029212621}"), {}, 1, &portQi,
                                &portManager)))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The remote objects are released while the runtime is still up, then the port manager, and
    // only then are the runtime and COM closed.
    g_objects.clear();
    portManager.reset();
    CRemoteRuntime::Uninitialize();
    CoUninitialize();
    return 0;
}
