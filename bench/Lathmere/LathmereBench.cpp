// The event log's costs beside hand-written SQLite doing the same durable work (WAL, synchronous=FULL):
// - durable events: each logging call stages its event in its own commit and one worker moves the staged
//   events into the log with their UIDs in one commit per wake; per event, from 1 and from 8 threads. The
//   hand-written side inserts each staged row in its own commit (under one lock, as the queue lock) and its
//   worker moves the staged rows with the counter in one commit per wake.
// - the time from a logging call's return until its event is stored (median and 99th percentile), from 1
//   and from 8 threads logging as fast as they can.
// - the purge of a log in transactions of 100 events (oldest first), beside DELETEs of the same rows in the
//   same batches on a table with the same two indexes.
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "ObjectStore/Transaction.h"

#include "EventFill.h"
#include "HandLog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace zp::lathmere;
using zp::lathmere::bench::CHandLog;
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

// ---- the time from a logging call's return until its event is stored ----
// Every call counts itself before it stages and reads the count once it returns: the event is stored at the
// latest by the first storing step whose total reaches that count (an upper bound: events counted but still
// being staged by other threads are waited for too). The worker's steps are noted with their totals.
struct LatencySample
{
    std::chrono::steady_clock::time_point returned;
    std::int64_t count;
};
std::atomic<std::int64_t> g_issued{0};
std::atomic<int> g_latencyDone{0};
std::mutex g_samplesMutex;
std::vector<LatencySample> g_samples;
std::vector<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> g_steps;

void BM_EventLogLatency(benchmark::State& state)
{
    const std::string path = (ScratchDir() / "latency.db").string();
    if (state.thread_index() == 0)
    {
        if (FAILED(CreateEventDatabase(path)))
            state.SkipWithError("DBINIT failed");
        g_issued = 0;
        g_latencyDone = 0;
        g_samples.clear();
        g_steps.clear();
        g_log = std::make_unique<CEventLog>([path] { return path; }, nullptr);
        g_log->SetStoreObserver(
            [](std::int64_t stored)
            {
                const std::int64_t total = (g_steps.empty() ? 0 : g_steps.back().second) + stored;
                g_steps.emplace_back(std::chrono::steady_clock::now(), total);
            });
        g_log->Start();
    }
    std::vector<LatencySample> mine;
    int i = 0;
    for (auto _ : state)
    {
        g_issued.fetch_add(1);
        benchmark::DoNotOptimize(g_log->Stage(45000.0 + i++ / 86400.0,
                                              static_cast<LONG>(state.thread_index()),
                                              "Port 3 threshold 2 violation", 0x400000, false));
        mine.push_back({std::chrono::steady_clock::now(), g_issued.load()});
    }
    {
        std::lock_guard lock(g_samplesMutex);
        g_samples.insert(g_samples.end(), mine.begin(), mine.end());
    }
    g_latencyDone.fetch_add(1);
    if (state.thread_index() == 0)
    {
        while (g_latencyDone.load() < state.threads())
            std::this_thread::yield();
        g_log->WaitUntilIdle();
        g_log->Stop();
        g_log.reset();
        std::vector<double> micros;
        micros.reserve(g_samples.size());
        for (const LatencySample& sample : g_samples)
        {
            const auto step = std::lower_bound(g_steps.begin(), g_steps.end(), sample.count,
                                               [](const auto& s, std::int64_t c) { return s.second < c; });
            if (step == g_steps.end())
                continue;
            micros.push_back(std::max(
                0.0, std::chrono::duration<double, std::micro>(step->first - sample.returned).count()));
        }
        std::sort(micros.begin(), micros.end());
        state.counters["steps"] = static_cast<double>(g_steps.size());
        if (!micros.empty())
        {
            state.counters["p50_us"] = micros[micros.size() / 2];
            state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventLogLatency)->Threads(1)->Threads(8)->UseRealTime()->MinTime(3.0);

// ---- the same by hand ----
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
    bench::FillEventLog(
        path, n, [](std::int64_t i) { return 45000.0 + static_cast<double>(i) / 86400.0; }, 200);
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
