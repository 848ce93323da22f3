// The event log's costs beside hand-written SQLite doing the same durable work (WAL, synchronous=FULL):
// - durable events: each logging call stages its event in its own commit and one worker moves the staged
//   events into the log with their UIDs in one commit per wake; per event, from 1 and from 8 threads. The
//   hand-written side inserts each staged row in its own commit (under one lock, as the queue lock) and its
//   worker moves the staged rows with the counter in one commit per wake.
// - the purge of a log in transactions of 100 events (oldest first), beside DELETEs of the same rows in the
//   same batches on a table with the same two indexes.
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "ObjectStore/Transaction.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
using namespace zp::lathmere;
namespace os = zp::objectstore;

std::filesystem::path ScratchDir()
{
    static const std::filesystem::path dir = []
    {
        auto d = std::filesystem::temp_directory_path() / ("lathmere-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// ---- durable events through the event log ----
std::unique_ptr<CEventLog> g_log;

void BM_EventLogDurable(benchmark::State& state)
{
    const std::string path = (ScratchDir() / "events.db").string();
    if (state.thread_index() == 0)
    {
        if (FAILED(CreateEventDatabase(path)))
            state.SkipWithError("DBINIT failed");
        g_log = std::make_unique<CEventLog>([path] { return path; }, nullptr);
        g_log->Start();
    }
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_log->Stage(45000.0 + i++ / 86400.0,
                                              static_cast<LONG>(state.thread_index()),
                                              "Port 3 threshold 2 violation", 0x400000, false));
    if (state.thread_index() == 0)
    {
        g_log->WaitUntilIdle(); // every event stored
        g_log->Stop();
        g_log.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventLogDurable)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

// ---- the same by hand ----
struct CHandLog
{
    sqlite3* staging = nullptr;
    sqlite3* worker = nullptr;
    sqlite3_stmt* insert = nullptr;
    std::mutex queue;
    std::mutex signalMutex;
    std::condition_variable signal;
    bool pending = false;
    bool stop = false;
    bool busy = false;
    std::thread thread;

    static sqlite3* Open(const std::string& path)
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        return db;
    }
    explicit CHandLog(const std::string& path)
    {
        std::filesystem::remove(path);
        staging = Open(path);
        sqlite3_exec(
            staging,
            "CREATE TABLE staged (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
            "type INTEGER, text TEXT);"
            "CREATE TABLE events (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
            "uid INTEGER, type INTEGER, text TEXT);"
            "CREATE INDEX events_date ON events(date); CREATE INDEX events_source ON events(source);"
            "CREATE TABLE counter (next INTEGER); INSERT INTO counter VALUES (0);",
            nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(staging,
                           "INSERT INTO staged (date, internal, source, type, text) VALUES (?,0,?,?,?)", -1,
                           &insert, nullptr);
        worker = Open(path);
        thread = std::thread([this] { Work(); });
    }
    ~CHandLog()
    {
        {
            std::lock_guard lock(signalMutex);
            stop = true;
        }
        signal.notify_all();
        thread.join();
        sqlite3_finalize(insert);
        sqlite3_close(staging);
        sqlite3_close(worker);
    }
    void Stage(double date, int source, const char* text, int type)
    {
        {
            std::lock_guard lock(queue);
            sqlite3_exec(staging, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_double(insert, 1, date);
            sqlite3_bind_int(insert, 2, source);
            sqlite3_bind_int(insert, 3, type);
            sqlite3_bind_text(insert, 4, text, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(staging, "COMMIT", nullptr, nullptr, nullptr);
        }
        {
            std::lock_guard lock(signalMutex);
            pending = true;
        }
        signal.notify_all();
    }
    void Work()
    {
        std::unique_lock lock(signalMutex);
        for (;;)
        {
            signal.wait(lock, [this] { return pending || stop; });
            if (!pending && stop)
                return;
            pending = false;
            busy = true;
            lock.unlock();
            {
                std::lock_guard q(queue);
                sqlite3_exec(worker,
                             "BEGIN IMMEDIATE;"
                             "INSERT INTO events (date, internal, source, uid, type, text) "
                             "SELECT date, internal, source, (SELECT next FROM counter) + "
                             "(SELECT count(*) FROM staged s2 WHERE s2.id < staged.id), type, text "
                             "FROM staged ORDER BY id;"
                             "UPDATE counter SET next = next + (SELECT count(*) FROM staged);"
                             "DELETE FROM staged; COMMIT;",
                             nullptr, nullptr, nullptr);
            }
            lock.lock();
            busy = false;
            signal.notify_all();
        }
    }
    void WaitUntilIdle()
    {
        std::unique_lock lock(signalMutex);
        signal.wait(lock, [this] { return !pending && !busy; });
    }
};
std::unique_ptr<CHandLog> g_hand;

void BM_HandWrittenDurable(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_hand = std::make_unique<CHandLog>((ScratchDir() / "hand.db").string());
    int i = 0;
    for (auto _ : state)
        g_hand->Stage(45000.0 + i++ / 86400.0, state.thread_index(), "Port 3 threshold 2 violation",
                      0x400000);
    if (state.thread_index() == 0)
    {
        g_hand->WaitUntilIdle();
        g_hand.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWrittenDurable)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

// ---- purge ----
void FillEventLog(const std::string& path, std::int64_t n)
{
    (void)CreateEventDatabase(path);
    std::shared_ptr<os::Database> db;
    (void)os::Database::Open(path, os::OpenMode::Update, db);
    for (std::int64_t done = 0; done < n;)
    {
        const std::int64_t chunk = std::min<std::int64_t>(n - done, 50000);
        os::RunTransaction(*db, ZP_TX_LABEL("fill"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               auto* c = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                               EventList* list = tx.Get(c->m_pEvents);
                               for (std::int64_t i = 0; i < chunk; ++i)
                               {
                                   auto* e = tx.New<CEvent>();
                                   e->m_dateLoggedDate = 45000.0 + (done + i) / 86400.0;
                                   e->m_lUID = c->m_lNextUID;
                                   c->m_lNextUID = c->m_lNextUID + 1;
                                   e->m_lSourceID = static_cast<LONG>((done + i) % 200);
                                   e->m_nTypeOfEvent = 0x400000;
                                   e->m_strDescription = "Port 3 threshold 2 violation";
                                   list->InsertLast(os::Ref<CEvent>(e));
                               }
                           });
        done += chunk;
    }
}

void BM_EventLogPurge(benchmark::State& state)
{
    const std::string path = (ScratchDir() / "purge.db").string();
    for (auto _ : state)
    {
        state.PauseTiming();
        FillEventLog(path, state.range(0));
        std::shared_ptr<os::Database> db;
        (void)os::Database::Open(path, os::OpenMode::Update, db);
        state.ResumeTiming();
        benchmark::DoNotOptimize(PurgeEvents(*db, {}));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventLogPurge)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HandWrittenPurge(benchmark::State& state)
{
    const std::string path = (ScratchDir() / "hand-purge.db").string();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove(path);
        sqlite3* db = CHandLog::Open(path);
        sqlite3_exec(
            db,
            "CREATE TABLE events (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
            "uid INTEGER, type INTEGER, text TEXT);"
            "CREATE INDEX events_date ON events(date); CREATE INDEX events_source ON events(source);"
            "BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* fill = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO events (date, internal, source, uid, type, text) VALUES (?,0,?,?,?,?)", -1,
            &fill, nullptr);
        for (std::int64_t i = 0; i < state.range(0); ++i)
        {
            sqlite3_bind_double(fill, 1, 45000.0 + i / 86400.0);
            sqlite3_bind_int(fill, 2, static_cast<int>(i % 200));
            sqlite3_bind_int64(fill, 3, i);
            sqlite3_bind_int(fill, 4, 0x400000);
            sqlite3_bind_text(fill, 5, "Port 3 threshold 2 violation", -1, SQLITE_STATIC);
            sqlite3_step(fill);
            sqlite3_reset(fill);
        }
        sqlite3_finalize(fill);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* batch = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT 100)",
                           -1, &batch, nullptr);
        state.ResumeTiming();
        for (;;)
        {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_step(batch);
            sqlite3_reset(batch);
            const int removed = sqlite3_changes(db);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            if (removed < 100)
                break;
        }
        state.PauseTiming();
        sqlite3_finalize(batch);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandWrittenPurge)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(ScratchDir());
    return 0;
}
