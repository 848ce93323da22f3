// The event road's rate and latency, in process: a producer writes one outbox row per event in a frame of
// its own (as the element's processing frame does; Arg: events per frame), the outbox worker sends the rows
// in batches to the event log (CEventLog::StageBatch, one durable transaction per batch, answered once it is
// committed), whose worker stores them in the event collection. Figures: events/s from the first frame to
// the last row stored, the latency from a frame's commit to its row's storing (p50, p99), the batch sizes.
// Beside it, raw SQLite inserting the same rows in the same batches (one durable transaction per batch,
// WAL, synchronous=FULL), and the old road's one staging transaction per event.
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::server;
using Clock = std::chrono::steady_clock;

std::filesystem::path BenchDir()
{
    static const std::filesystem::path dir = []
    {
        auto d = std::filesystem::temp_directory_path() / ("eventroad-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

constexpr const char* kText = "";
constexpr LONG kType = 0x400000;

// Hands the outbox's log rows to the event log in process, as the event log's batch facet does.
class CLogDelivery final : public IOutboxDelivery
{
public:
    explicit CLogDelivery(zp::lathmere::CEventLog& log) : m_log(log) {}
    OutboxDelivered Deliver(zp::objectstore::Database&, std::span<const OutboxRow> rows) override
    {
        std::vector<zp::lathmere::CEventLog::StagedEvent> batch;
        for (const OutboxRow& row : rows)
        {
            if (batch.size() == 1024)
                break;
            batch.push_back({row.date, row.uid, row.text, row.type});
        }
        const auto t0 = Clock::now();
        if (m_log.StageBatch(batch, false) != 0)
            return {0, nullptr, true};
        std::lock_guard lock(m_mutex);
        m_stageMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        m_batches.push_back(batch.size());
        return {batch.size(), nullptr, false};
    }
    std::vector<std::size_t> Batches()
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

    double StageMs()
    {
        std::lock_guard lock(m_mutex);
        return m_stageMs;
    }

private:
    double m_stageMs = 0;
    zp::lathmere::CEventLog& m_log;
    std::mutex m_mutex;
    std::vector<std::size_t> m_batches;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The raw side's batches of the last road run.
std::vector<std::size_t> g_batches;

void BM_EventRoadOutboxToEventLog(benchmark::State& state)
{
    const auto perFrame = static_cast<int>(state.range(0));
    const std::string central = (BenchDir() / "central.db").string();
    const std::string events = (BenchDir() / "events.db").string();
    std::filesystem::remove(central);
    DatabasePtr db;
    if (FAILED(create_database(central, 1, db)) || FAILED(zp::lathmere::CreateEventDatabase(events)))
    {
        state.SkipWithError("the databases could not be made");
        return;
    }
    zp::lathmere::CEventLog log([events] { return events; }, nullptr);
    std::mutex stepsMutex;
    std::vector<std::pair<Clock::time_point, std::int64_t>> steps; // storing steps with their totals
    log.SetStoreObserver(
        [&](std::int64_t stored)
        {
            std::lock_guard lock(stepsMutex);
            const std::int64_t total = (steps.empty() ? 0 : steps.back().second) + stored;
            steps.emplace_back(Clock::now(), total);
        });
    log.Start();
    auto delivery = std::make_shared<CLogDelivery>(log);
    OutboxOptions options;
    options.batch = 2048;
    CEventOutboxWorker worker(central, delivery, options);
    set_event_outbox_worker(&worker);
    worker.Start();

    std::vector<Clock::time_point> committed; // per event
    const auto t0 = Clock::now();
    int n = 0;
    for (auto _ : state)
    {
        const HRESULT hr = ZP_UPDATE_TRANSACTION(*db, "event_frame",
                                                 [&](Transaction& tx)
                                                 {
                                                     for (int i = 0; i < perFrame; ++i)
                                                         outbox_append(tx, OutboxRow{0,
                                                                                     OUTBOX_LOG,
                                                                                     1,
                                                                                     1000 + i,
                                                                                     45000.0 + n / 86400.0,
                                                                                     kType,
                                                                                     0,
                                                                                     0,
                                                                                     0,
                                                                                     0x30008,
                                                                                     kText,
                                                                                     {}});
                                                 });
        if (FAILED(hr))
        {
            state.SkipWithError("an event frame failed");
            break;
        }
        const auto now = Clock::now();
        for (int i = 0; i < perFrame; ++i)
            committed.push_back(now);
        n += perFrame;
    }
    const auto total = static_cast<std::int64_t>(committed.size());
    for (;;)
    {
        {
            std::lock_guard lock(stepsMutex);
            if (!steps.empty() && steps.back().second >= total)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    worker.Stop();
    set_event_outbox_worker(nullptr);
    log.WaitUntilIdle();
    log.Stop();
    close_database(db);

    std::vector<double> latencyMs;
    latencyMs.reserve(committed.size());
    std::size_t step = 0;
    for (std::size_t k = 0; k < committed.size(); ++k)
    {
        while (step < steps.size() && steps[step].second < static_cast<std::int64_t>(k + 1))
            ++step;
        if (step < steps.size())
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(steps[step].first - committed[k]).count());
    }
    g_batches = delivery->Batches();
    double mean = 0;
    for (const std::size_t b : g_batches)
        mean += static_cast<double>(b);
    state.counters["events_per_s"] = static_cast<double>(total) / seconds;
    state.counters["p50_ms"] = Percentile(latencyMs, 0.50);
    state.counters["p99_ms"] = Percentile(latencyMs, 0.99);
    state.counters["batches"] = static_cast<double>(g_batches.size());
    state.counters["stage_ms_per_batch"] =
        g_batches.empty() ? 0 : delivery->StageMs() / static_cast<double>(g_batches.size());
    state.counters["mean_batch"] = g_batches.empty() ? 0 : mean / static_cast<double>(g_batches.size());
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_EventRoadOutboxToEventLog)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

// The road's own capacity: 50,000 rows written beforehand (a storm the outbox held while a server was
// away), then sent and stored as fast as the road goes: events/s from the worker's start to the last row
// stored.
void BM_EventRoadDrain(benchmark::State& state)
{
    constexpr int kRows = 50000;
    const std::string central = (BenchDir() / "drain-central.db").string();
    const std::string events = (BenchDir() / "drain-events.db").string();
    double seconds = 0;
    std::int64_t total = 0;
    std::vector<std::size_t> batches;
    double stageMs = 0;
    std::int64_t storeSteps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove(central);
        DatabasePtr db;
        if (FAILED(create_database(central, 1, db)) || FAILED(zp::lathmere::CreateEventDatabase(events)))
        {
            state.SkipWithError("the databases could not be made");
            return;
        }
        for (int frame = 0; frame < kRows / 1000; ++frame)
            (void)ZP_UPDATE_TRANSACTION(*db, "fill",
                                        [&](Transaction& tx)
                                        {
                                            for (int i = 0; i < 1000; ++i)
                                                outbox_append(tx, OutboxRow{0,
                                                                            OUTBOX_LOG,
                                                                            1,
                                                                            1000 + i % 16,
                                                                            45000.0,
                                                                            kType,
                                                                            0,
                                                                            0,
                                                                            0,
                                                                            0x30008,
                                                                            kText,
                                                                            {}});
                                        });
        zp::lathmere::CEventLog log([events] { return events; }, nullptr);
        std::atomic<std::int64_t> stored{0};
        log.SetStoreObserver(
            [&](std::int64_t n)
            {
                stored += n;
                ++storeSteps;
            });
        log.Start();
        log.WaitUntilIdle();
        auto delivery = std::make_shared<CLogDelivery>(log);
        OutboxOptions options;
        options.batch = 2048;
        CEventOutboxWorker worker(central, delivery, options);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        worker.Start();
        while (stored.load() < kRows)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        worker.Stop();
        log.Stop();
        close_database(db);
        total += kRows;
        batches = delivery->Batches();
        stageMs += delivery->StageMs();
        state.ResumeTiming();
    }
    g_batches = batches;
    state.counters["events_per_s"] = static_cast<double>(total) / seconds;
    state.counters["batches"] = static_cast<double>(batches.size());
    // The share of the road's time that the event log's staging of the batches took (its storing runs
    // beside it on its own worker: store_steps).
    state.counters["staging_share"] = stageMs / 1000.0 / seconds;
    state.counters["store_steps"] = static_cast<double>(storeSteps) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_EventRoadDrain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The outbox's rows of a storm, sent by kind as the central server's delivery does: the event log's in
// batches of consecutive log rows (StageBatch), each alarm row alone after a short read frame (the element's
// alarm-id field) with a step stored in the frame that removes it (the id the call handed out).
class CStormDelivery final : public IOutboxDelivery
{
public:
    explicit CStormDelivery(zp::lathmere::CEventLog& log) : m_log(log) {}
    OutboxDelivered Deliver(zp::objectstore::Database& db, std::span<const OutboxRow> rows) override
    {
        if (rows.front().kind == OUTBOX_ALARM)
        {
            std::int64_t seen = 0;
            if (FAILED(ZP_READ_TRANSACTION(db, "storm_alarm_field",
                                           [&](Transaction& tx)
                                           { seen = static_cast<std::int64_t>(outbox_rows(tx, 1).size()); })))
                return {0, nullptr, true};
            benchmark::DoNotOptimize(seen);
            ++m_alarms;
            return {1, [](Transaction&) {}, false};
        }
        std::vector<zp::lathmere::CEventLog::StagedEvent> batch;
        for (const OutboxRow& row : rows)
        {
            if (row.kind != OUTBOX_LOG || batch.size() == 1024)
                break;
            batch.push_back({row.date, row.uid, row.text, row.type});
        }
        if (m_log.StageBatch(batch, false) != 0)
            return {0, nullptr, true};
        ++m_logBatches;
        return {batch.size(), nullptr, false};
    }
    std::atomic<std::int64_t> m_alarms{0};
    std::atomic<std::int64_t> m_logBatches{0};

private:
    zp::lathmere::CEventLog& m_log;
};

// A storm the outbox holds: 20,000 events of 32 ports, each a log row and an alarm row written in its frame
// (frames of 16 events, as the forwarder hands them over), then sent as fast as the road goes: events/s
// from the worker's start until every log row is stored and every alarm row delivered and removed.
void BM_EventRoadStormDrain(benchmark::State& state)
{
    constexpr int kStormEvents = 20000, kStormPorts = 32, kStormFrame = 16;
    const std::string central = (BenchDir() / "storm-central.db").string();
    const std::string events = (BenchDir() / "storm-events.db").string();
    double seconds = 0;
    std::int64_t total = 0, logBatches = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(central + suffix);
        DatabasePtr db;
        if (FAILED(create_database(central, 1, db)) || FAILED(zp::lathmere::CreateEventDatabase(events)))
        {
            state.SkipWithError("the databases could not be made");
            return;
        }
        for (int frame = 0; frame < kStormEvents / kStormFrame; ++frame)
            (void)ZP_UPDATE_TRANSACTION(
                *db, "storm_fill",
                [&](Transaction& tx)
                {
                    for (int i = 0; i < kStormFrame; ++i)
                    {
                        const LONG port = 1000 + (frame * kStormFrame + i) % kStormPorts;
                        for (const LONG kind : {OUTBOX_LOG, OUTBOX_ALARM})
                            outbox_append(
                                tx, OutboxRow{0, kind, 1, port, 45000.0, kType, 1, 0, 0, 0x30008, kText, {}});
                    }
                });
        zp::lathmere::CEventLog log([events] { return events; }, nullptr);
        std::atomic<std::int64_t> stored{0};
        log.SetStoreObserver([&](std::int64_t n) { stored += n; });
        log.Start();
        log.WaitUntilIdle();
        auto delivery = std::make_shared<CStormDelivery>(log);
        OutboxOptions options;
        options.batch = 2048;
        CEventOutboxWorker worker(central, delivery, options);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        worker.Start();
        const auto outboxEmpty = [&]
        {
            std::int64_t waiting = 1;
            (void)ZP_READ_TRANSACTION(*db, "storm_left",
                                      [&](Transaction& tx)
                                      { waiting = static_cast<std::int64_t>(outbox_rows(tx, 1).size()); });
            return waiting == 0;
        };
        while (stored.load() < kStormEvents || delivery->m_alarms.load() < kStormEvents || !outboxEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        worker.Stop();
        log.Stop();
        close_database(db);
        total += kStormEvents;
        logBatches += delivery->m_logBatches.load();
        state.ResumeTiming();
    }
    state.counters["events_per_s"] = static_cast<double>(total) / seconds;
    state.counters["log_batch"] =
        logBatches > 0 ? static_cast<double>(total) / static_cast<double>(logBatches) : 0;
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_EventRoadStormDrain)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

sqlite3* OpenRaw(const std::string& path)
{
    std::filesystem::remove(path);
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_exec(raw,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE events (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
                 "uid INTEGER, type INTEGER, text TEXT);"
                 "CREATE INDEX events_date ON events(date); CREATE INDEX events_source ON events(source);",
                 nullptr, nullptr, nullptr);
    return raw;
}

// The same batches as the last road run before it (BM_EventRoadDrain's), one durable transaction per batch.
// Arg 0: rising dates and one source (the first baseline); 1: the drain's own values (its 50,000 rows hold
// one date and sixteen sources, 1000 + i % 16 in each fill of 1,000), so that the source index takes its rows
// in sixteen places as the event log's does.
void BM_EventRoadRawSqliteSameBatches(benchmark::State& state)
{
    const bool drainValues = state.range(0) != 0;
    if (g_batches.empty())
    {
        state.SkipWithError("run BM_EventRoadOutboxToEventLog first");
        return;
    }
    const std::vector<std::size_t> batches = g_batches;
    std::int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        sqlite3* raw = OpenRaw((BenchDir() / "raw.db").string());
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            raw, "INSERT INTO events (date, internal, source, uid, type, text) VALUES (?,0,?,?,?,?)", -1,
            &insert, nullptr);
        const auto t0 = Clock::now();
        int uid = 0;
        for (const std::size_t batch : batches)
        {
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (std::size_t i = 0; i < batch; ++i, ++uid)
            {
                sqlite3_bind_double(insert, 1, drainValues ? 45000.0 : 45000.0 + uid / 86400.0);
                sqlite3_bind_int(insert, 2, drainValues ? 1000 + uid % 1000 % 16 : 1000);
                sqlite3_bind_int(insert, 3, uid);
                sqlite3_bind_int(insert, 4, kType);
                sqlite3_bind_text(insert, 5, kText, -1, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        rows += uid;
        sqlite3_finalize(insert);
        sqlite3_close(raw);
    }
    state.counters["events_per_s"] = static_cast<double>(rows) / seconds;
    state.counters["batches"] = static_cast<double>(batches.size());
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_EventRoadRawSqliteSameBatches)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The event log's staging of one batch of 1,024 events alone (its worker storing beside it), per event.
void BM_EventRoadStageBatch(benchmark::State& state)
{
    const std::string events = (BenchDir() / "stage-batch.db").string();
    if (FAILED(zp::lathmere::CreateEventDatabase(events)))
    {
        state.SkipWithError("DBINIT failed");
        return;
    }
    zp::lathmere::CEventLog log([events] { return events; }, nullptr);
    if (state.range(0))
        log.Start();
    std::vector<zp::lathmere::CEventLog::StagedEvent> batch(1024, {45000.0, 1000, kText, kType});
    for (auto _ : state)
        benchmark::DoNotOptimize(log.StageBatch(batch, false));
    log.WaitUntilIdle();
    log.Stop();
    state.SetItemsProcessed(state.iterations() * 1024);
}
// Arg: the event log's worker storing beside the staging (1) or not started (0).
BENCHMARK(BM_EventRoadStageBatch)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The old road's event log side: one staging call (one durable transaction) per event, in turn, as the
// central server's main thread made them.
void BM_EventRoadStagePerEvent(benchmark::State& state)
{
    const std::string events = (BenchDir() / "per-event.db").string();
    if (FAILED(zp::lathmere::CreateEventDatabase(events)))
    {
        state.SkipWithError("DBINIT failed");
        return;
    }
    zp::lathmere::CEventLog log([events] { return events; }, nullptr);
    log.Start();
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(log.Stage(45000.0 + n++ / 86400.0, 1000, kText, kType, false));
    log.WaitUntilIdle();
    log.Stop();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRoadStagePerEvent)->UseRealTime()->MinTime(3.0);

// The main thread's side of a storm: journal entries processed as the central server does, each consuming
// its entry and writing two outbox rows (the log entry and the alarm step) in its frame; Arg: entries per
// hand-over, each hand-over one outer frame with one durable commit and every entry nested in it (1: the
// road before batches, one frame and commit per event). events/s over 4,096 entries of 16 units.
void BM_EventRoadJournalHandOver(benchmark::State& state)
{
    const auto perHandOver = static_cast<std::size_t>(state.range(0));
    constexpr int kUnits = 16, kEach = 256;
    const std::string central = (BenchDir() / "handover.db").string();
    double events = 0, seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(central + suffix);
        DatabasePtr db;
        if (FAILED(create_database(central, 1, db)))
        {
            state.SkipWithError("the database could not be made");
            return;
        }
        auto journal = std::make_shared<CEventJournal>(central, EventJournalSettings{});
        if (FAILED(journal->open()))
        {
            state.SkipWithError("the journal could not be opened");
            return;
        }
        {
            std::vector<std::thread> units;
            for (int u = 0; u < kUnits; ++u)
                units.emplace_back(
                    [&, u]
                    {
                        for (int i = 1; i <= kEach; ++i)
                        {
                            QNBEventStc e{};
                            e.ulEventID = 0x30008;
                            e.ulSrcUID = static_cast<ULONG>(1000 + u);
                            e.Time = i;
                            std::int64_t entry = 0;
                            (void)journal->append(100 + u, static_cast<ULONG>(i), e, entry);
                        }
                    });
            for (auto& t : units)
                t.join();
        }
        std::vector<JournalEntry> entries;
        (void)journal->read(0, INT64_MAX, kUnits * kEach, entries);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        for (std::size_t at = 0; at < entries.size(); at += perHandOver)
        {
            const std::size_t count = std::min(perHandOver, entries.size() - at);
            (void)process_entries_together(*db, count,
                                           [&](Transaction& tx, std::size_t i)
                                           {
                                               const JournalEntry& e = entries[at + i];
                                               if (!CEventJournal::consume(tx, e.entry))
                                                   return;
                                               for (const LONG kind : {OUTBOX_LOG, OUTBOX_ALARM})
                                                   outbox_append(
                                                       tx, OutboxRow{0,
                                                                     kind,
                                                                     1,
                                                                     static_cast<LONG>(e.event.ulSrcUID),
                                                                     45000.0,
                                                                     kType,
                                                                     1,
                                                                     0,
                                                                     0,
                                                                     0x30008,
                                                                     kText,
                                                                     {}});
                                           });
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        events += static_cast<double>(entries.size());
        state.PauseTiming();
        journal.reset();
        close_database(db);
        state.ResumeTiming();
    }
    state.counters["events_per_s"] = seconds > 0 ? events / seconds : 0;
}
BENCHMARK(BM_EventRoadJournalHandOver)
    ->Arg(1)
    ->Arg(16)
    ->Arg(128)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
} // namespace

BENCHMARK_MAIN();
