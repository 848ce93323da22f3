// The analyzer and demodulator program over RPC with a test host that listens and acknowledges: the
// sweeps over a span and the zero-span port profiles, the shared connection count and the refusals, and
// the demodulator's cycles, modes and constellation patterns.
#include "SimTestSupport.h"

#include "Simulator/CConstellationGen.h"
#include "Simulator/CJbnDemod.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Sweep
{
    u_int seq = 0;
    int traceMode = 0;
    double start = 0, step = 0, res = 0, sweepTime = 0;
    std::vector<double> levels;
};

Sweep DecodeSweep(const ReceivedData& m)
{
    const CDecodedMessage<JBN1SATraceMsgStc> rec(m, reinterpret_cast<xdrproc_t>(xdr_JBN1SATraceMsgStc));
    if (!rec)
        return {};
    Sweep s{
        rec->ulSeqNum, rec->Req.nTraceMode, rec->dwXStart, rec->dwXStep, rec->dwXRes, rec->dwTimeSpan, {}};
    for (const std::uint16_t v : UnpackValues(rec->ulPackedVals.ulPackedVals_val, rec->usNumPnts))
        s.levels.push_back(rec->dwYBase + v * rec->dwYStep);
    return s;
}

struct Demod
{
    u_int seq = 0;
    short status = 0, level = 0, mer = 0, mode = 0;
    std::vector<int> points;
};

Demod DecodeDemod(const ReceivedData& m)
{
    const CDecodedMessage<Jbn3DemodReturnXdrStc> rec(m,
                                                     reinterpret_cast<xdrproc_t>(xdr_Jbn3DemodReturnXdrStc));
    if (!rec)
        return {};
    const auto& points = rec->constellationData;
    return {rec->ulMsgSeqNum,
            rec->status,
            rec->carrierLevel,
            rec->mer,
            rec->mode,
            {points.constellationData_val, points.constellationData_val + points.constellationData_len}};
}

struct SimAnalyzer : CSimProgramsTest
{
    CLIENT* sa = nullptr;
    CFakeDataHost host;
    SimAnalyzer() : CSimProgramsTest({{&sa, JBN1SASVR}}) {}

    void SetUp() override
    {
        CSimProgramsTest::SetUp();
        if (HasFatalFailure())
            return;
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetCard(1)->m_usState = 1;
        for (u_short p = 0; p < 8; ++p)
            sim.Doc().m_jbnMgr.GetPort(1, p)->m_usPortState = 1;
    }
    u_int Connect(enum clnt_stat (*stub)(JBN1ConnectReqStc*, u_int*, CLIENT*), u_short card, u_short port)
    {
        return SimCall(stub, sa, ConnectRequest(card, port, host));
    }
    template <typename Req> u_int Call(enum clnt_stat (*stub)(Req*, u_int*, CLIENT*), Req a)
    {
        return SimCall(stub, sa, a);
    }
    JBN1SAReqStc Request(u_short port, double start, double span, u_int timeSpan = 0)
    {
        JBN1SAReqStc r{};
        r.usJBNID = 1;
        r.usPortID = port;
        r.usSocketPort = host.Port();
        r.dwStartFreq = start;
        r.dwFreqSpan = span;
        r.ulDwellTime = 2;
        r.ulTimeSpan = timeSpan;
        return r;
    }
};
} // namespace

// Sweeps over a span: 500 points for 10 MHz (the carrier at least 26 dB above the noise), 201 for 1 MHz;
// zero span: 500 points over time, step 0 and sweep time 500.0 for a time span of 250, and port 3's
// profile 50 dB up from point 106.
TEST_F(SimAnalyzer, SweepsAndZeroSpan)
{
    ASSERT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 3), 0u);
    const JBN1SAReqStc requests[] = {Request(3, 20.0, 10.0), Request(3, 26.0, 1.0),
                                     Request(3, 0.0, 0.0, 250)};
    for (const JBN1SAReqStc& r : requests)
        ASSERT_EQ(Call(jbn1sasvr_sareqsngltrace_1, r), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);

    const Sweep wide = DecodeSweep(got[0]);
    EXPECT_EQ(wide.seq, 0u);
    EXPECT_EQ(wide.traceMode, 0);
    ASSERT_EQ(wide.levels.size(), 500u);
    EXPECT_DOUBLE_EQ(wide.step, 10.0 / 499);
    EXPECT_EQ(wide.res, 0.005);
    EXPECT_EQ(wide.sweepTime, 1000.0);
    double carrierLow = 1e9, noiseHigh = -1e9;
    double f = wide.start;
    for (std::size_t i = 0; i < wide.levels.size(); ++i, f += wide.step)
    {
        const double q = CJbnPort::CutFrequency(f);
        if (q > 26.5 && q < 27.5)
            carrierLow = std::min(carrierLow, wide.levels[i]);
        else
            noiseHigh = std::max(noiseHigh, wide.levels[i]);
    }
    EXPECT_GE(carrierLow - noiseHigh, 26.0 - 0.01);

    const Sweep narrow = DecodeSweep(got[1]);
    EXPECT_EQ(narrow.seq, 1u);
    EXPECT_EQ(narrow.levels.size(), 201u);
    EXPECT_DOUBLE_EQ(narrow.step, 0.005);

    const Sweep zero = DecodeSweep(got[2]);
    EXPECT_EQ(zero.traceMode, 1);
    ASSERT_EQ(zero.levels.size(), 500u);
    EXPECT_EQ(zero.step, 0.0);
    EXPECT_EQ(zero.res, 1.0);
    EXPECT_EQ(zero.sweepTime, 500.0);
    const double lowMax = *std::max_element(zero.levels.begin(), zero.levels.begin() + 106);
    const double highMin = *std::min_element(zero.levels.begin() + 106, zero.levels.begin() + 166);
    EXPECT_GT(highMin - lowMax, 49.0);
}

// Two connections per card of either kind; the third is refused. A card not in service, a disabled port
// and a port index that names no port are refused; unknown socket ports answer by kind of request.
TEST_F(SimAnalyzer, ConnectionsAndRefusals)
{
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 2, 0), kNotReady);
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetPort(1, 5)->m_usPortState = 0;
    }
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 5), kBad);
    EXPECT_EQ(Connect(jbn1sasvr_demodconnect_1, 1, 8), kBad);
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 16, 0), kBad);
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 0), 0u);
    EXPECT_EQ(Connect(jbn1sasvr_demodconnect_1, 1, 1), 0u);
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 2), kTooMany);
    EXPECT_EQ(Connect(jbn1sasvr_demodconnect_1, 1, 2), kTooMany);

    JBN1SAReqStc unknown = Request(0, 20.0, 1.0);
    unknown.usSocketPort = 1;
    EXPECT_EQ(Call(jbn1sasvr_sareqmulttrace_1, unknown), 0u);
    EXPECT_EQ(Call(jbn1sasvr_sareqsngltrace_1, unknown), kBad);
    EXPECT_EQ(Call(jbn1sasvr_sahaltmulttrace_1, JBN1SAPortSocketStc{1, 0, 1}), 0u);
    EXPECT_EQ(Call(jbn1sasvr_sadisconnect_1, JBN1SAPortSocketStc{1, 0, 1}), kBad);

    EXPECT_EQ(Call(jbn1sasvr_sadisconnect_1, JBN1SAPortSocketStc{1, 0, host.Port()}), 0u);
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 2), 0u);
}

// A host that stops acknowledging: the analyzer's and the demodulator's connections leave the card's
// shared count, so two new ones connect, and requests for the dropped sockets answer DEVERR_BAD_ARGUMENT.
TEST_F(SimAnalyzer, FailedHostsGiveBackTheirPlaces)
{
    CFakeDataHost brokenSa;
    CFakeDataHost brokenDemod;
    brokenSa.CloseOnNextMessage();
    brokenDemod.CloseOnNextMessage();
    ASSERT_EQ(SimCall(jbn1sasvr_saconnect_1, sa, ConnectRequest(1, 0, brokenSa)), 0u);
    ASSERT_EQ(SimCall(jbn1sasvr_demodconnect_1, sa, ConnectRequest(1, 1, brokenDemod)), 0u);
    JBN1SAReqStc sweep = Request(0, 20.0, 1.0);
    sweep.usSocketPort = brokenSa.Port();
    Jbn3DemodReqXdrStc result{};
    result.usJBNID = 1;
    result.usPortID = 1;
    result.usSocketPort = brokenDemod.Port();
    ASSERT_EQ(Call(jbn1sasvr_sareqsngltrace_1, sweep), 0u);
    ASSERT_EQ(Call(jbn1sasvr_demodreqsngltrace_1, result), 0u);
    const auto count = [this]
    {
        std::lock_guard guard(sim.Doc().m_lock);
        return sim.Doc().m_jbnMgr.GetCard(1)->m_usSaDemodCount;
    };
    for (int tries = 0; tries < 100 && count() != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(Call(jbn1sasvr_sareqsngltrace_1, sweep), kBad);
    EXPECT_EQ(Call(jbn1sasvr_demodreqsngltrace_1, result), kBad);
    EXPECT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 0), 0u);
    EXPECT_EQ(Connect(jbn1sasvr_demodconnect_1, 1, 1), 0u);
}

// The demodulator's MER runs 2000 down to 700, then 3000 with status 2, then 2500; carrier levels step by
// 100 over ten; port 2 gives mode 2 and cycles through four 136-point cluster patterns; port 1 lines of
// 126, 252, 378 and 504 points; port 3 a 512-point grid walk.
TEST_F(SimAnalyzer, DemodulatorCyclesAndPatterns)
{
    CConstellationGen::ResetCounters();
    ASSERT_EQ(Connect(jbn1sasvr_demodconnect_1, 1, 2), 0u);
    Jbn3DemodReqXdrStc request{};
    request.usJBNID = 1;
    request.usPortID = 2;
    request.usSocketPort = host.Port();
    request.carrierLevel = 7;
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(Call(jbn1sasvr_demodreqsngltrace_1, request), 0u);
    std::vector<ReceivedData> got = host.WaitFor(17);
    ASSERT_EQ(got.size(), 17u);
    std::vector<Demod> results;
    for (const ReceivedData& m : got)
        results.push_back(DecodeDemod(m));
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        EXPECT_EQ(results[i].seq, i + 1);
        EXPECT_EQ(results[i].level, static_cast<short>(100 * (i % 10) + 7)) << i;
        EXPECT_EQ(results[i].mode, 2);
        EXPECT_EQ(results[i].points.size(), 136u);
        const short expectedMer = i == 14 ? 3000 : static_cast<short>(2500 - 100 * ((i + 5) % 20));
        EXPECT_EQ(results[i].mer, expectedMer) << i;
        EXPECT_EQ(results[i].status, i == 14 ? 2 : 0) << i;
    }
    EXPECT_EQ(results[15].mer, 2500);
    EXPECT_NE(results[0].points, results[1].points);
    EXPECT_EQ(results[0].points, results[4].points); // four patterns in turn
    // The first block of pattern 0 at (-101, 101): (-14140, 14140) first.
    EXPECT_EQ(results[0].points[0], CConstellationGen::Point(-14140, 14140));

    ASSERT_EQ(Call(jbn1sasvr_demoddisconnect_1, JBN1SAPortSocketStc{1, 2, host.Port()}), 0u);
    const struct
    {
        u_short port;
        std::vector<std::size_t> sizes;
        short mode;
    } rows[] = {{1, {126, 252, 378, 504}, 1}, {3, {512, 512}, 1}};
    for (const auto& row : rows)
    {
        CFakeDataHost other;
        JBN1ConnectReqStc a{1, row.port, "127.0.0.1", other.Port()};
        u_int r = 1;
        ASSERT_EQ(jbn1sasvr_demodconnect_1(&a, &r, sa), RPC_SUCCESS);
        ASSERT_EQ(r, 0u);
        request.usPortID = row.port;
        request.usSocketPort = other.Port();
        for (std::size_t i = 0; i < row.sizes.size(); ++i)
            ASSERT_EQ(Call(jbn1sasvr_demodreqsngltrace_1, request), 0u);
        got = other.WaitFor(row.sizes.size());
        ASSERT_EQ(got.size(), row.sizes.size());
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            const Demod d = DecodeDemod(got[i]);
            EXPECT_EQ(d.points.size(), row.sizes[i]) << row.port << " " << i;
            EXPECT_EQ(d.mode, row.mode);
            if (row.port == 3 && i == 0)
            {
                EXPECT_EQ(d.points[0], CConstellationGen::Point(-26670, -26250));
            }
            if (row.port == 1 && i == 0)
            {
                EXPECT_EQ(d.points[0], CConstellationGen::Point(-6930, 13230));
            }
        }
        ASSERT_EQ(Call(jbn1sasvr_demoddisconnect_1, JBN1SAPortSocketStc{1, row.port, other.Port()}), 0u);
    }
}

// A multi request repeats (the demodulator's every 500 ms whatever the request says) until Halt; a second
// multi request replaces the running sender.
TEST_F(SimAnalyzer, MultiTracesRepeatUntilHalt)
{
    ASSERT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 4), 0u);
    JBN1SAReqStc r = Request(4, 20.0, 2.0);
    r.ulIntervalTime = 20000; // 20 ms
    ASSERT_EQ(Call(jbn1sasvr_sareqmulttrace_1, r), 0u);
    ASSERT_GE(host.WaitFor(3).size(), 3u);
    ASSERT_EQ(Call(jbn1sasvr_sareqmulttrace_1, r), 0u);
    const std::size_t before = host.Messages().size();
    ASSERT_GE(host.WaitFor(before + 2).size(), before + 2);
    ASSERT_EQ(Call(jbn1sasvr_sahaltmulttrace_1, JBN1SAPortSocketStc{1, 4, host.Port()}), 0u);
    ASSERT_EQ(Call(jbn1sasvr_sadisconnect_1, JBN1SAPortSocketStc{1, 4, host.Port()}), 0u);
    const std::vector<ReceivedData> got = host.Messages();
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(DecodeSweep(got[i]).seq, i);
}

// Spans off the wire that are infinite or not a number still give one well-formed sweep each.
TEST_F(SimAnalyzer, UnusableSpansStillSweep)
{
    ASSERT_EQ(Connect(jbn1sasvr_saconnect_1, 1, 6), 0u);
    const double spans[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                            1e300};
    for (double span : spans)
        ASSERT_EQ(Call(jbn1sasvr_sareqsngltrace_1, Request(6, 20.0, span)), 0u);
    const std::vector<ReceivedData> got = host.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(DecodeSweep(got[0]).levels.size(), 1u);
    EXPECT_EQ(DecodeSweep(got[1]).traceMode, 1); // not a positive span: zero span
    EXPECT_EQ(DecodeSweep(got[2]).levels.size(), 500u);
}
