// A port's performance history through the port manager beside the bare driver and bare Ice calls. A
// simulated unit runs in this process (127.118.0.10, on the bench's port mapper port) with a history kept for
// its card's ports; the bench files a unit with that card and port 0, and the viewer's communicator calls the
// port manager's IPerformanceDataView over TLS, as the performance view does.
//   BM_BareIceReadSumTrace     a plain servant of IPerformanceDataView (plain communicator, TLS) answering
//                              PSVReadSumTrace with a full record (two arrays of 500 points)
//   BM_PSVReadSumTrace         the PSVReadSumTrace that returns a summary the card delivered (the polls
//                              before it, which answer 0x00044313, are not timed); the reply is as large
//   BM_BareArchDatWalk         the directory's 2158 entries walked with JBN1ArchDat against the simulated
//                              unit (FindDirInfoFirst, then FindDirInfoNext to the end), port 1
//   BM_BareIceDirectoryCalls   2158 PSVFindDirInfoNext calls of the plain servant
//   BM_PSVDirectoryWalk        the same walk through the port manager (PSVFindDirInfoFirst, then
//                              PSVFindDirInfoNext)
//   BM_PSVCheckConnection      PSVCheckConnection of the open connection: the frame without a driver call
// reply_bytes: the encoded size of the read's reply (its status and record).
#include "bench/LiveData/LiveDataBenchPerformance.h"
#include "bench/Remote/PlainIce.h"

#include "Drivers/JBN1/JBN1ArchDat.h"
#include "Simulator/CBrackwaterApp.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"

#include "BRENMARSHLibPerformance.h"
#include "ZpTesting.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
namespace B = Zephrin::Brenmarsh;
using ArchClock = std::chrono::steady_clock;

// The simulated unit boots at this address, the port is filed under it and the bare driver
// connects to it, so all three follow this one constant.
constexpr const char* kArchiveUnit = "127.118.0.10";
constexpr const char* kArchiveBareHost = "127.118.0.2"; // the bare server's endpoint
constexpr int kArchiveSlot = 1;                         // the card's slot that the host files
// Must equal the number of entries the simulated unit's directory yields: both walks fail their
// row on another count, and the bare call row uses it as its number of calls.
constexpr int kArchiveEntries = 2158;
constexpr int kArchivePoints = 500;
// The top bit is clear, so SUCCEEDED would accept this status just like a finished read; the poll
// loop has to compare with the exact value.
constexpr HRESULT kArchiveNotYet = static_cast<HRESULT>(0x00044313);

// The bare baseline: fixed replies of the record sizes the port manager answers.
class CBareArchiveView final : public B::IPerformanceDataView
{
public:
    // Both records are filled before the adapter is activated and only read afterwards, so calls
    // dispatched on several threads need no lock.
    B::ArchSumTrace_t sum{};
    // Initialised by position, so the values depend on the order of the members in the Slice
    // definition.
    B::ArchDirInfo_t entry{1, 0, 1000, 1900, 1, 1, 900, 250};

    CBareArchiveView()
    {
        sum.dataValid = 1;
        sum.startTime = 1000;
        sum.stopTime = 2000;
        sum.numTraces = 1;
        sum.startMonPlanMajRev = 1;
        sum.stopMonPlanMajRev = 1;
        // The count has to agree with the lengths of the two arrays below; at 500 points the reply
        // carries 1000 values.
        sum.numDataPnts = kArchivePoints;
        sum.stat.assign(kArchivePoints, -30.5);
        sum.freq.assign(kArchivePoints, 27.25);
    }
    // The rows call only PSVReadSumTrace and PSVFindDirInfoNext of this servant; the other
    // operations answer 0 at once and are here because the class must implement the whole
    // interface to be instantiated.
    int PSVCheckConnection(const Ice::Current&) override { return 0; }
    int PSVConnect(int, int, const Ice::Current&) override { return 0; }
    int PSVDisconnect(const Ice::Current&) override { return 0; }
    int PSVPurge(const Ice::Current&) override { return 0; }
    int PSVFindDirInfoFirst(int, B::ArchDirInfo_t& out, const Ice::Current&) override
    {
        out = entry;
        return 0;
    }
    // Ignores the entry it is given and never reports an end, so a walk that waits for a non-zero
    // status would not stop here; the caller must count its calls.
    int PSVFindDirInfoNext(B::ArchDirInfo_t, B::ArchDirInfo_t& out, const Ice::Current&) override
    {
        out = entry;
        return 0;
    }
    int PSVReqSumTrace(int, int, short, short& handle, const Ice::Current&) override
    {
        handle = 0;
        return 0;
    }
    int PSVReadSumTrace(short, B::ArchSumTrace_t& out, const Ice::Current&) override
    {
        // The copy of both arrays is part of what the baseline measures, along with encoding and
        // transport.
        out = sum;
        return 0;
    }
    int PSVReqTimeTrace(int, int, int, short, double, short& handle, const Ice::Current&) override
    {
        handle = 0;
        return 0;
    }
    int PSVReadTimeTrace(short, B::ArchTimeTrace_t&, const Ice::Current&) override { return 0; }
    int PSVReqMultTrace(int, int, int, short, short& handle, const Ice::Current&) override
    {
        handle = 0;
        return 0;
    }
    int PSVReqMultTraceNext(short, short& handle, const Ice::Current&) override
    {
        handle = 0;
        return 0;
    }
    int PSVAbortMultTrace(const Ice::Current&) override { return 0; }
    int PSVReadMultTrace(short, B::ArchMultTrace_t&, const Ice::Current&) override { return 0; }
    int PSVReadMultDayTimeWindow(short, B::ArchMultDTWTrace_t&, const Ice::Current&) override { return 0; }
    int PSVReqMultDayTimeWindowTrace(int, int, int, int, short, short& handle, const Ice::Current&) override
    {
        handle = 0;
        return 0;
    }
    int PSVGetMonitoringPlan(B::MONITORING_PLAN_REV_TAG, int& size, B::PlanMeasShortSeq&,
                             const Ice::Current&) override
    {
        size = 0;
        return 0;
    }
};

struct ArchiveWorld
{
    zp::bench::CArchiveBenchHost host;
    // Declared before unit because members are destroyed in reverse order: the folder named in the
    // unit's settings must outlive the unit.
    zp::testing::ScratchDir firmware;
    std::unique_ptr<CBrackwaterApp> unit;
    Ice::CommunicatorPtr bare;
    std::shared_ptr<CBareArchiveView> bareServant = std::make_shared<CBareArchiveView>();
    std::shared_ptr<B::IPerformanceDataViewPrx> bareProxy;
    std::shared_ptr<B::IPerformanceDataViewPrx> view; // the port manager's object of the port
    long port = 0;
    std::once_flag connecting;
    bool connected = false;
};
// Null until SetUpArchiveBench runs. The rows dereference it without a check, so they may run only
// after the setup; EndArchiveBench does test it.
ArchiveWorld* g_archive = nullptr;

// The port's archive connection through the port manager, once, on the benchmark's thread (the apartment
// serves the calls meanwhile).
bool ArchiveConnected()
{
    // Several rows need the connection, and Google Benchmark may enter one row function repeatedly
    // while it settles the iteration count. Exceptions are caught inside, so a failed attempt uses
    // up the flag too: later callers get false at once instead of waiting another 30 seconds.
    std::call_once(g_archive->connecting,
                   [&]
                   {
                       auto& w = *g_archive;
                       try
                       {
                           const int hr = w.view->PSVConnect(w.host.token, static_cast<int>(w.port));
                           if (hr != 0)
                           {
                               std::fprintf(stderr, "bench: PSVConnect answered 0x%08x\n",
                                            static_cast<unsigned>(hr));
                               return;
                           }
                           // A 0 from PSVConnect does not yet mean an open connection, so
                           // PSVCheckConnection is polled until it answers 0, for up to 30
                           // seconds. The last status is kept outside the lambda for the message.
                           int check = -1;
                           w.connected = zp::testing::Eventually(
                               [&]
                               {
                                   check = w.view->PSVCheckConnection();
                                   return check == 0;
                               },
                               std::chrono::seconds(30));
                           if (!w.connected)
                               std::fprintf(stderr, "bench: the archive connection did not open (0x%08x)\n",
                                            static_cast<unsigned>(check));
                       }
                       catch (const std::exception& e)
                       {
                           std::fprintf(stderr, "bench: the archive connect failed: %s\n", e.what());
                       }
                   });
    return g_archive->connected;
}

// Encodes the values in the order of an Ice reply, out parameter first and return value last. The
// size leaves out the protocol's message header.
std::size_t EncodedReply(const Ice::CommunicatorPtr& communicator, int hr, const B::ArchSumTrace_t& trace)
{
    Ice::OutputStream out(communicator);
    out.write(trace);
    out.write(hr);
    return out.b.size();
}

void BM_BareIceReadSumTrace(benchmark::State& state)
{
    B::ArchSumTrace_t trace;
    int hr = -1;
    for (auto _ : state)
    {
        hr = g_archive->bareProxy->PSVReadSumTrace(0, trace);
        benchmark::DoNotOptimize(hr);
    }
    state.counters["reply_bytes"] = static_cast<double>(EncodedReply(g_archive->host.client, hr, trace));
}
// The calling thread mostly waits for the reply, so its CPU time would miss the server's share;
// real time covers the round trip.
BENCHMARK(BM_BareIceReadSumTrace)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Each iteration makes a new request, polls its handle until the summary is there and reports the
// last read alone. With answers 0x00044313, 0x00044313, 0, only the third call's duration counts.
void BM_PSVReadSumTrace(benchmark::State& state)
{
    if (!ArchiveConnected())
    {
        state.SkipWithError("no archive connection");
        return;
    }
    auto& view = *g_archive->view;
    // Taken once, so all iterations of a run send the same request.
    const int now = static_cast<int>(std::time(nullptr));
    B::ArchSumTrace_t trace;
    int hr = -1;
    long done = 0;
    for (auto _ : state)
    {
        short handle = -1;
        if (view.PSVReqSumTrace(0, now, 0, handle) != 0)
        {
            state.SkipWithError("PSVReqSumTrace failed");
            return;
        }
        ArchClock::duration took{};
        // The limit applies per iteration and is compared with the start of a read. A read begun
        // at 9.9 seconds that is still not ready is followed by one more; one begun after 10
        // seconds ends the loop with whatever it answered.
        const auto until = ArchClock::now() + std::chrono::seconds(10);
        for (;;)
        {
            const auto t0 = ArchClock::now();
            hr = view.PSVReadSumTrace(handle, trace);
            // Overwritten by every poll, so after the loop it holds the duration of the final read
            // only.
            took = ArchClock::now() - t0;
            if (hr != kArchiveNotYet || t0 > until)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Catches both a timeout, where hr is still kArchiveNotYet, and a summary without points,
        // whose small reply would make the row look faster than a full read.
        if (hr != 0 || trace.numDataPnts == 0)
        {
            std::fprintf(stderr,
                         "bench: PSVReadSumTrace answered 0x%08x with %d points (after %ld summaries)\n",
                         static_cast<unsigned>(hr), trace.numDataPnts, done);
            state.SkipWithError("PSVReadSumTrace brought no summary");
            return;
        }
        // UseManualTime takes the iteration's time from here, in seconds; the request, earlier
        // polls and sleeps stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        ++done;
    }
    state.counters["reply_bytes"] = static_cast<double>(EncodedReply(g_archive->host.client, hr, trace));
    state.counters["points"] = trace.numDataPnts;
}
BENCHMARK(BM_PSVReadSumTrace)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The frame alone: a call of the port manager that asks the driver nothing.
void BM_PSVCheckConnection(benchmark::State& state)
{
    if (!ArchiveConnected())
    {
        state.SkipWithError("no archive connection");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(g_archive->view->PSVCheckConnection());
}
BENCHMARK(BM_PSVCheckConnection)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareArchDatWalk(benchmark::State& state)
{
    zp::com::ComPtr<IJBN1ArchDat> arch;
    const zp::com::CBstr server(g_archive->host.serverAddress.c_str()), unit(kArchiveUnit);
    // Connecting happens outside the timed loop. This link opens port 1 of the card, while the
    // port manager's connection uses the filed port 0.
    if (FAILED(CJBN1ArchDat::CreateInstance(nullptr, IID_PPV_ARGS(&arch))) ||
        FAILED(arch->Connect(server.Get(), unit.Get(), kArchiveSlot, 1)))
    {
        state.SkipWithError("the bare archive connection failed");
        return;
    }
    int entries = 0;
    for (auto _ : state)
    {
        JBN1ArchDirInfoStc info{};
        // Reset for each walk, so the check after the loop compares one directory, the last, and
        // not a sum over iterations.
        entries = 0;
        // The end shows only as a status other than S_OK, so 2158 entries take one
        // FindDirInfoFirst and 2158 FindDirInfoNext calls, the last of which brings no entry.
        for (HRESULT hr = arch->FindDirInfoFirst(0, &info); hr == S_OK; hr = arch->FindDirInfoNext(&info))
            ++entries;
    }
    (void)arch->Disconnect();
    if (entries != kArchiveEntries)
        state.SkipWithError("the bare walk did not see the whole directory");
    state.counters["entries"] = entries;
}
BENCHMARK(BM_BareArchDatWalk)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareIceDirectoryCalls(benchmark::State& state)
{
    B::ArchDirInfo_t entry;
    for (auto _ : state)
        for (int k = 0; k < kArchiveEntries; ++k)
        {
            // The copy keeps the argument apart from the object that receives the reply. The first
            // call sends a default entry, later ones the entry just received.
            const B::ArchDirInfo_t from = entry;
            benchmark::DoNotOptimize(g_archive->bareProxy->PSVFindDirInfoNext(from, entry));
        }
    state.counters["calls"] = kArchiveEntries;
}
BENCHMARK(BM_BareIceDirectoryCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PSVDirectoryWalk(benchmark::State& state)
{
    if (!ArchiveConnected())
    {
        state.SkipWithError("no archive connection");
        return;
    }
    auto& view = *g_archive->view;
    int entries = 0;
    for (auto _ : state)
    {
        B::ArchDirInfo_t entry;
        entries = 0;
        // PSVFindDirInfoNext continues from the entry passed in, so each reply becomes the next
        // argument. A full walk is 2159 calls, one more than BM_BareIceDirectoryCalls makes.
        for (int hr = view.PSVFindDirInfoFirst(0, entry); hr == 0;)
        {
            ++entries;
            const B::ArchDirInfo_t from = entry;
            hr = view.PSVFindDirInfoNext(from, entry);
        }
    }
    if (entries != kArchiveEntries)
        state.SkipWithError("the walk through the server did not see the whole directory");
    state.counters["entries"] = entries;
}
BENCHMARK(BM_PSVDirectoryWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

namespace zp::bench
{
bool SetUpArchiveBench(const CArchiveBenchHost& host)
{
    static ArchiveWorld world;
    // Set before anything can fail, so EndArchiveBench can also clean up after a setup that
    // stopped halfway.
    g_archive = &world;
    world.host = host;
    SimSettings settings;
    settings.strAddress = kArchiveUnit;
    settings.strHostAddress = host.serverAddress;
    settings.usPortMapperPort = host.portMapperPort;
    settings.firmwareFolder = world.firmware.path();
    settings.nNotifyTimeoutSeconds = 1;
    world.unit = std::make_unique<CBrackwaterApp>(settings);
    std::string why;
    if (FAILED(world.unit->Boot(why)))
    {
        std::fprintf(stderr, "bench: the simulated unit did not boot: %s\n", why.c_str());
        return false;
    }
    // Comes after Boot because filePort files a connected unit, which must already answer at the
    // address.
    world.port = host.filePort(kArchiveUnit);
    if (world.port == 0)
    {
        std::fprintf(stderr, "bench: the archive's port could not be filed\n");
        return false;
    }
    const auto object = host.serve();
    if (!object)
        return false;
    // An unchecked cast sends nothing; a checked one would make a remote call from the apartment
    // thread, which itself has to serve this object.
    world.view = Ice::uncheckedCast<B::IPerformanceDataViewPrx>(object->ice_facet("IPerformanceDataView"));

    Ice::InitializationData bareInit;
    bareInit.properties = PlainProperties(host.site.string(), "ssl", "server");
    // The property prefix must match the adapter name below and be set before the adapter is
    // created. Without a port in the endpoint, the system picks a free one.
    bareInit.properties->setProperty("BareArchive.Endpoints", std::string("ssl -h ") + kArchiveBareHost);
    world.bare = Ice::initialize(bareInit);
    auto adapter = world.bare->createObjectAdapter("BareArchive");
    // Turning the proxy into a string and back binds it to the viewer's communicator, so bare
    // calls take the same client path over TLS instead of Ice's shortcut for objects within one
    // communicator. The string carries the port that was picked.
    world.bareProxy = Ice::uncheckedCast<B::IPerformanceDataViewPrx>(host.client->stringToProxy(
        adapter->add(world.bareServant, Ice::stringToIdentity("bare-archive"))->ice_toString()));
    adapter->activate();
    return true;
}

void EndArchiveBench()
{
    if (!g_archive)
        return;
    // The disconnect goes first, while the port manager and the unit can still answer; an
    // exception from it is dropped so that the rest of the teardown runs.
    if (g_archive->connected)
    {
        try
        {
            (void)g_archive->view->PSVDisconnect();
        }
        catch (const std::exception&)
        {
        }
    }
    if (g_archive->bare)
        g_archive->bare->destroy();
    // Stopped last, after the connection to it was closed, and here rather than when the static
    // world is destroyed at process exit.
    g_archive->unit.reset();
}
} // namespace zp::bench
