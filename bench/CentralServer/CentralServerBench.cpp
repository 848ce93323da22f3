// The central server's shared pieces beside the bare calls they wrap, in one run:
//   BM_CacheGetInterface       CServerInterfaceCache::get_interface over the filled proxy slots, 8 threads
//   BM_BareGetInterface        CInterfaceTable::GetInterfaceFromGlobal on the same proxies, 8 threads
//   BM_CheckRights             check_rights(token, 2) through the cache's slot 0 (Modal, the frame's rule)
//   BM_BareCheckPermission     CheckPermission(token, 2) on the slot's proxy, same thread
// Against ZPSecurity and the side servers' stand-ins in a temporary site (TLS).
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/InterfaceTable.h"
#include "Remote/RemoteRuntime.h"

#include "BrenmarshSite.h"
#include "StandInSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace S = Zephrin::Security;

// The proxy slots that the site fills: the security server's and the side servers'.
constexpr short kSlots[] = {SLOT_CHECK_PERMISSION, SLOT_LOG_EVENT,          SLOT_ALARM_MANAGER,
                            SLOT_HIERARCHY,        SLOT_MESSAGE_SERVER,     SLOT_HIERARCHY_UPDATE,
                            SLOT_ALARM_SYNC,       SLOT_QNB_RESTORE_UPDATE, SLOT_QNB_FIRMWARE_STATUS_UPDATE};
// The modulus for both lookup loops. It also has to equal the size of g_cookies, which holds
// because main registers one cookie for each entry of kSlots.
constexpr std::size_t kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);

// Owned here, while set_interface_cache receives only the raw pointer, so the pointer must be
// withdrawn before this is reset.
std::unique_ptr<CServerInterfaceCache> g_cache;
CInterfaceTable g_table;
std::vector<DWORD> g_cookies; // the same proxies in the bare table, in kSlots order
// Written by the login in main and then only read; both rights benchmarks pass this same token.
int g_token = 0;
std::shared_ptr<S::ICheckPermissionPrx> g_check;

void BM_CacheGetInterface(benchmark::State& state)
{
    // Each thread starts at its own index, so the threads don't walk the slots in step. With nine
    // slots, thread 7 reads entries 7, 8, 0, 1 and so on.
    std::size_t i = static_cast<std::size_t>(state.thread_index());
    long failed = 0;
    for (auto _ : state)
    {
        // A fresh pointer in each pass puts the release of the proxy reference inside the timed
        // loop; the bare loop does the same, so the two stay comparable.
        std::shared_ptr<Ice::ObjectPrx> itf;
        // FAILED adds 0 or 1, so failures are only counted here and reported once after the loop,
        // without an error branch in the timed part.
        failed += FAILED(g_cache->get_interface(kSlots[i++ % kSlotCount], itf));
        benchmark::DoNotOptimize(itf);
    }
    if (failed)
        state.SkipWithError("get_interface failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheGetInterface)->Threads(8)->UseRealTime();

void BM_BareGetInterface(benchmark::State& state)
{
    std::size_t i = static_cast<std::size_t>(state.thread_index());
    long failed = 0;
    for (auto _ : state)
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        // The index runs exactly as in the cache benchmark, so a given thread asks for the same
        // proxies in the same order on both sides.
        failed += FAILED(g_table.GetInterfaceFromGlobal(g_cookies[i++ % kSlotCount], itf));
        benchmark::DoNotOptimize(itf);
    }
    if (failed)
        state.SkipWithError("GetInterfaceFromGlobal failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareGetInterface)->Threads(8)->UseRealTime();

void BM_CheckRights(benchmark::State& state)
{
    long refused = 0;
    // The comparison binds tighter than +=, so each pass adds 0 or 1. Any result other than 1
    // counts as a refusal, error values included.
    for (auto _ : state)
        refused += check_rights(g_token, 2) != 1;
    if (refused)
        state.SkipWithError("check_rights refused");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckRights)->UseRealTime();

void BM_BareCheckPermission(benchmark::State& state)
{
    long refused = 0;
    for (auto _ : state)
    {
        int granted = 0, code = -1;
        // The call stands first because || evaluates left to right: code and granted are read only
        // after it has returned S_OK. Since granted starts at 0, a reply that left it unset would
        // count as refused.
        refused += g_check->CheckPermission(g_token, 2, granted, code) != S_OK || code != CALL_OK || !granted;
    }
    if (refused)
        state.SkipWithError("CheckPermission refused");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCheckPermission)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    zp::server::test::CBrenmarshSite site(true, zp::server::test::StandInManifest());
    if (!site.Ready())
    {
        std::fprintf(stderr, "bench: the site could not be made in %s\n", site.Path().c_str());
        return 1;
    }
    // Ice gets an argument list holding just the program name, so the benchmark flags in argv stay
    // untouched for benchmark::Initialize.
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    int code = -1;
    {
        RemoteQI login{"ILoginEx", nullptr, E_NOINTERFACE};
        std::shared_ptr<CRemoteObject> loginObject;
        std::string version;
        // The order matters: login.itf is used only once the object has been created, and code is
        // compared only after the call itself succeeded. If creation fails, the message below
        // prints the initial -1.
        if (FAILED(CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &login, &loginObject)) ||
            FAILED(Ice::uncheckedCast<S::ILoginExPrx>(login.itf)->AuthenticateLoginEx(
                "admin", "adminpass", "v2.7", version, g_token, code)) ||
            code != CALL_OK)
        {
            std::fprintf(stderr, "bench: login failed (%d)\n", code);
            return 1;
        }
        loginObject->Detach(); // the session lives as long as the connection
    }
    g_cache = std::make_unique<CServerInterfaceCache>();
    // check_rights takes no cache argument, so the cache has to be installed before BM_CheckRights
    // runs.
    set_interface_cache(g_cache.get());
    // Every slot must yield a proxy before timing starts. One cookie is pushed per pass, so
    // g_cookies[2] stands for kSlots[2], the alarm manager's slot.
    for (short slot : kSlots)
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        if (FAILED(g_cache->get_interface(slot, itf)))
        {
            std::fprintf(stderr, "bench: slot %d is empty\n", slot);
            return 1;
        }
        g_cookies.push_back(g_table.RegisterInterfaceInGlobal(itf));
        // uncheckedCast asks the server nothing about the type; the slot number alone justifies
        // the cast. The bare benchmark thus calls through the proxy the cache handed out.
        if (slot == SLOT_CHECK_PERMISSION)
            g_check = Ice::uncheckedCast<S::ICheckPermissionPrx>(itf);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The globals outlive main, so their proxies are let go by hand while the runtime is still up.
    // The installed pointer is cleared before the cache is destroyed, so it never refers to a dead
    // object.
    g_check.reset();
    set_interface_cache(nullptr);
    g_cache.reset();
    for (DWORD cookie : g_cookies)
        (void)g_table.RevokeInterfaceFromGlobal(cookie);
    CRemoteRuntime::Uninitialize();
    return 0;
}
