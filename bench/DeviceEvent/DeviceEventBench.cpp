// A device event through the central server's own IProcessEvent beside the bare parts it is made of, timed
// inside the server (the test build's controller probe, StartTiming) on a plain thread of the server:
//   BM_ProcessEvent           ProcessEvent(0x20003) on a control unit not used before: the trusted-caller
//                             check, the message filter, the update transaction, the element lookup,
//                             alarm_lookup with the default setups, LogEvent and NewAlarm at the stand-ins
//   BM_Baseline               the same parts made bare, one round each: a collocated Ping, one update
//                             transaction that loads the element by UID (and changes its edit version),
//                             LogEvent and NewAlarm on the interface cache's proxies
//   BM_BarePing, BM_BareUpdateTransaction, BM_BareLogEvent, BM_BareNewAlarm
//                             the baseline's parts one by one
// Each iteration is one round of kRound events (kRounds of them a repetition); the time is the server's,
// the rate events a second.
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS), kUnits stand-in control
// units filed in a fresh central database before the server starts.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "BrenmarshSite.h"
#include "ControllerProbe.h"
#include "ControllerProbeClass.h"
#include "ElementStandIns.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>
#include <Ice/Ice.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace P = Zephrin::ControllerProbe;

constexpr int kRound = 20;   // events of one iteration
constexpr int kRounds = 25;  // iterations of every row: 5 repetitions take fresh units
constexpr int kUnits = 4000; // control units; ProcessEvent takes each once
constexpr int kEventId = 0x20003;

// The parts of StartTiming.
constexpr int kPing = 1, kUpdateTransaction = 2, kLogEvent = 4, kNewAlarm = 8, kProcessEvent = 16;

std::shared_ptr<P::IControllerProbePrx> g_probe;
int g_firstUid = 0;
int g_nextFresh = 0; // the next unit ProcessEvent has not used (index from g_firstUid)
int g_nextBare = 0;

// One timed round in the server: its time in seconds, or a negative number when a call failed.
double Round(int parts, int firstUid)
{
    if (!g_probe->StartTiming(parts, kEventId, firstUid, kRound))
        return -1;
    for (;;)
    {
        // Few polls: each is dispatched on the server's main thread, which the timed calls use too.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bool done = false;
        long long nanoseconds = 0;
        int failed = 0;
        g_probe->TimingResult(done, nanoseconds, failed);
        if (done)
            return failed ? -1 : static_cast<double>(nanoseconds) * 1e-9;
    }
}

void Run(benchmark::State& state, int parts)
{
    long reused = 0;
    for (auto _ : state)
    {
        int first = 0;
        if (parts & kProcessEvent)
        {
            if (g_nextFresh + kRound > kUnits)
            {
                g_nextFresh = 0; // the units' alarms are open from here on: the event acknowledges them first
                ++reused;
            }
            first = g_firstUid + g_nextFresh;
            g_nextFresh += kRound;
        }
        else
        {
            first = g_firstUid + g_nextBare;
            g_nextBare = (g_nextBare + kRound) % (kUnits - kRound);
        }
        const double seconds = Round(parts, first);
        if (seconds < 0)
        {
            state.SkipWithError("a call of the round failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kRound);
    if (reused)
        state.counters["reused"] = static_cast<double>(reused);
}

void BM_ProcessEvent(benchmark::State& state)
{
    Run(state, kProcessEvent);
}
BENCHMARK(BM_ProcessEvent)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_Baseline(benchmark::State& state)
{
    Run(state, kPing | kUpdateTransaction | kLogEvent | kNewAlarm);
}
BENCHMARK(BM_Baseline)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BarePing(benchmark::State& state)
{
    Run(state, kPing);
}
BENCHMARK(BM_BarePing)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareUpdateTransaction(benchmark::State& state)
{
    Run(state, kUpdateTransaction);
}
BENCHMARK(BM_BareUpdateTransaction)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareLogEvent(benchmark::State& state)
{
    Run(state, kLogEvent);
}
BENCHMARK(BM_BareLogEvent)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareNewAlarm(benchmark::State& state)
{
    Run(state, kNewAlarm);
}
BENCHMARK(BM_BareNewAlarm)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

std::string StandInLines()
{
    const std::string exe = " zp_side_standin mta ";
    return "Lathmere" + exe + StringFromGUID(CLSID_LogEvent) + "\n" + "Sedgefall" + exe +
           StringFromGUID(CLSID_AlarmManager) + "\n" + "Pimbrook" + exe + StringFromGUID(CLSID_Pimbrookel) +
           "\n" + "Nettleby" + exe + StringFromGUID(CLSID_MessageServer) + "\n";
}

// A fresh central database at the site's path with kUnits stand-in control units; the first UID, 0 on
// failure (the UIDs must follow each other).
int FileUnits()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) != ERROR_SUCCESS)
        return 0;
    const std::string path = key.ReadString(kDatabaseValue).value_or("");
    if (path.empty())
        return 0;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    DatabasePtr db;
    if (FAILED(initialize_central_database(path, 1)) || FAILED(open_database(path, false, db)))
        return 0;
    std::vector<int> uids;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db, "bench_file_units",
                              [&](Transaction& tx)
                              {
                                  uids.clear();
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  for (int i = 0; i < kUnits; ++i)
                                  {
                                      auto* unit = tx.New<zp::server::testing::CStandInUnit>(path);
                                      elements->Insert(unit->get_uid(), unit);
                                      uids.push_back(unit->get_uid());
                                  }
                              });
    close_database(db);
    if (FAILED(hr) || uids.size() != kUnits || uids.back() - uids.front() + 1 != kUnits)
        return 0;
    return uids.front();
}

// The alarm id the unit's hardware-failure field holds in the central database (the event's transaction
// stores the new alarm's id there); -1 when it cannot be read.
int StoredAlarmId(int uid)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) != ERROR_SUCCESS)
        return -1;
    DatabasePtr db;
    if (FAILED(open_database(key.ReadString(kDatabaseValue).value_or(""), true, db)))
        return -1;
    int id = -1;
    (void)ZP_READ_TRANSACTION(*db, "bench_read_unit",
                              [&](Transaction& tx)
                              {
                                  if (CNetworkElement* unit =
                                          tx.Pick(tx.RootRef<ElementDictionary>("networkElements"), uid))
                                      id = unit->m_alarmIds[ALARM_ID_HARDWARE_FAILURE];
                              });
    close_database(db);
    return id;
}

std::shared_ptr<Zephrin::StandIn::IStandInControlPrx>
Control(REFCLSID clsid, std::vector<std::shared_ptr<CRemoteObject>>& held)
{
    RemoteQI qi{"IStandInControl", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)))
        return nullptr;
    held.push_back(object);
    return Ice::uncheckedCast<Zephrin::StandIn::IStandInControlPrx>(qi.itf);
}

// Whether a recorded call of the operation names the element: its "source=UID" (LogEvent) or "uid=UID"
// (NewAlarm) argument.
bool Called(const Zephrin::StandIn::CallSeq& calls, const std::string& operation, const std::string& name,
            int uid)
{
    const std::string word = name + "=" + std::to_string(uid);
    for (const auto& call : calls)
    {
        if (call.operation != operation)
            continue;
        std::istringstream words(call.args);
        for (std::string w; words >> w;)
            if (w == word)
                return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string line = "Brenmarsh BrenmarshTestBuild sta " +
                             StringFromGUID(CLSID_SystemControllerManager) + " " +
                             StringFromGUID(zp::server::test::CLSID_ControllerProbe);
    zp::server::test::CBrenmarshSite site(true, StandInLines(), {}, line);
    if (!site.Ready())
    {
        std::fprintf(stderr, "bench: the site could not be made in %s\n", site.Path().c_str());
        return 1;
    }
    g_firstUid = FileUnits();
    if (!g_firstUid)
    {
        std::fprintf(stderr, "bench: the central database or its units could not be made\n");
        return 1;
    }
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    int code = 0;
    {
        std::vector<std::shared_ptr<CRemoteObject>> held;
        RemoteQI qi{"IControllerProbe", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> probe;
        // The server's start sends its start notice to every unit: the first creation may time out.
        HRESULT made = E_FAIL;
        for (int attempt = 0; attempt < 6 && FAILED(made); ++attempt)
            made = CreateInstanceEx(zp::server::test::CLSID_ControllerProbe, {}, 1, &qi, &probe);
        if (FAILED(made))
        {
            std::fprintf(stderr, "bench: the test build's controller probe could not be made\n");
            code = 1;
        }
        else
        {
            held.push_back(probe);
            g_probe = Ice::uncheckedCast<P::IControllerProbePrx>(qi.itf);
            // The event must reach a log entry and an alarm: one round on fresh units, checked at the
            // stand-ins.
            auto log = Control(CLSID_LogEvent, held);
            auto alarms = Control(CLSID_AlarmManager, held);
            const int first = g_firstUid + g_nextFresh;
            g_nextFresh += kRound;
            if (!log || !alarms || Round(kProcessEvent, first) < 0 ||
                !Called(log->Calls(), "LogEvent", "source", first) ||
                !Called(alarms->Calls(), "NewAlarm", "uid", first) || StoredAlarmId(first) <= 0)
            {
                std::fprintf(stderr,
                             "bench: event 0x%x on unit %d did not reach LogEvent and NewAlarm at the "
                             "stand-ins or did not store the alarm's id\n",
                             kEventId, first);
                code = 1;
            }
            else
            {
                log->ClearCalls();
                alarms->ClearCalls();
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
        }
        g_probe.reset();
    }
    CRemoteRuntime::Uninitialize();
    return code;
}
