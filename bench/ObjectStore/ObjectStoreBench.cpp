// Object store costs beside hand-written SQLite doing the same work on the same kind of file:
// - the commit rate of a small update transaction (find one element, change one member, commit), with
//   durable commits (synchronous=FULL, the layer's default) and without (synchronous=NORMAL);
// - the latency of a point lookup of an element by UID through the dictionary, and by a kept reference;
// - a read of one object while another thread holds a long write transaction.
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/Transaction.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zp::objectstore
{
namespace
{
// The fields match the columns of SqlFixture's element table one for one, so both sides load and
// store the same data. A field added here needs a column there to keep the comparison fair.
class CBenchElement : public Persistent
{
    ZP_PERSISTENT(CBenchElement, Persistent)
public:
    std::int32_t m_lUID = 0;
    std::int32_t m_lEditVersion = 0;
    double m_lastConnected = 0;
    std::string m_location;
    static void Describe(Builder<CBenchElement>& b)
    {
        b.Field("m_lUID", &CBenchElement::m_lUID);
        b.Field("m_lEditVersion", &CBenchElement::m_lEditVersion);
        b.Field("m_lastConnected", &CBenchElement::m_lastConnected);
        b.Field("m_location", &CBenchElement::m_location);
    }
};

// The element family's shape: found through the abstract base by UID, stored as the concrete class.
class CBenchBase : public Persistent
{
    ZP_PERSISTENT(CBenchBase, Persistent)
public:
    std::int32_t m_lUID = 0;
    std::string m_location;
    virtual int get_type() const = 0;
    // A template, unlike the Describe of CBenchElement, because CBenchPort passes its own builder
    // through here to have the inherited fields described along with its own.
    template <class B> static void Describe(B& b)
    {
        b.Field("m_lUID", &CBenchBase::m_lUID);
        b.Field("m_location", &CBenchBase::m_location);
    }
};

class CBenchPort : public CBenchBase
{
    ZP_PERSISTENT(CBenchPort, CBenchBase)
public:
    std::int32_t m_lEditVersion = 0;
    double m_lastConnected = 0;
    int get_type() const override { return 3; }
    static void Describe(Builder<CBenchPort>& b)
    {
        CBenchBase::Describe(b);
        b.Field("m_lEditVersion", &CBenchPort::m_lEditVersion);
        b.Field("m_lastConnected", &CBenchPort::m_lastConnected);
    }
};

// UIDs run from 1 to 1000 while the benchmark loops count from 0 to 999, so index i stands for UID
// i + 1 and refs[i] holds that element.
constexpr int kElements = 1000;

// Makes the scratch directory on the first call and returns the same one afterwards, so the
// fixtures share it. It is removed at normal process exit.
std::filesystem::path BenchDir()
{
    static const std::filesystem::path dir = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        // The exit handler captures nothing and so needs a static string. It cannot use dir: dir
        // finishes its initialization after the handler is registered and is therefore destroyed
        // before the handler runs, whereas this string is built earlier and is still alive then.
        static std::string removeAtExit = pattern;
        std::atexit(
            []
            {
                std::error_code ec;
                std::filesystem::remove_all(removeAtExit, ec);
            });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// A database with kElements elements, reachable in two ways: through the dictionary by UID, and
// through refs by position. Both are filled in the first transaction and used again in later ones.
struct LayerFixture
{
    std::shared_ptr<Database> db;
    Ref<Dictionary<Ref<CBenchElement>>> elements;
    std::vector<Ref<CBenchElement>> refs;

    explicit LayerFixture(bool durable)
    {
        DatabaseOptions options;
        options.m_durableCommits = durable;
        const auto path = BenchDir() / (durable ? "layer-durable.db" : "layer.db");
        if (FAILED(Database::Create(path, 1, db, options)))
            throw std::runtime_error("create");
        RunTransaction(*db, ZP_TX_LABEL("dbinit"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           auto* d = tx.New<Dictionary<Ref<CBenchElement>>>(500);
                           tx.SetRoot("networkElements", Ref<Dictionary<Ref<CBenchElement>>>(d));
                           elements = d;
                           for (int i = 1; i <= kElements; ++i)
                           {
                               auto* e = tx.New<CBenchElement>();
                               e->m_lUID = i;
                               e->m_location = "Headend " + std::to_string(i);
                               // The key is the UID itself, so a lookup by i + 1 finds the element
                               // whose reference is at refs[i].
                               d->Insert(i, e);
                               refs.emplace_back(e);
                           }
                       });
    }
};

// The same data in the table a developer would write by hand: element(uid PRIMARY KEY, ...).
struct SqlFixture
{
    sqlite3* db = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* beginRead = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;

    explicit SqlFixture(bool durable)
    {
        const auto path = BenchDir() / (durable ? "sql-durable.db" : "sql.db");
        // Google Benchmark may call a benchmark function several times to settle the iteration
        // count, and each call builds a fixture. Without the removal, the table and rows of the
        // previous call would still be there.
        std::filesystem::remove(path);
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        Exec("PRAGMA journal_mode=WAL");
        // In WAL mode, FULL syncs the log at each commit, while NORMAL leaves syncing to the
        // checkpoints. This is the difference that the durable argument measures.
        Exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE element (uid INTEGER PRIMARY KEY, edit_version INTEGER, last_connected REAL, "
             "location TEXT)");
        // One transaction around the inserts; otherwise each of the 1000 rows would be a commit of
        // its own.
        Exec("BEGIN");
        for (int i = 1; i <= kElements; ++i)
            Exec("INSERT INTO element VALUES (" + std::to_string(i) + ", 0, 0, 'Headend " +
                 std::to_string(i) + "')");
        Exec("COMMIT");
        // IMMEDIATE takes the write lock at the start, so the update benchmark does not begin as a
        // reader and have to upgrade its lock between SELECT and UPDATE.
        Prepare("BEGIN IMMEDIATE", &begin);
        Prepare("BEGIN", &beginRead);
        Prepare("COMMIT", &commit);
        Prepare("SELECT uid, edit_version, last_connected, location FROM element WHERE uid = ?1", &select);
        Prepare("UPDATE element SET edit_version = ?2, last_connected = ?3, location = ?4 WHERE uid = ?1",
                &update);
    }
    // Statements are finalized first because sqlite3_close refuses to close a connection that
    // still has prepared statements.
    ~SqlFixture()
    {
        for (auto* st : {begin, beginRead, commit, select, update})
            sqlite3_finalize(st);
        sqlite3_close(db);
    }
    void Exec(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    void Prepare(const char* sql, sqlite3_stmt** st)
    {
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
    }
    // For statements whose result row is not needed. The reset makes the statement ready for its
    // next use and ends its hold on the transaction; bound values survive it, so callers bind each
    // parameter again.
    static void Run(sqlite3_stmt* st)
    {
        sqlite3_step(st);
        sqlite3_reset(st);
    }
};

// Find element i, raise its edit version, commit.
void BM_CommitSmallUpdate_Layer(benchmark::State& state)
{
    LayerFixture f(state.range(0) != 0);
    int i = 0;
    for (auto _ : state)
    {
        RunTransaction(*f.db, ZP_TX_LABEL("set_prop"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           // Goes straight to the element by its kept reference, without a
                           // dictionary search. The change is made on the object in memory, and
                           // the transaction stores it when it commits.
                           auto* e = tx.Get(f.refs[static_cast<std::size_t>(i)]);
                           e->m_lEditVersion += 1;
                       });
        // Walks through the elements in turn and wraps from 999 to 0, so successive updates touch
        // different elements.
        i = (i + 1) % kElements;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitSmallUpdate_Layer)->Arg(0)->Arg(1)->ArgName("durable");

// Does by hand what the layer's update does: reads the whole row, raises the version and writes
// the other columns back, all in one write transaction. Only edit_version really changes.
void BM_CommitSmallUpdate_Sql(benchmark::State& state)
{
    SqlFixture f(state.range(0) != 0);
    int i = 0;
    for (auto _ : state)
    {
        SqlFixture::Run(f.begin);
        sqlite3_bind_int(f.select, 1, i + 1);
        sqlite3_step(f.select);
        const int version = sqlite3_column_int(f.select, 1);
        const double connected = sqlite3_column_double(f.select, 2);
        // Copied into a string because SQLite's text pointer is no longer valid once the statement
        // is reset, and the value is needed for the update after that.
        std::string location(reinterpret_cast<const char*>(sqlite3_column_text(f.select, 3)));
        sqlite3_reset(f.select);
        sqlite3_bind_int(f.update, 1, i + 1);
        sqlite3_bind_int(f.update, 2, version + 1);
        sqlite3_bind_double(f.update, 3, connected);
        sqlite3_bind_text(f.update, 4, location.c_str(), -1, SQLITE_TRANSIENT);
        SqlFixture::Run(f.update);
        SqlFixture::Run(f.commit);
        i = (i + 1) % kElements;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitSmallUpdate_Sql)->Arg(0)->Arg(1)->ArgName("durable");

// Element by UID: the dictionary's entry, then the element (what NECollection does).
void BM_PointLookup_Layer_ByUid(benchmark::State& state)
{
    // Uses the non-durable database, since the timed loop only reads and the durability of commits
    // has no part in it.
    LayerFixture f(false);
    int i = 0;
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        RunTransaction(*f.db, ZP_TX_LABEL("get_element_ne_collection"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { sum += tx.Pick(f.elements, i + 1)->m_lUID; });
        // Each lookup runs in a read-only transaction of its own, so the time includes starting
        // and ending one, as in the SQL counterpart.
        i = (i + 1) % kElements;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointLookup_Layer_ByUid);

// The same through a dictionary of the abstract base class, as the central server's element collection.
void BM_PointLookup_Layer_ByUidPolymorphic(benchmark::State& state)
{
    std::shared_ptr<Database> db;
    DatabaseOptions options;
    options.m_durableCommits = false;
    if (FAILED(Database::Create(BenchDir() / "layer-poly.db", 1, db, options)))
        throw std::runtime_error("create");
    // Kept outside the transaction that fills it, because the timed loop looks elements up through
    // it in later transactions. The entries are typed as the abstract base although each stored
    // object is a CBenchPort.
    Ref<Dictionary<Ref<CBenchBase>>> elements;
    RunTransaction(*db, ZP_TX_LABEL("dbinit"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* d = tx.New<Dictionary<Ref<CBenchBase>>>(500);
                       elements = d;
                       for (int i = 1; i <= kElements; ++i)
                       {
                           auto* e = tx.New<CBenchPort>();
                           e->m_lUID = i;
                           e->m_location = "Headend " + std::to_string(i);
                           d->Insert(i, e);
                       }
                   });
    int i = 0;
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        RunTransaction(*db, ZP_TX_LABEL("get_element_ne_collection"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { sum += tx.Pick(elements, i + 1)->m_lUID; });
        i = (i + 1) % kElements;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointLookup_Layer_ByUidPolymorphic);

// Element by a reference kept from an earlier transaction.
void BM_PointLookup_Layer_ByRef(benchmark::State& state)
{
    LayerFixture f(false);
    int i = 0;
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        RunTransaction(*f.db, ZP_TX_LABEL("get_element"), TransactionKind::ReadOnly,
                       [&](Transaction& tx) { sum += tx.Get(f.refs[static_cast<std::size_t>(i)])->m_lUID; });
        i = (i + 1) % kElements;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointLookup_Layer_ByRef);

void BM_PointLookup_Sql(benchmark::State& state)
{
    SqlFixture f(false);
    int i = 0;
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        // The explicit BEGIN and COMMIT around a single SELECT give each lookup its own
        // transaction, to match the layer's side.
        SqlFixture::Run(f.beginRead);
        sqlite3_bind_int(f.select, 1, i + 1);
        sqlite3_step(f.select);
        sum += sqlite3_column_int(f.select, 0);
        // Only the UID goes into the sum, but the text is fetched and copied too, so that the cost
        // of reading the complete element is included. DoNotOptimize keeps the compiler from
        // dropping the copy.
        std::string location(reinterpret_cast<const char*>(sqlite3_column_text(f.select, 3)));
        benchmark::DoNotOptimize(location);
        sqlite3_reset(f.select);
        SqlFixture::Run(f.commit);
        i = (i + 1) % kElements;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointLookup_Sql);

// A read of one element while another thread holds a write transaction open for the whole run (a writer
// waiting on a silent device). Arg 0: no writer, for comparison.
void BM_ReadWhileLongWrite_Layer(benchmark::State& state)
{
    LayerFixture f(true);
    // The two flags form the handshake with the writer: it sets holding once its changes are in
    // the open transaction, and the main thread sets stop when the timed loop is over.
    std::atomic<bool> holding{false};
    std::atomic<bool> stop{false};
    std::thread writer;
    if (state.range(0))
    {
        writer = std::thread(
            [&]
            {
                RunTransaction(
                    *f.db, ZP_TX_LABEL("slow_device"), TransactionKind::Update,
                    [&](Transaction& tx)
                    {
                        // Changes every element, so whichever one the reader picks has an
                        // uncommitted change pending.
                        for (const auto& r : f.refs)
                            tx.Get(r)->m_lEditVersion += 1;
                        tx.Count(Query<CBenchElement>()); // writes the changes into the open transaction
                        holding = true;
                        while (!stop)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        // Drops the changes, so the raised versions are never committed.
                        tx.Abort();
                    });
            });
        // Timing must not begin before the writer has its transaction open, or the first reads
        // would run without the competition being measured.
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int i = 0;
    // Each element starts with version 0 and the writer raises it to 1 without committing. The sum
    // therefore stays 0 as long as reads return committed values, and a single leaked change makes
    // it at least 1.
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        RunTransaction(*f.db, ZP_TX_LABEL("get_element"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       { sum += tx.Get(f.refs[static_cast<std::size_t>(i)])->m_lEditVersion; });
        i = (i + 1) % kElements;
    }
    // The writer loops until it sees this flag, so it has to be set before the join. The join in
    // turn has to come before the end of the function, because the thread uses f and both flags by
    // reference. With argument 0 no thread was started and there is nothing to join.
    stop = true;
    if (writer.joinable())
        writer.join();
    // The reader never saw the writer's uncommitted work.
    if (sum != 0)
        state.SkipWithError("reader saw uncommitted data");
}
BENCHMARK(BM_ReadWhileLongWrite_Layer)->Arg(0)->Arg(1)->ArgName("writer");
} // namespace
} // namespace zp::objectstore

BENCHMARK_MAIN();
