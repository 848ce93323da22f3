// NewAlarm through Sedgefall beside its baseline, from 1 caller and from 8:
//   BM_NewAlarm           NewAlarm on an AlarmManager of the caller's own (session check, the durable commit,
//                         the notification to 10 subscribed recorder clients, which record quietly)
//   BM_BareCallAndCommit  the same callers: one plain call to a trivial servant in another process (the
//                         events test server's BareCalls with no sink) and one INSERT committed by hand in
//                         SQLite (WAL, synchronous=FULL, the store's durable default), a connection per
//                         caller
//   BM_CheckedCallAndCommit  like-for-like for the session check: the same commit, and a plain NewAlarm to
//                         a servant in another process that makes only the session check that Sedgefall's
//                         objects make (SedgefallCheckedCallServer: a call to the security server) and
//                         answers
//   BM_DeliveryLatency    the time from NewAlarm's return (in this process) to the last of the 10 clients'
//                         sink calls (in each recorder), both on CLOCK_MONOTONIC: median and 99th
//                         percentile. callers:1 and callers:8 raise flat out (2,000 alarms in all, the load
//                         of BM_NewAlarm); paced:1 raises one alarm at a time, the next once all 10 have it
//   BM_Bare10SinkCalls    beside the paced row: one call into the events test server (multithreaded), which
//                         makes 10 plain calls to a sink of each of the same 10 clients, one after the other,
//                         each over that client's own connection (BareCalls): the least a delivery to the 10
//                         clients takes
//   BM_PacedNewAlarmBesideBaselines  1 caller, call by call in turn: NewAlarm, then the bare call with its
//                         commit, then the checked call with its commit, each timed alone (medians and
//                         ratios)
// Time per alarm is the real time per item. The sink calls are made by the server's worker after NewAlarm
// has answered; each latency row waits until every client has every alarm of the row.
// Each row but BM_Bare10SinkCalls starts once the clients have every notification of the rows before it, so
// that no row pays for another's deliveries (a NewAlarm row pays for its own). The security server is
// ZPSecurity itself, and the callers use a session of the central server's account.
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "RecorderProcess.h"
#include "SEDGEFALLLib.h"
#include "SideServerEventsTest.h"
#include "SideServerSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
namespace A = Zephrin::Sedgefall;

int g_token = 0; // the central server account's session
constexpr int kRecorders = 10;
std::string g_sitePath;
std::string g_rowsPath;
std::mutex g_mutex;
std::vector<std::shared_ptr<CRemoteObject>> g_objects;
std::vector<std::unique_ptr<zp::sideserver::test::CRecorderProcess>> g_recorders;
std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> g_bare10;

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

bool WaitForEveryNotification();
int RaiseOne(const std::shared_ptr<A::IAlarmManagerPrx>& m, int uid);

void BM_NewAlarm(benchmark::State& state)
{
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    long failed = !m || (state.thread_index() == 0 && !WaitForEveryNotification());
    for (auto _ : state)
    {
        if (failed)
            break;
        failed += RaiseOne(m, state.thread_index()) <= 0;
    }
    if (failed)
        state.SkipWithError("NewAlarm failed");
    state.SetItemsProcessed(state.iterations());
}

// The class of SedgefallCheckedCallServer (the bench's own).
constexpr CLSID kCheckedCallClass = MakeGuid("{3E9A51C4-7B2D-4F60-8C1E-5D4A2B9F7E13}");

// The hand-written durable commit of one row, on a connection of its own.
class CRowCommit
{
public:
    CRowCommit()
    {
        m_ok = sqlite3_open(g_rowsPath.c_str(), &m_db) == SQLITE_OK &&
               sqlite3_busy_timeout(m_db, 5000) == SQLITE_OK &&
               sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(m_db, "INSERT INTO row (uid, source) VALUES (?1, ?2)", -1, &m_insert,
                                  nullptr) == SQLITE_OK;
    }
    ~CRowCommit()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    CRowCommit(const CRowCommit&) = delete;
    CRowCommit& operator=(const CRowCommit&) = delete;

    bool Commit(int uid)
    {
        bool ok = m_ok && sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int(m_insert, 1, uid);
        sqlite3_bind_text(m_insert, 2, "bench", -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(m_insert) == SQLITE_DONE;
        sqlite3_reset(m_insert);
        return ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    bool m_ok = false;
};

// The calls of the rows: NewAlarm (the id it answers, 0 on failure), the bare call and the checked call.
int RaiseOne(const std::shared_ptr<A::IAlarmManagerPrx>& m, int uid)
{
    int id = 0;
    return SUCCEEDED(Modal(
               [&] {
                   return m->NewAlarm({uid, A::ALARMS_MINOR, "bench", 24, 40000.0, 0}, g_token, id);
               }))
               ? id
               : 0;
}
bool BareCall(const std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx>& source)
{
    return SUCCEEDED(Modal([&] { return source->BareCalls(1); }));
}
std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> MakeBareSource()
{
    return Make<ZpSideEventsTest::ITestEventSourcePrx>(zp::sideserver::test::CLSID_EventSourceMta,
                                                       "ITestEventSource");
}

// The hand-written commit of one row (a connection per caller) after `call`, each iteration.
template <class Call> void CallAndCommit(benchmark::State& state, bool ok, Call&& call)
{
    if (state.thread_index() == 0 && !WaitForEveryNotification())
        ok = false;
    CRowCommit rows;
    for (auto _ : state)
    {
        if (!ok)
            break;
        ok = call() && rows.Commit(state.thread_index());
    }
    if (!ok)
        state.SkipWithError("the call or the commit failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_BareCallAndCommit(benchmark::State& state)
{
    auto source = MakeBareSource();
    CallAndCommit(state, source != nullptr, [&] { return BareCall(source); });
}

void BM_CheckedCallAndCommit(benchmark::State& state)
{
    auto m = Make<A::IAlarmManagerPrx>(kCheckedCallClass, "IAlarmManager");
    const int uid = state.thread_index();
    CallAndCommit(state, m != nullptr, [&] { return RaiseOne(m, uid) == 1; });
}
BENCHMARK(BM_NewAlarm)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCallAndCommit)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckedCallAndCommit)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The arrivals the recorder kept since it was last asked: id to nanoseconds.
void TakeStamps(zp::sideserver::test::CRecorderProcess& r, std::map<int, std::int64_t>& arrived)
{
    std::istringstream in(r.Send("stamps R"));
    std::string word;
    in >> word; // "stamps"
    while (in >> word)
    {
        const auto colon = word.find(':');
        if (colon != std::string::npos)
            arrived.emplace(std::stoi(word.substr(0, colon)), std::stoll(word.substr(colon + 1)));
    }
}

// Waits until every recorder has every id of `returned` (at most 60 s); false when one is still missing.
bool WaitForDelivery(const std::map<int, std::int64_t>& returned,
                     std::vector<std::map<int, std::int64_t>>& arrived)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t r = 0; r < g_recorders.size(); ++r)
        for (;;)
        {
            TakeStamps(*g_recorders[r], arrived[r]);
            const bool all = std::all_of(returned.begin(), returned.end(),
                                         [&](const auto& entry) { return arrived[r].contains(entry.first); });
            if (all)
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    return true;
}

// The rows before may have left a backlog: an alarm delivered to every client marks its end (the clients
// are told in the order the alarms were stored). The stamps taken meanwhile are dropped.
bool WaitForEveryNotification()
{
    std::vector<std::map<int, std::int64_t>> arrived(g_recorders.size());
    auto marking = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    int marker = 0;
    return marking &&
           SUCCEEDED(Modal(
               [&] {
                   return marking->NewAlarm({99, A::ALARMS_MINOR, "marker", 24, 40000.0, 0}, g_token, marker);
               })) &&
           marker > 0 && WaitForDelivery({{marker, 0}}, arrived);
}

// range(0): callers raising flat out; range(1): 1 for one alarm at a time.
void BM_DeliveryLatency(benchmark::State& state)
{
    const int callers = static_cast<int>(state.range(0));
    const bool paced = state.range(1) != 0;
    const int alarms = paced ? 300 : 2000;
    std::vector<std::map<int, std::int64_t>> arrived(g_recorders.size());
    if (!WaitForEveryNotification())
    {
        state.SkipWithError("the first alarm did not reach every client");
        return;
    }
    std::map<int, std::int64_t> returned;
    std::mutex mutex;
    bool ok = true;
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        for (int c = 0; c < callers; ++c)
            threads.emplace_back(
                [&, c]
                {
                    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
                    for (int i = 0; m && i < alarms / callers; ++i)
                    {
                        int id = 0;
                        const HRESULT hr = Modal(
                            [&] {
                                return m->NewAlarm({100 + c, A::ALARMS_MINOR, "latency", 24, 40000.0, 0},
                                                   g_token, id);
                            });
                        const auto at = MonotonicNanoseconds();
                        std::lock_guard lock(mutex);
                        ok = ok && SUCCEEDED(hr) && id > 0;
                        returned[id] = at;
                        if (paced && !WaitForDelivery({{id, at}}, arrived))
                            ok = false;
                    }
                });
        for (auto& t : threads)
            t.join();
        ok = ok && WaitForDelivery(returned, arrived);
    }
    if (!ok)
    {
        state.SkipWithError("an alarm failed or did not reach every client");
        return;
    }
    std::vector<double> latencies;
    for (const auto& [id, at] : returned)
    {
        std::int64_t last = 0;
        for (const auto& a : arrived)
            last = std::max(last, a.at(id));
        latencies.push_back(static_cast<double>(last - at) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["alarms"] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}
void BM_Bare10SinkCalls(benchmark::State& state)
{
    for (auto _ : state)
        if (!g_bare10 || FAILED(Modal([&] { return g_bare10->BareCalls(1); })))
        {
            state.SkipWithError("the bare calls failed");
            return;
        }
}

BENCHMARK(BM_DeliveryLatency)
    ->ArgNames({"callers", "paced"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare10SinkCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One caller, in turn: a NewAlarm; once every client has it (not timed), the bare call with its commit; then
// the checked call with its commit. Each is timed on its own, so that the three share the load of the
// moment, and NewAlarm meets no backlog of deliveries. Counters: the three medians in microseconds and
// NewAlarm's ratios to the two baselines.
void BM_PacedNewAlarmBesideBaselines(benchmark::State& state)
{
    auto m = Make<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager");
    auto checked = Make<A::IAlarmManagerPrx>(kCheckedCallClass, "IAlarmManager");
    auto source = MakeBareSource();
    CRowCommit rows;
    std::vector<std::map<int, std::int64_t>> arrived(g_recorders.size());
    std::vector<double> raised, bare, checkedCalls;
    bool ok = m && checked && source && WaitForEveryNotification();
    for (auto _ : state)
    {
        if (!ok)
            break;
        const auto t0 = MonotonicNanoseconds();
        const int id = RaiseOne(m, 0);
        const auto t1 = MonotonicNanoseconds();
        ok = id > 0 && WaitForDelivery({{id, t1}}, arrived);
        const auto t2 = MonotonicNanoseconds();
        ok = ok && BareCall(source) && rows.Commit(0);
        const auto t3 = MonotonicNanoseconds();
        ok = ok && RaiseOne(checked, 0) == 1 && rows.Commit(0);
        const auto t4 = MonotonicNanoseconds();
        raised.push_back(static_cast<double>(t1 - t0) / 1e3);
        bare.push_back(static_cast<double>(t3 - t2) / 1e3);
        checkedCalls.push_back(static_cast<double>(t4 - t3) / 1e3);
    }
    if (!ok)
    {
        state.SkipWithError("a call, a commit or a delivery failed");
        return;
    }
    const double newAlarm = Median(raised);
    state.counters["newalarm_us"] = newAlarm;
    state.counters["bare_commit_us"] = Median(bare);
    state.counters["checked_commit_us"] = Median(checkedCalls);
    state.counters["ratio"] = newAlarm / Median(bare);
    state.counters["ratio_checked"] = newAlarm / Median(checkedCalls);
}
BENCHMARK(BM_PacedNewAlarmBesideBaselines)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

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
                                 StringFromGUID(zp::sideserver::test::CLSID_EventSourceMta) + "\n" +
                                 "SedgefallChecked SedgefallCheckedCallServer mta " +
                                 StringFromGUID(kCheckedCallClass) + "\n";
    CSideServerSite site(manifest, {"Zephrin.IdleExit=30", "Zephrin.SinkTimeout=1500"},
                         CSideServerSite::Security::Real);
    if (!site.Started())
        return 1;
    g_sitePath = site.Path().string();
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
        // The central server's session, alive while its login object is.
        std::shared_ptr<CRemoteObject> loginObject;
        int code = -1;
        g_token = CSideServerSite::LogIn("zpserver", CSideServerSite::kServerPassword, loginObject, code);
        if (code != CALL_OK)
        {
            std::fprintf(stderr, "bench: the central server's account could not log in (code %d)\n", code);
            return 1;
        }
        auto& recorders = g_recorders;
        g_bare10 = Make<ZpSideEventsTest::ITestEventSourcePrx>(zp::sideserver::test::CLSID_EventSourceMta,
                                                               "ITestEventSource");
        if (!g_bare10)
            return 1;
        const std::string bareObject = g_objects.back()->Object()->ice_toString();
        for (int i = 0; i < kRecorders; ++i)
        {
            auto r = std::make_unique<zp::sideserver::test::CRecorderProcess>(
                g_sitePath, std::string(ZP_SEDGEFALL_BIN_DIR) + "/zp_sedgefall_recorder");
            if (!r->Started() || !Expect(r->Send("quiet"), "quiet") ||
                !Expect(r->Send("create R " + StringFromGUID(CLSID_AlarmManager)), "create R 0x00000000") ||
                !Expect(r->Send("sink R stamped"), "sink") ||
                !Expect(r->Send("advise R IAlarmUpdate R"), "advise R") ||
                !Expect(r->Send("security R 1"), "security 0x00000000") ||
                !Expect(r->Send("attach E " + bareObject), "attach E 0x00000000") ||
                !Expect(r->Send("sink B events"), "sink") ||
                !Expect(r->Send("advisebare E B"), "advisebare 0x00000000"))
            {
                std::fprintf(stderr, "bench: recorder %d could not subscribe\n", i);
                return 1;
            }
            recorders.push_back(std::move(r));
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_bare10.reset();
        g_objects.clear();
        recorders.clear();
        loginObject.reset();
    }
    CRemoteRuntime::Uninitialize();
    return 0;
}
