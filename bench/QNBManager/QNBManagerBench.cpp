// The control-unit manager's cheapest checked method beside the bare calls it is made of, in one run:
//   BM_GetVersionNumber       IQNBProperties::GetVersionNumber through Brenmarsh (rights check at ZPSecurity,
//                             transaction, lookup, connection status) of a unit connected to the simulator
//   BM_PingCheckPermissionRead  IZephrinPingZP::Ping of the same object, one CheckPermission at ZPSecurity
//                             and one read transaction of the object layer on the central database
// Against Brenmarsh, ZPSecurity and the side servers' stand-ins in a temporary site (TLS), with a headless
// Brackwater on 127.0.92.10.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibPing.h"
#include "BRENMARSHLibUnits.h"
#include "BrenmarshSite.h"
#include "ChildProcess.h"
#include "FiledElements.h"
#include "StandInSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Exception.h>
#include <Ice/LocalException.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;
namespace S = Zephrin::Security;

constexpr const char* kServerAddress = "127.0.92.1";
constexpr const char* kUnitAddress = "127.0.92.10";

int g_token = 0;
int g_uid = 0;
std::shared_ptr<B::IQNBPropertiesPrx> g_properties;
std::shared_ptr<B::IZephrinPingZPPrx> g_ping;
std::shared_ptr<S::ICheckPermissionPrx> g_check;
DatabasePtr g_db;

void BM_GetVersionNumber(benchmark::State& state)
{
    long failed = 0;
    for (auto _ : state)
    {
        int version = 0;
        failed += g_properties->GetVersionNumber(g_token, g_uid, version) != S_OK;
    }
    if (failed)
        state.SkipWithError("GetVersionNumber failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVersionNumber)->UseRealTime();

// The same call while 40 threads of this process send random tokens to the same server (a guesser with the
// client certificate alone): the guesses are refused, the administrator's call is timed. `guesses` is the
// proxy the guessers call through: the administrator's own (one connection for all) or one on a connection
// of its own (a guesser on another machine).
void TimeDuringTokenFlood(benchmark::State& state, const std::shared_ptr<B::IQNBPropertiesPrx>& guesses)
{
    std::atomic<bool> stop{false};
    std::atomic<long> guessed{0};
    std::vector<std::thread> guessers;
    for (int t = 0; t < 40; ++t)
        guessers.emplace_back(
            [&stop, &guessed, &guesses, t]
            {
                std::mt19937 pick(static_cast<unsigned>(t) + 1u);
                while (!stop)
                {
                    int version = 0;
                    try
                    {
                        (void)guesses->GetVersionNumber(static_cast<int>(pick() | 0x40000000u), g_uid,
                                                        version);
                        ++guessed;
                    }
                    catch (const Ice::Exception&)
                    {
                        // told to retry later: a guess all the same
                    }
                }
            });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long guessedBefore = guessed;
    const auto began = std::chrono::steady_clock::now();
    long failed = 0, retried = 0;
    for (auto _ : state)
    {
        int version = 0;
        // While the server waits on the security server for a guess, a call of another connection is told to
        // retry later: sent again at once, as a client would, and counted.
        for (;;)
            try
            {
                failed += g_properties->GetVersionNumber(g_token, g_uid, version) != S_OK;
                break;
            }
            catch (const Ice::UnknownUserException&)
            {
                ++retried;
            }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long made = guessed - guessedBefore;
    stop = true;
    for (auto& g : guessers)
        g.join();
    if (failed)
        state.SkipWithError("GetVersionNumber failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["retried"] = static_cast<double>(retried);
    state.counters["guesses_per_s"] = seconds > 0 ? static_cast<double>(made) / seconds : 0;
}

void BM_GetVersionNumberDuringTokenFlood(benchmark::State& state)
{
    TimeDuringTokenFlood(state, g_properties);
}
BENCHMARK(BM_GetVersionNumberDuringTokenFlood)->UseRealTime();

void BM_GetVersionNumberDuringTokenFloodFromAnotherConnection(benchmark::State& state)
{
    TimeDuringTokenFlood(state, g_properties->ice_connectionId("guessers"));
}
BENCHMARK(BM_GetVersionNumberDuringTokenFloodFromAnotherConnection)->UseRealTime();

void BM_PingCheckPermissionRead(benchmark::State& state)
{
    long failed = 0;
    for (auto _ : state)
    {
        failed += g_ping->Ping() != S_OK;
        int granted = 0, code = -1;
        failed += g_check->CheckPermission(g_token, 0, granted, code) != S_OK || code != CALL_OK || !granted;
        LONG version = 0;
        failed += ZP_READ_TRANSACTION(*g_db, "bench_read",
                                      [&](Transaction& tx)
                                      {
                                          if (CNetworkElement* e = find_element(tx, g_uid))
                                              version = e->get_version_number();
                                      }) != S_OK;
        benchmark::DoNotOptimize(version);
    }
    if (failed)
        state.SkipWithError("a bare call failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingCheckPermissionRead)->UseRealTime();

// The unit filed in the central database before the server starts, as a take-up leaves it (its keeper
// connects it).
int file_unit(const std::string& database)
{
    if (FAILED(initialize_central_database(database, 1)))
        return 0;
    return zp::server::testing::file_control_unit(database, kUnitAddress,
                                                  [](CQNB& unit)
                                                  {
                                                      // As its take-up leaves it: reached through its
                                                      // parent, the parent connected.
                                                      unit.m_statusWord = static_cast<HRESULT>(0x44115);
                                                      unit.m_parentConnected = 1;
                                                  });
}

template <class Prx>
std::shared_ptr<Prx> make(REFCLSID clsid, const char* iid, std::shared_ptr<CRemoteObject>& keep)
{
    RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &keep)) || FAILED(qi.hr) || !qi.itf)
        return nullptr;
    return Ice::uncheckedCast<Prx>(qi.itf);
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    zp::server::test::CBrenmarshSite site(true, zp::server::test::StandInManifest(), {},
                                          "Brenmarsh Brenmarsh sta " + StringFromGUID(CLSID_QNBManager));
    if (!site.Ready())
        return fail("the site could not be made");
    const auto set = zp::remote::test::RunCommand(
        zp::server::test::Quoted(zp::server::test::kBin + "/zp-reg") +
        " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz " + kServerAddress);
    if (set.status != 0)
        return fail("the server's address could not be set");
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) != ERROR_SUCCESS)
        return fail("no server key");
    const std::string database = key.ReadString(kDatabaseValue).value_or("");
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    g_uid = file_unit(database);
    if (!g_uid || FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)))
        return fail("the unit could not be filed or the driver registered");
    zp::reg::CRegistryKey device;
    (void)zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, device);
    const auto port = device.ReadDword(zp::device::kPortMapperValue).value_or(0);
    zp::testing::ScratchDir dir;
    zp::testing::CChildProcess simulator(ZP_BRACKWATER,
                                         {"--headless", "--boot", "--address", kUnitAddress, "--host",
                                          kServerAddress, "--portmapper-port", std::to_string(port)},
                                         dir.path(), false);
    if (simulator.ReadLine(20000).rfind("ok on line", 0) != 0)
        return fail("the simulator did not come on line");

    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    int code = -1;
    std::shared_ptr<CRemoteObject> loginObject, manager, pinger, checker;
    {
        std::string version;
        auto login = make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", loginObject);
        if (!login ||
            FAILED(login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version, g_token, code)) ||
            code != CALL_OK)
            return fail("login failed");
    }
    g_properties = make<B::IQNBPropertiesPrx>(CLSID_QNBManager, "IQNBProperties", manager);
    g_check = make<S::ICheckPermissionPrx>(CLSID_SecurityPermissionCheck, "ICheckPermission", checker);
    if (!g_properties || !g_check)
        return fail("QNBManager or the permission check could not be made");
    g_ping = Ice::uncheckedCast<B::IZephrinPingZPPrx>(g_properties->ice_facet("IZephrinPingZP"));
    // The keeper connects the unit after the server's start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int version = 0;
    const auto connected = [&]
    {
        try
        {
            return g_properties->GetVersionNumber(g_token, g_uid, version) == S_OK;
        }
        catch (const Ice::Exception&)
        {
            return false; // told to retry later while the server waits on the unit
        }
    };
    while (!connected())
    {
        if (std::chrono::steady_clock::now() > until)
            return fail("the unit did not connect");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (FAILED(open_database(database, true, g_db)))
        return fail("the central database could not be opened");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    close_database(g_db);
    g_properties.reset();
    g_ping.reset();
    g_check.reset();
    manager.reset();
    checker.reset();
    loginObject.reset();
    (void)simulator.Command("quit");
    (void)simulator.Wait(5000);
    CRemoteRuntime::Uninitialize();
    return 0;
}
