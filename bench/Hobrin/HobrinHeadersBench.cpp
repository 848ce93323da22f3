// The header query over 10,000 snapshots (one every 172.8 seconds up to now, the five kinds in turn, the 3D
// kinds with their levels; so the past day holds about 500), with the labels of their sources from a
// central database of 20,000:
//   BM_HeadersPastDay             RetrieveSnapshotHeaders with SC_PAST_DAY in process (the selection, the
//                                 label of each distinct source, the result array)
//   BM_HandWrittenPastDay         the same selection by hand-written SQLite on the same file (the header
//                                 columns of the five kinds' tables by their time index), the same label
//                                 lookups in the central file (one read transaction, one prepared
//                                 statement), the same result array
//   (each with the argument 1, and with 0 for a central database that does not exist: every name "ID %d")
//   BM_IceHeadersPastDay          the call through Ice into Hobrin started by IceGrid
//   BM_IceBareHeaders             a bare Ice call carrying an array of the same shape
//   (HobrinBareHeadersServer)
// Hobrin runs in a temporary site with the scripted security server, as the process tests do; the in-process
// rows use the same database and central file. Run with --benchmark_repetitions=3 on a busy machine and
// compare the medians.
#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/Snapshot.h"
#include "Server/ZPHobrin/SnapshotHeaders.h"
#include "Server/ZPHobrin/SnapshotServerBase.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Common/ZPDateTime.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "HOBRINLib.h"
#include "SideServerSite.h"
#include "TestSite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <Ice/Proxy.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::hobrin;
namespace H = Zephrin::Hobrin;
namespace os = zp::objectstore;

// FillCatalogue, the queries and the security script written in main rely on these constants
// together, so a change to one can shift what a row measures.
constexpr int kToken = 7;
constexpr int kSnapshots = 10000;
// 172.8 / 86400 is 0.002 days, so 10,000 snapshots reach back about 20 days and one day holds 1 /
// 0.002 = 500 of them.
constexpr double kStep = 172.8 / 86400.0; // days between two snapshots
// Snapshot i gets source i % 2000. The past day's snapshots, 9500 to 9999, therefore have the
// sources 1500 to 1999, all different, and each row costs a label lookup of its own. The value
// must stay at or below kLabels for every source to have a label.
constexpr int kSources = 2000;
constexpr int kLabels = 20000;
// Manifest lists this class for the bare server and main activates it by the same constant.
constexpr CLSID kBareHeadersClass = MakeGuid("{7C4E2B19-3A6D-4F0E-8B52-1D9A6C3E5F70}");

// Set by FillCentral and read by UseCentral and BM_HandWrittenPastDay, so the central file must be
// filled before a row runs.
std::string g_central;
std::shared_ptr<H::ISnapshotHeadersPrx> g_hobrin, g_bare;
// Holds the remote objects behind g_hobrin and g_bare for the whole run; main clears it before the
// runtime is uninitialized.
std::vector<std::shared_ptr<CRemoteObject>> g_objects;

// The in-process counterpart of the arguments that IceRows passes: the mask names the time period
// as the one condition in use.
SnapshotFilter PastDay()
{
    SnapshotFilter f;
    f.parmsMask = PARM_TIME_PERIOD;
    f.timePeriod = 1; // SC_PAST_DAY
    return f;
}

// The catalogue's snapshots, saved as the logs save them (header, properties, levels, a 2 KB block).
bool FillCatalogue(const std::string& path)
{
    std::shared_ptr<os::Database> db;
    os::DatabaseOptions options;
    // The fill is 20 commits into a temporary site's database, which is of no use after a crash,
    // so they need not wait for the disk.
    options.m_durableCommits = false;
    if (FAILED(os::Database::Open(path, os::OpenMode::Update, db, options)))
        return false;
    // Read once, so that the spacing stays exact across all batches. The queries take their own
    // later time, so the past day slides on while the rows run and loses one snapshot every 172.8
    // seconds: after ten minutes it holds about three fewer.
    const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    const std::vector<std::uint8_t> block(2048, 0x5A);
    bool ok = true;
    // Batches of 500 keep each transaction small. kSnapshots must be a multiple of 500, because
    // the inner loop always writes a full batch: 10,200 would make 10,500 snapshots, the last 300
    // dated after now.
    for (int first = 0; first < kSnapshots && ok; first += 500)
        os::RunTransaction(*db, ZP_TX_LABEL("fill"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               CSnapshotCollection* c = FindCollection(tx);
                               // The collection has to be there already, which is why main runs
                               // Hobrin with -DBINIT first. Without it the flag ends the outer
                               // loop after this batch and the function reports failure.
                               if (!c)
                               {
                                   ok = false;
                                   return;
                               }
                               SnapshotDictionary* d = tx.Get(c->m_pSnapshots);
                               for (int i = first; i < first + 500; ++i)
                               {
                                   CSnapshot* s = nullptr;
                                   // The cases must stay in the order of kTypes below, since both
                                   // are chosen by i % 5. The two 3D kinds share kTypeThreeD and
                                   // are told apart only by the subtype set here.
                                   switch (i % 5)
                                   {
                                   case 0:
                                       s = tx.New<CWendleSnapshot>();
                                       break;
                                   case 1:
                                       s = tx.New<CThreeDWendleFATSnapshot>();
                                       s->m_nSnapshotSubType = kSubTypeFAT;
                                       break;
                                   case 2:
                                       s = tx.New<CThreeDWendleFAPSnapshot>();
                                       s->m_nSnapshotSubType = kSubTypeFAP;
                                       break;
                                   case 3:
                                       s = tx.New<CSpectrumAnalyzerSnapshot>();
                                       break;
                                   default:
                                       s = tx.New<CDemodAnalyzerSnapshot>();
                                   }
                                   static const std::int32_t kTypes[] = {kTypeWendle, kTypeThreeD,
                                                                         kTypeThreeD, kTypeSpectrumAnalyzer,
                                                                         kTypeDemodAnalyzer};
                                   s->m_nSnapshotType = kTypes[i % 5];
                                   s->m_lUID = c->NextUID();
                                   // The last snapshot, 9999, is dated now and snapshot 0 is
                                   // 19.998 days older. Snapshot 9500 is 499 * 0.002 = 0.998 days
                                   // old and falls within the past day; 9499 is one full day old,
                                   // so it drops out as soon as the query's clock has moved on.
                                   s->m_dTime = now - static_cast<double>(kSnapshots - 1 - i) * kStep;
                                   s->m_lSourceID = i % kSources;
                                   s->m_ostrLabel = "Snapshot " + std::to_string(i);
                                   s->m_ostrUser = "bench";
                                   // DateText gives null for a snapshot without such a text, so
                                   // the pointer is tested before it is written through.
                                   if (std::string* date = s->DateText())
                                       *date = "03/14/2024";
                                   s->SetOCData(tx, block);
                                   // The key is the UID just drawn from the collection, so it has
                                   // to be assigned before this insert.
                                   d->Insert(s->m_lUID, Ref<CSnapshot>(s));
                               }
                           });
    db->Close();
    return ok;
}

// Points the setting "database" at a new file in the site's folder, then creates that file and
// fills its label dictionary. Either step failing ends main before any row runs.
bool FillCentral(const std::string& site)
{
    g_central = site + "/bench-central.db";
    if (zp::server::test::CSideServerSite::WriteServerValue("database", g_central) != 0)
        return false;
    zp::server::DatabasePtr db;
    if (FAILED(zp::server::create_database(g_central, 1, db)))
        return false;
    (void)ZP_UPDATE_TRANSACTION(*db, "dbinit",
                                [](zp::server::Transaction& tx)
                                {
                                    auto* labels = tx.New<zp::server::LabelDictionary>(500);
                                    // BM_HandWrittenPastDay looks the dictionary up by this same
                                    // root name, so the two must change together.
                                    tx.SetRoot("elementLabels", Ref<zp::server::LabelDictionary>(labels));
                                    // The keys 0 to 19999 cover all 2000 sources; source 1500, for
                                    // example, finds "Port 1500 node". The other 18,000 labels
                                    // only give the lookups a larger dictionary to search.
                                    for (int uid = 0; uid < kLabels; ++uid)
                                        labels->Insert(uid,
                                                       os_CString("Port " + std::to_string(uid) + " node"));
                                });
    zp::server::close_database(db);
    return true;
}

// ---- in process ----
// The setting "database": the central file, or (withLabels false) a file that does not exist.
void UseCentral(bool withLabels)
{
    (void)zp::server::test::CSideServerSite::WriteServerValue("database",
                                                              withLabels ? g_central : g_central + ".none");
}

void BM_HeadersPastDay(benchmark::State& state)
{
    // The setting outlives the row that wrote it, so each row that depends on it writes it again
    // before its loop.
    UseCentral(state.range(0) != 0);
    // The callback answers CALL_OK whatever it is given and makes no remote call, so no security
    // server time enters this row.
    CSnapshotHeaders headers([](std::int32_t) { return static_cast<std::int32_t>(CALL_OK); });
    const SnapshotFilter pastDay = PastDay();
    std::int64_t rows = 0;
    for (auto _ : state)
    {
        // Declared inside the loop, so releasing the array is timed along with making it, as in
        // the hand-written row.
        zp::com::CVariant result;
        if (headers.Retrieve(kToken, pastDay, result) != CALL_OK)
        {
            state.SkipWithError("RetrieveSnapshotHeaders failed");
            return;
        }
        // The second dimension runs over the snapshots, and an upper bound of 499 means 500 rows.
        // Starting at -1 makes the sum add 0 if the call leaves the bound untouched.
        LONG upper = -1;
        SafeArrayGetUBound(result.parray, 2, &upper);
        rows += upper + 1;
    }
    // Divides the total by the iterations to give the mean rows per call. Comparing this counter
    // between the rows shows whether they did the same amount of work.
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}
BENCHMARK(BM_HeadersPastDay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Ties a prepared statement to a scope. A failed prepare leaves the pointer null, which callers
// detect through operator*, and finalizing null does nothing. Copying is deleted because two
// owners would finalize the same statement twice.
class CStatement
{
public:
    CStatement(sqlite3* db, const std::string& sql)
    {
        sqlite3_prepare_v2(db, sql.c_str(), -1, &m_st, nullptr);
    }
    ~CStatement() { sqlite3_finalize(m_st); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* operator*() const { return m_st; }

private:
    sqlite3_stmt* m_st = nullptr;
};

std::string TextOf(sqlite3_stmt* st, int column)
{
    // SQLite returns null for an SQL NULL, which becomes an empty string here. The text is copied
    // because SQLite's pointer is valid only until the statement is stepped or reset.
    const auto* text = sqlite3_column_text(st, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Each iteration selects the rows in one read transaction on the catalogue, names their sources in
// another on the central file, then hands the rows to HeaderArray. Connections and statements are
// made once, outside the timed loop.
void BM_HandWrittenPastDay(benchmark::State& state)
{
    sqlite3 *catalogue = nullptr, *central = nullptr;
    sqlite3_open_v2(DatabasePath().Get().c_str(), &catalogue, SQLITE_OPEN_READONLY, nullptr);
    const bool withLabels = state.range(0) != 0;
    UseCentral(withLabels);
    // Without labels an empty in-memory database stands in, so the handle is still valid. The two
    // statements on it fail to prepare for want of their tables and stay null, and the loop does
    // not touch them.
    sqlite3_open_v2(withLabels ? g_central.c_str() : ":memory:", &central, SQLITE_OPEN_READONLY, nullptr);
    // Builds one SELECT per table. The numbered parameters ?1 and ?2 are shared by all five, so
    // the time bounds are bound only once, and the column order must match the indexes read in the
    // loop below.
    std::string select;
    for (const char* table : {"CWendleSnapshot", "CThreeDWendleFATSnapshot", "CThreeDWendleFAPSnapshot",
                              "CSpectrumAnalyzerSnapshot", "CDemodAnalyzerSnapshot"})
        select += std::string(select.empty() ? "" : " UNION ALL ") +
                  "SELECT m_nSnapshotType, m_ostrLabel, m_ostrUser, m_lSourceID, m_lUID, m_dTime, "
                  "m_nSnapshotSubType FROM \"" +
                  table + "\" WHERE m_dTime >= ?1 AND m_dTime <= ?2";
    // Column 5 is m_lUID; the sort applies to the whole union, not just to the last table.
    select += " ORDER BY 5";
    {
        // The inner block finalizes these four statements before the connections are closed below;
        // sqlite3_close refuses with SQLITE_BUSY while a statement is still open.
        CStatement rootOfCatalogue(catalogue, "SELECT 1 FROM zp_root WHERE name = 'SnapshotCollection'");
        CStatement snapshots(catalogue, select);
        CStatement rootOfLabels(central, "SELECT value FROM zp_root WHERE name = 'elementLabels'");
        CStatement label(
            central,
            "SELECT value FROM zp_dictionary_entry WHERE dict = ?1 AND key = ?2 ORDER BY seq LIMIT 1");
        // A null label statement is expected when there is no central database, so it counts as an
        // error only with labels.
        if (!*snapshots || (withLabels && !*label))
        {
            state.SkipWithError("a statement could not be prepared");
            return;
        }
        std::int64_t count = 0;
        for (auto _ : state)
        {
            const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
            std::vector<HeaderRow> rows;
            // Puts the root check and the selection in one transaction, so both see the same state
            // of the file.
            sqlite3_exec(catalogue, "BEGIN", nullptr, nullptr, nullptr);
            if (sqlite3_step(*rootOfCatalogue) != SQLITE_ROW)
            {
                state.SkipWithError("no collection");
                return;
            }
            // A statement that has returned a row keeps its read open until it is reset, and the
            // COMMIT below could not end the read transaction while it did.
            sqlite3_reset(*rootOfCatalogue);
            // Times are in days, so now - 1.0 is 24 hours ago. Binding needs a statement that has
            // been reset, which the end of the previous iteration saw to.
            sqlite3_bind_double(*snapshots, 1, now - 1.0);
            sqlite3_bind_double(*snapshots, 2, now);
            // The fields are filled by position. The empty one is the source name, which the label
            // loop sets later, and the casts to SHORT are needed because braces do not allow
            // narrowing.
            while (sqlite3_step(*snapshots) == SQLITE_ROW)
                rows.push_back({static_cast<SHORT>(sqlite3_column_int(*snapshots, 0)),
                                TextOf(*snapshots, 1),
                                TextOf(*snapshots, 2),
                                sqlite3_column_int(*snapshots, 3),
                                sqlite3_column_int(*snapshots, 4),
                                sqlite3_column_double(*snapshots, 5),
                                {},
                                static_cast<SHORT>(sqlite3_column_int(*snapshots, 6))});
            sqlite3_reset(*snapshots);
            sqlite3_exec(catalogue, "COMMIT", nullptr, nullptr, nullptr);

            // Remembers the name of each source within one iteration, so a source that occurs
            // twice is looked up once. It starts empty each time, so no iteration profits from the
            // one before.
            std::map<LONG, std::string> names;
            sqlite3_int64 dictionary = 0;
            if (withLabels)
            {
                sqlite3_exec(central, "BEGIN", nullptr, nullptr, nullptr);
                sqlite3_step(*rootOfLabels);
                // The root's value is the number under which the dictionary's entries are stored;
                // it becomes ?1 of the label query.
                dictionary = sqlite3_column_int64(*rootOfLabels, 0);
                sqlite3_reset(*rootOfLabels);
            }
            for (HeaderRow& row : rows)
            {
                // try_emplace inserts an empty name only for a source not seen yet; added is then
                // true and the name is found below. For a repeated source it returns the existing
                // entry.
                auto [it, added] = names.try_emplace(row.source);
                if (added)
                {
                    if (withLabels)
                    {
                        sqlite3_bind_int64(*label, 1, dictionary);
                        sqlite3_bind_int(*label, 2, row.source);
                        if (sqlite3_step(*label) == SQLITE_ROW)
                            it->second = TextOf(*label, 0);
                        // Needed before the next source can be bound; without it SQLite rejects
                        // the new values.
                        sqlite3_reset(*label);
                    }
                    // Covers a missing label, an empty one and the row without a central database
                    // alike: source 1500 becomes "ID 1500".
                    if (it->second.empty())
                        it->second = "ID " + std::to_string(row.source);
                }
                row.sourceName = it->second;
            }
            if (withLabels)
                sqlite3_exec(central, "COMMIT", nullptr, nullptr, nullptr);
            zp::com::CVariant result;
            if (FAILED(HeaderArray(rows, result)))
            {
                state.SkipWithError("the array could not be made");
                return;
            }
            count += static_cast<std::int64_t>(rows.size());
        }
        state.counters["rows"] = benchmark::Counter(static_cast<double>(count) / state.iterations());
    }
    sqlite3_close(catalogue);
    sqlite3_close(central);
}
BENCHMARK(BM_HandWrittenPastDay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- through Ice ----
void IceRows(benchmark::State& state, H::ISnapshotHeadersPrx& headers)
{
    std::int64_t count = 0;
    for (auto _ : state)
    {
        std::shared_ptr<Zephrin::Types::Variant> rows;
        int result = -1;
        headers.RetrieveSnapshotHeaders(kToken, 0, 0, 1, "", 0, {}, 0, PARM_TIME_PERIOD, rows, result);
        // The count below reads bounds[1], so an array without exactly two dimensions has to be
        // turned away first, as does a null result.
        if (result != CALL_OK || !rows || rows->bounds.size() != 2)
        {
            state.SkipWithError("RetrieveSnapshotHeaders failed");
            return;
        }
        count += rows->bounds[1].cElements;
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(count) / state.iterations());
}
void BM_IceHeadersPastDay(benchmark::State& state)
{
    // The in-process rows with argument 0 leave the setting on a file that does not exist, so it
    // is put back before Hobrin is called.
    UseCentral(true);
    IceRows(state, *g_hobrin);
}
void BM_IceBareHeaders(benchmark::State& state)
{
    IceRows(state, *g_bare);
}
// The work is done in another process while this thread waits, so elapsed time is measured; CPU
// time of this process would leave the server's share out.
BENCHMARK(BM_IceHeadersPastDay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_IceBareHeaders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Activates the class and asks for one interface. The query starts as E_NOINTERFACE with no proxy,
// so an entry that was never filled in counts as a failure, and the activation, the query and the
// proxy are each tested.
std::shared_ptr<H::ISnapshotHeadersPrx> MakeHeaders(REFCLSID clsid)
{
    RemoteQI qi{"ISnapshotHeaders", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)) || FAILED(qi.hr) || !qi.itf)
        return nullptr;
    g_objects.push_back(object);
    // The unchecked cast makes no remote call to confirm the type; it relies on the interface
    // having been asked for by name above.
    return Ice::uncheckedCast<H::ISnapshotHeadersPrx>(qi.itf);
}

std::string Manifest()
{
    // One line per server, ending in the classes it provides. A class left out here could not be
    // activated by MakeHeaders.
    std::string line = "Hobrin Hobrin sta";
    for (const CLSID& c :
         {CLSID_WendleSnapshotLog, CLSID_ThreeDWendleFATSnapshotLog, CLSID_ThreeDWendleFAPSnapshotLog,
          CLSID_SpectrumAnalyzerSnapshotLog, CLSID_DemodAnalyzerSnapshotLog, CLSID_SnapshotHeaders})
        line += " " + StringFromGUID(c);
    return line + "\nHobrinBareHeaders HobrinBareHeadersServer mta " + StringFromGUID(kBareHeadersClass) +
           "\n";
}
} // namespace

// The steps depend on each other: the site must be up before its security script and database are
// written, -DBINIT must run before FillCatalogue looks for the collection, and both files are
// filled before the remote objects are made.
int main(int argc, char** argv)
{
    zp::server::set_database_error_sink([](const std::string&) {}); // the missing central database, each call
    auto site = std::make_unique<zp::server::test::CSideServerSite>(
        Manifest(), std::vector<std::string>{"Zephrin.IdleExit=5"});
    if (!site->Started())
        return 1;
    // The 7 in both lines is kToken, the token that the calls pass.
    site->WriteSecurityScript("check 7 * 1 0\nuser 7 bench\n");
    const auto made = zp::remote::test::RunCommand("cd '" + site->Path().string() +
                                                   "' && '" ZP_HOBRIN_BIN_DIR "/Hobrin' -DBINIT");
    if (made.status != 0)
    {
        std::fprintf(stderr, "bench: Hobrin -DBINIT failed: %s\n", made.output.c_str());
        return 1;
    }
    if (!FillCatalogue(DatabasePath().Get()) || !FillCentral(site->Path().string()))
    {
        std::fprintf(stderr, "bench: the databases could not be filled\n");
        return 1;
    }
    // Ice gets an argument list holding only the program name, so the benchmark flags stay in argv
    // for benchmark::Initialize.
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    g_hobrin = MakeHeaders(CLSID_SnapshotHeaders);
    g_bare = MakeHeaders(kBareHeadersClass);
    if (!g_hobrin || !g_bare)
    {
        std::fprintf(stderr, "bench: the SnapshotHeaders objects could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Proxies and remote objects go before the runtime they belong to, and the site that hosts the
    // servers goes last.
    g_hobrin.reset();
    g_bare.reset();
    g_objects.clear();
    CRemoteRuntime::Uninitialize();
    site.reset();
    return 0;
}
