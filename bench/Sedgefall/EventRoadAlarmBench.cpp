// The alarm server on the road of a storm of unit events:
//   BM_EventRoadAlarmIntake      callers:N  each caller raises an alarm, escalates it (UpdateAlarm) and
//                                acknowledges it away (UpdateAckState), flat out, with 2 subscribed clients
//                                recording quietly: changes stored a second (items_per_second, three a round)
//   BM_EventRoadStoppedClientDelay  3 subscribed clients, the third SIGSTOPped: one caller raises 100
//                                alarms a second for 6 s; the delay from NewAlarm's return (this process)
//                                to its arrival at the later of the two live clients (CLOCK_MONOTONIC in
//                                both): median, p99, max. Then the stopped client runs again and pings its
//                                object: told_code is what the ping answered (0x80042206: switched off;
//                                0x80010108: the object was freed with the client's silent link)
//   BM_EventRoadSiteStorm        seconds:S/per_unit:N  the storm of a site of 12,000 ports: 100 callers
//                                (the units) raise N alarms a second each (2: 200 a second, every port
//                                once a minute; 10: a storm five times as hard) for S s, pushed to 10
//                                subscribed clients: lost (alarms some client never got), the lag of every
//                                client behind each alarm's return (median, p99, max)
// Every row makes its own clients and releases them. The security server is ZPSecurity, and the callers use
// a session of the central server's account. The sink time-out is the default (5000 ms).
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "RecorderProcess.h"
#include "SEDGEFALLLib.h"
#include "SideServerSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using zp::sideserver::test::CRecorderProcess;
namespace A = Zephrin::Sedgefall;

int g_roadToken = 0; // the central server account's session
std::string g_roadSite;
std::mutex g_roadMutex;
std::vector<std::shared_ptr<CRemoteObject>> g_roadObjects;

std::shared_ptr<A::IAlarmManagerPrx> MakeRoadManager()
{
    RemoteQI qi{"IAlarmManager", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(CLSID_AlarmManager, {}, 1, &qi, &object)) || !qi.itf)
        return nullptr;
    std::lock_guard lock(g_roadMutex);
    g_roadObjects.push_back(object);
    return Ice::uncheckedCast<A::IAlarmManagerPrx>(qi.itf);
}

std::int64_t RoadNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool RoadExpect(const std::string& got, const std::string& prefix)
{
    if (got.rfind(prefix, 0) == 0)
        return true;
    std::fprintf(stderr, "bench: expected \"%s...\", got \"%s\"\n", prefix.c_str(), got.c_str());
    return false;
}

// count recorders, each with one object R and a sink of `kind` advised and switched on, recording quietly.
std::vector<std::unique_ptr<CRecorderProcess>> RoadClients(int count, const std::string& kind)
{
    std::vector<std::unique_ptr<CRecorderProcess>> clients;
    for (int i = 0; i < count; ++i)
    {
        auto r = std::make_unique<CRecorderProcess>(g_roadSite, std::string(ZP_SEDGEFALL_BIN_DIR) +
                                                                    "/zp_sedgefall_recorder");
        if (!r->Started() || !RoadExpect(r->Send("quiet"), "quiet") ||
            !RoadExpect(r->Send("create R " + StringFromGUID(CLSID_AlarmManager)), "create R 0x00000000") ||
            !RoadExpect(r->Send("sink R " + kind), "sink") ||
            !RoadExpect(r->Send("advise R IAlarmUpdate R"), "advise R") ||
            !RoadExpect(r->Send("security R 1"), "security 0x00000000"))
            return {};
        clients.push_back(std::move(r));
    }
    return clients;
}

// The arrivals a stamped recorder kept since it was last asked: id to nanoseconds.
void RoadStamps(CRecorderProcess& r, std::map<int, std::int64_t>& arrived)
{
    std::istringstream in(r.Send("stamps R"));
    std::string word;
    in >> word; // "stamps"
    while (in >> word)
    {
        const auto colon = word.find(':');
        if (colon != std::string::npos)
            arrived.emplace(std::stoi(word.substr(0, colon)), std::stoll(word.substr(colon + 1)));
    }
}

// Collects the arrivals of the clients until each has every id of `returned` or `seconds` passed.
void RoadCollect(const std::vector<CRecorderProcess*>& clients, const std::map<int, std::int64_t>& returned,
                 std::vector<std::map<int, std::int64_t>>& arrived, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (std::size_t c = 0; c < clients.size(); ++c)
        for (;;)
        {
            RoadStamps(*clients[c], arrived[c]);
            if (std::all_of(returned.begin(), returned.end(),
                            [&](const auto& entry) { return arrived[c].contains(entry.first); }) ||
                std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
}

double RoadPercentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

int RoadRaise(const std::shared_ptr<A::IAlarmManagerPrx>& m, int uid, const char* source)
{
    int id = 0;
    return SUCCEEDED(Modal(
               [&] {
                   return m->NewAlarm({uid, A::ALARMS_MINOR, source, 24, 40000.0, 0}, g_roadToken, id);
               }))
               ? id
               : 0;
}

void BM_EventRoadAlarmIntake(benchmark::State& state)
{
    std::vector<std::unique_ptr<CRecorderProcess>> clients;
    if (state.thread_index() == 0)
        clients = RoadClients(2, "alarms");
    auto m = MakeRoadManager();
    bool ok = m != nullptr;
    const int uid = 1000 + state.thread_index();
    for (auto _ : state)
    {
        if (!ok)
            break;
        const int id = RoadRaise(m, uid, "intake");
        ok = id > 0 &&
             SUCCEEDED(Modal(
                 [&] {
                     return m->UpdateAlarm(id, {uid, A::ALARMS_MAJOR, "", 25, 40001.0, 0}, g_roadToken, 0);
                 })) &&
             SUCCEEDED(Modal([&] { return m->UpdateAckState(id, 1, "", g_roadToken); }));
    }
    if (!ok)
        state.SkipWithError("a change failed");
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_EventRoadAlarmIntake)
    ->Threads(1)
    ->Threads(8)
    ->Threads(32)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_EventRoadStoppedClientDelay(benchmark::State& state)
{
    auto clients = RoadClients(3, "stamped");
    auto m = MakeRoadManager();
    if (clients.size() != 3 || !m)
    {
        state.SkipWithError("the clients or the manager could not be made");
        return;
    }
    clients[2]->Signal(SIGSTOP);
    std::map<int, std::int64_t> returned;
    std::vector<std::map<int, std::int64_t>> arrived(2);
    bool ok = true;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 600 && ok; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
            const int id = RoadRaise(m, 2000, "stopped");
            ok = id > 0;
            returned[id] = RoadNanoseconds();
        }
        RoadCollect({clients[0].get(), clients[1].get()}, returned, arrived, 60);
    }
    clients[2]->Signal(SIGCONT);
    // The stopped client's next call: its ping.
    const std::string ping = clients[2]->Send("ping R");
    std::vector<double> delays;
    std::size_t lost = 0;
    for (const auto& [id, at] : returned)
    {
        std::int64_t last = 0;
        for (const auto& a : arrived)
        {
            const auto it = a.find(id);
            if (it == a.end())
                ++lost;
            else
                last = std::max(last, it->second);
        }
        if (last != 0)
            delays.push_back(static_cast<double>(last - at) / 1e6);
    }
    if (!ok)
        state.SkipWithError("a raise failed");
    state.counters["alarms"] = static_cast<double>(returned.size());
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["median_ms"] = RoadPercentile(delays, 50);
    state.counters["p99_ms"] = RoadPercentile(delays, 99);
    state.counters["max_ms"] = RoadPercentile(delays, 100);
    state.counters["told_code"] =
        static_cast<double>(ping.rfind("ping 0x", 0) == 0 ? std::stoul(ping.substr(7), nullptr, 16) : 0);
    state.SetLabel(ping);
}
BENCHMARK(BM_EventRoadStoppedClientDelay)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EventRoadSiteStorm(benchmark::State& state)
{
    constexpr int kUnits = 100;
    const int seconds = static_cast<int>(state.range(0));
    const int kPerUnitPerSecond = static_cast<int>(state.range(1));
    auto clients = RoadClients(10, "stamped");
    if (clients.size() != 10)
    {
        state.SkipWithError("the clients could not be made");
        return;
    }
    std::vector<CRecorderProcess*> all;
    for (auto& c : clients)
        all.push_back(c.get());
    std::map<int, std::int64_t> returned;
    std::vector<std::map<int, std::int64_t>> arrived(all.size());
    std::atomic<int> failed{0};
    for (auto _ : state)
    {
        std::vector<std::shared_ptr<A::IAlarmManagerPrx>> units;
        for (int u = 0; u < kUnits; ++u)
            units.push_back(MakeRoadManager());
        std::atomic<bool> storming{true};
        // The clients are read all along, so that no stamp line grows large.
        std::thread reader(
            [&]
            {
                while (storming)
                {
                    for (std::size_t c = 0; c < all.size(); ++c)
                        RoadStamps(*all[c], arrived[c]);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int u = 0; u < kUnits; ++u)
            threads.emplace_back(
                [&, u]
                {
                    const auto offset = std::chrono::milliseconds(1000 * u / (kUnits * kPerUnitPerSecond));
                    for (int i = 0; i < seconds * kPerUnitPerSecond; ++i)
                    {
                        std::this_thread::sleep_until(
                            start + offset + std::chrono::milliseconds(1000 * i / kPerUnitPerSecond));
                        const int id = units[u] ? RoadRaise(units[u], 3000 + u, "storm") : 0;
                        const auto at = RoadNanoseconds();
                        if (id <= 0)
                        {
                            ++failed;
                            continue;
                        }
                        std::lock_guard lock(g_roadMutex);
                        returned[id] = at;
                    }
                });
        for (auto& t : threads)
            t.join();
        storming = false;
        reader.join();
        RoadCollect(all, returned, arrived, 60);
    }
    std::vector<double> lags;
    std::size_t lost = 0;
    for (const auto& [id, at] : returned)
        for (const auto& a : arrived)
        {
            const auto it = a.find(id);
            if (it == a.end())
                ++lost;
            else
                lags.push_back(static_cast<double>(it->second - at) / 1e6);
        }
    state.counters["alarms"] = static_cast<double>(returned.size());
    state.counters["failed"] = failed.load();
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["lag_median_ms"] = RoadPercentile(lags, 50);
    state.counters["lag_p99_ms"] = RoadPercentile(lags, 99);
    state.counters["lag_max_ms"] = RoadPercentile(lags, 100);
}
BENCHMARK(BM_EventRoadSiteStorm)
    ->ArgNames({"seconds", "per_unit"})
    ->Args({60, 2})
    ->Args({20, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    using zp::server::test::CSideServerSite;
    const std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + "\n";
    CSideServerSite site(manifest, {"Zephrin.IdleExit=30"}, CSideServerSite::Security::Real);
    if (!site.Started())
        return 1;
    g_roadSite = site.Path().string();
    const std::string database = g_roadSite + "/databases/ZPAlarm.db";
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key) !=
            ERROR_SUCCESS ||
        key.WriteString("ZPAlarmDatabase", database) != ERROR_SUCCESS)
        return 1;
    const std::string dbinit = "cd '" + g_roadSite + "' && ZP_SITE='" + g_roadSite + "' '" +
                               ZP_SEDGEFALL_BIN_DIR + "/Sedgefall' -DBINIT >/dev/null";
    if (std::system(dbinit.c_str()) != 0)
    {
        std::fprintf(stderr, "bench: the alarm database could not be made\n");
        return 1;
    }
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    {
        // The central server's session, alive while its login object is.
        std::shared_ptr<CRemoteObject> loginObject;
        int code = -1;
        g_roadToken = CSideServerSite::LogIn("zpserver", CSideServerSite::kServerPassword, loginObject, code);
        if (code != CALL_OK)
        {
            std::fprintf(stderr, "bench: the central server's account could not log in (code %d)\n", code);
            return 1;
        }
        // One object held all along, so that the server does not end between the rows.
        auto keep = MakeRoadManager();
        if (!keep)
            return 1;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_roadObjects.clear();
        loginObject.reset();
    }
    CRemoteRuntime::Uninitialize();
    return 0;
}
