// The local backup of the system's seven databases (50 MB in all) into one image, as BackupSCDBLocally makes
// it (the backup tool started from an argument vector, its image renamed into place), beside Database::Backup
// of the same files called directly, one image each. The registry lives in a site of the bench's own.
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/SystemController/SCBackup.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using zp::objectstore::Database;

// Megabytes of each database, in the order of the server key's values: 50 in all.
constexpr int kDatabaseMegabytes[] = {20, 10, 8, 5, 3, 2, 2};

// Paths of the databases, filled by main before the benchmarks run; the server key's values name
// the same files, so both benchmarks copy the same data.
std::vector<std::string> g_databases;
fs::path g_directImages;

// Fills a new database with one root per megabyte, each in an update transaction of its own: 20
// megabytes become blob0 to blob19, each 1,048,576 random letters. The generator comes by
// reference, so its sequence runs on from one database to the next and their contents differ.
bool make_database(const fs::path& path, int megabytes, std::mt19937& random)
{
    std::shared_ptr<Database> db;
    if (FAILED(Database::Create(path, 1, db)))
        return false;
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < megabytes; ++i)
    {
        std::string text(1 << 20, ' ');
        for (char& c : text)
            c = static_cast<char>(letter(random));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("fill"), zp::objectstore::TransactionKind::Update,
                                        [&](zp::objectstore::Transaction& tx)
                                        { tx.SetRoot("blob" + std::to_string(i), text); });
    }
    // Closed here so that the benchmarks find a finished file that this function no longer holds
    // open.
    db->Close();
    return true;
}

void BM_BackupSCDBLocally(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string list = "before";
        if (FAILED(zp::server::backup_sc_db_locally(list)))
        {
            state.SkipWithError("BackupSCDBLocally failed");
            return;
        }
    }
}
// Real time, because the backup tool works in a process of its own, whose CPU time would not show
// in this one's.
BENCHMARK(BM_BackupSCDBLocally)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabaseBackupDirect(benchmark::State& state)
{
    // One iteration is all the databases in turn, with opening each of them included in the time,
    // to stand beside one whole local backup.
    for (auto _ : state)
        for (std::size_t i = 0; i < g_databases.size(); ++i)
        {
            std::shared_ptr<Database> db;
            if (FAILED(Database::Open(g_databases[i], zp::objectstore::OpenMode::ReadOnly, db)))
            {
                state.SkipWithError("cannot open a database");
                return;
            }
            // The image names depend on the index alone, so each later pass writes to the same
            // paths, image0 to image6.
            db->Backup(g_directImages / ("image" + std::to_string(i)));
        }
}
BENCHMARK(BM_DatabaseBackupDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    zp::testing::ScratchDir site;
    ::setenv("ZP_SITE", site.path().c_str(), 1);
    // ZP_SITE is already set at this point; it has to be before the first registry call below, so
    // that the key lands in the scratch site.
    fs::create_directories(site / "registry");
    fs::create_directories(site / "databases");
    fs::create_directories(site / "backup");
    g_directImages = site / "direct";
    fs::create_directories(g_directImages);
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::server::kServerKey, KEY_ALL_ACCESS, key) !=
            ERROR_SUCCESS ||
        key.WriteString(zp::server::kSCBackupImageDirValue, (site / "backup").string()) != ERROR_SUCCESS)
    {
        std::fprintf(stderr, "cannot write the bench site's registry\n");
        return 1;
    }
    // A fixed seed gives the same database contents on each run of the same build.
    std::mt19937 random(29);
    // The index ties three things together: the size, the file name and the registry value. Index
    // 0 is db0.db with 20 megabytes, under the first of kSCBackupDatabaseValues, so the two arrays
    // must keep the same order and length.
    for (std::size_t i = 0; i < std::size(kDatabaseMegabytes); ++i)
    {
        const fs::path path = site / "databases" / ("db" + std::to_string(i) + ".db");
        if (!make_database(path, kDatabaseMegabytes[i], random) ||
            key.WriteString(zp::server::kSCBackupDatabaseValues[i], path.string()) != ERROR_SUCCESS)
        {
            std::fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
        g_databases.push_back(path.string());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
