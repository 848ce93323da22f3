// The central server's start-up on a large database minus its start-up on an empty one, beside a bare walk of
// the same elements:
//   BM_StartLargeMinusEmpty   one iteration starts the server (the test build) on an empty central database
//                             and on a large one (kUnits control units at addresses where nothing answers,
//                             kCards stand-in cards, kPorts stand-in ports), each from the start command to
//                             its log line "start: serving" (the message loop), stopping it after each; the
//                             time is the large start's minus the empty one's (counters: both starts)
//   BM_BareWalk               one read transaction that loads every element of the large database by UID
//                             through NECollection, in this process
//   BM_StartRealMinusEmpty    as BM_StartLargeMinusEmpty on a database of the same layout with the real card,
//   BM_BareWalkReal           port and modem elements (one modem a unit) in place of the stand-ins, and
//                             the bare walk of that database
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS).
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/ClassRegistry.h"
#include "Registry/RegistryKey.h"

#include "BrenmarshSite.h"
#include "ElementStandIns.h"
#include "StandInSite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::server;
using Clock = std::chrono::system_clock;

constexpr int kUnits = 100;
constexpr int kCards = 1500;
constexpr int kPorts = 12000;

std::unique_ptr<zp::server::test::CBrenmarshSite> g_site;
std::string g_emptyDatabase, g_largeDatabase, g_realDatabase;
std::vector<int> g_uids;     // the large database's elements
std::vector<int> g_realUids; // the real elements' database's

// Files the large database's elements, a unit with its share of the cards and ports in one update
// transaction each (each element's UID is minted in a nested transaction, which stores the session's cache
// first: one transaction for all of them would grow quadratic): the units at 127.0.79.1 to .100 (nothing
// listens there), the cards in slots 1 to 15 and the ports at positions 1 to 8 (the collection alone: the
// hierarchy model holds no tree for them). With real, the cards, ports and a modem a unit are the server's
// own element classes (CJBN, CJBNPort, CZDA; the ports at position 0), filed the same way.
bool FileLargeDatabase(const std::string& path, bool real, std::vector<int>& uids)
{
    DatabasePtr db;
    if (FAILED(initialize_central_database(path, 1)) || FAILED(open_database(path, false, db)))
        return false;
    uids.clear();
    constexpr int kCardsPerUnit = kCards / kUnits, kPortsPerUnit = kPorts / kUnits;
    HRESULT hr = S_OK;
    for (int u = 0; u < kUnits && SUCCEEDED(hr); ++u)
    {
        std::vector<int> filed;
        hr = ZP_UPDATE_TRANSACTION(
            *db, "bench_file_elements",
            [&](Transaction& tx)
            {
                filed.clear();
                auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                auto file = [&](CNetworkElement* element)
                {
                    elements->Insert(element->get_uid(), element);
                    filed.push_back(element->get_uid());
                };
                auto* unit = tx.New<CQNB>(path);
                unit->set_ip_address("127.0.79." + std::to_string(u + 1));
                file(unit);
                if (real)
                    file(tx.New<CZDA>(tx, path));
                for (int i = 0; i < kCardsPerUnit; ++i)
                    file(real ? static_cast<CNetworkElement*>(tx.New<CJBN>(path, i % 15 + 1))
                              : tx.New<zp::server::testing::CStandInCard>(path, i % 15 + 1));
                for (int i = 0; i < kPortsPerUnit; ++i)
                    file(real ? static_cast<CNetworkElement*>(tx.New<CJBNPort>(path))
                              : tx.New<zp::server::testing::CStandInPort>(path, i % 8 + 1));
            });
        uids.insert(uids.end(), filed.begin(), filed.end());
    }
    close_database(db);
    return SUCCEEDED(hr) && uids.size() == kUnits + kCards + kPorts + (real ? kUnits : 0);
}

bool SetDatabase(const std::string& path)
{
    zp::reg::CRegistryKey key;
    return zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) ==
               ERROR_SUCCESS &&
           key.WriteString(kDatabaseValue, path) == ERROR_SUCCESS;
}

// The time of a log line ("2026-12-17 16:41:13.123 ..."), in this process's zone as the server writes it.
Clock::time_point LineTime(const std::string& log, std::size_t at)
{
    const std::size_t begin = log.rfind('\n', at);
    const std::string line = log.substr(begin == std::string::npos ? 0 : begin + 1, 23);
    std::tm parts{};
    int millis = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
        return {};
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
}

bool Server(const std::string& action)
{
    return g_site
               ->Script("server " + zp::server::test::Quoted(g_site->Path().string()) + " " + action +
                        " Brenmarsh")
               .status == 0;
}

// Where a start's time goes: from the start command to the first "start:" line of the server's log (the
// process, its run time and its log), to "start: message filter registered" (settings, login), to "start:
// element manager built" (the collections, the interface cache, the start notices to every element) and to
// "start: serving" (the alarm synchronisation).
struct Phases
{
    double process = 0, login = 0, manager = 0, sync = 0;
};

void AddPhases(const std::string& log, std::size_t from, Clock::time_point start, Phases& phases)
{
    auto at = [&](const char* text) -> Clock::time_point
    {
        const std::size_t found = log.find(text, from);
        return found == std::string::npos ? Clock::time_point{} : LineTime(log, found);
    };
    const auto first = at("start:"), filter = at("start: message filter registered"),
               manager = at("start: element manager built"), serving = at("start: serving");
    auto seconds = [](Clock::time_point a, Clock::time_point b)
    {
        return a == Clock::time_point{} || b == Clock::time_point{}
                   ? 0.0
                   : std::chrono::duration<double>(b - a).count();
    };
    phases.process += seconds(start, first);
    phases.login += seconds(first, filter);
    phases.manager += seconds(filter, manager);
    phases.sync += seconds(manager, serving);
}

// Starts the server on the database and answers the seconds from the start command to its "start: serving"
// line; stops it again. Negative when it did not start or serve within a minute.
double StartUp(const std::string& database, Phases& phases)
{
    if (!SetDatabase(database))
        return -1;
    const std::size_t from = g_site->Log().size();
    const auto start = Clock::now();
    if (!Server("start"))
        return -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    double seconds = -1;
    for (;;)
    {
        const std::string log = g_site->Log();
        if (const std::size_t at = log.find("start: serving", from); at != std::string::npos)
        {
            seconds = std::chrono::duration<double>(LineTime(log, at) - start).count();
            AddPhases(log, from, start, phases);
            break;
        }
        if (std::chrono::steady_clock::now() > limit)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)Server("stop");
    const auto stopLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_site->ServerPid() != 0 && std::chrono::steady_clock::now() < stopLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return seconds;
}

void StartMinusEmpty(benchmark::State& state, const std::string& database)
{
    double empty = 0, large = 0;
    Phases emptyPhases, largePhases;
    for (auto _ : state)
    {
        const double e = StartUp(g_emptyDatabase, emptyPhases);
        const double l = StartUp(database, largePhases);
        if (e < 0 || l < 0)
        {
            state.SkipWithError("the server did not start and serve within a minute");
            return;
        }
        empty += e;
        large += l;
        state.SetIterationTime(l > e ? l - e : 0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = empty / n * 1e3;
    state.counters["large_ms"] = large / n * 1e3;
    // The large start's phases minus the empty one's.
    state.counters["process_ms"] = (largePhases.process - emptyPhases.process) / n * 1e3;
    state.counters["login_ms"] = (largePhases.login - emptyPhases.login) / n * 1e3;
    state.counters["manager_ms"] = (largePhases.manager - emptyPhases.manager) / n * 1e3;
    state.counters["sync_ms"] = (largePhases.sync - emptyPhases.sync) / n * 1e3;
}
void BM_StartLargeMinusEmpty(benchmark::State& state)
{
    StartMinusEmpty(state, g_largeDatabase);
}
BENCHMARK(BM_StartLargeMinusEmpty)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartRealMinusEmpty(benchmark::State& state)
{
    StartMinusEmpty(state, g_realDatabase);
}
BENCHMARK(BM_StartRealMinusEmpty)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BareWalk(benchmark::State& state, const std::string& database, const std::vector<int>& uids)
{
    NECollection collection;
    if (!collection.initialize(database))
    {
        state.SkipWithError("the large database could not be opened");
        return;
    }
    for (auto _ : state)
    {
        std::size_t found = 0;
        const HRESULT hr =
            ZP_READ_TRANSACTION(*collection.database(), "bench_walk",
                                [&](Transaction&)
                                {
                                    found = 0;
                                    for (const int uid : uids)
                                        found += collection.get_element_ne_collection(uid) != nullptr;
                                });
        if (FAILED(hr) || found != uids.size())
        {
            state.SkipWithError("the walk did not find every element");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(uids.size()));
}

void BM_BareWalk(benchmark::State& state)
{
    BareWalk(state, g_largeDatabase, g_uids);
}
BENCHMARK(BM_BareWalk)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareWalkReal(benchmark::State& state)
{
    BareWalk(state, g_realDatabase, g_realUids);
}
BENCHMARK(BM_BareWalkReal)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const std::string line =
        "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_SystemControllerManager);
    g_site = std::make_unique<zp::server::test::CBrenmarshSite>(true, zp::server::test::StandInManifest(),
                                                                std::vector<std::string>{}, line);
    if (!g_site->Ready())
    {
        std::fprintf(stderr, "bench: the site could not be made in %s\n", g_site->Path().c_str());
        return 1;
    }
    const std::filesystem::path dir = g_site->Path() / "databases";
    std::filesystem::create_directories(dir);
    g_emptyDatabase = (dir / "empty.db").string();
    g_largeDatabase = (dir / "large.db").string();
    g_realDatabase = (dir / "real.db").string();
    // The driver library in the site's class registry, where the units' keepers find it.
    if (FAILED(initialize_central_database(g_emptyDatabase, 1)) ||
        !FileLargeDatabase(g_largeDatabase, false, g_uids) ||
        !FileLargeDatabase(g_realDatabase, true, g_realUids) ||
        FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)))
    {
        std::fprintf(stderr, "bench: the central databases could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_site.reset();
    return 0;
}
