// The central server's start-up on a large database minus its start-up on an empty one, beside a bare walk of
// the same elements, for two large databases: "real" with the server's own card, port and modem elements,
// "standins" with the test build's stand-in cards and ports:
//   BM_StartLargeMinusEmpty   one iteration starts the server (the test build) on an empty central database
//                             and on a large one (ZP_BENCH_UNITS control units, default 100, at addresses
//                             where nothing answers, 15 cards and 120 ports a unit and, in "real", a modem
//                             per unit), each from the start command to its log line "start: serving" (the
//                             message loop), stopping it after each; the time is the large start's minus the
//                             empty one's (counters: both starts)
//   BM_BareWalk               one read transaction that loads every element of the large database by UID
//                             through NECollection, in this process
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS).
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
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
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::server;
using Clock = std::chrono::system_clock;

constexpr int kCardsPerUnit = 15;
constexpr int kPortsPerCard = 8;
// The large databases' units: ZP_BENCH_UNITS, 100 unless it names a count from 1 to 5,000.
int g_units = 100;
// The modem's device id on its unit.
constexpr USHORT kModemDevice = 1;
// An archive connection begun in an earlier run: the mark of one port, which its start notice clears.
constexpr ULONG kConnectBegun = 0xFFFFFFFFu;
LONG g_markedPort = 0;

std::unique_ptr<zp::server::test::CBrenmarshSite> g_site;
std::string g_emptyDatabase;

// One large database: its path and its elements' UIDs.
struct LargeDatabase
{
    std::string path;
    std::vector<int> uids;
};
LargeDatabase g_real, g_standIns;

// One control unit of the large databases at 127.0.79.<n + 1>, from the 251st on at 127.79.<n / 250>.<n % 250
// + 1> (nothing listens there).
CQNB* FileUnit(Transaction& tx, const std::string& path, int n)
{
    auto* unit = tx.New<CQNB>(path);
    unit->set_ip_address(n < 250 ? "127.0.79." + std::to_string(n + 1)
                                 : "127.79." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1));
    return unit;
}

// One unit of the large database with the server's own elements, each with the stored fields that the
// managers' adds leave (the hardware reads aside): the unit, its modem (recorded as the unit's master
// modem) and 15 cards in slots 1 to 15, each card with 8 ports at positions 0 to 7, each port with its
// working plan and its first stored copy (the last port with the mark). Every element is in the collection;
// the hierarchy model holds no tree for them (the start walks the collection alone).
void FileRealUnit(Transaction& tx, const std::string& path, int n,
                  const std::function<void(CNetworkElement*)>& file)
{
    auto* unit = FileUnit(tx, path, n);
    file(unit);
    auto* modem = tx.New<CZDA>(tx, path);
    modem->m_deviceId = kModemDevice;
    unit->m_masterZdaUid = modem->get_uid();
    file(modem);
    for (int c = 1; c <= kCardsPerUnit; ++c)
    {
        auto* card = tx.New<CJBN>(path, c);
        card->m_numberOfPorts = kPortsPerCard;
        file(card);
        for (int p = 0; p < kPortsPerCard; ++p)
        {
            auto* port = tx.New<CJBNPort>(path);
            port->m_portNumber = p;
            (void)add_plan_copy(tx, port->m_planCopies, port->m_plan);
            if (n == g_units - 1 && c == kCardsPerUnit && p == kPortsPerCard - 1)
            {
                port->m_archConnection = kConnectBegun;
                g_markedPort = port->get_uid();
            }
            file(port);
        }
    }
}

// One unit of the large database with the test build's stand-ins: the unit, its cards in slots 1 to 15 and
// their ports at positions 1 to 8 (the collection alone).
void FileStandInUnit(Transaction& tx, const std::string& path, int n,
                     const std::function<void(CNetworkElement*)>& file)
{
    file(FileUnit(tx, path, n));
    for (int c = 1; c <= kCardsPerUnit; ++c)
    {
        file(tx.New<zp::server::testing::CStandInCard>(path, c));
        for (int p = 1; p <= kPortsPerCard; ++p)
            file(tx.New<zp::server::testing::CStandInPort>(path, p));
    }
}

using UnitFiler = void (*)(Transaction&, const std::string&, int,
                           const std::function<void(CNetworkElement*)>&);

// Files the large database's elements, one update transaction per unit (every new element's UID is minted
// in a nested transaction, which stores the session's loaded objects first: one transaction for the whole
// database would be quadratic); false unless every element was filed.
bool FileLargeDatabase(LargeDatabase& large, std::size_t expected, UnitFiler fileUnit)
{
    DatabasePtr db;
    if (FAILED(initialize_central_database(large.path, 1)) || FAILED(open_database(large.path, false, db)))
        return false;
    large.uids.clear();
    const auto began = std::chrono::steady_clock::now();
    HRESULT hr = S_OK;
    for (int n = 0; n < g_units && SUCCEEDED(hr); ++n)
    {
        std::vector<int> filed;
        hr = ZP_UPDATE_TRANSACTION(*db, "bench_file_elements",
                                   [&](Transaction& tx)
                                   {
                                       filed.clear();
                                       auto* elements =
                                           tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                       fileUnit(tx, large.path, n,
                                                [&](CNetworkElement* element)
                                                {
                                                    elements->Insert(element->get_uid(), element);
                                                    filed.push_back(element->get_uid());
                                                });
                                   });
        large.uids.insert(large.uids.end(), filed.begin(), filed.end());
    }
    close_database(db);
    std::fprintf(stderr, "bench: %zu elements filed in %s in %.1f s\n", large.uids.size(), large.path.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return SUCCEEDED(hr) && large.uids.size() == expected;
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

// The resident set of a process in MB (VmRSS), 0 when it cannot be read.
double ResidentMB(int pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb / 1024.0;
}

// Starts the server on the database and answers the seconds from the start command to its "start: serving"
// line, adding its resident set then to residentMB; stops it again. Negative when it did not start or serve
// within a minute.
double StartUp(const std::string& database, Phases& phases, double& residentMB)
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
            residentMB += ResidentMB(g_site->ServerPid());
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

// True once a start of the server cleared the marked port's archive slot: the server loaded the port as its
// own element and gave it its start notice.
bool MarkedPortStarted(const std::string& path)
{
    DatabasePtr db;
    if (g_markedPort == 0 || FAILED(open_database(path, true, db)))
        return false;
    bool started = false;
    const HRESULT hr = ZP_READ_TRANSACTION(*db, "bench_marked_port",
                                           [&](Transaction& tx)
                                           {
                                               auto* port =
                                                   dynamic_cast<CJBNPort*>(find_element(tx, g_markedPort));
                                               started = port && port->m_archConnection == 0;
                                           });
    close_database(db);
    return SUCCEEDED(hr) && started;
}

void BM_StartLargeMinusEmpty(benchmark::State& state, const LargeDatabase* large)
{
    double empty = 0, largeSum = 0, emptyMB = 0, largeMB = 0;
    Phases emptyPhases, largePhases;
    for (auto _ : state)
    {
        const double e = StartUp(g_emptyDatabase, emptyPhases, emptyMB);
        const double l = StartUp(large->path, largePhases, largeMB);
        if (e < 0 || l < 0)
        {
            state.SkipWithError("the server did not start and serve within a minute");
            return;
        }
        empty += e;
        largeSum += l;
        state.SetIterationTime(l > e ? l - e : 0);
    }
    if (large == &g_real && !MarkedPortStarted(large->path))
    {
        state.SkipWithError("the server's start did not reach the ports' start notices");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = empty / n * 1e3;
    state.counters["large_ms"] = largeSum / n * 1e3;
    // Resident sets at "start: serving", and the large start's per unit beyond the empty one's.
    state.counters["empty_mb"] = emptyMB / n;
    state.counters["large_mb"] = largeMB / n;
    state.counters["mb_per_unit"] = (largeMB - emptyMB) / n / g_units;
    state.counters["units"] = g_units;
    // The large start's phases minus the empty one's.
    state.counters["process_ms"] = (largePhases.process - emptyPhases.process) / n * 1e3;
    state.counters["login_ms"] = (largePhases.login - emptyPhases.login) / n * 1e3;
    state.counters["manager_ms"] = (largePhases.manager - emptyPhases.manager) / n * 1e3;
    state.counters["sync_ms"] = (largePhases.sync - emptyPhases.sync) / n * 1e3;
}
BENCHMARK_CAPTURE(BM_StartLargeMinusEmpty, real, &g_real)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartLargeMinusEmpty, standins, &g_standIns)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_BareWalk(benchmark::State& state, const LargeDatabase* large)
{
    NECollection collection;
    if (!collection.initialize(large->path))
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
                                    for (const int uid : large->uids)
                                        found += collection.get_element_ne_collection(uid) != nullptr;
                                });
        if (FAILED(hr) || found != large->uids.size())
        {
            state.SkipWithError("the walk did not find every element");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large->uids.size()));
}
BENCHMARK_CAPTURE(BM_BareWalk, real, &g_real)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareWalk, standins, &g_standIns)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const std::string line =
        "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_SystemControllerManager);
    if (const char* units = std::getenv("ZP_BENCH_UNITS"))
    {
        char* end = nullptr;
        const long n = std::strtol(units, &end, 10);
        if (end == units || *end != '\0' || n < 1 || n > 5000)
        {
            std::fprintf(stderr, "bench: ZP_BENCH_UNITS must be a count of units from 1 to 5000\n");
            return 2;
        }
        g_units = static_cast<int>(n);
    }
    const int cards = g_units * kCardsPerUnit;
    const int ports = cards * kPortsPerCard;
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
    g_real.path = (dir / "large-real.db").string();
    g_standIns.path = (dir / "large-standins.db").string();
    // The driver library in the site's class registry, where the units' keepers find it.
    if (FAILED(initialize_central_database(g_emptyDatabase, 1)) ||
        !FileLargeDatabase(g_real, static_cast<std::size_t>(g_units * 2 + cards + ports), FileRealUnit) ||
        !FileLargeDatabase(g_standIns, static_cast<std::size_t>(g_units + cards + ports), FileStandInUnit) ||
        MarkedPortStarted(g_real.path) || FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)))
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
