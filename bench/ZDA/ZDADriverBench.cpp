// Modem driver rates against an in-process simulator: GetLabel and a route through the driver classes beside
// the same procedures on one open client of the generated stubs, and the route of a virtual modem.
#include "Outside/ZDADriver/ZDAConfig.h"
#include "Outside/ZDADriver/ZDARoute.h"

#include "SimTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>

namespace
{
constexpr const char* kUnit = "127.0.38.20";
constexpr const char* kFarUnit = "127.0.38.21"; // a virtual modem's unit: never contacted

// Builds the simulator on the first call and hands the same one to each row. The port mapper's
// port is set again on each call, outside the once block, so a row does not depend on which row
// ran first.
CSimUnderTest& Sim()
{
    // Declared before the simulator, so it is destroyed after it: function statics go in reverse
    // order of construction.
    static zp::testing::ScratchDir hives;
    static CSimUnderTest sim(kUnit);
    static std::once_flag once;
    std::call_once(once,
                   [&]
                   {
                       ::setenv("ZP_REG_HKLM", (hives.path() / "HKLM.hive").c_str(), 1);
                       std::lock_guard guard(sim.Doc().m_lock);
                       sim.Doc().m_qnb.SetModemDetected(true);
                   });
    zp::device::SetDevicePortMapperPort(sim.App().PortMapperPort());
    return sim;
}

// The values must stay equal to those written out in BM_BareRoute, or the two route rows no longer
// time the same request.
const ZDARouteParameterStc kRoute{3, 5, 0, 100, 5.0, 45.0, 1, 3, 2};

// Creates a driver object and connects it. On failure the state is already marked as skipped and
// the pointer is empty, so a caller has just to test it and return.
template <class T, class I> zp::com::ComPtr<I> Connected(benchmark::State& state, const char* unit, USHORT id)
{
    zp::com::ComPtr<I> object;
    zp::com::CBstr server("127.0.0.1"), address(unit);
    if (FAILED(T::CreateInstance(nullptr, IID_PPV_ARGS(&object))) ||
        FAILED(object->Connect(server.Get(), address.Get(), id)))
    {
        state.SkipWithError("no connection");
        // An object that was created but refused the connection is dropped here, so that a
        // non-empty result means a connected one.
        object.Reset();
    }
    return object;
}

void BM_DriverGetLabel(benchmark::State& state)
{
    Sim();
    auto config = Connected<CZDAConfig, IZDAConfig>(state, kUnit, 2);
    if (!config)
        return;
    for (auto _ : state)
    {
        BSTR label = nullptr;
        benchmark::DoNotOptimize(config->GetLabel(&label));
        // The caller owns the string, so freeing it is part of the timed pass. A null label after
        // a failed call is harmless to SysFreeString.
        SysFreeString(label);
    }
    (void)config->Disconnect();
}
BENCHMARK(BM_DriverGetLabel)->UseRealTime();

// The client is made before the loop and destroyed after it, as the driver row connects and
// disconnects outside its loop, so the difference is the cost per call of the driver classes.
void BM_BareGetLabel(benchmark::State& state)
{
    CLIENT* client = Sim().Client(ZDACFGSVR);
    if (!client)
        return state.SkipWithError("no client");
    for (auto _ : state)
    {
        ZDARetString40Stc result{};
        benchmark::DoNotOptimize(zdacfgsvr_getlabel_1(nullptr, &result, client));
    }
    clnt_destroy(client);
}
BENCHMARK(BM_BareGetLabel)->UseRealTime();

// One pass is two calls, the route and its stop, so the time shown covers both.
void BM_DriverRoute(benchmark::State& state)
{
    Sim();
    auto router = Connected<CZDARoute, IZDARoute>(state, kUnit, 2);
    if (!router)
        return;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(router->Route(kRoute));
        benchmark::DoNotOptimize(router->StopRoute(kRoute.usJbnId, kRoute.usPortId));
    }
    (void)router->Disconnect();
}
BENCHMARK(BM_DriverRoute)->UseRealTime();

void BM_BareRoute(benchmark::State& state)
{
    CLIENT* client = Sim().Client(ZDAROUTESVR);
    if (!client)
        return state.SkipWithError("no client");
    for (auto _ : state)
    {
        ZDARouteParmsStc parms{3, 5, 0, 100, 5.0, 45.0, 1, 3, 2};
        ZDARoutePortStc port{3, 5};
        u_int status = 0;
        benchmark::DoNotOptimize(zdaroutesvr_route_1(&parms, &status, client));
        benchmark::DoNotOptimize(zdaroutesvr_stoproute_1(&port, &status, client));
    }
    clnt_destroy(client);
}
BENCHMARK(BM_BareRoute)->UseRealTime();

// Each call connects to the master's routing program, calls and disconnects; the record is read and
// written in the registry stand-in.
void BM_VirtualRoute(benchmark::State& state)
{
    Sim();
    auto config = Connected<CZDAConfig, IZDAConfig>(state, kFarUnit, 0);
    auto router = Connected<CZDARoute, IZDARoute>(state, kFarUnit, 0);
    if (!config || !router)
        return;
    // The virtual unit's master is the simulator's address: the routing calls go there, and
    // kFarUnit needs no listener.
    zp::com::CBstr master(kUnit);
    if (FAILED(config->PutMasterAddress(master.Get())))
        return state.SkipWithError("no master");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(router->Route(kRoute));
        benchmark::DoNotOptimize(router->StopRoute(kRoute.usJbnId, kRoute.usPortId));
    }
    (void)config->ClearMaster();
}
BENCHMARK(BM_VirtualRoute)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
