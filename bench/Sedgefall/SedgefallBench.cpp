// NewAlarm through Sedgefall beside its baseline, from 1 caller and from 8:
//   BM_NewAlarm           NewAlarm on an AlarmManager of the caller's own (session check, the durable commit,
//                         the notification to 10 subscribed recorder clients, which record quietly)
//   BM_BareCallAndCommit  the same callers: one plain call to a trivial servant in another process (the
//                         events test server's BareCalls with no sink) and one INSERT committed by hand in
//                         SQLite (WAL, synchronous=FULL, the store's durable default), a connection per
//                         caller
// Time per alarm is the real time per item. The sink calls are made by the server's worker after NewAlarm
// has answered; a backlog it still works on runs on into the rows after it (the baseline's rows come last).
#include "Interfaces/Slice/SideServerClasses.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "RecorderProcess.h"
#include "SEDGEFALLLib.h"
#include "SideServerEventsTest.h"
#include "SideServerSite.h"

#include <benchmark/benchmark.h>
#include <Ice/Ice.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
namespace A = Zephrin::Sedgefall;

constexpr int kToken = 7;
constexpr int kRecorders = 10;
std::string g_sitePath;
std::string g_rowsPath;
std::mutex g_mutex;
std::vector<std::shared_ptr<CRemoteObject>> g_objects;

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

void BM_NewAlarm(benchmark::State& state)
{
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    long failed = !m;
    for (auto _ : state)
    {
        if (failed)
            break;
        int id = 0;
        const int uid = state.thread_index();
        failed += FAILED(Modal(
                      [&] {
                          return m->NewAlarm({uid, A::ALARMS_MINOR, "bench", 24, 40000.0, 0}, kToken, id);
                      })) ||
                  id <= 0;
    }
    if (failed)
        state.SkipWithError("NewAlarm failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_BareCallAndCommit(benchmark::State& state)
{
    auto source = Make<ZpSideEventsTest::ITestEventSourcePrx>(zp::sideserver::test::CLSID_EventSourceMta,
                                                              "ITestEventSource");
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = source && sqlite3_open(g_rowsPath.c_str(), &db) == SQLITE_OK &&
              sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO row (uid, source) VALUES (?1, ?2)", -1, &insert, nullptr) ==
                  SQLITE_OK;
    for (auto _ : state)
    {
        if (!ok)
            break;
        ok = SUCCEEDED(Modal([&] { return source->BareCalls(1); }));
        ok = ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int(insert, 1, state.thread_index());
        sqlite3_bind_text(insert, 2, "bench", -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("the call or the commit failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewAlarm)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCallAndCommit)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool Expect(const std::string& got, const std::string& prefix)
{
    if (got.rfind(prefix, 0) == 0)
        return true;
    std::fprintf(stderr, "bench: expected \"%s...\", got \"%s\"\n", prefix.c_str(), got.c_str());
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    using zp::server::test::CSideServerSite;
    const std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + "\n" +
                                 "EventsMta zp_sideserver_events_server mta " +
                                 StringFromGUID(zp::sideserver::test::CLSID_EventSourceMta) + "\n";
    CSideServerSite site(manifest, {"Zephrin.IdleExit=30", "Zephrin.SinkTimeout=1500"});
    if (!site.Started())
        return 1;
    g_sitePath = site.Path().string();
    site.WriteSecurityScript("check 7 * 1 0\n");
    const std::string database = g_sitePath + "/databases/ZPAlarm.db";
    g_rowsPath = g_sitePath + "/databases/bench-rows.db";
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key) !=
            ERROR_SUCCESS ||
        key.WriteString("ZPAlarmDatabase", database) != ERROR_SUCCESS)
        return 1;
    const std::string dbinit = "cd '" + g_sitePath + "' && ZP_SITE='" + g_sitePath + "' '" +
                               ZP_SEDGEFALL_BIN_DIR + "/Sedgefall' -DBINIT >/dev/null";
    sqlite3* rows = nullptr;
    if (std::system(dbinit.c_str()) != 0 || sqlite3_open(g_rowsPath.c_str(), &rows) != SQLITE_OK ||
        sqlite3_exec(rows, "PRAGMA journal_mode=WAL; CREATE TABLE row (oid INTEGER PRIMARY KEY, uid, source)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        std::fprintf(stderr, "bench: the databases could not be made\n");
        return 1;
    }
    sqlite3_close(rows);
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    {
        std::vector<std::unique_ptr<zp::sideserver::test::CRecorderProcess>> recorders;
        for (int i = 0; i < kRecorders; ++i)
        {
            auto r = std::make_unique<zp::sideserver::test::CRecorderProcess>(
                g_sitePath, std::string(ZP_SEDGEFALL_BIN_DIR) + "/zp_sedgefall_recorder");
            if (!r->Started() || !Expect(r->Send("quiet"), "quiet") ||
                !Expect(r->Send("create R " + StringFromGUID(CLSID_AlarmManager)), "create R 0x00000000") ||
                !Expect(r->Send("sink R alarms"), "sink") ||
                !Expect(r->Send("advise R IAlarmUpdate R"), "advise R") ||
                !Expect(r->Send("security R 1"), "security 0x00000000"))
            {
                std::fprintf(stderr, "bench: recorder %d could not subscribe\n", i);
                return 1;
            }
            recorders.push_back(std::move(r));
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_objects.clear();
    }
    CRemoteRuntime::Uninitialize();
    return 0;
}
