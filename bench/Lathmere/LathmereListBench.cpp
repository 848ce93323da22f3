// The event list and the label search, in process, beside hand-written SQLite doing the same work:
// - paging: a log of 1,000,000 events, one every 3.6 seconds up to an hour after the start (so the past hour
//   holds about 1,000 throughout);
//   RetrieveEventList for the past hour and then every SendSegment to the end (the last one empty), with and
//   without central labels for the sources. The hand-written side works on a copy of the events in one table
//   with the same indexes (and, SameFile, on the object store's own file beside its CEvent table): an indexed
//   INSERT ... SELECT of the matching UIDs into a result table, then per segment a SELECT of the 40 newest
//   joined to the events and a DELETE of them, each in its own durable transaction.
// - search: 20,000 labels and a three-star pattern, beside a loop of exact comparisons over the same labels
//   read the same way (one read transaction over the dictionary).
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventList.h"
#include "Server/ZPLathmere/EventListHandlerObject.h"
#include "Server/ZPLathmere/EventRecords.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"

#include "EventFill.h"
#include "HandLog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::lathmere;
using zp::lathmere::bench::CHandLog;
namespace os = zp::objectstore;

constexpr std::int64_t kEvents = 1000000;
constexpr double kStep = 3.6 / 86400.0; // days between two events
constexpr int kSources = 200;
constexpr int kLabels = 20000;

std::filesystem::path ScratchDir()
{
    static const std::filesystem::path dir = []
    {
        auto d =
            std::filesystem::temp_directory_path() / ("lathmere-list-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string EventPath()
{
    return (ScratchDir() / "events.db").string();
}
std::string HandPath()
{
    return (ScratchDir() / "hand.db").string();
}
std::string CentralPath()
{
    return (ScratchDir() / "central.db").string();
}

void SetCentralDatabase(const std::string& path)
{
    zp::reg::CRegistryKey key;
    zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_ALL_ACCESS, key);
    key.WriteString("database", path);
}

// The log and its hand-written copy, made once. The newest event is dated an hour after the fill, so that the
// past hour holds the same number of events (about 1,000) in every row however long the run takes; the rows
// that come later would otherwise page fewer events.
DATE g_now = 0;
void FillLogs()
{
    if (g_now != 0)
        return;
    g_now = UtcNowOleDate() + 1.0 / 24.0;
    const auto dateOf = [](std::int64_t i) { return g_now - static_cast<double>(kEvents - 1 - i) * kStep; };
    zp::lathmere::bench::FillEventLog(EventPath(), kEvents, dateOf, kSources);

    std::filesystem::remove(HandPath());
    sqlite3* hand = CHandLog::Open(HandPath());
    sqlite3_exec(hand,
                 "CREATE TABLE events (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
                 "uid INTEGER, type INTEGER, text TEXT);"
                 "CREATE INDEX events_date ON events(date); CREATE INDEX events_source ON events(source);"
                 "CREATE TABLE result (uid INTEGER PRIMARY KEY, date REAL);"
                 "CREATE INDEX result_date ON result(date, uid);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* fill = nullptr;
    sqlite3_prepare_v2(hand,
                       "INSERT INTO events (date, internal, source, uid, type, text) VALUES (?,0,?,?,?,?)",
                       -1, &fill, nullptr);
    for (std::int64_t i = 0; i < kEvents; ++i)
    {
        sqlite3_bind_double(fill, 1, dateOf(i));
        sqlite3_bind_int(fill, 2, static_cast<int>(i % kSources));
        sqlite3_bind_int64(fill, 3, i);
        sqlite3_bind_int(fill, 4, 0x400000);
        sqlite3_bind_text(fill, 5, "Port 3 threshold 2 violation", -1, SQLITE_STATIC);
        sqlite3_step(fill);
        sqlite3_reset(fill);
    }
    sqlite3_finalize(fill);
    sqlite3_exec(hand, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(hand);
}

void WriteCentralLabels(int count)
{
    zp::server::DatabasePtr db;
    (void)zp::server::create_database(CentralPath(), 1, db);
    (void)ZP_UPDATE_TRANSACTION(*db, "dbinit",
                                [&](zp::server::Transaction& tx)
                                {
                                    auto* labels = tx.New<zp::server::LabelDictionary>(500);
                                    tx.SetRoot("elementLabels", os::Ref<zp::server::LabelDictionary>(labels));
                                    for (int uid = 0; uid < count; ++uid)
                                        labels->Insert(uid,
                                                       os_CString("Port " + std::to_string(uid) + " node"));
                                });
    zp::server::close_database(db);
}

// ---- paging ----
// The calling thread's CPU time in user mode, in ms: the CPU time without the kernel's share, most of which
// is the flush of each durable commit and varies with the machine's load. Rows "user_ms" per iteration.
double ThreadUserMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec) / 1e3;
}

void BM_EventListPastHour(benchmark::State& state)
{
    FillLogs();
    const bool labels = state.range(0) != 0;
    if (labels)
        WriteCentralLabels(kSources);
    SetCentralDatabase(labels ? CentralPath() : (ScratchDir() / "none" / "central.db").string());
    CEventListHandlerObject handler([](std::int32_t, std::int32_t)
                                    { return static_cast<std::int32_t>(CALL_OK); },
                                    [] { return EventPath(); }, [] { return false; });
    EventListFilter pastHour;
    pastHour.parmsMask = PARM_TIME_PERIOD;
    pastHour.timePeriod = 0;
    std::int64_t rows = 0;
    double userMs = 0;
    for (auto _ : state)
    {
        const double start = ThreadUserMs();
        int parts = 0;
        if (handler.Retrieve(1, pastHour, parts) != CALL_OK)
        {
            state.SkipWithError("RetrieveEventList failed");
            return;
        }
        for (int count = 1; count > 0;)
        {
            VARIANT segment;
            VariantInit(&segment);
            if (handler.Segment(1, count, segment) != CALL_OK)
            {
                state.SkipWithError("SendSegment failed");
                return;
            }
            rows += count;
            VariantClear(&segment);
        }
        userMs += ThreadUserMs() - start;
        state.PauseTiming();
        (void)handler.Conclude(1);
        state.ResumeTiming();
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
    state.counters["user_ms"] = userMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EventListPastHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The hand-written paging: the INSERT ... SELECT of the past hour, then the segments until one is empty, each
// in its own durable transaction; finalizes the statements.
void HandPaging(benchmark::State& state, sqlite3* db, sqlite3_stmt* fill, sqlite3_stmt* page,
                sqlite3_stmt* drop)
{
    std::int64_t rows = 0;
    const double start = ThreadUserMs();
    for (auto _ : state)
    {
        const DATE now = UtcNowOleDate();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_double(fill, 1, now - 1.0 / 24.0);
        sqlite3_bind_double(fill, 2, now);
        sqlite3_step(fill);
        sqlite3_reset(fill);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        for (int count = 1; count > 0;)
        {
            count = 0;
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            while (sqlite3_step(page) == SQLITE_ROW)
            {
                benchmark::DoNotOptimize(sqlite3_column_text(page, 3));
                ++count;
            }
            sqlite3_reset(page);
            sqlite3_step(drop);
            sqlite3_reset(drop);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            rows += count;
        }
    }
    const double userMs = ThreadUserMs() - start;
    sqlite3_finalize(fill);
    sqlite3_finalize(page);
    sqlite3_finalize(drop);
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
    state.counters["user_ms"] = userMs / static_cast<double>(state.iterations());
}

void BM_HandWrittenPastHour(benchmark::State& state)
{
    FillLogs();
    sqlite3* db = CHandLog::Open(HandPath());
    sqlite3_stmt *fill = nullptr, *page = nullptr, *drop = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO result (uid, date) SELECT uid, date FROM events WHERE date >= ?1 AND date "
        "<= ?2 AND internal = 0",
        -1, &fill, nullptr);
    sqlite3_prepare_v2(
        db,
        "SELECT e.uid, e.date, e.source, e.text, e.type FROM result r CROSS JOIN events e ON e.uid = "
        "r.uid ORDER BY r.date DESC, r.uid DESC LIMIT 40",
        -1, &page, nullptr);
    sqlite3_prepare_v2(db,
                       "DELETE FROM result WHERE uid IN (SELECT uid FROM result ORDER BY date DESC, uid DESC "
                       "LIMIT 40)",
                       -1, &drop, nullptr);
    sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS events_uid ON events(uid)", nullptr, nullptr, nullptr);
    HandPaging(state, db, fill, page, drop);
    sqlite3_close(db);
}
BENCHMARK(BM_HandWrittenPastHour)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same hand-written work on the object store's own file: a result table beside the CEvent table.
void BM_HandWrittenPastHourSameFile(benchmark::State& state)
{
    FillLogs();
    sqlite3* db = CHandLog::Open(EventPath());
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS hand_result (oid INTEGER PRIMARY KEY, date REAL, uid INTEGER);"
                 "CREATE INDEX IF NOT EXISTS hand_result_date ON hand_result(date, uid);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *fill = nullptr, *page = nullptr, *drop = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO hand_result (oid, date, uid) SELECT oid, \"m_dateLoggedDate\", \"m_lUID\" FROM "
        "\"CEvent\" WHERE \"m_dateLoggedDate\" >= ?1 AND \"m_dateLoggedDate\" <= ?2 AND "
        "\"m_bIsInternal\" = 0",
        -1, &fill, nullptr);
    sqlite3_prepare_v2(
        db,
        "SELECT e.\"m_lUID\", e.\"m_dateLoggedDate\", e.\"m_lSourceID\", e.\"m_strDescription\", "
        "e.\"m_nTypeOfEvent\" FROM hand_result r CROSS JOIN \"CEvent\" e ON e.oid = r.oid ORDER BY "
        "r.date DESC, r.uid DESC LIMIT 40",
        -1, &page, nullptr);
    sqlite3_prepare_v2(
        db,
        "DELETE FROM hand_result WHERE oid IN (SELECT oid FROM hand_result ORDER BY date DESC, uid "
        "DESC LIMIT 40)",
        -1, &drop, nullptr);
    HandPaging(state, db, fill, page, drop);
    sqlite3_exec(db, "DROP TABLE hand_result", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
BENCHMARK(BM_HandWrittenPastHourSameFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- label search ----
void BM_LabelSearchThreeStars(benchmark::State& state)
{
    WriteCentralLabels(kLabels);
    SetCentralDatabase(CentralPath());
    zp::server::LabelCollection labels(true);
    std::size_t found = 0;
    for (auto _ : state)
        found = labels.search("*ort*1*node").size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_LabelSearchThreeStars)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ExactComparisonLoop(benchmark::State& state)
{
    WriteCentralLabels(kLabels);
    zp::server::DatabasePtr db;
    (void)zp::server::open_database(CentralPath(), true, db);
    const std::string wanted = "Port 12345 node";
    std::size_t found = 0;
    for (auto _ : state)
    {
        (void)ZP_READ_TRANSACTION(*db, "search",
                                  [&](zp::server::Transaction& tx)
                                  {
                                      found = 0;
                                      auto* dictionary =
                                          tx.Get(tx.RootRef<zp::server::LabelDictionary>("elementLabels"));
                                      for (const auto& [uid, label] : dictionary->Entries())
                                          if (label.str() == wanted)
                                              ++found;
                                  });
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_ExactComparisonLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

int main(int argc, char** argv)
{
    zp::server::set_database_error_sink([](const std::string&) {}); // the missing central database, each call
    ::setenv("ZP_REG_HKLM", (ScratchDir() / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_SECRETS", (ScratchDir() / "secrets").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(ScratchDir());
    return 0;
}
