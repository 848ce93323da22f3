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
//   BM_PushedEvent            the same event pushed by a test pusher (as the unit) to the server's driver,
//                             through its event sink and ProcessEvent to the element (timed here until the
//                             element stand-in has recorded handle_device_event for the round)
//   BM_BareQNBEvent           the same pushes into a QNBEvent of this process whose sink only counts
// Each iteration is one round of kRound events (kRounds of them a repetition); the time is the server's
// (the pushed rows': this process's), the rate events a second.
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS), kUnits stand-in control
// units filed in a fresh central database before the server starts.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Drivers/QNB/QNBEvent.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"

#include "bench/EventSink/PushedEvents.h"

#include "BrenmarshSite.h"
#include "ControllerProbe.h"
#include "ControllerProbeClass.h"
#include "ElementStandIn.h"
#include "ElementStandIns.h"
#include "StandIn.h"
#include "StandInSite.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace P = Zephrin::ControllerProbe;

constexpr int kRound = 20;   // events of one iteration
constexpr int kRounds = 20;  // iterations of every row: 5 repetitions of both fresh rows take fresh units
constexpr int kUnits = 4100; // control units; ProcessEvent and the pushed row take each once, the last is
                             // the pushed rounds' end marker
constexpr int kEventId = 0x20003;

// The pushed rows' addresses: the server's (its driver listens there) and the test unit's.
constexpr const char* kServerAddress = "127.0.78.1";
constexpr const char* kUnitAddress = "127.0.78.2";

// The parts of StartTiming.
constexpr int kPing = 1, kUpdateTransaction = 2, kLogEvent = 4, kNewAlarm = 8, kProcessEvent = 16;

std::shared_ptr<P::IControllerProbePrx> g_probe;
int g_firstUid = 0;
int g_nextFresh = 0; // the next unit ProcessEvent or a push has not used (index from g_firstUid)
int g_nextBare = 0;

// The pushed rows: the unit both drivers connect to, the pusher into the server's driver, and the element
// stand-ins' control (their recorded calls).
CTestUnit g_unit;
CTestDataPusher g_serverPusher;
std::uint32_t g_serverSeq = 0;
int g_serverSink = -1;
std::shared_ptr<Zephrin::ElementStandIn::IElementStandInControlPrx> g_standIns;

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

// The server's CPU time so far (user and system, from /proc), in seconds; 0 when it cannot be read.
int g_serverPid = 0;
double ServerCpuSeconds()
{
    std::ifstream in("/proc/" + std::to_string(g_serverPid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 to 15 follow the name: utime and stime are the 12th and 13th of them.
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The server's CPU time per event of the row, in microseconds (counter "server_cpu_us").
void ServerCpuPerEvent(benchmark::State& state, double before, int eventsPerRound)
{
    const double events = static_cast<double>(state.iterations()) * eventsPerRound;
    if (g_serverPid && events > 0)
        state.counters["server_cpu_us"] = (ServerCpuSeconds() - before) / events * 1e6;
}

// The first of kRound units no event has used yet (from the start again when all were, counted in reused).
int FreshUnits(long& reused)
{
    if (g_nextFresh + kRound > kUnits - 1)
    {
        g_nextFresh = 0; // the units' alarms are open from here on: the event acknowledges them first
        ++reused;
    }
    const int first = g_firstUid + g_nextFresh;
    g_nextFresh += kRound;
    return first;
}

void Run(benchmark::State& state, int parts)
{
    long reused = 0;
    const double cpu = ServerCpuSeconds();
    for (auto _ : state)
    {
        int first = 0;
        if (parts & kProcessEvent)
            first = FreshUnits(reused);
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
    ServerCpuPerEvent(state, cpu, kRound);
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

// The element stand-ins' recorded handle_device_event of the event for each UID, counted.
bool Recorded(const Zephrin::ElementStandIn::CallSeq& calls, int uid)
{
    char text[64];
    std::snprintf(text, sizeof text, "handle_device_event %d 3 0x%X ", uid, static_cast<unsigned>(kEventId));
    for (const auto& call : calls)
        if (call.rfind(text, 0) == 0)
            return true;
    return false;
}

// One round pushed into the server's driver: kRound events on fresh units, then an end marker (the same
// event on the last unit, reused every round), each sent once the previous one is acknowledged; timed until
// the stand-in has recorded the marker, which ProcessEvent takes after the round's events. Its time in
// seconds, or a negative number when an event was not acknowledged or did not reach its element.
double PushedRound(int firstUid)
{
    const int marker = g_firstUid + kUnits - 1;
    g_standIns->Reset();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRound; ++i)
        if (!zp::bench::PushAcknowledged(g_serverPusher,
                                         zp::bench::EventMessage(++g_serverSeq, kEventId, firstUid + i, 0)))
            return -1;
    if (!zp::bench::PushAcknowledged(g_serverPusher,
                                     zp::bench::EventMessage(++g_serverSeq, kEventId, marker, 0)))
        return -1;
    Zephrin::ElementStandIn::CallSeq calls;
    for (;;)
    {
        calls = g_standIns->Calls();
        if (Recorded(calls, marker))
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kRound; ++i)
        if (!Recorded(calls, firstUid + i))
            return -1;
    // The marker's own log entry and alarm, outside the time, before the next round.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return seconds;
}

void BM_PushedEvent(benchmark::State& state)
{
    long reused = 0;
    const double cpu = ServerCpuSeconds();
    for (auto _ : state)
    {
        const double seconds = PushedRound(FreshUnits(reused));
        if (seconds < 0)
        {
            state.SkipWithError("a pushed event was not acknowledged or did not reach its element");
            return;
        }
        state.SetIterationTime(seconds);
    }
    // The marker is an event of the round too (it acknowledges the marker unit's open alarm first).
    ServerCpuPerEvent(state, cpu, kRound + 1);
    state.SetItemsProcessed(state.iterations() * kRound);
    if (reused)
        state.counters["reused"] = static_cast<double>(reused);
}
BENCHMARK(BM_PushedEvent)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

std::atomic<std::uint64_t> g_counted{0};

class CCountingSink final : public zp::com::CUnknownImpl<CCountingSink, IQNBEventCP>
{
public:
    HRESULT EventNotify(QNBEventStc) override
    {
        ++g_counted;
        return S_OK;
    }
};

// A QNBEvent of this process connected to the test unit, its counting sink advised, and its pusher.
struct BareDriver
{
    BareDriver()
    {
        zp::com::CBstr server{std::string_view(kServerAddress)}, unit{std::string_view(kUnitAddress)};
        ok = SUCCEEDED(CQNBEvent::CreateInstance(nullptr, IID_PPV_ARGS(&event))) &&
             SUCCEEDED(CCountingSink::CreateInstance(nullptr, IID_PPV_ARGS(&sink))) &&
             SUCCEEDED(event->QueryInterface(IID_PPV_ARGS(&container))) &&
             SUCCEEDED(container->FindConnectionPoint(IID_IQNBEventCP, &point)) &&
             SUCCEEDED(point->Advise(sink.Get(), &cookie)) &&
             SUCCEEDED(event->Connect(server.Get(), unit.Get(), 1)) &&
             pusher.Connect(kServerAddress, zp::bench::AnnouncedPort(g_unit), kUnitAddress);
    }
    ~BareDriver()
    {
        if (event)
            (void)event->Disconnect();
        pusher.Close();
        if (point && cookie)
            (void)point->Unadvise(cookie);
    }
    zp::com::ComPtr<IQNBEvent> event;
    zp::com::ComPtr<IQNBEventCP> sink;
    zp::com::ComPtr<IConnectionPointContainer> container;
    zp::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    CTestDataPusher pusher;
    std::uint32_t seq = 0;
    bool ok = false;
};

void BM_BareQNBEvent(benchmark::State& state)
{
    static BareDriver driver;
    if (!driver.ok)
    {
        state.SkipWithError("the driver of this process did not connect to the test unit");
        return;
    }
    for (auto _ : state)
    {
        const int first = g_firstUid + g_nextBare;
        g_nextBare = (g_nextBare + kRound) % (kUnits - kRound);
        const std::uint64_t before = g_counted;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRound; ++i)
            if (!zp::bench::PushAcknowledged(driver.pusher,
                                             zp::bench::EventMessage(++driver.seq, kEventId, first + i, 0)))
            {
                state.SkipWithError("the driver stopped acknowledging");
                return;
            }
        while (g_counted - before < kRound)
            std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_BareQNBEvent)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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

// The test unit on its address, the server's address and the unit's port mapper in the site's settings (the
// server's driver reads them), the same port mapper for this process's driver, the driver class registered.
bool PrepareDrivers()
{
    if (FAILED(g_unit.Start(kUnitAddress, 0, {"QNBEVTSVR"})) ||
        FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)))
        return false;
    zp::reg::CRegistryKey server, device;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, server) !=
            ERROR_SUCCESS ||
        server.WriteString("ServerIPAddress", kServerAddress) != ERROR_SUCCESS ||
        zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_ALL_ACCESS,
                                      device) != ERROR_SUCCESS ||
        device.WriteDword(zp::device::kPortMapperValue, g_unit.PortMapperPort()) != ERROR_SUCCESS)
        return false;
    zp::device::SetDevicePortMapperPort(g_unit.PortMapperPort());
    return true;
}

// The server's event sink for the first unit connected to the test unit (the probe's ConnectSink), the
// pusher connected to the port its driver announced, and the element stand-ins' control.
bool ConnectServerSink(std::vector<std::shared_ptr<CRemoteObject>>& held)
{
    RemoteQI qi{"IElementStandInControl", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(CLSID_JBNManager, {}, 1, &qi, &object)))
        return false;
    held.push_back(object);
    g_standIns = Ice::uncheckedCast<Zephrin::ElementStandIn::IElementStandInControlPrx>(qi.itf);
    if (g_probe->ConnectSink(kUnitAddress, g_firstUid, g_serverSink) != S_OK || g_serverSink < 0)
        return false;
    const std::uint16_t port = zp::bench::AwaitAnnouncedPort(g_unit, std::chrono::seconds(10));
    return port && g_serverPusher.Connect(kServerAddress, port, kUnitAddress);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string line =
        "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_SystemControllerManager) + " " +
        StringFromGUID(zp::server::test::CLSID_ControllerProbe) + " " + StringFromGUID(CLSID_JBNManager);
    zp::server::test::CBrenmarshSite site(true, zp::server::test::StandInManifest(), {}, line);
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
    // Before the server starts: its address, the unit's port mapper as both drivers read it, and the driver
    // class in the site's class registry.
    (void)CoInitialize(nullptr);
    if (!PrepareDrivers())
    {
        std::fprintf(stderr, "bench: the test unit or the drivers' settings could not be made\n");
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
            const std::string log = site.Log();
            std::fprintf(
                stderr, "bench: the test build's controller probe could not be made; the server's log:\n%s\n",
                log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
            code = 1;
        }
        else
        {
            held.push_back(probe);
            g_probe = Ice::uncheckedCast<P::IControllerProbePrx>(qi.itf);
            g_serverPid = site.ServerPid();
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
            else if (!ConnectServerSink(held))
            {
                std::fprintf(stderr,
                             "bench: the server's event sink did not connect to the test unit at %s\n",
                             kUnitAddress);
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
        if (g_serverSink >= 0)
            (void)g_probe->DisconnectSink(g_serverSink);
        g_serverPusher.Close();
        g_standIns.reset();
        g_probe.reset();
    }
    CRemoteRuntime::Uninitialize();
    return code;
}
