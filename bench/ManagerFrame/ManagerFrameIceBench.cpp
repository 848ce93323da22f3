// The managers' frame over Ice, beside a bare Ice call:
//   BM_BareIceCall          a plain Ice client of this process calls the remoting benchmark's bare server
//                           (RemoteBareServer: Ice's defaults, TLS with the site's certificates)
//   BM_LayerCall            a trivial call of the central server's test build through the layer (the
//                           controller probe's ClockWaiters, served on the server's main thread)
//   BM_UncheckedPortMethod  the probe's UncheckedPortMethod: the frame with GetJBNPortID's row (no rights;
//                           the database opened, one update transaction, the port looked up and its kind
//                           checked)
//   BM_CheckedPortMethod    the probe's CheckedPortMethod: GetVersionNumber's row, the same plus the
//                           token's rights asked of the security server and the connection status
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS), a stand-in unit, card and
// port filed in a fresh central database before the server starts; durable commits.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "bench/Remote/PlainIce.h"

#include "BrenmarshSite.h"
#include "ControllerProbe.h"
#include "ControllerProbeClass.h"
#include "ElementStandIns.h"
#include "RemoteTest.h"
#include "StandInSite.h"
#include "TestSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace P = Zephrin::ControllerProbe;

std::shared_ptr<P::IControllerProbePrx> g_probe;
std::shared_ptr<ZpTest::ITestCallsPrx> g_bare;
int g_token = 0;
int g_port = 0;

void BM_BareIceCall(benchmark::State& state)
{
    int doubled = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_bare->Echo(1, doubled));
}
BENCHMARK(BM_BareIceCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LayerCall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_probe->ClockWaiters());
}
BENCHMARK(BM_LayerCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_UncheckedPortMethod(benchmark::State& state)
{
    int version = 0;
    for (auto _ : state)
        if (g_probe->UncheckedPortMethod(g_port, version) != S_OK)
        {
            state.SkipWithError("the unchecked method failed");
            return;
        }
}
BENCHMARK(BM_UncheckedPortMethod)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CheckedPortMethod(benchmark::State& state)
{
    int version = 0;
    for (auto _ : state)
        if (g_probe->CheckedPortMethod(g_token, g_port, version) != S_OK)
        {
            state.SkipWithError("the checked method failed");
            return;
        }
}
BENCHMARK(BM_CheckedPortMethod)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A fresh central database at the site's path with a stand-in unit, a card below it and a port below the
// card (connected through its parent); the port's UID, 0 on failure.
int FilePort()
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
    int port = 0;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(*db, "bench_file_port",
                                             [&](Transaction& tx)
                                             {
                                                 auto* elements =
                                                     tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                                 CNetworkElement* made[3];
                                                 made[0] = tx.New<zp::server::testing::CStandInUnit>(path);
                                                 made[1] = tx.New<zp::server::testing::CStandInCard>(path, 3);
                                                 made[2] = tx.New<zp::server::testing::CStandInPort>(path, 1);
                                                 for (CNetworkElement* e : made)
                                                 {
                                                     if (e != made[0])
                                                     {
                                                         e->m_statusWord = ZPS_S_VIA_PARENT;
                                                         e->m_parentConnected = 1;
                                                     }
                                                     elements->Insert(e->get_uid(), e);
                                                 }
                                                 port = made[2]->get_uid();
                                             });
    close_database(db);
    return SUCCEEDED(hr) ? port : 0;
}

template <class Prx>
std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& iid,
                          std::vector<std::shared_ptr<CRemoteObject>>& held)
{
    RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    // The server's first start may take a while: a few attempts.
    HRESULT made = E_FAIL;
    for (int attempt = 0; attempt < 3 && FAILED(made); ++attempt)
        made = CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (FAILED(made))
        return nullptr;
    held.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

int Login(std::vector<std::shared_ptr<CRemoteObject>>& held)
{
    auto login = Make<Zephrin::Security::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", held);
    if (!login)
        return 0;
    std::string version;
    int token = 0, code = -1;
    if (FAILED(Modal(
            [&]
            { return login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version, token, code); })) ||
        code != 0)
        return 0;
    return token;
}
} // namespace

int main(int argc, char** argv)
{
    std::string line = "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_SystemControllerManager) +
                       " " + StringFromGUID(zp::server::test::CLSID_ControllerProbe);
    zp::server::test::CBrenmarshSite site(true, zp::server::test::StandInManifest(), {}, line);
    if (!site.Ready())
    {
        std::fprintf(stderr, "bench: the site could not be made in %s\n", site.Path().c_str());
        return 1;
    }
    g_port = FilePort();
    if (!g_port)
    {
        std::fprintf(stderr, "bench: the central database or its port could not be made\n");
        return 1;
    }
    // The bare server, with a plain client communicator (TLS with the site's client certificate).
    const std::string sitePath = site.Path().string();
    zp::remote::test::CChildProcess bareServer(
        {zp::server::test::kBin + "/RemoteBareServer", sitePath, "ssl"});
    const auto bareProxy = bareServer.ReadLine(std::chrono::seconds(10));
    if (!bareProxy || bareProxy->empty())
    {
        std::fprintf(stderr, "bench: the bare server did not start\n");
        return 1;
    }
    Ice::InitializationData plainInit;
    plainInit.properties = PlainProperties(sitePath, "ssl", "client");
    auto plain = Ice::initialize(plainInit);
    g_bare = Ice::uncheckedCast<ZpTest::ITestCallsPrx>(plain->stringToProxy(*bareProxy));

    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    int code = 0;
    {
        std::vector<std::shared_ptr<CRemoteObject>> held;
        g_probe =
            Make<P::IControllerProbePrx>(zp::server::test::CLSID_ControllerProbe, "IControllerProbe", held);
        g_token = Login(held);
        int version = 0;
        int doubled = 0;
        if (!g_probe || !g_token)
        {
            std::fprintf(stderr, "bench: the controller probe or the administrator's login failed\n");
            code = 1;
        }
        else if (const int checked = g_probe->CheckedPortMethod(g_token, g_port, version),
                 unchecked = g_probe->UncheckedPortMethod(g_port, version);
                 checked != S_OK || unchecked != S_OK || (g_bare->Echo(1, doubled), doubled != 2))
        {
            std::fprintf(stderr, "bench: a first call failed (checked 0x%x, unchecked 0x%x)\n",
                         static_cast<unsigned>(checked), static_cast<unsigned>(unchecked));
            code = 1;
        }
        else
        {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_probe.reset();
    }
    CRemoteRuntime::Uninitialize();
    g_bare.reset();
    plain->destroy();
    return code;
}
