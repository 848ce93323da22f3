// CheckPermission calls per second on loopback (TLS), each beside a bare Ice ping of the same object:
//   one client (one connection)  and  eight clients at once (eight threads, each on its own connection)
//   the check made through Modal, as the system's code makes it
//   the store's own check in process (no network): what the server spends per call
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityStore.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "TestSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Ice.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{
using namespace zp::remote;
namespace S = Zephrin::Security;

std::shared_ptr<CRemoteObject> g_object;
std::shared_ptr<S::ICheckPermissionPrx> g_check;
int g_token = 0;

// Each benchmark thread is one client with a connection of its own.
std::shared_ptr<S::ICheckPermissionPrx> ClientProxy(int thread)
{
    return g_check->ice_connectionId("client" + std::to_string(thread));
}

void BM_BarePing(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    for (auto _ : state)
        proxy->ice_ping();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePing)->UseRealTime()->Threads(1)->Threads(8);

void BM_CheckPermission(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    int granted = 0, code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->CheckPermission(g_token, PRIV_ADMINISTER, granted, code));
    if (code != CALL_OK || !granted)
        state.SkipWithError("the check was refused");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPermission)->UseRealTime()->Threads(1)->Threads(8);

void BM_CheckPermissionModal(benchmark::State& state)
{
    auto proxy = ClientProxy(state.thread_index());
    int granted = 0, code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Modal([&] { return proxy->CheckPermission(g_token, PRIV_ADMINISTER, granted, code); }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPermissionModal)->UseRealTime()->Threads(1)->Threads(8);

std::unique_ptr<zp::security::CSecurityStore> g_store;
std::int32_t g_storeToken = 0;

void BM_StoreCheckPermission(benchmark::State& state)
{
    std::int32_t granted = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->CheckPermission(g_storeToken, PRIV_ADMINISTER, granted));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreCheckPermission)->UseRealTime()->Threads(1)->Threads(8);
} // namespace

int main(int argc, char** argv)
{
    std::string manifest = "Security ZPSecurity mta";
    for (const CLSID& c : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck})
        manifest += " " + StringFromGUID(c);
    manifest += "\n";
    const char* transport = std::getenv("ZP_BENCH_TRANSPORT");
    zp::remote::test::CTestSite site(manifest, {"Zephrin.IdleExit=5", "Zephrin.Security.HashCost=minimal"},
                                     transport ? transport : "ssl");
    if (!site.Started())
        return 1;
    ::setenv("ZP_SITE", site.Path().c_str(), 1);
    const std::string tool = std::string("'") + ZP_SECURITY_BIN_DIR + "/zp-security'";
    const std::string pw = (site.Path() / "pw").string();
    std::ofstream(pw) << "benchpw\n";
    if (std::system((tool + " init >/dev/null").c_str()) != 0 ||
        std::system((tool + " passwd admin --cost minimal --file '" + pw + "' >/dev/null").c_str()) != 0)
        return 1;
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    RemoteQI login{"ILoginEx", nullptr, E_NOINTERFACE};
    RemoteQI check{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> loginObject;
    if (FAILED(CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &login, &loginObject)) ||
        FAILED(CreateInstanceEx(CLSID_SecurityPermissionCheck, {}, 1, &check, &g_object)))
        return 1;
    std::string version;
    int code = -1;
    if (FAILED(Ice::uncheckedCast<S::ILoginExPrx>(login.itf)->AuthenticateLoginEx("admin", "benchpw", "v2.7", version,
                                                                                    g_token, code)) ||
        code != CALL_OK)
    {
        std::fprintf(stderr, "bench: login failed (%d)\n", code);
        return 1;
    }
    g_check = Ice::uncheckedCast<S::ICheckPermissionPrx>(check.itf);
    {
        using namespace zp::security;
        const auto path = site.Path() / "databases" / "InProcess.db";
        SecurityOptions options;
        options.m_cost = HashCost::Minimal;
        std::string text;
        const std::string client = "v2.7";
        if (FAILED(CSecurityStore::InitializeDatabase(path, nullptr)) ||
            CSecurityStore::SetPassword(path, "admin", "benchpw", HashCost::Minimal, nullptr) != CALL_OK ||
            FAILED(CSecurityStore::Open(path, options, g_store, nullptr)) ||
            g_store->Login("admin", "benchpw", &client, text, g_storeToken) != CALL_OK)
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store.reset();
    g_check.reset();
    g_object.reset();
    loginObject.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
