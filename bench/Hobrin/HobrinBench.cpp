// Saving and opening one 3D snapshot (header, a 20 KB block, the 15 traces of levels, the properties)
// through Hobrin, each row beside the same calls made to HobrinBareServer, a plain Ice servant that makes
// the same security calls and keeps the same data in hand-written SQLite:
//   BM_HobrinSaveAndOpen3D / BM_BareSaveAndOpen3D   LogSnapshot, LogOCData, LogLevels, LogProperties, then
//                                                   RetrieveSnapshot, RetrieveOCData, RetrieveLevels,
//                                                   RetrieveProperties on a second object
//   BM_HobrinSave3D / BM_BareSave3D                 the four saving calls
//   BM_HobrinOpen3D / BM_BareOpen3D                 the four opening calls of one saved snapshot
// Hobrin runs under IceGrid in a temporary site with the scripted security server, as the process tests do;
// the bare server is a child of this process reaching the same security server. Both databases sit in the
// site's folder. Saving is bound by its durable commits (one per call on each side); on a busy machine run
// with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare the medians.
#include "Server/ZPHobrin/HobrinIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "HOBRINLib.h"
#include "SideServerSite.h"
#include "TestSite.h"

#include "PlainIce.h"

#include <benchmark/benchmark.h>

#include <Ice/Communicator.h>
#include <Ice/Config.h>
#include <Ice/Initialize.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::hobrin;
using zp::remote::test::CChildProcess;
using zp::server::test::CSideServerSite;
namespace H = Zephrin::Hobrin;
using FATLog = H::IThreeDWendleFATSnapshotLogPrx;

constexpr int kToken = 7;
constexpr int kBlockBytes = 20 * 1024;

H::ByteSeq g_block;
H::FATSavedTraces g_levels;
H::FATMV3DHistoricalData g_properties;

// The two sides: a log object that saves and one that opens, of Hobrin and of the bare server.
struct Side
{
    std::shared_ptr<FATLog> saver, opener;
    int saved = 0; // snapshots saved so far: their UIDs are 0 .. saved - 1
};
Side g_hobrin, g_bare;
std::vector<std::shared_ptr<CRemoteObject>> g_objects;
std::shared_ptr<Ice::Communicator> g_plain;

void MakeRecords()
{
    g_block.resize(kBlockBytes);
    for (std::size_t i = 0; i < g_block.size(); ++i)
        g_block[i] = static_cast<Ice::Byte>(i * 31);
    g_levels.Data.resize(15);
    for (std::size_t t = 0; t < 15; ++t)
    {
        g_levels.Data[t].dwLevel.resize(500);
        for (std::size_t i = 0; i < 500; ++i)
            g_levels.Data[t].dwLevel[i] = -20.0 + static_cast<double>(t) + 0.01 * static_cast<double>(i);
    }
    g_levels.dataInfo = {500, 3, 2, -20.0, {1, 4}};
    g_properties.dwFreq.resize(500);
    for (std::size_t i = 0; i < 500; ++i)
        g_properties.dwFreq[i] = 5e6 + 120e3 * static_cast<double>(i);
    g_properties.referenceLevel = 10;
    g_properties.scale = 10;
    g_properties.date = "03/14/2024";
    g_properties.time = "10:15:00";
    g_properties.startFrequency = 5e6;
    g_properties.stopFrequency = 65e6;
    g_properties.port = "Port 3";
    g_properties.isRibbon = 0;
    g_properties.numTraces = 15;
    g_properties.mpv = "plan 7";
    g_properties.amplitudeUnits = 1;
    g_properties.maxInputLevel = 20;
    g_properties.uid = 4711;
    g_properties.slot = 4;
    g_properties.portNumber = 3;
    g_properties.location = "Headend North";
    g_properties.address = "10.1.2.3";
    g_properties.defaultLocation = "North";
    g_properties.tpc = 20;
}

// `result` is read here, after the call that fills it: the order in which a call's arguments are evaluated
// is unspecified, so a copy taken beside the call may be the value from before it.
bool Ok(HRESULT hr, const int& result, const char* call)
{
    if (SUCCEEDED(hr) && result == CALL_OK)
        return true;
    std::fprintf(stderr, "bench: %s answered 0x%08X, result %d\n", call, static_cast<unsigned>(hr), result);
    return false;
}

bool Save(Side& side)
{
    FATLog& log = *side.saver;
    int result = -1;
    ++side.saved;
    return Ok(log.LogSnapshot(kToken, H::HeaderInfo{17, "Port 3 at the headend", 0.0}, result), result,
              "LogSnapshot") &&
           Ok(log.LogOCData(kToken, kBlockBytes, g_block, result), result, "LogOCData") &&
           Ok(log.LogLevels(kToken, g_levels, result), result, "LogLevels") &&
           Ok(log.LogProperties(kToken, g_properties, result), result, "LogProperties");
}

bool Open(FATLog& log, int uid)
{
    int result = -1, size = 0;
    std::string label, user;
    H::ByteSeq bytes;
    H::FATSavedTraces levels;
    H::FATMV3DHistoricalData properties;
    const bool ok =
        Ok(log.RetrieveSnapshot(kToken, uid, label, user, result), result, "RetrieveSnapshot") &&
        Ok(log.RetrieveOCData(kToken, kBlockBytes, size, bytes, result), result, "RetrieveOCData") &&
        Ok(log.RetrieveLevels(kToken, levels, result), result, "RetrieveLevels") &&
        Ok(log.RetrieveProperties(kToken, properties, result), result, "RetrieveProperties");
    benchmark::DoNotOptimize(properties);
    return ok && size == kBlockBytes && bytes.size() == g_block.size() && levels.Data.size() == 15;
}

// Each opening reads the snapshot just saved.
void SaveAndOpen(benchmark::State& state, Side& side)
{
    for (auto _ : state)
        if (!Save(side) || !Open(*side.opener, side.saved - 1))
        {
            state.SkipWithError("a call failed");
            return;
        }
}
void SaveOnly(benchmark::State& state, Side& side)
{
    for (auto _ : state)
        if (!Save(side))
        {
            state.SkipWithError("a call failed");
            return;
        }
}
// Reads snapshot 0, saved before the rows run.
void OpenOnly(benchmark::State& state, Side& side)
{
    for (auto _ : state)
        if (!Open(*side.opener, 0))
        {
            state.SkipWithError("a call failed");
            return;
        }
}

void BM_HobrinSaveAndOpen3D(benchmark::State& state)
{
    SaveAndOpen(state, g_hobrin);
}
void BM_BareSaveAndOpen3D(benchmark::State& state)
{
    SaveAndOpen(state, g_bare);
}
void BM_HobrinSave3D(benchmark::State& state)
{
    SaveOnly(state, g_hobrin);
}
void BM_BareSave3D(benchmark::State& state)
{
    SaveOnly(state, g_bare);
}
void BM_HobrinOpen3D(benchmark::State& state)
{
    OpenOnly(state, g_hobrin);
}
void BM_BareOpen3D(benchmark::State& state)
{
    OpenOnly(state, g_bare);
}
BENCHMARK(BM_HobrinSaveAndOpen3D)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSaveAndOpen3D)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HobrinSave3D)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSave3D)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HobrinOpen3D)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareOpen3D)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::string Manifest()
{
    std::string line = "Hobrin Hobrin sta";
    for (const CLSID& c :
         {CLSID_WendleSnapshotLog, CLSID_ThreeDWendleFATSnapshotLog, CLSID_ThreeDWendleFAPSnapshotLog,
          CLSID_SpectrumAnalyzerSnapshotLog, CLSID_DemodAnalyzerSnapshotLog, CLSID_SnapshotHeaders})
        line += " " + StringFromGUID(c);
    return line + "\n";
}

std::shared_ptr<Ice::ObjectPrx> Create(const CLSID& clsid, const char* facet)
{
    RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)) || FAILED(qi.hr) || !qi.itf)
    {
        std::fprintf(stderr, "bench: cannot create %s\n", facet);
        return nullptr;
    }
    g_objects.push_back(object);
    return qi.itf;
}

std::string LocatorOf(const std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    auto locator = proxy->ice_getLocator();
    if (!locator)
        locator = CRemoteRuntime::Communicator()->getDefaultLocator();
    return locator ? CRemoteRuntime::Communicator()->proxyToString(locator) : std::string();
}
// Starts both sides and saves snapshot 0 on each (for the opening rows; it also makes every connection).
bool SetUp(const CSideServerSite& site, char* program, std::unique_ptr<CChildProcess>& bareServer)
{
    site.WriteSecurityScript("check 7 * 1 0\nuser 7 bench\n");
    const auto made = zp::remote::test::RunCommand("cd '" + site.Path().string() +
                                                   "' && '" ZP_HOBRIN_BIN_DIR "/Hobrin' -DBINIT");
    if (made.status != 0)
    {
        std::fprintf(stderr, "bench: Hobrin -DBINIT failed: %s\n", made.output.c_str());
        return false;
    }
    int iceArgc = 1;
    char* iceArgv[] = {program, nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return false;
    MakeRecords();
    auto communicator = CRemoteRuntime::Communicator();
    auto check = Create(CLSID_SecurityPermissionCheck, "ICheckPermission");
    auto session = Create(CLSID_SecuritySession, "ISecuritySession");
    auto saver = Create(CLSID_ThreeDWendleFATSnapshotLog, "IThreeDWendleFATSnapshotLog");
    auto opener = Create(CLSID_ThreeDWendleFATSnapshotLog, "IThreeDWendleFATSnapshotLog");
    if (!check || !session || !saver || !opener)
        return false;
    g_hobrin.saver = Ice::uncheckedCast<FATLog>(saver);
    g_hobrin.opener = Ice::uncheckedCast<FATLog>(opener);

    const std::string transport = CRemoteRuntime::Setting("Zephrin.Transport", "tcp");
    bareServer = std::make_unique<CChildProcess>(
        std::vector<std::string>{ZP_HOBRIN_BIN_DIR "/HobrinBareServer", site.Path().string(), transport,
                                 LocatorOf(check), communicator->proxyToString(check),
                                 communicator->proxyToString(session), (site.Path() / "bare.db").string()});
    const auto line = bareServer->ReadLine(std::chrono::seconds(10));
    const auto second = line ? bareServer->ReadLine(std::chrono::seconds(10)) : std::nullopt;
    if (!line || line->empty() || !second || second->empty())
    {
        std::fprintf(stderr, "bench: the bare server did not start\n");
        return false;
    }
    // The bare side's client is plain Ice too (TLS with the site's client certificate).
    Ice::InitializationData init;
    init.properties = PlainProperties(site.Path().string(), transport, "client");
    g_plain = Ice::initialize(init);
    g_bare.saver = Ice::uncheckedCast<FATLog>(g_plain->stringToProxy(*line));
    g_bare.opener = Ice::uncheckedCast<FATLog>(g_plain->stringToProxy(*second));
    for (Side* side : {&g_bare, &g_hobrin})
        if (!Save(*side) || !Open(*side->opener, 0))
        {
            std::fprintf(stderr, "bench: the first snapshot could not be saved and opened\n");
            return false;
        }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    auto site = std::make_unique<CSideServerSite>(Manifest(), std::vector<std::string>{"Zephrin.IdleExit=5"});
    if (!site->Started())
        return 1;
    std::unique_ptr<CChildProcess> bareServer;
    const bool ready = SetUp(*site, argv[0], bareServer);
    if (ready)
    {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    g_hobrin = g_bare = Side{};
    g_objects.clear();
    if (g_plain)
        g_plain->destroy();
    CRemoteRuntime::Uninitialize();
    bareServer.reset();
    site.reset();
    return ready ? 0 : 1;
}
