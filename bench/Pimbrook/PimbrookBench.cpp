// The hierarchy model's costs, each beside its baseline in the same run:
//   Replay     SendHierarchy of 100 units with 15 cards of 8 ports each (13,600 elements, 100 firmware
//              statuses) to one recorder client, asked by that client
//   BareReplay as many sink calls (one per element and per unit's firmware status) made bare, one after the
//              other through Modal, from the apartment thread of the single-threaded connection-point test
//              server to a sink of the same client (ITestEventSource::BareCalls)
//   FanOut50   one UpdateState that changes a port's aggregate (its card's stays, a sibling holds more),
//              announced to 50 clients (objects with one sink each, in five recorder processes)
//   Bare50     50 bare calls the same way to a sink in each of those 50 places (five recorders, ten each)
// Every row includes this process's one call that starts the work. The tree is written straight into the
// database before the server opens it.
#include "Server/ZPPimbrookel/HierarchySchema.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "ObjectStore/Database.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "PIMBROOKLib.h"
#include "RecorderProcess.h"
#include "SideServerEventsTest.h"
#include "SideServerSite.h"
#include "TestSite.h"

#include <benchmark/benchmark.h>

#include <Ice/Proxy.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zp::remote;
using zp::server::test::CSideServerSite;
using zp::sideserver::test::CRecorderProcess;
namespace P = Zephrin::Pimbrook;
namespace H = zp::server::pimbrook;

constexpr int kUnits = 100, kCards = 15, kPorts = 8, kClients = 50, kPerRecorder = 10;
constexpr int kToken = 7;
constexpr int kPortUid = 1000000, kSiblingUid = 1000001;
// The system controller, the units, cards and ports, and the fan-out's card with its two ports.
constexpr int kReplayElements = 1 + kUnits * (1 + kCards * (1 + kPorts)) + 3;

CSideServerSite* g_site = nullptr;
std::unique_ptr<CRecorderProcess> g_replayClient;
std::vector<std::unique_ptr<CRecorderProcess>> g_fanClients;
// The baselines' sources in the connection-point test server: their bare sinks are the clients' sinks.
std::shared_ptr<CRemoteObject> g_replayBareObject, g_fanBareObject;
std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> g_replayBare, g_fanBare;
std::shared_ptr<CRemoteObject> g_central;
std::shared_ptr<P::IHierarchyUpdatePrx> g_update;

bool Expect(const std::string& got, const std::string& prefix)
{
    if (got.rfind(prefix, 0) == 0)
        return true;
    std::fprintf(stderr, "bench: expected \"%s...\", got \"%s\"\n", prefix.c_str(), got.c_str());
    return false;
}

bool WriteTree(const std::string& path)
{
    std::shared_ptr<zp::objectstore::Database> db;
    if (FAILED(zp::objectstore::Database::Create(path, 1, db)))
        return false;
    zp::objectstore::RunTransaction(
        *db, ZP_TX_LABEL("bench_tree"), zp::objectstore::TransactionKind::Update,
        [](zp::objectstore::Transaction& tx)
        {
            H::CreateHierarchyCollection(tx);
            H::CHierarchyTree tree(tx);
            H::CHierarchyElement* controller = tree.Find(0);
            const H::ElementStates states{0, 1, 0, 1, 0, 0};
            for (int u = 0; u < kUnits; ++u)
            {
                const int unitUid = 1 + u * 1000;
                auto* unit = tree.NewElement(unitUid, controller, 1, states, "QNB " + std::to_string(u));
                tree.Enter(*unit);
                for (int c = 0; c < kCards; ++c)
                {
                    const int cardUid = unitUid + 1 + c * (kPorts + 1);
                    auto* card = tree.NewElement(cardUid, unit, 2, states, "Card " + std::to_string(c));
                    tree.Enter(*card);
                    for (int p = 0; p < kPorts; ++p)
                        tree.Enter(
                            *tree.NewElement(cardUid + 1 + p, card, 3, states, "Port " + std::to_string(p)));
                }
            }
            // The fan-out's port and its sibling at 4 under a card of their own; the card's aggregate is 4.
            auto* card =
                tree.NewElement(999999, controller, 2, H::ElementStates{0, 1, 0, 1, 0, 0}, "Bench card");
            tree.Enter(*card);
            card->m_lAggAlarmState = 4;
            tree.Enter(*tree.NewElement(kPortUid, card, 3, states, "Bench port"));
            tree.Enter(
                *tree.NewElement(kSiblingUid, card, 3, H::ElementStates{4, 1, 0, 1, 0, 0}, "Bench sibling"));
        });
    db->Close();
    return true;
}

bool MakeBareSource(std::shared_ptr<CRemoteObject>& object,
                    std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx>& source)
{
    if (FAILED(CreateInstanceEx(zp::sideserver::test::CLSID_EventSourceSta, {}, 0, nullptr, &object)))
        return false;
    source = Ice::uncheckedCast<ZpSideEventsTest::ITestEventSourcePrx>(
        object->Object()->ice_facet("ITestEventSource"));
    return true;
}

bool Prepare()
{
    g_replayClient = std::make_unique<CRecorderProcess>(g_site->Path(), ZP_PIMBROOK_RECORDER);
    auto& r = *g_replayClient;
    if (!r.Started() ||
        !Expect(r.Send("create O " + StringFromGUID(CLSID_Pimbrookel)), "create O 0x00000000") ||
        !Expect(r.Send("quiet"), "quiet") || !Expect(r.Send("sink T tree"), "sink") ||
        !Expect(r.Send("sink F firmware"), "sink") ||
        !Expect(r.Send("advise O IHierarchyNotify T"), "advise T 0x00000000") ||
        !Expect(r.Send("advise O IQNBFirmwareStatusNotify F"), "advise F 0x00000000"))
        return false;
    if (!MakeBareSource(g_replayBareObject, g_replayBare) || !MakeBareSource(g_fanBareObject, g_fanBare))
        return false;
    const int calls = kReplayElements + kUnits;
    if (!Expect(r.Send("attach B " + g_replayBareObject->Object()->ice_toString()), "attach B 0x00000000") ||
        !Expect(r.Send("sink E events"), "sink") ||
        !Expect(r.Send("advisebare B E " + std::to_string(calls), 600000), "advisebare 0x00000000"))
        return false;
    // The fan-out's clients: each object with one sink.
    for (int i = 0; i < kClients / kPerRecorder; ++i)
    {
        auto client = std::make_unique<CRecorderProcess>(g_site->Path(), ZP_PIMBROOK_RECORDER);
        if (!client->Started() || !Expect(client->Send("quiet"), "quiet") ||
            !Expect(client->Send("attach B " + g_fanBareObject->Object()->ice_toString()),
                    "attach B 0x00000000"))
            return false;
        for (int k = 0; k < kPerRecorder; ++k)
        {
            const std::string n = std::to_string(k);
            if (!Expect(client->Send("create O" + n + " " + StringFromGUID(CLSID_Pimbrookel)),
                        "create O" + n + " 0x0") ||
                !Expect(client->Send("sink T" + n + " tree"), "sink") ||
                !Expect(client->Send("advise O" + n + " IHierarchyNotify T" + n),
                        "advise T" + n + " 0x00000000"))
                return false;
            if (!Expect(client->Send("sink E" + n + " events"), "sink") ||
                !Expect(client->Send("advisebare B E" + n + " 1"), "advisebare 0x00000000"))
                return false;
        }
        g_fanClients.push_back(std::move(client));
    }
    zp::remote::RemoteQI qi{"IHierarchyUpdate", nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(CLSID_Pimbrookel, {}, 1, &qi, &g_central)) || !qi.itf)
        return false;
    g_update = Ice::uncheckedCast<P::IHierarchyUpdatePrx>(qi.itf);
    return true;
}

void BM_Replay(benchmark::State& state)
{
    for (auto _ : state)
        if (!Expect(g_replayClient->Send("send O 7", 600000), "send 0x00000000"))
        {
            state.SkipWithError("the replay failed");
            return;
        }
}
void BM_BareReplay(benchmark::State& state)
{
    for (auto _ : state)
        if (FAILED(Modal([] { return g_replayBare->BareCalls(1); })))
        {
            state.SkipWithError("the bare calls failed");
            return;
        }
}
void BM_FanOut50(benchmark::State& state)
{
    int alarm = 0;
    for (auto _ : state)
    {
        alarm = alarm == 3 ? 0 : 3;
        if (FAILED(Modal([&] { return g_update->UpdateState(kToken, kPortUid, alarm, 1, 0, 1, 0, 0); })))
        {
            state.SkipWithError("UpdateState failed");
            return;
        }
    }
}
void BM_Bare50(benchmark::State& state)
{
    for (auto _ : state)
        if (FAILED(Modal([] { return g_fanBare->BareCalls(1); })))
        {
            state.SkipWithError("the bare calls failed");
            return;
        }
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_BareReplay)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_FanOut50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare50)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    const std::string manifest = "Pimbrook Pimbrook sta " + StringFromGUID(CLSID_Pimbrookel) + "\n" +
                                 "EventsSta zp_sideserver_events_server sta " +
                                 StringFromGUID(zp::sideserver::test::CLSID_EventSourceSta) + "\n";
    g_site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=10000"});
    if (!g_site->Started())
        return 1;
    g_site->WriteSecurityScript("check 7 * 1 0\n");
    const std::string path = (g_site->Path() / "databases" / "ZPPimbrookelDatabase.db").string();
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key) !=
            ERROR_SUCCESS ||
        key.WriteString("ZPPimbrookelDatabase", path) != ERROR_SUCCESS || !WriteTree(path))
    {
        std::fprintf(stderr, "bench: the database could not be written\n");
        return 1;
    }
    // This thread is an apartment: the bare calls wait through Modal as the server's do.
    CMessageLoop loop;
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    if (!Prepare())
    {
        std::fprintf(stderr, "bench: set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_central.reset();
    g_update.reset();
    g_replayBare.reset();
    g_fanBare.reset();
    g_replayBareObject.reset();
    g_fanBareObject.reset();
    g_fanClients.clear();
    g_replayClient.reset();
    CRemoteRuntime::Uninitialize();
    delete g_site;
    return 0;
}
