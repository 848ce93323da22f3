// The port's spectrum analyzer and demodulator through the port manager beside the bare calls, in
// LiveDataBench's process and run (LiveDataBenchWorld.h). A control unit of its own (software revision
// 2.30) with a JBN1 card in slot 1 and a JBN3 card in slot 2, one enabled port each, is served by a
// scripted unit (CTestUnit, JBN1SASVR) on 127.117.0.10; the real JBN1SA and JBN3Demod classes of the
// driver module connect to it, and a pusher (CTestDataPusher) plays the card's side of each data socket.
// The viewer's plain communicator calls the port manager objects from the benchmark's thread.
//   BM_SABareIceCall             a plain servant (plain communicator, TLS) answering SAReadTrace with the
//                                reply of a 500-point trace, marshalled as the port manager marshals it
//   BM_SAReadTraceCall           SAReadTrace of a trace that waits in the driver's queue
//   BM_DemodBareIceCall          the same for DemodReadTrace (a whole result: 512 constellation values, 512
//                                FFT values, 64 taps)
//   BM_DemodReadTraceCall        DemodReadTrace of a result that waits in the driver's queue
//   BM_SABareSendToRead          the pusher's send of one trace to the bare JBN1SA's ReadTrace that returns
//   it
//                                (its own scripted unit, 127.117.0.12)
//   BM_SAReadTraceSendToRead     the same, read by polling SAReadTrace over Ice
// The call rows time the call that returns the queued record alone (manual time); the send-to-read rows
// give p50_us and p99_us.
#include "bench/LiveData/LiveDataBenchWorld.h"
#include "bench/LivePlay/LivePlay.h"
#include "bench/Remote/PlainIce.h"

#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"
#include "Drivers/JBN1/JBN1SA.h"
#include "Drivers/JBN1/tests/JBN1DataTestSupport.h"
#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DevicePrograms.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include "BRENMARSHLibAnalyzer.h"
#include "BRENMARSHLibDemod.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Config.h>
#include <Ice/Current.h>
#include <Ice/Format.h>
#include <Ice/Initialize.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/OutputStream.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
using namespace zp::bench;
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;
using AnalyzerClock = std::chrono::steady_clock;

constexpr const char* kAnalyzerUnit = "127.117.0.10";
constexpr const char* kBareAnalyzerUnit = "127.117.0.12";
constexpr const char* kAnalyzerBareHost = "127.117.0.2";
constexpr const char* kSAProgram = "JBN1SASVR";
constexpr USHORT kAnalyzerCardSlot = 1;
constexpr USHORT kDemodCardSlot = 2;
constexpr short kAnalyzerQueue = 50;
constexpr int kEmptyAnalyzerRead = 0x00044315;
constexpr int kEmptyDemodRead = 0x00044313;
constexpr std::size_t kTracePoints = 500;
constexpr std::size_t kDemodValues = 512;
constexpr std::size_t kDemodTaps = 64;

double AnalyzerSeconds(AnalyzerClock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One analyzer trace as the card sends it: 500 points of centre 30 MHz and span 10 MHz.
std::vector<char> AnalyzerTraceFrame(std::uint32_t seq)
{
    std::vector<u_int> words(kTracePoints / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<u_int>(0x00010000u * (i + 1) + i);
    JBN1SATraceMsgStc message{};
    message.ulSeqNum = seq;
    message.nDataValid = 1;
    message.dwTimeSpan = 5.0;
    message.Req.usJBNID = kAnalyzerCardSlot;
    message.Req.dwCenterFreq = 30.0;
    message.Req.dwFreqSpan = 10.0;
    message.Req.dwStartFreq = 25.0;
    message.Req.dwStopFreq = 35.0;
    message.Req.ulTimeSpan = 500;
    message.dwXStart = 25.0;
    message.dwXStep = 10.0 / 499.0;
    message.dwXRes = 0.005;
    message.dwYBase = -40.0;
    message.dwYStep = 0.01;
    message.usNumPnts = static_cast<u_short>(kTracePoints);
    message.ulPackedVals.ulPackedVals_len = static_cast<u_int>(words.size());
    message.ulPackedVals.ulPackedVals_val = words.data();
    return CTestDataPusher::Frame(0, CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1SATraceMsgStc), &message));
}

// One demodulator result as the card sends it, every array full.
std::vector<char> DemodResultFrame(std::uint32_t seq)
{
    std::vector<int> constellation(kDemodValues), fft(kDemodValues), taps(kDemodTaps);
    for (std::size_t i = 0; i < kDemodValues; ++i)
    {
        constellation[i] = static_cast<int>(i * 7 % 256) - 128;
        fft[i] = static_cast<int>(1000 + i);
    }
    for (std::size_t i = 0; i < kDemodTaps; ++i)
        taps[i] = static_cast<int>(2000 + i);
    Jbn3DemodReturnXdrStc message{};
    message.ulMsgSeqNum = seq;
    message.timeStamp = 1234;
    message.Config.usJBNID = kDemodCardSlot;
    message.Config.frequency = 36000000;
    message.mer = 2000;
    message.mode = 1;
    message.constellationData.constellationData_len = static_cast<u_int>(constellation.size());
    message.constellationData.constellationData_val = constellation.data();
    message.startFreq = 5000000;
    message.stepFreq = 100000;
    message.fftData.fftData_len = static_cast<u_int>(fft.size());
    message.fftData.fftData_val = fft.data();
    message.eqData.eqData_len = static_cast<u_int>(taps.size());
    message.eqData.eqData_val = taps.data();
    return CTestDataPusher::Frame(0, CTestDataPusher::Body(ZP_XDRPROC(xdr_Jbn3DemodReturnXdrStc), &message));
}

// The data socket the driver named in its last connect of that procedure, or 0.
std::uint16_t RequestedSocketPort(const CTestUnit& unit, std::uint32_t proc)
{
    JBN1ConnectReqStc request{};
    return zp::qnb::testing::LastArgs(unit, kSAProgram, proc, &request) ? request.usSocketPort : 0;
}

// A plain servant standing for either interface: every call is answered with the reply `answer` encodes,
// marshalled on each call as a servant's generated code does.
class CBareReadServant final : public Ice::Blobject
{
public:
    explicit CBareReadServant(std::function<void(Ice::OutputStream&)> answer) : m_answer(std::move(answer)) {}
    bool ice_invoke(std::vector<Ice::Byte>, std::vector<Ice::Byte>& out, const Ice::Current& current) override
    {
        Ice::OutputStream stream(current.adapter->getCommunicator(), current.encoding);
        stream.startEncapsulation(current.encoding, Ice::FormatType::DefaultFormat);
        m_answer(stream);
        stream.endEncapsulation();
        stream.finished(out);
        m_replyBytes = out.size();
        return true;
    }
    std::size_t ReplyBytes() const { return m_replyBytes; }

private:
    std::function<void(Ice::OutputStream&)> m_answer;
    std::atomic<std::size_t> m_replyBytes{0};
};

struct AnalyzerWorld
{
    std::string server;
    LONG token = 0;
    std::uint16_t portMapper = 0;
    CTestUnit unit;
    LONG analyzerPort = 0;
    LONG demodPort = 0;
    std::shared_ptr<B::ISpectrumAnalyzerDataPrx> saConnector, saReader;
    std::shared_ptr<B::IDemodulationDataPrx> demodConnector, demodReader;
    Ice::CommunicatorPtr bare;
    std::shared_ptr<CBareReadServant> bareSaServant, bareDemodServant;
    std::shared_ptr<B::ISpectrumAnalyzerDataPrx> bareSa;
    std::shared_ptr<B::IDemodulationDataPrx> bareDemod;
};
AnalyzerWorld* g_analyzer = nullptr;

// An analyzer or demodulator connection through the port manager, with the pusher on its data socket.
template <class Connector> struct CServedDataLink
{
    CServedDataLink(std::shared_ptr<Connector> connector, LONG port)
        : connector(std::move(connector)), uid(port)
    {
    }
    CServedDataLink(const CServedDataLink&) = delete;
    CServedDataLink& operator=(const CServedDataLink&) = delete;
    ~CServedDataLink()
    {
        if (opened != 0)
            return;
        if constexpr (std::is_same_v<Connector, B::ISpectrumAnalyzerDataPrx>)
            (void)connector->SADisconnect(id, uid);
        else
            (void)connector->DemodDisconnect(id, uid);
    }
    bool Open()
    {
        zp::device::SetDevicePortMapperPort(g_analyzer->portMapper);
        g_analyzer->unit.ClearRequests();
        std::uint32_t proc = 0;
        try
        {
            if constexpr (std::is_same_v<Connector, B::ISpectrumAnalyzerDataPrx>)
            {
                opened = connector->SAConnect(g_analyzer->token, uid, kAnalyzerQueue, id);
                proc = JBN1SASVR_SAConnect;
            }
            else
            {
                opened = connector->DemodConnect(g_analyzer->token, uid, kAnalyzerQueue, id);
                proc = JBN1SASVR_DemodConnect;
            }
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "bench: the connect failed: %s\n", e.what());
            return false;
        }
        if (opened != 0)
        {
            std::fprintf(stderr, "bench: the connect answered 0x%08x\n", static_cast<unsigned>(opened));
            return false;
        }
        return pusher.Connect(g_analyzer->server.c_str(), RequestedSocketPort(g_analyzer->unit, proc),
                              kAnalyzerUnit);
    }

    std::shared_ptr<Connector> connector;
    LONG uid;
    int id = -1;
    int opened = -1;
    CTestDataPusher pusher;
};

// The pusher's message, acknowledged: the receive thread queues it right after the acknowledgement.
bool PushIntoQueue(CTestDataPusher& pusher, const std::vector<char>& frame)
{
    return zp::jbn1::testing::PushAndAck(pusher, frame).has_value();
}

// The read of what waits in the driver's queue: the time of the call that returned it (a call that came
// before the queueing and found nothing is made again, untimed). `read` answers the call's result.
template <class Read> bool TimedQueuedRead(benchmark::State& state, int empty, Read read)
{
    for (int tries = 0; tries < 100000; ++tries)
    {
        const auto t0 = AnalyzerClock::now();
        const int hr = read();
        const auto spent = AnalyzerClock::now() - t0;
        if (hr == 0)
        {
            state.SetIterationTime(AnalyzerSeconds(spent));
            return true;
        }
        if (hr != empty)
            return false;
    }
    return false;
}

void BM_SABareIceCall(benchmark::State& state)
{
    B::SACramTrace trace;
    short waiting = 0;
    for (auto _ : state)
    {
        const int hr = g_analyzer->bareSa->SAReadTrace(0, 0, 0, trace, waiting);
        benchmark::DoNotOptimize(hr);
    }
    state.counters["points"] = trace.nNumDataPnts;
    state.counters["reply_bytes"] = static_cast<double>(g_analyzer->bareSaServant->ReplyBytes());
}
BENCHMARK(BM_SABareIceCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SAReadTraceCall(benchmark::State& state)
{
    CServedDataLink<B::ISpectrumAnalyzerDataPrx> link(g_analyzer->saConnector, g_analyzer->analyzerPort);
    if (!link.Open())
    {
        state.SkipWithError("no analyzer connection through the port manager");
        return;
    }
    B::SACramTrace trace;
    short waiting = 0;
    std::uint32_t seq = 0;
    for (auto _ : state)
    {
        // Not timed: the trace acknowledged and queued in the driver.
        if (!PushIntoQueue(link.pusher, AnalyzerTraceFrame(seq++)))
        {
            state.SkipWithError("the pusher could not send");
            return;
        }
        if (!TimedQueuedRead(
                state, kEmptyAnalyzerRead,
                [&] { return g_analyzer->saReader->SAReadTrace(link.id, link.uid, 0, trace, waiting); }) ||
            trace.nNumDataPnts != static_cast<short>(kTracePoints))
        {
            state.SkipWithError("SAReadTrace found no trace");
            return;
        }
    }
    state.counters["points"] = trace.nNumDataPnts;
}
BENCHMARK(BM_SAReadTraceCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DemodBareIceCall(benchmark::State& state)
{
    B::DemodData data;
    short waiting = 0;
    for (auto _ : state)
    {
        const int hr = g_analyzer->bareDemod->DemodReadTrace(0, 0, 0, data, waiting);
        benchmark::DoNotOptimize(hr);
    }
    state.counters["values"] = static_cast<double>(data.constellationData.data.size());
    state.counters["reply_bytes"] = static_cast<double>(g_analyzer->bareDemodServant->ReplyBytes());
}
BENCHMARK(BM_DemodBareIceCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DemodReadTraceCall(benchmark::State& state)
{
    CServedDataLink<B::IDemodulationDataPrx> link(g_analyzer->demodConnector, g_analyzer->demodPort);
    if (!link.Open())
    {
        state.SkipWithError("no demodulator connection through the port manager");
        return;
    }
    B::DemodData data;
    short waiting = 0;
    std::uint32_t seq = 1;
    for (auto _ : state)
    {
        if (!PushIntoQueue(link.pusher, DemodResultFrame(seq++)))
        {
            state.SkipWithError("the pusher could not send");
            return;
        }
        if (!TimedQueuedRead(state, kEmptyDemodRead,
                             [&] {
                                 return g_analyzer->demodReader->DemodReadTrace(link.id, link.uid, 0, data,
                                                                                waiting);
                             }) ||
            data.constellationData.length != static_cast<int>(kDemodValues))
        {
            state.SkipWithError("DemodReadTrace found no result");
            return;
        }
    }
    state.counters["values"] = data.constellationData.length;
}
BENCHMARK(BM_DemodReadTraceCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The send of one trace to the read that returns it; `readOne` polls until it has the trace (false: a
// failure). The acknowledgement is taken after the sample.
template <class ReadOne>
void AnalyzerSendToRead(benchmark::State& state, CTestDataPusher& pusher, ReadOne readOne)
{
    std::vector<double> samples;
    std::uint32_t seq = 0;
    for (auto _ : state)
    {
        const std::vector<char> frame = AnalyzerTraceFrame(seq++);
        const auto t0 = AnalyzerClock::now();
        if (!pusher.Send(frame) || !readOne())
        {
            state.SkipWithError("trace missing");
            break;
        }
        const auto spent = AnalyzerClock::now() - t0;
        if (!pusher.ReadAck())
        {
            state.SkipWithError("no acknowledgement");
            break;
        }
        state.SetIterationTime(AnalyzerSeconds(spent));
        samples.push_back(1e6 * AnalyzerSeconds(spent));
    }
    zp::bench::ReportLatencies(state, std::move(samples));
}

void BM_SABareSendToRead(benchmark::State& state)
{
    CTestUnit unit;
    zp::com::ComPtr<IJBN1SA> sa;
    CTestDataPusher pusher;
    const zp::com::CBstr server(g_analyzer->server), address(kBareAnalyzerUnit);
    zp::device::SetDevicePortMapperPort(g_analyzer->portMapper);
    if (FAILED(unit.Start(kBareAnalyzerUnit, g_analyzer->portMapper, {kSAProgram})) ||
        FAILED(CJBN1SA::CreateInstance(nullptr, IID_PPV_ARGS(&sa))) ||
        sa->Connect(server.Get(), address.Get(), kAnalyzerCardSlot, 0, kAnalyzerQueue) != S_OK ||
        !pusher.Connect(g_analyzer->server.c_str(), RequestedSocketPort(unit, JBN1SASVR_SAConnect),
                        kBareAnalyzerUnit))
    {
        state.SkipWithError("no bare analyzer connection");
        return;
    }
    _SAPackedTrace trace{};
    USHORT waiting = 0;
    AnalyzerSendToRead(state, pusher,
                       [&]
                       {
                           for (;;)
                           {
                               const HRESULT hr = sa->ReadTrace(&trace, 0, &waiting);
                               if (hr == S_OK)
                                   return trace.nNumDataPnts == static_cast<SHORT>(kTracePoints);
                               if (hr != DEVSTAT_QUEUE_EMPTY)
                                   return false;
                               std::this_thread::yield();
                           }
                       });
    (void)sa->Disconnect();
    pusher.Close();
    sa.Reset();
    unit.Stop();
}
BENCHMARK(BM_SABareSendToRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_SAReadTraceSendToRead(benchmark::State& state)
{
    CServedDataLink<B::ISpectrumAnalyzerDataPrx> link(g_analyzer->saConnector, g_analyzer->analyzerPort);
    if (!link.Open())
    {
        state.SkipWithError("no analyzer connection through the port manager");
        return;
    }
    B::SACramTrace trace;
    short waiting = 0;
    AnalyzerSendToRead(state, link.pusher,
                       [&]
                       {
                           for (;;)
                           {
                               const int hr =
                                   g_analyzer->saReader->SAReadTrace(link.id, link.uid, 0, trace, waiting);
                               if (hr == 0)
                                   return trace.nNumDataPnts == static_cast<short>(kTracePoints);
                               if (hr != kEmptyAnalyzerRead && hr != kEmptyDemodRead)
                                   return false;
                               std::this_thread::yield();
                           }
                       });
}
BENCHMARK(BM_SAReadTraceSendToRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The replies of the bare servants: what the port manager answers for a whole trace and a whole result.
void AnswerSATrace(Ice::OutputStream& out)
{
    B::SACramTrace trace{};
    trace.nDataValid = 1;
    trace.Config.dwCenterFreq = 30.0;
    trace.Config.dwFreqSpan = 10.0;
    trace.nNumDataPnts = static_cast<short>(kTracePoints);
    trace.ulPackedVals.assign(kTracePoints / 2, 0x12345678);
    const short waiting = 1;
    out.writeAll(trace, waiting, 0);
}

void AnswerDemodResult(Ice::OutputStream& out)
{
    B::DemodData data{};
    data.constellationData.length = static_cast<int>(kDemodValues);
    data.constellationData.data.assign(kDemodValues, 17);
    data.fftData.length = static_cast<int>(kDemodValues);
    data.fftData.data.assign(kDemodValues, 1000);
    data.eqData.length = static_cast<int>(kDemodTaps);
    data.eqData.data.assign(kDemodTaps, 2000);
    const short waiting = 1;
    out.writeAll(data, waiting, 0);
}

bool BeginAnalyzerRows(CLiveBenchWorld& lent)
{
    static AnalyzerWorld world;
    g_analyzer = &world;
    world.server = lent.server;
    world.token = lent.viewerToken;
    world.portMapper = lent.portMapperPort;
    if (FAILED(world.unit.Start(kAnalyzerUnit, world.portMapper, {kSAProgram})))
        return false;

    // The unit with its two cards, one enabled port each.
    const LONG unit = lent.fixture.AddUnit(kAnalyzerUnit);
    (void)lent.fixture.With(unit, [](Transaction&, CNetworkElement& e)
                            { dynamic_cast<CQNB&>(e).m_hardware.set_software_revision("2.30"); });
    const auto fileCard = [&](const char* model, USHORT slot)
    {
        const LONG card = lent.fixture.AddElement<CJBN>(
            unit,
            [&](CJBN& c)
            {
                c.m_hardware.set_model_number(model);
                c.m_hardware.m_minFrequency = 5;
                c.m_hardware.m_maxFrequency = 65;
            },
            static_cast<LONG>(slot));
        return lent.fixture.AddElement<CJBNPort>(card,
                                                 [](CJBNPort& p)
                                                 {
                                                     p.m_portNumber = 0;
                                                     p.m_status.m_enabled = 1;
                                                 });
    };
    world.analyzerPort = fileCard("JBN1", kAnalyzerCardSlot);
    world.demodPort = fileCard("JBN3", kDemodCardSlot);
    if (lent.fixture.Failed())
        return false;

    const auto object = [&](const char* facet) -> std::shared_ptr<Ice::ObjectPrx>
    {
        const auto made = lent.servePortManager();
        return made ? made->ice_facet(facet) : nullptr;
    };
    const auto sa = [&]
    { return Ice::uncheckedCast<B::ISpectrumAnalyzerDataPrx>(object("ISpectrumAnalyzerData")); };
    const auto demod = [&]
    { return Ice::uncheckedCast<B::IDemodulationDataPrx>(object("IDemodulationData")); };
    world.saConnector = sa();
    world.saReader = sa();
    world.demodConnector = demod();
    world.demodReader = demod();
    if (!world.saConnector || !world.saReader || !world.demodConnector || !world.demodReader)
        return false;

    // The bare servants on a plain communicator of their own (TLS, the site's server certificate).
    Ice::InitializationData init;
    init.properties = PlainProperties(lent.site.string(), "ssl", "server");
    init.properties->setProperty("AnalyzerBare.Endpoints", std::string("ssl -h ") + kAnalyzerBareHost);
    world.bare = Ice::initialize(init);
    auto adapter = world.bare->createObjectAdapter("AnalyzerBare");
    world.bareSaServant = std::make_shared<CBareReadServant>(AnswerSATrace);
    world.bareDemodServant = std::make_shared<CBareReadServant>(AnswerDemodResult);
    const auto reach = [&](const std::shared_ptr<Ice::Object>& servant, const char* name) {
        return lent.client->stringToProxy(adapter->add(servant, Ice::stringToIdentity(name))->ice_toString());
    };
    world.bareSa = Ice::uncheckedCast<B::ISpectrumAnalyzerDataPrx>(reach(world.bareSaServant, "analyzer"));
    world.bareDemod =
        Ice::uncheckedCast<B::IDemodulationDataPrx>(reach(world.bareDemodServant, "demodulator"));
    adapter->activate();
    return true;
}

void EndAnalyzerRows()
{
    if (!g_analyzer)
        return;
    if (g_analyzer->bare)
        g_analyzer->bare->destroy();
    g_analyzer->unit.Stop();
}

[[maybe_unused]] const bool g_analyzerRowsRegistered =
    AddLiveBenchPart({"the analyzer and demodulator", BeginAnalyzerRows, EndAnalyzerRows});
} // namespace
