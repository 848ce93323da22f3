// One side-server method's own work, through the frame, beside the same work done by hand:
//   BM_SessionCheckAndOneRowTransaction  CPermissionCheck::CheckSession (Modal, the frame's rule) and
//                                        RunSideTransaction storing one row through the object store
//   BM_BareCheckAndSqliteCommit          CheckPermission(token, 0) on the proxy and one INSERT committed by
//                                        hand in SQLite (WAL, synchronous=FULL: the store's durable default)
// Both against ZPSecurity in a temporary site (TLS), each on a database file of its own.
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/PersistentClass.h"
#include "Remote/Activation.h"

#include "SecurityBenchSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace S = Zephrin::Security;

// Gives the object store the same two values per row that the bare table's INSERT stores, so both
// benchmarks write like data. Describe binds the members to their field names.
class CBenchRow : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CBenchRow, zp::objectstore::Persistent)
public:
    LONG m_lId = 0;
    std::string m_text;
    static void Describe(zp::objectstore::Builder<CBenchRow>& b)
    {
        b.Field("m_lId", &CBenchRow::m_lId);
        b.Field("m_text", &CBenchRow::m_text);
    }
};

// main fills these before the benchmarks run and releases them after Shutdown. The benchmark
// functions take no arguments of their own, so globals carry the set-up to them.
int g_token = 0;
std::unique_ptr<CPermissionCheck> g_frameCheck;
std::shared_ptr<S::ICheckPermissionPrx> g_check;
std::shared_ptr<zp::objectstore::Database> g_db;
sqlite3* g_sqlite = nullptr;
sqlite3_stmt* g_insert = nullptr;

void BM_SessionCheckAndOneRowTransaction(benchmark::State& state)
{
    // Failures are counted and reported after the loop, which keeps error handling out of the
    // timed path. A refused check does not skip the transaction, so one iteration can add 2.
    long refused = 0;
    for (auto _ : state)
    {
        if (g_frameCheck->CheckSession(g_token, kFramePermissionRule) != PermissionOutcome::Granted)
            ++refused;
        // The lambda's CALL_OK is what the transaction should come back with; any other code
        // counts as a failure. The row comes from tx.New and is not freed here.
        const std::int32_t code =
            RunSideTransaction(*g_db, ZP_TX_LABEL("tx_bench_row"), TransactionKind::Update,
                               [](Transaction& tx)
                               {
                                   auto* row = tx.New<CBenchRow>();
                                   row->m_lId = g_token;
                                   row->m_text = "a row of the benchmark";
                                   return static_cast<std::int32_t>(CALL_OK);
                               });
        refused += code != CALL_OK;
    }
    if (refused)
        state.SkipWithError("the check or the transaction failed");
    state.SetItemsProcessed(state.iterations());
}
// Wall time is measured, because waiting for a reply or for the disk costs this thread hardly any
// CPU time and would otherwise vanish from the result.
BENCHMARK(BM_SessionCheckAndOneRowTransaction)->UseRealTime();

void BM_BareCheckAndSqliteCommit(benchmark::State& state)
{
    long refused = 0;
    for (auto _ : state)
    {
        int granted = 0, code = 0;
        // A granted token needs all three: the call itself went through (S_OK), the server's code
        // is CALL_OK, and granted is not zero.
        if (g_check->CheckPermission(g_token, 0, granted, code) != S_OK || code != CALL_OK || !granted)
            ++refused;
        // IMMEDIATE takes the write lock at the start instead of at the INSERT. When a step fails,
        // the && chain skips the later ones: a failed BEGIN means neither INSERT nor COMMIT is
        // tried.
        bool ok = sqlite3_exec(g_sqlite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int(g_insert, 1, g_token);
        // -1 lets SQLite measure the text up to its terminator. SQLITE_STATIC avoids a copy, which
        // is allowed because a literal outlives the statement.
        sqlite3_bind_text(g_insert, 2, "a row of the benchmark", -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(g_insert) == SQLITE_DONE;
        // The one prepared statement serves all iterations. Without the reset, the next round's
        // binds would be refused, since SQLite does not bind to a statement that is still being
        // stepped.
        sqlite3_reset(g_insert);
        ok = ok && sqlite3_exec(g_sqlite, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        refused += !ok;
    }
    if (refused)
        state.SkipWithError("the check or the commit failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCheckAndSqliteCommit)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Declared first in main, so the site is destroyed after the databases, the check and the
    // proxy have been released below.
    zp::bench::CSecurityBenchSite site(argv[0]);
    if (!site.Started())
        return 1;
    g_token = site.Token();
    g_check = site.Check();
    g_frameCheck = std::make_unique<CPermissionCheck>();

    const std::string framePath = (site.Path() / "bench-frame.db").string();
    const std::string barePath = (site.Path() / "bench-bare.db").string();
    // The order matters: SQLite resolves table names while preparing, so the INSERT can be
    // prepared only once CREATE TABLE has run. The || chain stops at the first failure.
    if (FAILED(zp::objectstore::Database::Create(framePath, 1, g_db)) ||
        sqlite3_open(barePath.c_str(), &g_sqlite) != SQLITE_OK ||
        sqlite3_exec(g_sqlite,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE rows(id INTEGER PRIMARY KEY, m_lId INTEGER, m_text TEXT)",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(g_sqlite, "INSERT INTO rows(m_lId, m_text) VALUES(?, ?)", -1, &g_insert,
                           nullptr) != SQLITE_OK)
    {
        std::fprintf(stderr, "bench: the databases could not be made\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The statement goes before its connection, because sqlite3_close refuses with SQLITE_BUSY
    // while a prepared statement is left.
    sqlite3_finalize(g_insert);
    sqlite3_close(g_sqlite);
    g_db->Close();
    g_db.reset();
    g_frameCheck.reset();
    g_check.reset();
    return 0;
}
