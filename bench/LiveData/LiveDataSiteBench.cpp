// Live monitoring data in whole processes: a temporary site (ZPSecurity, the side servers' stand-ins, TLS)
// whose IceGrid node starts Brenmarsh, pinned to one core with taskset; two headless Brackwater units on
// 127.105.1.1 and 127.105.1.2 with seven and six eight-port cards, taken up through the control-unit
// manager (AddQNB), whose take-up adds the cards and their ports. Then, in turn:
//   100 ports   13 connections of up to eight ports (seven on one unit, six on the other)
//   16 ports    16 one-port connections (eight per unit, the live view's case)
// each read every 200 ms by its own viewer thread through a port manager object of its own, the connection
// made through another object (MVConnect, queue 10, MVReqMultTrace 200000). Over the measured window:
// Brenmarsh's CPU time (from /proc, all its threads) per live port, beside the bare driver's per port
// measured in this process in the same run (the driver classes against a data-socket peer, as
// JBN1MonDatBench runs them); the sets read per port and second; the read latency (median, 99th percentile,
// maximum); and the reads that found more than two sets waiting (a set about to be dropped).
//   LiveDataSiteBench [--core N] [--seconds S]
#include "bench/LivePlay/LivePlay.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibLiveData.h"
#include "BRENMARSHLibUnits.h"
#include "BrenmarshSite.h"
#include "ChildProcess.h"
#include "StandIn.h"
#include "StandInSite.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
using namespace zp::bench;
namespace B = Zephrin::Brenmarsh;
namespace S = Zephrin::Security;
using Clock = std::chrono::steady_clock;

constexpr const char* kServerAddress = "127.105.0.1";
constexpr const char* kUnitAddresses[] = {"127.105.1.1", "127.105.1.2"};
constexpr int kCardsPerUnit[] = {7, 6};
constexpr const char* kBareUnit = "127.105.2.1";
constexpr short kViewerQueue = 10;

// Set by SIGINT and SIGTERM: the waits end early, so that the site and the simulators are stopped on the
// way out rather than left running.
std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int)
{
    g_interrupted = true;
}

// Waits for the duration, or less once interrupted.
void Pause(std::chrono::duration<double> duration)
{
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
    while (!g_interrupted && Clock::now() < until)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(100)));
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "LiveDataSiteBench: %s\n", what.c_str());
    return 1;
}

void Progress(const std::string& what)
{
    const std::time_t now = std::time(nullptr);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::gmtime(&now));
    std::fprintf(stderr, "[%s] %s\n", stamp, what.c_str());
    std::fflush(stderr);
}

// The load averages of the machine (1, 5 and 15 minutes).
std::string Load()
{
    std::string text = zp::remote::test::RunCommand("cut -d' ' -f1-3 /proc/loadavg").output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A call to Brenmarsh, sent again while its message filter asks to retry later (the main thread is in an
// outgoing call of its own), for at most 30 seconds.
template <class Call> int Retrying(Call call)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        try
        {
            return call();
        }
        catch (...)
        {
            if (!IsRetryLater(std::current_exception()) || Clock::now() > until)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

template <class Prx>
std::shared_ptr<Prx> Make(REFCLSID clsid, const char* iid, std::vector<std::shared_ptr<CRemoteObject>>& held)
{
    RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    HRESULT made = E_FAIL;
    for (int attempt = 0; attempt < 3 && FAILED(made); ++attempt) // the server's first start may take a while
        made = CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (FAILED(made) || FAILED(qi.hr) || !qi.itf)
        return nullptr;
    held.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

// A unit's cards: their uids by slot and the uids of their ports in port order.
struct UnitCards
{
    int uid = 0;
    std::vector<int> cards;
    std::vector<std::vector<int>> ports;
};

// One live connection: its ports, the object that made it, the viewer's own object, and what its viewer saw.
struct Viewer
{
    B::MonPorts_t ports;
    std::shared_ptr<B::IWendleDataPrx> maker, reader;
    int id = -1;
    int connected = -1;
    // The viewer thread's findings over the window.
    std::vector<double> latencies;
    long sets = 0, reads = 0, failures = 0, overfull = 0;
    short mostWaiting = 0;
};

struct Site
{
    int token = 0;
    int pid = 0;
    std::vector<std::shared_ptr<CRemoteObject>> held;
    std::vector<UnitCards> units;
};

double Percentile(std::vector<double>& v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

// The bare driver's CPU per port and set: sets of `ports` ports read as fast as a paced peer sends them,
// each record acknowledged, for `seconds` (JBN1MonDatBench's BM_SetsPerSecond/1).
double BareDriverCpuPerPortSet(double seconds, USHORT ports)
{
    CBareLiveLink link(kBareUnit, kServerAddress, ports);
    if (!link.Open())
        return -1.0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    const BareRate rate = MeasureBareRate(link, 1, [&] { return Clock::now() < until; });
    return rate.sets && !rate.cut ? rate.driverCpuSeconds / static_cast<double>(rate.sets) / ports : -1.0;
}

// The unit's card slots as its installer leaves them: each slot's device id configured, nothing assigned.
bool ConfigureSlots(const char* unit, int cards)
{
    zp::com::ComPtr<IQNBConfig> config;
    if (FAILED(CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&config))))
        return false;
    const zp::com::CBstr server(kServerAddress), address(unit);
    if (FAILED(config->Connect(server.Get(), address.Get())))
        return false;
    bool ok = true;
    for (USHORT slot = 1; slot <= cards && ok; ++slot)
    {
        QNBSlotInfoStc info{};
        ok = SUCCEEDED(config->GetSlotInfo(slot, &info));
        info.usDefaultVMECfg = 1;
        info.usDevTypeAssigned = 0;
        ok = ok && SUCCEEDED(config->PutSlotInfo(slot, info));
    }
    (void)config->Disconnect();
    return ok;
}

// Takes the unit up through the control-unit manager and reads back its cards and ports.
bool TakeUp(Site& site, const std::shared_ptr<B::IQNBManagementPrx>& units,
            const std::shared_ptr<B::IConfigReportPrx>& report, const char* address, int cards,
            UnitCards& out)
{
    B::QNBCOMMPROP comm;
    comm.connectionType = 0;
    comm.IPAddress = address;
    const int added = Retrying([&] { return units->AddQNB(site.token, comm, out.uid); });
    if (added != 0 || !out.uid)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(added));
        return Fail("AddQNB of " + std::string(address) + " answered " + text) == 0;
    }
    short size = 0;
    B::SlotTableSeq table;
    if (Retrying([&] { return units->GetSlotTable(site.token, out.uid, 16, {}, size, table); }) != 0)
        return Fail("no slot table") == 0;
    for (int slot = 1; slot <= cards; ++slot)
    {
        int card = slot < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(slot)].uid : 0;
        B::JBNPortInfoSeq ports;
        if (!card || Retrying([&] { return report->GetJBNPortList(site.token, card, ports); }) != 0)
        {
            for (std::size_t i = 0; i < table.size(); ++i)
                std::fprintf(stderr, "slot table %zu: detected %d assigned %d status %d device %d uid %d\n",
                             i, table[i].detDevType, table[i].assignDevType, table[i].status,
                             table[i].deviceID, table[i].uid);
            return Fail("the take-up added no card in slot " + std::to_string(slot)) == 0;
        }
        out.cards.push_back(card);
        out.ports.emplace_back();
        for (const auto& port : ports)
            if (port.uid)
                out.ports.back().push_back(port.uid);
        if (out.ports.back().size() != kLivePorts)
            return Fail("the card in slot " + std::to_string(slot) + " has " +
                        std::to_string(out.ports.back().size()) + " ports") == 0;
    }
    return true;
}

struct RunFigures
{
    int ports = 0, connections = 0;
    double seconds = 0, cpuPerPortSecond = 0, setsPerPortSecond = 0;
    double p50 = 0, p99 = 0, max = 0;
    long overfull = 0, failures = 0, refused = 0;
    short mostWaiting = 0;
    std::string loadBefore, loadAfter;
};

// Opens the viewers' connections, reads for the window, closes them.
RunFigures RunViewers(Site& site, std::vector<Viewer>& viewers, double seconds)
{
    RunFigures f;
    f.connections = static_cast<int>(viewers.size());
    for (auto& v : viewers)
    {
        v.maker = Make<B::IWendleDataPrx>(CLSID_JBNPortManager, "IWendleData", site.held);
        v.reader = Make<B::IWendleDataPrx>(CLSID_JBNPortManager, "IWendleData", site.held);
        if (!v.maker || !v.reader)
        {
            ++f.refused;
            continue;
        }
        try
        {
            v.connected =
                Retrying([&] { return v.maker->MVConnect(site.token, v.ports, kViewerQueue, v.id); });
            if (v.connected == 0)
                (void)Retrying([&] { return v.maker->MVReqMultTrace(v.id, v.ports.PortID[0], 200000); });
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "MVConnect failed: %s\n", e.what());
        }
        if (v.connected != 0)
        {
            std::fprintf(stderr, "MVConnect answered 0x%08x\n", static_cast<unsigned>(v.connected));
            ++f.refused;
        }
        else
            f.ports += v.ports.numPorts;
    }
    // The first sets come within a round of the cards; then the window.
    Pause(std::chrono::seconds(2));
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<std::thread> threads;
    for (auto& v : viewers)
        if (v.connected == 0)
            threads.emplace_back(
                [&v, &measuring, &stop]
                {
                    short numTrace = 0, numPoints = 0, waiting = 0;
                    B::DoubleSeq base, step;
                    B::PackedValueSeq words;
                    B::MonDataInfoSeq info;
                    auto next = Clock::now();
                    short mode = 1; // the newest set first, which empties what queued before; then in order
                    while (!stop)
                    {
                        const auto t0 = Clock::now();
                        int hr = -1;
                        try
                        {
                            hr = v.reader->MVReadTrace(v.id, v.ports.PortID[0], 9, mode, numTrace, numPoints,
                                                       base, step, words, info, waiting);
                            mode = 0;
                        }
                        catch (const std::exception&)
                        {
                        }
                        const double us =
                            std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                        if (measuring)
                        {
                            ++v.reads;
                            v.latencies.push_back(us);
                            if (hr == 0)
                                ++v.sets;
                            else if (hr != 0x00044313 && hr != 0x00044315)
                                ++v.failures;
                            v.mostWaiting = std::max(v.mostWaiting, waiting);
                            v.overfull += hr == 0 && waiting > 2;
                        }
                        next += std::chrono::milliseconds(200);
                        std::this_thread::sleep_until(next);
                    }
                });
    Pause(std::chrono::seconds(1)); // every viewer in step
    f.loadBefore = Load();
    const double cpu0 = ProcessCpuSecondsOf(site.pid);
    const auto t0 = Clock::now();
    measuring = true;
    Pause(std::chrono::duration<double>(seconds));
    measuring = false;
    const double cpu = ProcessCpuSecondsOf(site.pid) - cpu0;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.loadAfter = Load();
    stop = true;
    for (auto& t : threads)
        t.join();

    std::vector<double> all;
    long sets = 0;
    for (auto& v : viewers)
    {
        all.insert(all.end(), v.latencies.begin(), v.latencies.end());
        sets += v.sets * v.ports.numPorts;
        f.overfull += v.overfull;
        f.failures += v.failures;
        f.mostWaiting = std::max(f.mostWaiting, v.mostWaiting);
        if (v.connected == 0)
        {
            try
            {
                (void)Retrying([&] { return v.maker->MVHaltMultTrace(v.id, v.ports.PortID[0]); });
                (void)Retrying([&] { return v.maker->MVDisconnect(v.id, v.ports.PortID[0]); });
            }
            catch (const std::exception& e)
            {
                std::fprintf(stderr, "closing a live connection failed: %s\n", e.what());
            }
        }
    }
    f.p50 = Percentile(all, 0.50);
    f.p99 = Percentile(all, 0.99);
    f.max = all.empty() ? 0.0 : all.back();
    if (f.ports)
    {
        f.cpuPerPortSecond = cpu / f.seconds / f.ports;
        f.setsPerPortSecond = static_cast<double>(sets) / f.seconds / f.ports;
    }
    return f;
}

B::MonPorts_t PortsOf(int card, const std::vector<int>& ports, std::size_t first, std::size_t count)
{
    B::MonPorts_t p;
    p.numPorts = static_cast<short>(count);
    p.jbnID.assign(8, card);
    p.PortID.assign(8, ports[first]);
    for (std::size_t k = 0; k < count; ++k)
        p.PortID[k] = ports[first + k];
    return p;
}

void Print(const char* name, const RunFigures& f, double bareCpuPerPortSet)
{
    // The bare driver at the viewers' 5 sets a second.
    const double bare = bareCpuPerPortSet * 5.0;
    std::printf("%-9s %3d ports in %2d connections (%ld refused), %.1f s, load %s -> %s\n", name, f.ports,
                f.connections, f.refused, f.seconds, f.loadBefore.c_str(), f.loadAfter.c_str());
    std::printf(
        "  Brenmarsh CPU per live port   %8.1f us/s   bare driver per port at 5 Hz %6.1f us/s   ratio %.2f "
        "(target 3)\n",
        1e6 * f.cpuPerPortSecond, 1e6 * bare, bare > 0 ? f.cpuPerPortSecond / bare : 0.0);
    std::printf("  sets read per port and second %8.2f\n", f.setsPerPortSecond);
    std::printf("  read latency                  median %.0f us, p99 %.0f us, max %.0f us\n", f.p50, f.p99,
                f.max);
    std::printf("  reads finding more than 2 sets waiting: %ld (most waiting %d); failed reads %ld\n",
                f.overfull, f.mostWaiting, f.failures);
    std::fflush(stdout);
}
} // namespace

namespace
{
int Run(int argc, char** argv, std::vector<std::unique_ptr<zp::testing::CChildProcess>>& simulators)
{
    int core = 0;
    double seconds = 20.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--core"))
            core = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else
            return Fail("usage: LiveDataSiteBench [--core N] [--seconds S]");
    }

    Progress("making the site");
    const std::string brenmarshLine =
        "Brenmarsh Brenmarsh sta " + StringFromGUID(CLSID_SystemControllerManager) + " " +
        StringFromGUID(CLSID_JBNManager) + " " + StringFromGUID(CLSID_JBNPortManager) + " " +
        StringFromGUID(CLSID_QNBManager);
    zp::server::test::CBrenmarshSite brenmarsh(true, zp::server::test::StandInManifest(), {}, brenmarshLine);
    if (!brenmarsh.Ready())
        return Fail("the site could not be made");
    const auto set = zp::remote::test::RunCommand(
        zp::server::test::Quoted(zp::server::test::kBin + "/zp-reg") +
        " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz " + kServerAddress);
    if (set.status != 0)
        return Fail("the server's address could not be set");
    {
        // A fresh central database where the site's server key names it, before the server starts.
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) != ERROR_SUCCESS)
            return Fail("no server key");
        const std::string database = key.ReadString(kDatabaseValue).value_or("");
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(database).parent_path(), ignored);
        if (database.empty() || FAILED(initialize_central_database(database, 1)))
            return Fail("the central database could not be made");
    }
    if (FAILED(CoInitialize(nullptr)) || FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) ||
        FAILED(zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)))
        return Fail("the driver modules could not be registered");
    zp::reg::CRegistryKey device;
    (void)zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, device);
    const auto portMapper = device.ReadDword(zp::device::kPortMapperValue).value_or(0);
    if (!portMapper)
        return Fail("the site has no port-mapper port");

    // The bare driver's baseline, before the site's load begins.
    Progress("the bare driver's baseline");
    const double bare = BareDriverCpuPerPortSet(5.0, kLivePorts);
    const double bareOne = BareDriverCpuPerPortSet(5.0, 1);
    if (bare < 0 || bareOne < 0)
        return Fail("the bare driver's link did not open");
    zp::device::SetDevicePortMapperPort(static_cast<std::uint16_t>(portMapper));

    Progress("starting the simulated units");
    static zp::testing::ScratchDir dir;
    for (std::size_t u = 0; u < 2; ++u)
    {
        auto sim = std::make_unique<zp::testing::CChildProcess>(
            ZP_BRACKWATER,
            std::vector<std::string>{"--headless", "--address", kUnitAddresses[u], "--host", kServerAddress,
                                     "--portmapper-port", std::to_string(portMapper), "--seed",
                                     std::to_string(u + 1)},
            dir.path(), false);
        if (!sim->Started())
            return Fail("Brackwater could not be started");
        for (int slot = 1; slot <= kCardsPerUnit[u]; ++slot)
            if (sim->Command("slot " + std::to_string(slot) + " detected 2") != "ok")
                return Fail("the simulator refused a card");
        if (sim->Command("boot").rfind("ok on line", 0) != 0)
            return Fail("the simulator did not come on line");
        if (!ConfigureSlots(kUnitAddresses[u], kCardsPerUnit[u]))
            return Fail("the unit's slots could not be configured");
        simulators.push_back(std::move(sim));
    }

    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return Fail("the remoting layer did not start");
    int code = 0;
    {
        Site site;
        {
            auto login = Make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", site.held);
            std::string version;
            int result = -1;
            if (!login ||
                login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version, site.token, result) != 0 ||
                result != CALL_OK)
                return Fail("the administrator's login failed");
        }
        Progress("starting Brenmarsh");
        auto units = Make<B::IQNBManagementPrx>(CLSID_QNBManager, "IQNBManagement", site.held);
        auto report = Make<B::IConfigReportPrx>(CLSID_SystemControllerManager, "IConfigReport", site.held);
        site.pid = brenmarsh.ServerPid();
        if (!units || !report || !site.pid)
            return Fail("Brenmarsh did not start");
        const auto pinned = zp::remote::test::RunCommand("taskset -a -p -c " + std::to_string(core) + " " +
                                                         std::to_string(site.pid));
        if (pinned.status != 0)
            return Fail("Brenmarsh could not be pinned: " + pinned.output);
        Progress("Brenmarsh (pid " + std::to_string(site.pid) + ") pinned to core " + std::to_string(core));

        site.units.resize(2);
        for (std::size_t u = 0; u < 2; ++u)
        {
            Progress(std::string("taking up ") + kUnitAddresses[u]);
            if (!TakeUp(site, units, report, kUnitAddresses[u], kCardsPerUnit[u], site.units[u]))
            {
                // What the server reported to the event log (the stand-in records it).
                if (auto control = Make<Zephrin::StandIn::IStandInControlPrx>(CLSID_LogEvent,
                                                                              "IStandInControl", site.held))
                    for (const auto& call : control->Calls())
                        std::fprintf(stderr, "event log: %s %s\n", call.operation.c_str(), call.args.c_str());
                const std::string log = brenmarsh.Log();
                std::fprintf(stderr, "Brenmarsh's log ends:\n%s\n",
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
                return 1;
            }
        }

        // 100 ports: every card of both units in one connection each, the last one of four ports.
        std::vector<Viewer> hundred;
        std::size_t left = 100;
        for (const auto& unit : site.units)
            for (std::size_t c = 0; c < unit.cards.size() && left; ++c)
            {
                const std::size_t n = std::min<std::size_t>(kLivePorts, left);
                {
                    hundred.emplace_back();
                    hundred.back().ports = PortsOf(unit.cards[c], unit.ports[c], 0, n);
                }
                left -= n;
            }
        // Brenmarsh's own CPU time without live data (its units' keepers, its links), over five seconds.
        const double idle0 = ProcessCpuSecondsOf(site.pid);
        Pause(std::chrono::seconds(5));
        const double idle = (ProcessCpuSecondsOf(site.pid) - idle0) / 5.0;
        Progress("100 ports in " + std::to_string(hundred.size()) + " connections");
        const RunFigures f100 = RunViewers(site, hundred, seconds);
        if (g_interrupted)
            return Fail("interrupted");

        // 16 one-port connections: the first eight ports of each unit, one per card where it has them.
        std::vector<Viewer> sixteen;
        for (const auto& unit : site.units)
            for (std::size_t k = 0; k < 8; ++k)
            {
                const std::size_t c = k % unit.cards.size();
                sixteen.emplace_back();
                sixteen.back().ports = PortsOf(unit.cards[c], unit.ports[c], k / unit.cards.size(), 1);
            }
        Pause(std::chrono::seconds(3)); // the cards let their connections go
        Progress("16 one-port connections");
        const RunFigures f16 = RunViewers(site, sixteen, seconds);

        std::printf("Brenmarsh without live data: %.0f us of CPU a second\n", 1e6 * idle);
        std::printf(
            "Brenmarsh pinned to core %d; bare driver %.1f us per port and set of eight ports, %.1f us "
            "per set of one port\n",
            core, 1e6 * bare, 1e6 * bareOne);
        Print("100-port", f100, bare);
        Print("16-port", f16, bareOne);
        code = f100.ports == 100 && f16.ports == 16 ? 0 : 1;
    }
    return code;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<zp::testing::CChildProcess>> simulators;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    int code = 1;
    try
    {
        code = Run(argc, argv, simulators);
    }
    catch (const std::exception& e)
    {
        Fail(std::string("stopped by ") + e.what());
    }
    for (auto& sim : simulators)
    {
        (void)sim->Command("quit");
        (void)sim->Wait(5000);
    }
    if (CRemoteRuntime::IsInitialized())
        CRemoteRuntime::Uninitialize();
    CoUninitialize();
    return code;
}
