// The port's start notification over a large site's database (100 units x 15 cards x 8 ports, each port
// with one stored plan copy): once with every connection slot word clear, once with keys in them, beside a
// read-only walk of the same collection in the same order. Also the database's size per port.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ObjectStore/Dictionary.h"
#include "Registry/RegistryKey.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
using namespace zp::server;
namespace fs = std::filesystem;

// The product is 12,000 ports. Each unit brings 1 + 15 + 15 x 8 = 136 elements, so the site adds
// 13,600 entries to the dictionary, 1,600 of them units and cards that a walk has to step over.
constexpr int kUnits = 100;
constexpr int kCardsPerUnit = 15;
constexpr int kPortsPerCard = 8;
constexpr int kPorts = kUnits * kCardsPerUnit * kPortsPerCard;

struct Site
{
    fs::path dir;
    std::string database;
    DatabasePtr db;
    // File size divided by the port count, so it also carries each port's share of the units,
    // cards, plan copies and the file's own overhead.
    double bytesPerPort = 0;
};

// Built by the first call and shared by every benchmark in the process. That call pays for filling
// the whole database, so each benchmark makes it before its timed loop.
Site& TheSite()
{
    static Site site = []
    {
        Site s;
        // The process id keeps two runs at the same time out of each other's directory.
        s.dir = fs::temp_directory_path() / ("zp-port-bench-" + std::to_string(::getpid()));
        fs::create_directories(s.dir);
        ::setenv("ZP_REG_HKLM", (s.dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_REG_HKCU", (s.dir / "HKCU.hive").c_str(), 1);
        s.database = (s.dir / "ZPdatabase.db").string();
        // Both hive variables have to be set before this first registry call, so that the key is
        // created in the scratch hives.
        zp::reg::CRegistryKey key;
        (void)zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key);
        (void)key.WriteString(kDatabaseValue, s.database);
        // The database is opened only if its initialization succeeded. Without it there is nothing
        // to measure, so the run ends here.
        if (FAILED(initialize_central_database(s.database, 1)) ||
            FAILED(open_database(s.database, false, s.db)))
            std::abort();
        // One transaction per unit keeps each at 136 new elements instead of 13,600 in one.
        for (int u = 0; u < kUnits; ++u)
            (void)ZP_UPDATE_TRANSACTION(*s.db, "bench_unit",
                                        [&](Transaction& tx)
                                        {
                                            auto* elements =
                                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                            auto* unit = tx.New<CQNB>(s.database);
                                            elements->Insert(unit->get_uid(), unit);
                                            // Cards are numbered from 1 to 15, the ports below
                                            // from 0 to 7.
                                            for (int c = 1; c <= kCardsPerUnit; ++c)
                                            {
                                                auto* card = tx.New<CJBN>(s.database, c);
                                                elements->Insert(card->get_uid(), card);
                                                for (int p = 0; p < kPortsPerCard; ++p)
                                                {
                                                    auto* port = tx.New<CJBNPort>(s.database);
                                                    port->m_portNumber = p;
                                                    (void)add_plan_copy(tx, port->m_planCopies, port->m_plan);
                                                    // Ports go into the same flat dictionary as units
                                                    // and cards, keyed by uid, which is why ForEachPort
                                                    // has to sort them out by type.
                                                    elements->Insert(port->get_uid(), port);
                                                }
                                            }
                                        });
        // The cast comes before the division, so the fraction of a byte is kept.
        s.bytesPerPort = static_cast<double>(fs::file_size(s.database)) / kPorts;
        return s;
    }();
    return site;
}

// Every port of the collection, in key order, as the element manager's notices walk it.
template <class F> void ForEachPort(Transaction& tx, F f)
{
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    elements->ForEach(
        [&](std::int32_t, const zp::objectstore::Ref<CNetworkElement>& ref)
        {
            // The cast yields null for units and cards, so f sees ports only, though every element
            // is still fetched.
            if (auto* port = dynamic_cast<CJBNPort*>(tx.Get(ref)))
                f(*port);
            // Returned for skipped elements too, so that a unit or card doesn't end the walk.
            return true;
        });
}

// Commits in a transaction of its own, so the notice that follows finds the keys already stored.
void FillKeys()
{
    (void)ZP_UPDATE_TRANSACTION(*TheSite().db, "bench_keys",
                                [](Transaction& tx)
                                {
                                    // Starts at 1 so that no slot gets zero: the first port takes
                                    // 1, 2 and 3, the last 35,998 to 36,000.
                                    ULONG key = 1;
                                    ForEachPort(tx,
                                                [&](CJBNPort& p)
                                                {
                                                    p.m_liveConnection[0] = key++;
                                                    p.m_saConnection[1] = key++;
                                                    p.m_archConnection = key++;
                                                });
                                });
}

// All ports are notified inside one update transaction, so a timed call includes its commit as
// well as the walk.
void StartNotice()
{
    (void)ZP_UPDATE_TRANSACTION(
        *TheSite().db, "get_uid",
        [](Transaction& tx) {
            ForEachPort(tx, [&](CJBNPort& p) { (void)p.handle_device_event(tx, kStartNoticeCode, nullptr); });
        });
}

void Counters(benchmark::State& state)
{
    state.counters["ports"] = kPorts;
    state.counters["bytes_per_port"] = TheSite().bytesPerPort;
}

void BM_ReadOnlyWalk(benchmark::State& state)
{
    Site& site = TheSite();
    for (auto _ : state)
    {
        // Summing one field makes the walk touch each port, and DoNotOptimize below keeps the
        // compiler from dropping the reads.
        ULONG sum = 0;
        (void)ZP_READ_TRANSACTION(*site.db, "bench_walk",
                                  [&](Transaction& tx)
                                  { ForEachPort(tx, [&](CJBNPort& p) { sum += p.m_archConnection; }); });
        benchmark::DoNotOptimize(sum);
    }
    Counters(state);
}

void BM_StartNoticeClear(benchmark::State& state)
{
    (void)TheSite();
    StartNotice(); // every slot word clear from here on
    for (auto _ : state)
        StartNotice();
    Counters(state);
}

void BM_StartNoticeKeys(benchmark::State& state)
{
    (void)TheSite();
    for (auto _ : state)
    {
        // The notice clears the slots, so they are refilled before every pass, with the clock
        // stopped. Filled just once, all passes after the first would time the clear case.
        state.PauseTiming();
        FillKeys();
        state.ResumeTiming();
        StartNotice();
    }
    Counters(state);
}

// Wall-clock time is used because CPU time would leave out any waiting on the disk during a
// commit.
BENCHMARK(BM_ReadOnlyWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartNoticeClear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartNoticeKeys)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
