// The event log through Ice: Lathmere started by IceGrid in a temporary site with the scripted security
// server, 8 client threads of this process logging, each through its own LogEvent object, beside the same
// threads making a bare Ice call (Ping on the same objects) plus the hand-written durable insert of HandLog.h
// in this process. And the event list's first segment (40 rows with central labels) through Ice, beside a
// bare Ice call carrying the same 40 x 6 array (LathmereBareSegmentServer).
#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventRecords.h"
#include "Server/ZPLathmere/LathmereIds.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/Transaction.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "HandLog.h"
#include "LATHMERELib.h"
#include "SideServerSite.h"

#include <benchmark/benchmark.h>

#include <Ice/Proxy.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::lathmere;
using zp::lathmere::bench::CHandLog;
namespace L = Zephrin::Lathmere;

// Sets up a temporary site once, then times calls from this process to the objects it serves.
// Setup order in main matters: the site, its security script and the event database come first,
// then the remoting runtime, then the remote objects, whose proxies are kept in globals. The
// registered benchmarks only read those proxies, so threads share them without locking. The event
// list rows also depend on the events and labels filed before the run. Teardown goes the other
// way: proxies and objects are released, the runtime is ended and the site is destroyed last.
constexpr int kToken = 101;
constexpr int kThreads = 8;

// One benchmark thread's remote object with two proxies to it. The thread's index picks its entry
// in g_clients, so no two threads of a run call through the same object.
struct Client
{
    std::shared_ptr<CRemoteObject> object;
    std::shared_ptr<L::ILogEventPrx> log;
    std::shared_ptr<L::IZephrinPingESPrx> ping;
};
std::vector<Client> g_clients;
std::unique_ptr<CHandLog> g_hand;

// Stops at the first activation that fails or yields no interface. Entries already made stay in
// g_clients, so a false result means the benchmarks must not run.
bool MakeClients()
{
    for (int t = 0; t < kThreads; ++t)
    {
        Client c;
        RemoteQI qi{"ILogEvent", nullptr, E_NOINTERFACE};
        if (FAILED(CreateInstanceEx(CLSID_LogEvent, {}, 1, &qi, &c.object)) || !qi.itf)
            return false;
        // An unchecked cast makes no remote call. The type rests on the interface asked for in qi.
        c.log = Ice::uncheckedCast<L::ILogEventPrx>(qi.itf);
        // A facet proxy keeps the identity of the object, so Ping reaches the very object that
        // LogEvent is called on and both rows meet the same server.
        c.ping = Ice::uncheckedCast<L::IZephrinPingESPrx>(c.object->Object()->ice_facet("IZephrinPingES"));
        g_clients.push_back(std::move(c));
    }
    return true;
}

void BM_IceLogEvent(benchmark::State& state)
{
    const Client& c = g_clients[state.thread_index()];
    int i = 0;
    for (auto _ : state)
    {
        // Starts at a failure value, so that only a zero answered by the server passes. The return
        // value and this out parameter must both be zero.
        int result = -1;
        // Dates are in days, so dividing by 86400 puts a thread's events one second apart: i = 90
        // gives about 45000.00104. The thread's index serves as the source ID.
        if (c.log->LogEvent(kToken, 45000.0 + i++ / 86400.0, state.thread_index(),
                            "Port 3 threshold 2 violation", 0x400000, result) != 0 ||
            result != 0)
        {
            state.SkipWithError("LogEvent failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, because the calling thread mostly waits for another process and its own CPU
// time would miss that.
BENCHMARK(BM_IceLogEvent)->Threads(kThreads)->UseRealTime()->MinTime(3.0);

// The library may call this several times while it looks for an iteration count, so each run
// creates its own log and deletes it afterwards.
void BM_IcePingPlusHandWritten(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("lathmere-ice-bench-" + std::to_string(::getpid()) + ".db"))
                                 .string();
    // Only thread 0 creates the shared log. The other threads may use it inside the loop because
    // the library holds every thread at the loop's start until all have arrived.
    if (state.thread_index() == 0)
        g_hand = std::make_unique<CHandLog>(path);
    const Client& c = g_clients[state.thread_index()];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(c.ping->Ping());
        g_hand->Stage(45000.0 + i++ / 86400.0, state.thread_index(), "Port 3 threshold 2 violation",
                      0x400000);
    }
    // The loop's end is a barrier too: no thread is still staging events when thread 0 drains and
    // destroys the log.
    if (state.thread_index() == 0)
    {
        g_hand->WaitUntilIdle();
        g_hand.reset();
        // SQLite may leave its write-ahead log and shared-memory file beside the database.
        // Removing a file that does not exist is no error here.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcePingPlusHandWritten)->Threads(kThreads)->UseRealTime()->MinTime(3.0);

// ---- the event list's first segment ----
constexpr CLSID kBareSegmentClass = MakeGuid("{5B0E7C2A-4D1F-4E8B-9A63-2C7D1E0F4A51}");
std::shared_ptr<L::IEventListHandlerPrx> g_list, g_bare;
std::shared_ptr<CRemoteObject> g_listObject, g_bareObject;

// 2,000 events of 200 sources in the log, labels for the sources in a central database of the site's own.
bool FillForSegments(const std::string& site)
{
    // The path comes from the site's settings, so the fill goes to the log that the site's server
    // uses. Its root collection must exist already, which is why main runs -DBINIT first.
    const std::string events = zp::server::ReadServerValue(kDatabaseValue);
    std::shared_ptr<zp::objectstore::Database> db;
    if (FAILED(zp::objectstore::Database::Open(events, zp::objectstore::OpenMode::Update, db)))
        return false;
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("fill"), zp::objectstore::TransactionKind::Update,
                                    [](zp::objectstore::Transaction& tx)
                                    {
                                        auto* c = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                                        EventList* list = tx.Get(c->m_pEvents);
                                        for (int i = 0; i < 2000; ++i)
                                        {
                                            auto* e = tx.New<CEvent>();
                                            e->m_dateLoggedDate = 45000.0 + i / 86400.0;
                                            // Takes the UID from the collection's own counter and
                                            // advances it, so the filed events repeat no UID that
                                            // was handed out through it.
                                            e->m_lUID = c->m_lNextUID;
                                            c->m_lNextUID = c->m_lNextUID + 1;
                                            // Sources run from 0 to 199 with ten events each:
                                            // events 199 and 399 both get source 199. The labels
                                            // inserted below cover the same range, as well as the
                                            // thread indexes used as sources by the logging row.
                                            e->m_lSourceID = i % 200;
                                            e->m_nTypeOfEvent = 0x400000;
                                            e->m_strDescription = "Port 3 threshold 2 violation";
                                            list->InsertLast(zp::objectstore::Ref<CEvent>(e));
                                        }
                                    });
    const std::string central = site + "/bench-central.db";
    if (zp::server::test::CSideServerSite::WriteServerValue("database", central) != 0)
        return false;
    zp::server::DatabasePtr cdb;
    if (FAILED(zp::server::create_database(central, 1, cdb)))
        return false;
    (void)ZP_UPDATE_TRANSACTION(
        *cdb, "dbinit",
        [](zp::server::Transaction& tx)
        {
            auto* labels = tx.New<zp::server::LabelDictionary>(500);
            tx.SetRoot("elementLabels", zp::objectstore::Ref<zp::server::LabelDictionary>(labels));
            for (int uid = 0; uid < 200; ++uid)
                labels->Insert(uid, os_CString("Port " + std::to_string(uid) + " node"));
        });
    zp::server::close_database(cdb);
    return true;
}

// Returns null when activation fails or the interface is missing. The activated object goes to the
// caller's variable, which main holds until the proxies are released.
std::shared_ptr<L::IEventListHandlerPrx> MakeList(REFCLSID clsid, std::shared_ptr<CRemoteObject>& object)
{
    RemoteQI qi{"IEventListHandler", nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)) || !qi.itf)
        return nullptr;
    return Ice::uncheckedCast<L::IEventListHandlerPrx>(qi.itf);
}

// Each iteration retrieves a new list and concludes it with the clock stopped, so the timed
// SendSegment is the first of its list and not a later one.
void BM_IceFirstSegment(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        int parts = 0, result = -1;
        g_list->RetrieveEventList(kToken, 0, 0, 0, "", 0, {}, 0, 0x20, 2, parts, result);
        state.ResumeTiming();
        int count = 0;
        std::shared_ptr<Zephrin::Types::Variant> rows;
        g_list->SendSegment(kToken, count, rows, result);
        // A full segment is required. With 2,000 events filed, fewer than 40 rows means that the
        // list was not built as expected, and the timing would be of a smaller reply.
        if (result != 0 || count != 40)
        {
            state.SkipWithError("SendSegment failed");
            return;
        }
        state.PauseTiming();
        g_list->SendConclude(kToken, result);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IceFirstSegment)->UseRealTime()->MinTime(3.0);

// Calls the same interface method as the row above, but with no list to retrieve or conclude, so
// nothing has to be left out of the timing.
void BM_IceBareSegment(benchmark::State& state)
{
    for (auto _ : state)
    {
        int count = 0, result = -1;
        std::shared_ptr<Zephrin::Types::Variant> rows;
        g_bare->SendSegment(kToken, count, rows, result);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_IceBareSegment)->UseRealTime()->MinTime(3.0);
} // namespace

int main(int argc, char** argv)
{
    // Each line describes one server and ends with the class IDs it offers. The log and the event
    // list share the first line, and the bare segment class has its own server.
    const std::string manifest = "Lathmere Lathmere mta " + StringFromGUID(CLSID_LogEvent) + " " +
                                 StringFromGUID(CLSID_EventListHandler) + "\n" +
                                 "LathmereBareSegment LathmereBareSegmentServer mta " +
                                 StringFromGUID(kBareSegmentClass) + "\n";
    auto site = std::make_unique<zp::server::test::CSideServerSite>(
        manifest, std::vector<std::string>{"Zephrin.IdleExit=5"});
    if (!site->Started())
        return 1;
    // 101 is kToken, which the LogEvent and event list calls pass.
    site->WriteSecurityScript("check 101 * 1 0\n");
    // The quotes keep a path with spaces in one piece. Only standard output is discarded, so error
    // messages still reach the console.
    const std::string dbinit = std::string("'") + ZP_LATHMERE_BIN_DIR + "/Lathmere' -DBINIT >/dev/null";
    if (std::system(dbinit.c_str()) != 0)
    {
        std::fprintf(stderr, "bench: Lathmere -DBINIT failed\n");
        return 1;
    }
    // The runtime gets an argument list holding just the program name. The real one is left whole
    // for benchmark::Initialize, so options such as --benchmark_filter never reach the runtime.
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    if (!MakeClients())
    {
        std::fprintf(stderr, "bench: the LogEvent objects could not be made\n");
        return 1;
    }
    // Evaluated left to right: the events, the labels and the database setting are in place before
    // either list object is activated.
    if (!FillForSegments(site->Path().string()) ||
        !(g_list = MakeList(CLSID_EventListHandler, g_listObject)) ||
        !(g_bare = MakeList(kBareSegmentClass, g_bareObject)))
    {
        std::fprintf(stderr, "bench: the event list objects could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These globals would otherwise live until after main returns. They are emptied here so that
    // no proxy or remote object outlasts the runtime, and the site goes only after the runtime has
    // ended.
    g_clients.clear();
    g_list.reset();
    g_bare.reset();
    g_listObject.reset();
    g_bareObject.reset();
    CRemoteRuntime::Uninitialize();
    site.reset();
    return 0;
}
