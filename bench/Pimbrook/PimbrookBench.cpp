// The hierarchy model's costs, each beside its baseline in the same run:
//   Replay     SendHierarchy of 100 units with 15 cards of 8 ports each (13,600 elements, 100 firmware
//              statuses) to one recorder client, asked by that client
//   BareReplay the same number of sink calls (13,600 NotifyAdd, 100 NotifyQNBFirmwareStatus) made bare from
//              this process's apartment thread to the same client's sinks, through Modal
//   FanOut50   one UpdateState that changes a port's aggregate (its card's stays, a sibling holds more),
//              announced to 50 clients (objects with one sink each, in five recorder processes)
//   Bare50     50 NotifyState calls made bare to those sinks
// The tree is written straight into the database before the server opens it.
#include "Server/ZPPimbrookel/HierarchySchema.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "ObjectStore/Database.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "PIMBROOKLib.h"
#include "RecorderProcess.h"
#include "SideServerSite.h"
#include "TestSite.h"

#include <benchmark/benchmark.h>

#include <Ice/Ice.h>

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

CSideServerSite* g_site = nullptr;
std::unique_ptr<CRecorderProcess> g_replayClient;
std::shared_ptr<P::IHierarchyNotifyPrx> g_replaySink;
std::shared_ptr<P::IQNBFirmwareStatusNotifyPrx> g_replayFirmware;
std::vector<std::unique_ptr<CRecorderProcess>> g_fanClients;
std::vector<std::shared_ptr<P::IHierarchyNotifyPrx>> g_fanSinks;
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

std::shared_ptr<Ice::ObjectPrx> SinkProxy(CRecorderProcess& r, const std::string& sink)
{
    const std::string line = r.Send("sinkproxy O " + sink);
    if (!Expect(line, "sinkproxy "))
        return nullptr;
    return CRemoteRuntime::Communicator()->stringToProxy(line.substr(10));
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
    g_replaySink = Ice::uncheckedCast<P::IHierarchyNotifyPrx>(SinkProxy(r, "T"));
    g_replayFirmware = Ice::uncheckedCast<P::IQNBFirmwareStatusNotifyPrx>(SinkProxy(r, "F"));
    if (!g_replaySink || !g_replayFirmware)
        return false;
    // The fan-out's clients: each object with one sink.
    for (int i = 0; i < kClients / kPerRecorder; ++i)
    {
        auto client = std::make_unique<CRecorderProcess>(g_site->Path(), ZP_PIMBROOK_RECORDER);
        if (!client->Started() || !Expect(client->Send("quiet"), "quiet"))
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
            const std::string line = client->Send("sinkproxy O" + n + " T" + n);
            if (!Expect(line, "sinkproxy "))
                return false;
            g_fanSinks.push_back(Ice::uncheckedCast<P::IHierarchyNotifyPrx>(
                CRemoteRuntime::Communicator()->stringToProxy(line.substr(10))));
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
    const int elements = 1 + kUnits * (1 + kCards * (1 + kPorts)) + 3;
    for (auto _ : state)
    {
        for (int i = 0; i < elements; ++i)
            if (FAILED(
                    Modal([&] { return g_replaySink->NotifyAdd(i, 0, 3, 0, 0, 1, 0, 1, 0, 0, "Port 7"); })))
            {
                state.SkipWithError("a bare call failed");
                return;
            }
        for (int u = 0; u < kUnits; ++u)
            if (FAILED(Modal([&] { return g_replayFirmware->NotifyQNBFirmwareStatus(u, 0); })))
            {
                state.SkipWithError("a bare call failed");
                return;
            }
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
        for (const auto& sink : g_fanSinks)
            if (FAILED(Modal([&] { return sink->NotifyState(kPortUid, 3, 3, 1, 0, 1, 0, 0); })))
            {
                state.SkipWithError("a bare call failed");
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
    const std::string manifest = "Pimbrook Pimbrook sta " + StringFromGUID(CLSID_Pimbrookel) + "\n";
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
    g_fanSinks.clear();
    g_replaySink.reset();
    g_replayFirmware.reset();
    g_fanClients.clear();
    g_replayClient.reset();
    CRemoteRuntime::Uninitialize();
    delete g_site;
    return 0;
}
