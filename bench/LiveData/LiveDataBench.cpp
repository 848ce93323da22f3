// Live monitoring data through the port manager beside the bare driver, in one process and one run. The
// element managers' fixture files a control unit (firmware 2.30, connected), a card in slot 1 with eight
// enabled ports and a second unit with one card and port; the real JBN1MonDat classes (the driver module
// registered in the bench's hives) connect to scripted units (CTestUnit) whose data sockets a peer plays as
// JBN1MonDatBench does (LivePlay.h). The main thread is the server's single-threaded apartment, whose
// remoting layer serves JBNPortManager objects over TLS with the site's certificates; a plain Ice client of
// this process (TLS, the site's client certificate) calls them from the benchmark's thread, as a viewer
// would: MVConnect and MVDisconnect through one object, MVReadTrace through another.
//   BM_BareSendToRead/0|1        the peer's send of an eight-port set to the ReadTrace that returns it, bare
//                                driver (0: the set in one write; 1: each record after its acknowledgement)
//   BM_ReadTraceSendToRead/0|1   the same, the set read by polling MVReadTrace over Ice
//   BM_BareSetsPerSecond         sets a second with every record acknowledged, the driver's CPU per set
//   BM_ReadTraceSetsPerSecond    the same read through MVReadTrace: the server's CPU per set (the apartment,
//                                the layer's threads and the driver's receive thread)
//   BM_BareIceCall               a plain Ice servant of IWendleData (plain communicator, TLS) answering
//                                MVReadTrace with a reply of the very size of a nine-trace set
//   BM_ReadTraceCall             MVReadTrace of a nine-trace set that waits in the driver's queue
//   BM_ReadDuringSilentPush      the read latency of one viewer while another port's MVReqMultTrace waits
//                                for a unit that does not answer (the driver's 25-second call time-out)
// The latency rows give the median and the 99th percentile of their samples (p50_us, p99_us).
#include "bench/LiveData/LiveDataBenchPerformance.h"
#include "bench/LiveData/LiveDataBenchWorld.h"
#include "bench/LivePlay/LivePlay.h"
#include "bench/Remote/PlainIce.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ElementManagerFixture.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Registry/RegistryKey.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibLiveData.h"
#include "ZpTesting.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::bench;
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "127.105.0.1";       // the server's address: the drivers' data sockets
constexpr const char* kEndpointHost = "127.105.0.2"; // the layer's adapter and the bare Ice server
constexpr const char* kLiveUnit = "127.105.0.10";
constexpr const char* kSilentUnit = "127.105.0.11";
constexpr const char* kBareUnit = "127.105.0.12";
constexpr LONG kViewerToken = 3501;
constexpr short kQueue = 50;
constexpr short kRoom = 9; // the room a viewer gives for traces

double Microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// A plain servant of IWendleData whose MVReadTrace answers a fixed reply (the bare baseline).
class CBareWendleData final : public B::IWendleData
{
public:
    B::DoubleSeq base, step;
    B::PackedValueSeq words;
    B::MonDataInfoSeq info;
    short numPoints = 500;

    int MVCheckConnection(int, int, const Ice::Current&) override { return 0; }
    int MVConnect(int, B::MonPorts_t, short, int&, const Ice::Current&) override { return 0; }
    int MVDisconnect(int, int, const Ice::Current&) override { return 0; }
    int MVGetMonitoringPlan(int, int, B::MONITORING_PLAN_REV_TAG, int, int& size, B::PlanMeasShortSeq&,
                            const Ice::Current&) override
    {
        size = 0;
        return 0;
    }
    int MVHaltMultTrace(int, int, const Ice::Current&) override { return 0; }
    int MVReadTrace(int, int, short, short, short& numTraceOut, short& numPointsOut, B::DoubleSeq& baseOut,
                    B::DoubleSeq& stepOut, B::PackedValueSeq& wordsOut, B::MonDataInfoSeq& infoOut,
                    short& numTraces, const Ice::Current&) override
    {
        numTraceOut = static_cast<short>(info.size());
        numPointsOut = numPoints;
        baseOut = base;
        stepOut = step;
        wordsOut = words;
        infoOut = info;
        numTraces = 1;
        return 0;
    }
    int MVReqMultTrace(int, int, int, const Ice::Current&) override { return 0; }
    int MVReqSnglTrace(int, int, const Ice::Current&) override { return 0; }
};

// One MVReadTrace reply.
struct ReadReply
{
    int hr = -1;
    short numTrace = 0, numPoints = 0, waiting = 0;
    B::DoubleSeq base, step;
    B::PackedValueSeq words;
    B::MonDataInfoSeq info;
};

struct World
{
    std::filesystem::path site;
    Ice::CommunicatorPtr client; // the viewer's plain communicator
    Ice::CommunicatorPtr bare;   // the bare server's
    std::shared_ptr<CBareWendleData> bareServant = std::make_shared<CBareWendleData>();
    std::shared_ptr<B::IWendleDataPrx> bareProxy;
    // Port manager objects served on the apartment: the viewer's connecting object and its reader's.
    std::vector<std::shared_ptr<Ice::ObjectPrx>> exported;
    std::shared_ptr<B::IWendleDataPrx> connector, reader, stallConnector;
    CTestUnit liveUnit, silentUnit;
    LONG livePorts[kLivePorts] = {};
    LONG liveCard = 0;
    LONG silentPort = 0, silentCard = 0;
    std::set<int> otherTids; // threads of this process that are not the server's
};
World* g = nullptr;

// A live connection of the bench's eight ports through the port manager, with the peer on its data socket.
struct CServedLink
{
    int id = -1;
    std::unique_ptr<CLivePeer> peer = std::make_unique<CLivePeer>();
    ReadReply reply;
    int openResult = -1;

    bool Open()
    {
        zp::device::SetDevicePortMapperPort(g->liveUnit.PortMapperPort());
        g->liveUnit.ClearRequests();
        B::MonPorts_t ports;
        ports.numPorts = kLivePorts;
        ports.jbnID.assign(8, g->liveCard);
        ports.PortID.assign(g->livePorts, g->livePorts + kLivePorts);
        try
        {
            openResult = g->connector->MVConnect(kViewerToken, ports, kQueue, id);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "bench: MVConnect failed: %s\n", e.what());
            return false;
        }
        if (openResult != 0)
        {
            std::fprintf(stderr, "bench: MVConnect answered 0x%08x\n", static_cast<unsigned>(openResult));
            return false;
        }
        return peer->Connect(kServer, RequestedDataPort(g->liveUnit), kLiveUnit);
    }
    ~CServedLink()
    {
        if (openResult == 0)
            (void)g->connector->MVDisconnect(id, g->livePorts[0]);
        peer.reset();
    }
    int Read(short mode)
    {
        reply.hr = g->reader->MVReadTrace(id, g->livePorts[0], kRoom, mode, reply.numTrace, reply.numPoints,
                                          reply.base, reply.step, reply.words, reply.info, reply.waiting);
        return reply.hr;
    }
    // Polls until a set is read (yielding between polls); false on a failure or a cut set.
    bool ReadOne()
    {
        for (;;)
        {
            const int hr = Read(0);
            if (hr == 0)
                return reply.numTrace == static_cast<short>(kLiveRecordsPerSet) && reply.numPoints == 500;
            if (hr != 0x00044313 && hr != 0x00044315)
                return false;
            std::this_thread::yield();
        }
    }
};

constexpr const char* kBareLinkUnit = kBareUnit;
struct CBareLink : CBareLiveLink
{
    CBareLink() : CBareLiveLink(kBareLinkUnit, kServer) {}
};

template <class Link> void SendToRead(benchmark::State& state, Link& link)
{
    const bool bStopAndWait = state.range(0) != 0;
    std::vector<double> samples;
    for (auto _ : state)
    {
        link.peer->WaitAllAcked();
        const auto t0 = Clock::now();
        const bool sent = bStopAndWait ? link.peer->SendSet(1) : link.peer->SendSetAtOnce();
        if (!sent || !link.ReadOne())
        {
            state.SkipWithError("set missing or cut");
            break;
        }
        const auto spent = Clock::now() - t0;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        samples.push_back(Microseconds(spent));
    }
    zp::bench::ReportLatencies(state, std::move(samples));
}

void BM_BareSendToRead(benchmark::State& state)
{
    CBareLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    SendToRead(state, link);
}
BENCHMARK(BM_BareSendToRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ReadTraceSendToRead(benchmark::State& state)
{
    CServedLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live connection through the port manager");
        return;
    }
    SendToRead(state, link);
}
BENCHMARK(BM_ReadTraceSendToRead)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

void BM_BareSetsPerSecond(benchmark::State& state)
{
    CBareLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live-data connection");
        return;
    }
    const BareRate rate = MeasureBareRate(link, 1, [&] { return state.KeepRunning(); });
    if (rate.cut)
        state.SkipWithError("set missing or cut");
    const double sets = static_cast<double>(rate.sets);
    state.counters["sets_per_s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
    state.counters["driver_cpu_us_per_set"] = sets ? 1e6 * rate.driverCpuSeconds / sets : 0.0;
    state.counters["driver_cpu_us_per_port_set"] =
        sets ? 1e6 * rate.driverCpuSeconds / sets / kLivePorts : 0.0;
}
BENCHMARK(BM_BareSetsPerSecond)->UseRealTime()->MinTime(2.0);

// The CPU time of the server's threads: every thread of the process but the bench's own, the viewer's
// communicators, the scripted units and the peer.
double ServerCpuSeconds(const std::set<int>& exclude)
{
    double total = 0.0;
    for (const int tid : OwnTids())
        if (!g->otherTids.count(tid) && !exclude.count(tid))
            total += std::max(0.0, OwnTaskCpuSeconds(tid));
    return total;
}

void BM_ReadTraceSetsPerSecond(benchmark::State& state)
{
    CServedLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live connection through the port manager");
        return;
    }
    std::atomic<std::size_t> setsRead{0};
    CPacedSender sender(*link.peer, 1, setsRead);
    while (!sender.Tid())
        std::this_thread::yield();
    const std::set<int> exclude{CurrentTid(), sender.Tid(), link.peer->DrainTid()};
    const double dServer0 = ServerCpuSeconds(exclude);
    for (auto _ : state)
    {
        for (;;)
        {
            const int hr = link.Read(0);
            if (hr == 0)
                break;
            if (hr != 0x00044313 && hr != 0x00044315)
            {
                state.SkipWithError("MVReadTrace failed");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++setsRead;
    }
    // Before the sender stops and the connection closes: the receive thread is still there to be counted.
    const double dServer = ServerCpuSeconds(exclude) - dServer0;
    sender.Stop();
    const double sets = static_cast<double>(state.iterations());
    state.counters["sets_per_s"] = benchmark::Counter(sets, benchmark::Counter::kIsRate);
    state.counters["server_cpu_us_per_set"] = sets ? 1e6 * dServer / sets : 0.0;
    state.counters["server_cpu_us_per_port_set"] = sets ? 1e6 * dServer / sets / kLivePorts : 0.0;
}
BENCHMARK(BM_ReadTraceSetsPerSecond)->UseRealTime()->MinTime(2.0);

void BM_BareIceCall(benchmark::State& state)
{
    ReadReply r;
    for (auto _ : state)
    {
        r.hr = g->bareProxy->MVReadTrace(0, 0, kRoom, 0, r.numTrace, r.numPoints, r.base, r.step, r.words,
                                         r.info, r.waiting);
        benchmark::DoNotOptimize(r.hr);
    }
    state.counters["reply_words"] = static_cast<double>(r.words.size());
}
BENCHMARK(BM_BareIceCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadTraceCall(benchmark::State& state)
{
    CServedLink link;
    if (!link.Open())
    {
        state.SkipWithError("no live connection through the port manager");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state)
    {
        // Not timed: a set sent and acknowledged record by record, so that it waits in the driver's queue.
        if (!link.peer->SendSet(kLiveRecordsPerSet))
        {
            state.SkipWithError("the peer could not send");
            return;
        }
        link.peer->WaitAllAcked();
        for (;;)
        {
            const auto t0 = Clock::now();
            const int hr = link.Read(0);
            const auto spent = Clock::now() - t0;
            if (hr == 0)
            {
                state.SetIterationTime(std::chrono::duration<double>(spent).count());
                samples.push_back(Microseconds(spent));
                break;
            }
            if (hr != 0x00044313 && hr != 0x00044315)
            {
                state.SkipWithError("MVReadTrace failed");
                return;
            }
        }
    }
    state.counters["reply_words"] = static_cast<double>(link.reply.words.size());
    zp::bench::ReportLatencies(state, std::move(samples));
}
BENCHMARK(BM_ReadTraceCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One viewer reads every 200 ms while the other unit's push request meets a card that does not answer; the
// row's time is the whole run, its counters the reads' latencies before the request (no silent card) and
// while it waits.
void BM_ReadDuringSilentPush(benchmark::State& state)
{
    for (auto _ : state)
    {
        CServedLink link;
        if (!link.Open())
        {
            state.SkipWithError("no live connection through the port manager");
            return;
        }
        g->silentUnit.ClearRequests();
        g->silentUnit.Silent("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace);
        B::MonPorts_t ports;
        ports.numPorts = 1;
        ports.jbnID.assign(8, g->silentCard);
        ports.PortID.assign(8, g->silentPort);
        int stallId = -1;
        const int connected = g->stallConnector->MVConnect(kViewerToken, ports, 10, stallId);
        if (connected != 0)
        {
            state.SkipWithError("no live connection on the silent unit");
            return;
        }
        std::atomic<bool> stop{false};
        std::vector<double> before, during;
        std::atomic<int> phase{0}; // 0 before the push request, 1 while it waits, 2 after
        std::thread viewer(
            [&]
            {
                while (!stop)
                {
                    (void)link.peer->SendSetAtOnce();
                    const int seen = phase;
                    const auto t0 = Clock::now();
                    (void)link.Read(1);
                    const double us = Microseconds(Clock::now() - t0);
                    (seen == 0 && phase == 0 ? before : during).push_back(us);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        phase = 1;
        const auto t0 = Clock::now();
        const int pushed = g->stallConnector->MVReqMultTrace(stallId, g->silentPort, 200000);
        const double pushUs = Microseconds(Clock::now() - t0);
        phase = 2;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        viewer.join();
        (void)g->stallConnector->MVDisconnect(stallId, g->silentPort);
        g->silentUnit.Answer("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace, 0);
        state.counters["push_result"] = static_cast<double>(static_cast<unsigned>(pushed));
        state.counters["push_call_us"] = pushUs;
        // The reads while the other unit's card is silent beside the same viewer's reads before it.
        std::sort(before.begin(), before.end());
        std::sort(during.begin(), during.end());
        if (!before.empty())
        {
            state.counters["read_before_p50_us"] = before[before.size() / 2];
            state.counters["read_before_max_us"] = before.back();
        }
        if (!during.empty())
        {
            state.counters["read_during_p50_us"] = during[during.size() / 2];
            state.counters["read_during_max_us"] = during.back();
            state.counters["reads_during"] = static_cast<double>(during.size());
        }
        if (!before.empty() && !during.empty())
            state.counters["during_over_before_p50"] = during[during.size() / 2] / before[before.size() / 2];
    }
}
BENCHMARK(BM_ReadDuringSilentPush)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int Fail(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    return 1;
}

// The site's certificates and settings for TLS (the site script's certs and config; no node runs).
bool MakeSiteSettings(const std::filesystem::path& site)
{
    const std::string script = ZP_ICEGRID_SCRIPT;
    const std::string quoted = "'" + site.string() + "'";
    return std::system(("'" + script + "' certs " + quoted + " >/dev/null").c_str()) == 0 &&
           std::system(("'" + script + "' config " + quoted + " 1 ssl >/dev/null").c_str()) == 0;
}

std::shared_ptr<Ice::ObjectPrx> ServePortManagerObject(World& w)
{
    zp::remote::CObjectFacets facets;
    if (FAILED(make_jbn_port_manager(facets)))
        return nullptr;
    auto object = zp::remote::ExportObject(std::move(facets));
    if (!object)
        return nullptr;
    w.exported.push_back(object);
    // The viewer reaches it over the wire: the layer's proxy text read by the plain communicator.
    return w.client->stringToProxy(object->ice_toString());
}

std::shared_ptr<B::IWendleDataPrx> ServePortManager(World& w)
{
    const auto object = ServePortManagerObject(w);
    return object ? Ice::uncheckedCast<B::IWendleDataPrx>(object->ice_facet("IWendleData")) : nullptr;
}

// The fixed reply of the bare servant: nine traces of 500 points, as the driver fills them.
void FillBareReply(CBareWendleData& s)
{
    s.base.assign(kLiveRecordsPerSet, -20.0);
    s.step.assign(kLiveRecordsPerSet, 0.005);
    s.words.assign(kLiveRecordsPerSet * 250, 0x12345678);
    B::MonDataInfo_t info;
    info.numDataPoints = 500;
    info.jbnID = 1;
    info.PortID = 0;
    info.testPointComp = 0.0;
    info.monPlanRev.uMajorRevNo = 1;
    info.monPlanRev.uMinorRevNo = 0;
    s.info.assign(kLiveRecordsPerSet, info);
}

int Run(int argc, char** argv, World& w, CLiveBenchFixture& fixture, zp::remote::CMessageLoop& loop)
{
    zp::testing::ScratchDir scratch;
    ::setenv("ZP_REG_HKCU", (scratch / "HKCU.hive").c_str(), 1);
    if (FAILED(CoInitialize(nullptr)))
        return Fail("COM did not start");
    {
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) !=
                ERROR_SUCCESS ||
            key.WriteString(kServerIPAddressValue, kServer) != ERROR_SUCCESS)
            return Fail("the server's address could not be set");
    }
    if (FAILED(zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)))
        return Fail("the driver module could not be registered");
    fixture.m_rights.GrantAll(kViewerToken);

    // The scripted units (one port mapper port for both: the drivers' setting is process-wide) and the plain
    // communicators: their threads are not the server's.
    const std::vector<int> serverTids = OwnTids();
    if (FAILED(w.liveUnit.Start(kLiveUnit, 0, {"JBN1MONDATASVR"})) ||
        FAILED(w.silentUnit.Start(kSilentUnit, w.liveUnit.PortMapperPort(), {"JBN1MONDATASVR"})))
        return Fail("the scripted units did not start");
    zp::device::SetDevicePortMapperPort(w.liveUnit.PortMapperPort());
    {
        // The driver module reads the port mapper's port from the device settings.
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_ALL_ACCESS,
                                          key) != ERROR_SUCCESS ||
            key.WriteDword(zp::device::kPortMapperValue, w.liveUnit.PortMapperPort()) != ERROR_SUCCESS)
            return Fail("the port mapper's port could not be set");
    }
    Ice::InitializationData clientInit;
    clientInit.properties = PlainProperties(w.site.string(), "ssl", "client");
    w.client = Ice::initialize(clientInit);
    Ice::InitializationData bareInit;
    bareInit.properties = PlainProperties(w.site.string(), "ssl", "server");
    bareInit.properties->setProperty("Bare.Endpoints", std::string("ssl -h ") + kEndpointHost);
    w.bare = Ice::initialize(bareInit);
    auto adapter = w.bare->createObjectAdapter("Bare");
    FillBareReply(*w.bareServant);
    w.bareProxy = Ice::uncheckedCast<B::IWendleDataPrx>(
        w.client->stringToProxy(adapter->add(w.bareServant, Ice::stringToIdentity("bare"))->ice_toString()));
    adapter->activate();
    for (const int tid : OwnTids())
        if (!std::binary_search(serverTids.begin(), serverTids.end(), tid))
            w.otherTids.insert(tid);

    // The elements: a unit with a card of eight enabled ports, and the silent unit with one.
    const auto fileCard = [&](const char* address, LONG& card, LONG* ports, int count)
    {
        const LONG unit = fixture.AddUnit(address);
        // Live data wants a unit software revision above 2.0.
        (void)fixture.With(unit, [](Transaction&, CNetworkElement& e)
                           { dynamic_cast<CQNB&>(e).m_hardware.set_software_revision("2.30"); });
        card = fixture.AddElement<CJBN>(
            unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 1);
        for (int n = 0; n < count; ++n)
            ports[n] = fixture.AddElement<CJBNPort>(card,
                                                    [n](CJBNPort& p)
                                                    {
                                                        p.m_portNumber = n;
                                                        p.m_status.m_enabled = 1;
                                                    });
    };
    fileCard(kLiveUnit, w.liveCard, w.livePorts, kLivePorts);
    fileCard(kSilentUnit, w.silentCard, &w.silentPort, 1);
    if (fixture.Failed())
        return Fail("the elements could not be filed");

    w.connector = ServePortManager(w);
    w.reader = ServePortManager(w);
    w.stallConnector = ServePortManager(w);
    if (!w.connector || !w.reader || !w.stallConnector)
        return Fail("no port manager object");
    // The rows of the bench's other files file what they need, on this thread.
    const auto serve = [&] { return ServePortManagerObject(w); };
    CLiveBenchWorld lent{fixture,      w.site, w.client, kServer, w.liveUnit.PortMapperPort(),
                         kViewerToken, serve};
    for (const CLiveBenchPart& part : LiveBenchParts())
        if (!part.begin(lent))
            return Fail(("the rows of " + part.name + " could not be set up").c_str());

    // The archive rows (LiveDataBenchPerformance.cpp): a simulated unit of their own with one port.
    zp::bench::CArchiveBenchHost archive;
    archive.site = w.site;
    archive.client = w.client;
    archive.serverAddress = kServer;
    archive.portMapperPort = w.liveUnit.PortMapperPort();
    archive.token = kViewerToken;
    archive.filePort = [&](const std::string& address)
    {
        LONG card = 0, port = 0;
        fileCard(address.c_str(), card, &port, 1);
        return fixture.Failed() ? 0L : static_cast<long>(port);
    };
    archive.serve = [&]() -> std::shared_ptr<Ice::ObjectPrx> { return ServePortManager(w); };
    if (!zp::bench::SetUpArchiveBench(archive))
        return Fail("the archive rows could not be set up");

    // The benchmarks run on a thread of their own; this thread serves the apartment meanwhile.
    std::thread bench(
        [&]
        {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            zp::bench::EndArchiveBench();
            loop.Quit();
        });
    loop.Run();
    bench.join();
    for (const CLiveBenchPart& part : LiveBenchParts())
        if (part.end)
            part.end();

    for (const auto& object : w.exported)
        zp::remote::UnexportObject(object);
    w.bare->destroy();
    w.client->destroy();
    w.liveUnit.Stop();
    w.silentUnit.Stop();
    zp::device::SetDevicePortMapperPort(0);
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    ::unsetenv("ZP_REG_HKCU");
    return 0;
}
} // namespace

namespace zp::bench
{
std::vector<CLiveBenchPart>& LiveBenchParts()
{
    static std::vector<CLiveBenchPart> parts;
    return parts;
}

bool AddLiveBenchPart(CLiveBenchPart part)
{
    LiveBenchParts().push_back(std::move(part));
    return true;
}
} // namespace zp::bench

int main(int argc, char** argv)
{
    World w;
    g = &w;
    zp::testing::ScratchDir site;
    w.site = site.path();
    if (!MakeSiteSettings(w.site))
        return Fail("the site's certificates could not be made");
    zp::remote::CMessageLoop loop;
    std::string program = argv[0];
    std::string settings = "--Zephrin.SiteConfig=" + (w.site / "icegrid" / "site.cfg").string();
    std::string endpoints = std::string("--Zephrin.Endpoints=ssl -h ") + kEndpointHost;
    // The site's settings name the site's own programs too: their names are no typing error here.
    std::string quiet = "--Ice.Warn.UnknownProperties=0";
    char* layerArgv[] = {program.data(), settings.data(), endpoints.data(), quiet.data(), nullptr};
    int layerArgc = 4;
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(layerArgc, layerArgv,
                                                      zp::remote::ApartmentModel::SingleThreaded, &loop,
                                                      zp::remote::ProcessRole::Server)))
        return Fail("the remoting layer did not start");
    zp::remote::CRemoteRuntime::ActivateAdapter();
    int code = 1;
    {
        CLiveBenchFixture fixture;
        fixture.Begin();
        if (fixture.Failed())
            Fail("the element managers' fixture could not be set up");
        else
            code = Run(argc, argv, w, fixture, loop);
        fixture.End();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return code;
}
