// The event log's export of 10,000 events beside the bare retrieval of the same events, in the client's test
// site with the real event log server (Lathmere) and 10,000 events logged through ILogEvent's batch facet:
//   BM_EventExport     ExportEventLog on the Qt apartment: a second EventListHandler made, RetrieveEventList,
//                      250 SendSegment calls, each segment checked, its lines formatted and written to the
//                      file (mark, CR LF), SendConclude
//   BM_BareRetrieval   RetrieveEventList, the 250 SendSegment calls and SendConclude on one connection made
//                      once, through Modal as the client calls, the segments neither read nor written
// Reports only; bench/Aldmoor/README.md has the figures.
#include "BenchClientSite.h"

#include "Client/Aldmoor/Events/EventExport.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "LATHMERELib.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using namespace zp::client::test;
namespace L = Zephrin::Lathmere;

constexpr int kBenchEvents = 10000;
constexpr long kBenchSource = 9100;

long g_token = 0;
std::filesystem::path g_file;
std::shared_ptr<L::IEventListHandlerPrx> g_handler;

EventQuery BenchQuery()
{
    EventQuery query;
    query.wParmsMask = 0x10;
    query.uids = {kBenchSource};
    return query;
}

std::shared_ptr<Ice::ObjectPrx> BenchObject(const CLSID& clsid, const char* facet,
                                            std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    if (FAILED(zp::remote::CreateInstanceEx(clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return nullptr;
    return qi.itf;
}

// The bare loop: the parts it received.
int BareRetrieval()
{
    const EventQuery query = BenchQuery();
    const L::UidSeq uids(query.uids.begin(), query.uids.end());
    int parts = 0, result = -1;
    (void)zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(g_handler->RetrieveEventList(static_cast<int>(g_token), 0, 0, 0, "",
                                                                     0, uids, static_cast<int>(uids.size()),
                                                                     query.wParmsMask, 0, parts, result));
        });
    for (int part = 0; part < parts; ++part)
    {
        int count = 0;
        std::shared_ptr<Zephrin::Types::Variant> wire;
        (void)zp::remote::Modal(
            [&] {
                return static_cast<HRESULT>(
                    g_handler->SendSegment(static_cast<int>(g_token), count, wire, result));
            });
    }
    (void)zp::remote::Modal(
        [&] { return static_cast<HRESULT>(g_handler->SendConclude(static_cast<int>(g_token), result)); });
    return parts;
}

void BM_EventExport(benchmark::State& state)
{
    EventExportOutcome outcome;
    for (auto _ : state)
        outcome = ExportEventLog(g_file.string(), "localhost", g_token, BenchQuery(),
                                 {"Threshold 1 Violation", "Threshold 2 Violation", "Threshold 3 Violation",
                                  "Threshold 4 Violation"});
    if (outcome.kind != EventExportOutcome::Written || outcome.nEvents != kBenchEvents)
        state.SkipWithError("the export did not write every event");
    state.counters["events"] = outcome.nEvents;
}
BENCHMARK(BM_EventExport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareRetrieval(benchmark::State& state)
{
    int parts = 0;
    for (auto _ : state)
        parts = BareRetrieval();
    if (parts != kBenchEvents / 40)
        state.SkipWithError("the retrieval did not give every segment");
    state.counters["segments"] = parts;
}
BENCHMARK(BM_BareRetrieval)->Unit(benchmark::kMillisecond)->Iterations(5);

bool LogBenchEvents(int token)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    auto batch = Ice::uncheckedCast<L::ILogEventBatchPrx>(
        BenchObject(MakeGuid("{24D01D8E-58EC-11D1-8019-00E029058E5A}"), "ILogEventBatch", object));
    if (!batch)
        return false;
    for (int first = 0; first < kBenchEvents; first += 4000)
    {
        L::LogEntrySeq events;
        for (int i = first; i < std::min(first + 4000, kBenchEvents); ++i)
            events.push_back({46010.5 - i / 86400.0, static_cast<int>(kBenchSource),
                              "Port 3, east: level above threshold 2 by " + std::to_string(i % 17) + " dB",
                              L::EVENT_TYPE_PORT_THRESHOLD_VIOLATION_2, 0});
        int stored = 0, result = -1;
        if (FAILED(zp::remote::Modal(
                [&] { return static_cast<HRESULT>(batch->LogEvents(token, events, stored, result)); })) ||
            result != 0)
            return false;
    }
    // The worker stores them after the answer: wait until the retrieval gives every segment.
    for (int tries = 0; tries < 600; ++tries)
    {
        if (BareRetrieval() == kBenchEvents / 40)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    std::shared_ptr<zp::remote::CRemoteObject> handlerObject;
    return RunClientBenchmarks(
        argc, argv,
        [&](CBenchClientSite& bench)
        {
            g_token = bench.Token();
            g_handler = Ice::uncheckedCast<L::IEventListHandlerPrx>(BenchObject(
                MakeGuid("{24D01D90-58EC-11D1-8019-00E029058E5A}"), "IEventListHandler", handlerObject));
            g_file = bench.Site().Path() / "bench-export.csv";
            return g_handler && LogBenchEvents(bench.Token());
        },
        [&]
        {
            g_handler.reset();
            handlerObject.reset();
        });
}
