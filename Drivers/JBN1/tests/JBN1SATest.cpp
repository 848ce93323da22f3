// JBN1SA against the test unit and a pusher playing the card's side of the data socket: the 5 kHz grid of
// the four frequency methods (also above 163.835 MHz), the limits of the other settings and the card
// model, the trace mode, the requests and their flag, and the traces: in sync or not, cut to 500 points,
// and the read modes.
#include "Drivers/JBN1/JBN1SA.h"

#include "JBN1DataTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;
using zp::jbn1::testing::Fence;
using zp::jbn1::testing::kServer;
using zp::jbn1::testing::PushAndAck;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kSAUnit = "127.0.11.3";
constexpr const char* kSAProgram = "JBN1SASVR";

class JBN1SATest : public zp::jbn1::testing::DataObjectFixture<CJBN1SA, IJBN1SA>
{
protected:
    void SetUp() override { StartFor(kSAUnit, kSAProgram); }
    HRESULT Connect(USHORT usQueueSize = 5)
    {
        CBstr server(kServer);
        return m_sa->Connect(server.Get(), Address(), 3, 6, usQueueSize);
    }
    void ConnectAndAttach()
    {
        ASSERT_HR(S_OK, Connect());
        AttachPortPusher(JBN1SASVR_SAConnect, 3, 6);
    }
    // The setting counter the unit was sent with the last single-trace request.
    std::uint32_t SentCounter()
    {
        m_unit.ClearRequests();
        EXPECT_HR(S_OK, m_sa->ReqSnglTrace());
        JBN1SAReqStc request{};
        EXPECT_TRUE(LastArgs(m_unit, kSAProgram, JBN1SASVR_SAReqSnglTrace, &request));
        return request.ulSettingCounter;
    }
    static std::vector<char> TraceMessage(std::uint32_t seq, std::uint32_t counter, std::uint16_t usNumPnts,
                                          u_int cWords)
    {
        std::vector<u_int> words(cWords);
        for (u_int i = 0; i < cWords; ++i)
            words[i] = 0x00010000u * (i + 1) + i;
        JBN1SATraceMsgStc message{};
        message.ulSeqNum = seq;
        message.nDataValid = 1;
        message.bUncal = 1;
        message.dwTimeSpan = 2.5;
        message.dwTestPntComp = 0.75;
        message.Req.ulSettingCounter = counter;
        message.Req.dwCenterFreq = 30.0;
        message.Req.nRBW = 2;
        message.Req.ulTimeSpan = 700;
        message.Req.ulIntervalTime = 99;
        message.dwXStart = 5.0;
        message.dwXStep = 0.1;
        message.dwYBase = -40.0;
        message.dwYStep = 0.01;
        message.usNumPnts = usNumPnts;
        message.ulPackedVals.ulPackedVals_len = cWords;
        message.ulPackedVals.ulPackedVals_val = words.data();
        return CTestDataPusher::Frame(0, CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1SATraceMsgStc), &message));
    }

    ComPtr<IJBN1SA>& m_sa = m_object;
};

enum class Op
{
    Center,
    Span,
    Start,
    Stop
};
} // namespace

// Rows: frequency changes after SetFreqRange and the four frequencies they leave, on the 5 kHz grid: the
// centre kept and the span shrunk at an edge, the span kept and the centre moved, start past stop, a span
// as wide as the range, and a range above 163.835 MHz (where a 16-bit grid number would wrap).
TEST_F(JBN1SATest, FrequencyGrid)
{
    struct Step
    {
        Op op;
        double value;
    };
    struct Case
    {
        const char* name;
        double dMin, dMax;
        std::vector<Step> steps;
        double centre, span, start, stop;
    };
    const Case cases[] = {
        {"centre near the lower edge", 5, 65, {{Op::Span, 10}, {Op::Center, 6}}, 6, 2, 5, 7},
        {"span near the upper edge", 5, 65, {{Op::Center, 60}, {Op::Span, 20}}, 55, 20, 45, 65},
        {"start past the stop", 5, 65, {{Op::Stop, 30}, {Op::Start, 40}}, 40, 0, 40, 40},
        {"stop below the start", 5, 65, {{Op::Start, 20}, {Op::Stop, 10}}, 10, 0, 10, 10},
        {"span of the whole range", 5, 65, {{Op::Span, 60}}, 35, 60, 5, 65},
        {"grid of 5 kHz", 5, 65, {{Op::Start, 10.0012}, {Op::Stop, 10.0046}}, 10, 0.005, 10, 10.005},
        {"range above 163.835 MHz", 5, 1000, {{Op::Center, 500}, {Op::Span, 200}}, 500, 200, 400, 600},
        {"stop at 862 MHz", 5, 1000, {{Op::Stop, 862}, {Op::Start, 170}}, 516, 692, 170, 862},
    };
    ASSERT_HR(S_OK, Connect());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_HR(S_OK, m_sa->SetFreqRange(c.dMin, c.dMax));
        for (const Step& step : c.steps)
        {
            HRESULT hr = E_FAIL;
            switch (step.op)
            {
            case Op::Center:
                hr = m_sa->PutCenterFreq(step.value);
                break;
            case Op::Span:
                hr = m_sa->PutFreqSpan(step.value);
                break;
            case Op::Start:
                hr = m_sa->PutStartFreq(step.value);
                break;
            case Op::Stop:
                hr = m_sa->PutStopFreq(step.value);
                break;
            }
            EXPECT_HR(S_OK, hr);
        }
        JBN1SAConfigStc config{};
        ASSERT_HR(S_OK, m_sa->GetConfig(&config));
        EXPECT_DOUBLE_EQ(config.dwCenterFreq, c.centre);
        EXPECT_DOUBLE_EQ(config.dwFreqSpan, c.span);
        EXPECT_DOUBLE_EQ(config.dwStartFreq, c.start);
        EXPECT_DOUBLE_EQ(config.dwStopFreq, c.stop);
    }
}

// Frequencies outside the range and a span wider than it are refused and change neither the setting nor
// the counter; before SetFreqRange the range is 0 to 0.
TEST_F(JBN1SATest, FrequenciesOutsideTheRange)
{
    ASSERT_HR(S_OK, Connect());
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutCenterFreq(10));
    ASSERT_HR(S_OK, m_sa->SetFreqRange(5, 65));
    const std::uint32_t counter = SentCounter();
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutCenterFreq(65.001));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutStartFreq(4.999));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutStopFreq(66));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutFreqSpan(60.001));
    double span = 0;
    ASSERT_HR(S_OK, m_sa->GetFreqSpan(&span));
    EXPECT_EQ(span, 60.0);
    EXPECT_EQ(SentCounter(), counter);
    EXPECT_HR(S_OK, m_sa->PutFreqSpan(60));
    EXPECT_EQ(SentCounter(), counter + 1);
}

// A NaN passes no range check: every frequency and level setting refuses it and keeps what it held.
TEST_F(JBN1SATest, NotANumberIsRefused)
{
    ASSERT_HR(S_OK, Connect());
    ASSERT_HR(S_OK, m_sa->SetFreqRange(5, 65));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    JBN1SAConfigStc before{};
    ASSERT_HR(S_OK, m_sa->GetConfig(&before));
    const std::uint32_t counter = SentCounter();
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutCenterFreq(nan));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutFreqSpan(nan));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutStartFreq(nan));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutStopFreq(nan));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutTrigLevel(nan));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutRefLevel(nan));
    JBN1SAConfigStc after{};
    ASSERT_HR(S_OK, m_sa->GetConfig(&after));
    EXPECT_EQ(before.dwCenterFreq, after.dwCenterFreq);
    EXPECT_EQ(before.dwFreqSpan, after.dwFreqSpan);
    EXPECT_EQ(before.dwStartFreq, after.dwStartFreq);
    EXPECT_EQ(before.dwStopFreq, after.dwStopFreq);
    EXPECT_EQ(before.dwTrigLevel, after.dwTrigLevel);
    EXPECT_EQ(before.dwRefLevel, after.dwRefLevel);
    EXPECT_EQ(SentCounter(), counter);
}

// Rows: each setting's limits, the 0 that stands for a default code, and the wider codes of a JBN3;
// a refused value leaves the setting and the counter unchanged.
TEST_F(JBN1SATest, SettingLimits)
{
    struct Case
    {
        const char* name;
        const char* model;
        HRESULT (*put)(IJBN1SA*);
        HRESULT expected;
        double (*get)(IJBN1SA*);
        double value; // what the getter shows afterwards
    };
    const auto rbw = [](IJBN1SA* sa)
    {
        SHORT v = -1;
        EXPECT_HR(S_OK, sa->GetRBW(&v));
        return double(v);
    };
    const auto vbw = [](IJBN1SA* sa)
    {
        SHORT v = -1;
        EXPECT_HR(S_OK, sa->GetVBW(&v));
        return double(v);
    };
    const auto det = [](IJBN1SA* sa)
    {
        SHORT v = -1;
        EXPECT_HR(S_OK, sa->GetDetMode(&v));
        return double(v);
    };
    const auto dwell = [](IJBN1SA* sa)
    {
        ULONG v = 0;
        EXPECT_HR(S_OK, sa->GetDwellTime(&v));
        return double(v);
    };
    const auto trigLevel = [](IJBN1SA* sa)
    {
        double v = 0;
        EXPECT_HR(S_OK, sa->GetTrigLevel(&v));
        return v;
    };
    const auto timeSpan = [](IJBN1SA* sa)
    {
        ULONG v = 0;
        EXPECT_HR(S_OK, sa->GetTimeSpan(&v));
        return double(v);
    };
    const auto refLevel = [](IJBN1SA* sa)
    {
        double v = 0;
        EXPECT_HR(S_OK, sa->GetRefLevel(&v));
        return v;
    };
    const auto trigMode = [](IJBN1SA* sa)
    {
        SHORT v = -1;
        EXPECT_HR(S_OK, sa->GetTrigMode(&v));
        return double(v);
    };
    const Case cases[] = {
        {"RBW 0 is 2", "JBN1", [](IJBN1SA* sa) { return sa->PutRBW(0); }, S_OK, rbw, 2},
        {"RBW 4 on a JBN1", "JBN1", [](IJBN1SA* sa) { return sa->PutRBW(4); }, DEVERR_BAD_ARGUMENT, rbw, 2},
        {"RBW 9 on a JBN3", "JBN3", [](IJBN1SA* sa) { return sa->PutRBW(9); }, S_OK, rbw, 9},
        {"RBW 10 on a JBN3", "JBN3", [](IJBN1SA* sa) { return sa->PutRBW(10); }, DEVERR_BAD_ARGUMENT, rbw, 9},
        {"VBW 0 is 3", "JBN1", [](IJBN1SA* sa) { return sa->PutVBW(0); }, S_OK, vbw, 3},
        {"VBW 6", "JBN1", [](IJBN1SA* sa) { return sa->PutVBW(6); }, DEVERR_BAD_ARGUMENT, vbw, 3},
        {"detector 2 on a JBN1", "JBN1", [](IJBN1SA* sa) { return sa->PutDetMode(2); }, DEVERR_BAD_ARGUMENT,
         det, 1},
        {"detector 2 on a JBN3", "JBN3", [](IJBN1SA* sa) { return sa->PutDetMode(2); }, S_OK, det, 2},
        {"dwell 100000", "JBN1", [](IJBN1SA* sa) { return sa->PutDwellTime(100000); }, S_OK, dwell, 100000},
        {"dwell 100001", "JBN1", [](IJBN1SA* sa) { return sa->PutDwellTime(100001); }, DEVERR_BAD_ARGUMENT,
         dwell, 100000},
        {"trigger mode 4", "JBN1", [](IJBN1SA* sa) { return sa->PutTrigMode(4); }, DEVERR_BAD_ARGUMENT,
         trigMode, 0},
        {"trigger level -60", "JBN1", [](IJBN1SA* sa) { return sa->PutTrigLevel(-60); }, S_OK, trigLevel,
         -60},
        {"trigger level 60.5", "JBN1", [](IJBN1SA* sa) { return sa->PutTrigLevel(60.5); },
         DEVERR_BAD_ARGUMENT, trigLevel, -60},
        {"time span 499", "JBN1", [](IJBN1SA* sa) { return sa->PutTimeSpan(499); }, DEVERR_BAD_ARGUMENT,
         timeSpan, 500},
        {"reference level -200", "JBN1", [](IJBN1SA* sa) { return sa->PutRefLevel(-200); }, S_OK, refLevel,
         -200},
        {"reference level 201", "JBN1", [](IJBN1SA* sa) { return sa->PutRefLevel(201); }, DEVERR_BAD_ARGUMENT,
         refLevel, -200},
    };
    ASSERT_HR(S_OK, Connect());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBstr model(c.model);
        ASSERT_HR(S_OK, m_sa->SetModelNumber(model.Get()));
        const std::uint32_t counter = SentCounter();
        EXPECT_HR(c.expected, c.put(m_sa.Get()));
        EXPECT_EQ(c.get(m_sa.Get()), c.value);
        EXPECT_EQ(SentCounter(), c.expected == S_OK ? counter + 1 : counter);
    }
}

// Trace mode 1 makes the span 0 around the centre, mode 0 afterwards the width of the range, 2 is
// refused; a request recomputes the mode from the span.
TEST_F(JBN1SATest, TraceModeSetsTheSpan)
{
    ASSERT_HR(S_OK, Connect());
    ASSERT_HR(S_OK, m_sa->SetFreqRange(5, 65));
    ASSERT_HR(S_OK, m_sa->PutCenterFreq(20));
    ASSERT_HR(S_OK, m_sa->PutTraceMode(1));
    JBN1SAConfigStc config{};
    ASSERT_HR(S_OK, m_sa->GetConfig(&config));
    EXPECT_EQ(config.dwFreqSpan, 0.0);
    EXPECT_EQ(config.dwCenterFreq, 20.0);
    EXPECT_EQ(config.nTraceMode, 1);
    ASSERT_HR(S_OK, m_sa->PutTraceMode(0));
    ASSERT_HR(S_OK, m_sa->GetConfig(&config));
    EXPECT_EQ(config.dwFreqSpan, 60.0);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_sa->PutTraceMode(2));

    ASSERT_HR(S_OK, m_sa->PutFreqSpan(0));
    ASSERT_HR(S_OK, m_sa->ReqSnglTrace());
    JBN1SAReqStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kSAProgram, JBN1SASVR_SAReqSnglTrace, &request));
    EXPECT_EQ(request.nTraceMode, 1);
    EXPECT_EQ(request.usJBNID, 3);
    EXPECT_EQ(request.ulIntervalTime, 0u);
    EXPECT_EQ(request.ulTimeSpan, 500u);
}

// Without a connection only SetFreqRange, SetModelNumber and GetDwellTime answer; the requests keep their
// flag: Halt without repeated traces sends nothing, a second request is pending, Abort is refused while
// traces repeat.
TEST_F(JBN1SATest, ConnectionAndRequestFlag)
{
    double d = 0;
    ULONG dwell = 0;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_sa->PutRefLevel(1));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_sa->GetCenterFreq(&d));
    EXPECT_HR(S_OK, m_sa->GetDwellTime(&dwell));
    EXPECT_EQ(dwell, 10u);
    EXPECT_HR(S_OK, m_sa->SetFreqRange(5, 65));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, Connect(4));

    ASSERT_HR(S_OK, Connect());
    EXPECT_HR(S_OK, Connect());
    EXPECT_EQ(m_unit.CountOf(kSAProgram, JBN1SASVR_SAConnect), 1u);
    EXPECT_HR(DEVERR_NO_REQUEST, m_sa->HaltMultTrace());
    EXPECT_EQ(m_unit.CountOf(kSAProgram, JBN1SASVR_SAHaltMultTrace), 0u);
    ASSERT_HR(S_OK, m_sa->ReqMultTrace(250000));
    JBN1SAReqStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kSAProgram, JBN1SASVR_SAReqMultTrace, &request));
    EXPECT_EQ(request.ulIntervalTime, 250000u);
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_sa->ReqSnglTrace());
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_sa->ReqMultTrace(1));
    EXPECT_HR(DEVERR_NO_REQUEST, m_sa->AbortSnglTrace());
    EXPECT_HR(S_OK, m_sa->HaltMultTrace());
    EXPECT_EQ(m_unit.CountOf(kSAProgram, JBN1SASVR_SAHaltMultTrace), 1u);
    EXPECT_HR(S_OK, m_sa->AbortSnglTrace());
    m_unit.Answer(kSAProgram, JBN1SASVR_SADisconnect, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    EXPECT_HR(DEVERR_NOT_READY, m_sa->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_sa->Disconnect());
}

// A trace measured with the counter now held reads in sync, one from before a setting change does not;
// a trace of 600 points is queued with 500; the echoed request becomes the trace's setting; mode 1 reads
// the newest and empties the queue.
TEST_F(JBN1SATest, TracesSyncCutAndReadModes)
{
    ConnectAndAttach();
    ASSERT_HR(S_OK, m_sa->SetFreqRange(5, 65));
    const std::uint32_t counter = SentCounter();
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(1, counter, 600, 250)), 1u);
    ASSERT_TRUE(Fence(m_pusher));
    _SAPackedTrace trace{};
    USHORT inQueue = 0;
    ASSERT_HR(S_OK, m_sa->ReadTrace(&trace, 0, &inQueue));
    EXPECT_EQ(inQueue, 1);
    EXPECT_EQ(trace.nSync, 1);
    EXPECT_EQ(trace.nDataValid, 1);
    EXPECT_EQ(trace.bUncal, 1);
    EXPECT_EQ(trace.nNumDataPnts, 500);
    EXPECT_EQ(trace.ulPackedVals[249], 0x00FA0000u + 249);
    EXPECT_EQ(trace.Config.dwCenterFreq, 30.0);
    EXPECT_EQ(trace.Config.nRBW, 2);
    EXPECT_EQ(trace.Config.ulTimeSpan, 700u);
    EXPECT_EQ(trace.dwYBase, -40.0);
    EXPECT_EQ(trace.dwTestPntComp, 0.75);

    ASSERT_HR(S_OK, m_sa->PutRefLevel(10));
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(2, counter, 7, 4)), 2u);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(3, counter + 1, 7, 4)), 3u);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(4, counter + 1, 7, 4)), 4u);
    ASSERT_TRUE(Fence(m_pusher));
    ASSERT_HR(S_OK, m_sa->ReadTrace(&trace, 0, &inQueue));
    EXPECT_EQ(inQueue, 3);
    EXPECT_EQ(trace.nSync, 0);
    EXPECT_EQ(trace.nNumDataPnts, 7);
    EXPECT_EQ(trace.ulPackedVals[4], 0u);
    ASSERT_HR(S_OK, m_sa->ReadTrace(&trace, 1, &inQueue));
    EXPECT_EQ(inQueue, 2);
    EXPECT_EQ(trace.nSync, 1);
    trace.nDataValid = 5;
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, m_sa->ReadTrace(&trace, 0, &inQueue));
    EXPECT_EQ(inQueue, 0);
    EXPECT_EQ(trace.nDataValid, 0);

    m_pusher.Close();
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return m_sa->ReadTrace(&trace, 0, &inQueue) == DEVERR_NO_RESULT; }));
    EXPECT_HR(S_OK, m_sa->Disconnect());
    trace.nDataValid = 5;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_sa->ReadTrace(&trace, 0, &inQueue));
    EXPECT_EQ(trace.nDataValid, 0);
}

// Rows: every [out] pointer of the analyzer given as null answers E_POINTER and writes nothing; a trace
// queued before the refused read is still there for the next one.
TEST_F(JBN1SATest, NullOutPointersAnswerEPointer)
{
    struct Row
    {
        const char* name;
        HRESULT (*call)(IJBN1SA*);
    };
    const Row rows[] = {
        {"GetCenterFreq", [](IJBN1SA* sa) { return sa->GetCenterFreq(nullptr); }},
        {"GetFreqSpan", [](IJBN1SA* sa) { return sa->GetFreqSpan(nullptr); }},
        {"GetStartFreq", [](IJBN1SA* sa) { return sa->GetStartFreq(nullptr); }},
        {"GetStopFreq", [](IJBN1SA* sa) { return sa->GetStopFreq(nullptr); }},
        {"GetRBW", [](IJBN1SA* sa) { return sa->GetRBW(nullptr); }},
        {"GetVBW", [](IJBN1SA* sa) { return sa->GetVBW(nullptr); }},
        {"GetDetMode", [](IJBN1SA* sa) { return sa->GetDetMode(nullptr); }},
        {"GetDwellTime", [](IJBN1SA* sa) { return sa->GetDwellTime(nullptr); }},
        {"GetConfig", [](IJBN1SA* sa) { return sa->GetConfig(nullptr); }},
        {"GetTraceMode", [](IJBN1SA* sa) { return sa->GetTraceMode(nullptr); }},
        {"GetTrigMode", [](IJBN1SA* sa) { return sa->GetTrigMode(nullptr); }},
        {"GetTrigLevel", [](IJBN1SA* sa) { return sa->GetTrigLevel(nullptr); }},
        {"GetTrigDelay", [](IJBN1SA* sa) { return sa->GetTrigDelay(nullptr); }},
        {"GetTimeSpan", [](IJBN1SA* sa) { return sa->GetTimeSpan(nullptr); }},
        {"GetRefLevel", [](IJBN1SA* sa) { return sa->GetRefLevel(nullptr); }},
        {"ReadTrace without a trace",
         [](IJBN1SA* sa)
         {
             USHORT inQueue = 0;
             return sa->ReadTrace(nullptr, 0, &inQueue);
         }},
        {"ReadTrace without a count",
         [](IJBN1SA* sa)
         {
             _SAPackedTrace trace{};
             return sa->ReadTrace(&trace, 0, nullptr);
         }},
    };
    ConnectAndAttach();
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(1, SentCounter(), 7, 4)), 1u);
    ASSERT_TRUE(Fence(m_pusher));
    for (const Row& row : rows)
        EXPECT_HR(E_POINTER, row.call(m_sa.Get())) << row.name;
    _SAPackedTrace trace{};
    USHORT inQueue = 0;
    EXPECT_HR(S_OK, m_sa->ReadTrace(&trace, 0, &inQueue));
    EXPECT_EQ(inQueue, 1);
    EXPECT_EQ(trace.nNumDataPnts, 7);
}
