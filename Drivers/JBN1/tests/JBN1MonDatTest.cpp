// JBN1MonDat against the test unit and a pusher playing the unit's side of the data socket: the checks of
// Connect, the requests and their flag, data sets gathered from trace records (restarted by a frequency
// trace, cut by a record that cannot be taken in), the bounded queue and the two read modes, the packed
// words of traces of different lengths, and the end of the data connection.
#include "Drivers/JBN1/JBN1MonDat.h"

#include "JBN1DataTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
constexpr const char* kMonDatUnit = "127.0.11.2";
constexpr const char* kMonDatProgram = "JBN1MONDATASVR";

// One pushed trace record: card 0 is the frequency trace. codes are packed two to a word.
std::vector<char> TraceMessage(std::uint32_t seq, std::uint16_t card, std::uint16_t port, double base,
                               std::vector<std::uint16_t> codes, std::uint16_t usNumPnts = 0xFFFF)
{
    std::uint32_t words[250] = {};
    const std::size_t count =
        codes.empty() ? 0 : zp::device::PackTraceCodes(codes.data(), codes.size(), words);
    JBN1MonDataTraceMsgStc message{};
    message.ulSeqNum = seq;
    message.dwTestPntComp = card ? 1.5 * port : 0.0;
    message.usJBNID = card;
    message.usPortID = port;
    message.MonPlanRev = {0x10003, 7};
    message.dwBase = base;
    message.dwStep = 0.005;
    message.usNumPnts = usNumPnts == 0xFFFF ? static_cast<std::uint16_t>(codes.size()) : usNumPnts;
    message.ulPackedVals.ulPackedVals_len = static_cast<u_int>(count);
    message.ulPackedVals.ulPackedVals_val = words;
    return CTestDataPusher::Frame(0, CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), &message),
                                  4, 5, 6);
}

// What one ReadTrace gave, in arrays prefilled with a marker so that untouched places show.
struct ReadOut
{
    static constexpr ULONG kMarker = 0xDEADBEEF;
    HRESULT hr = E_FAIL;
    USHORT usNumTrace = 77, usNumPnts = 77, usInQueue = 77;
    std::array<double, 9> base{}, step{};
    std::vector<ULONG> words = std::vector<ULONG>(9 * 250, kMarker);
    std::array<JBN1MonDataInfoStc, 9> info{};
};

class JBN1MonDatTest : public zp::jbn1::testing::DataObjectFixture<CJBN1MonDat, IJBN1MonDat>
{
protected:
    void SetUp() override { StartFor(kMonDatUnit, kMonDatProgram); }
    HRESULT Connect(USHORT usNumPorts, USHORT usQueueSize)
    {
        JBN1MonPortStc ports{};
        ports.usNumPorts = usNumPorts;
        for (USHORT i = 0; i < 8; ++i)
        {
            ports.usJBNID[i] = static_cast<USHORT>(1 + i % 2);
            ports.usPortID[i] = i;
        }
        CBstr server(kServer);
        return m_mon->Connect(server.Get(), Address(), &ports, usQueueSize);
    }
    void ConnectAndAttach(USHORT usNumPorts, USHORT usQueueSize = 5)
    {
        ASSERT_HR(S_OK, Connect(usNumPorts, usQueueSize));
        AttachPusher<JBN1MonConnectReqStc>(JBN1MONDATASVR_Connect);
    }
    // A complete set: the frequency trace and one trace per port, each of n points; base tells sets apart.
    void PushSet(std::uint32_t& seq, USHORT usNumPorts, double base, std::size_t n = 3)
    {
        std::vector<std::uint16_t> codes(n);
        for (std::size_t k = 0; k < n; ++k)
            codes[k] = static_cast<std::uint16_t>(100 * k + 1);
        ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(seq, 0, 0, base, codes)), seq);
        ++seq;
        for (USHORT p = 0; p < usNumPorts; ++p, ++seq)
            ASSERT_EQ(
                PushAndAck(m_pusher, TraceMessage(seq, static_cast<USHORT>(1 + p % 2), p, base + p, codes)),
                seq);
    }
    ReadOut Read(SHORT nMode)
    {
        ReadOut out;
        out.hr = m_mon->ReadTrace(&out.usNumTrace, &out.usNumPnts, out.base.data(), out.step.data(),
                                  out.words.data(), out.info.data(), nMode, &out.usInQueue);
        return out;
    }

    ComPtr<IJBN1MonDat>& m_mon = m_object;
};
} // namespace

// Rows: arguments Connect refuses before it asks the unit, and the smallest and largest it accepts.
TEST_F(JBN1MonDatTest, ConnectChecksQueueSizeAndPortList)
{
    struct Case
    {
        const char* name;
        USHORT usNumPorts;
        USHORT usQueueSize;
        HRESULT expected;
    };
    const Case cases[] = {
        {"queue of 4", 3, 4, DEVERR_BAD_ARGUMENT},
        {"no port", 0, 5, DEVERR_BAD_ARGUMENT},
        {"nine ports", 9, 5, DEVERR_BAD_ARGUMENT},
        {"one port, queue of 5", 1, 5, S_OK},
        {"eight ports", 8, 5, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.ClearRequests();
        EXPECT_HR(c.expected, Connect(c.usNumPorts, c.usQueueSize));
        EXPECT_EQ(m_unit.CountOf(kMonDatProgram, JBN1MONDATASVR_Connect), c.expected == S_OK ? 1u : 0u);
        if (c.expected == S_OK)
        {
            JBN1MonConnectReqStc request{};
            ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_Connect, &request));
            EXPECT_STREQ(request.szIPAddr, kServer);
            EXPECT_EQ(request.usNumPorts, c.usNumPorts);
            EXPECT_EQ(request.Ports[c.usNumPorts - 1].usPortID, c.usNumPorts - 1);
            if (c.usNumPorts < 8)
            {
                EXPECT_EQ(request.Ports[c.usNumPorts].usJBNID, 0);
            }
            EXPECT_HR(S_OK, m_mon->Disconnect());
        }
    }
    CBstr server(kServer);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_mon->Connect(server.Get(), Address(), nullptr, 5));
}

// A second Connect answers S_OK and sends nothing; every request names the socket port; a fresh or
// disconnected object refuses every method but Connect.
TEST_F(JBN1MonDatTest, ConnectOnceAndRequestsNameTheSocket)
{
    USHORT n = 0, inQueue = 0;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_mon->ReqSnglTrace());
    EXPECT_HR(DEVERR_NOT_CONNECTED,
              m_mon->ReadTrace(&n, &n, nullptr, nullptr, nullptr, nullptr, 0, &inQueue));
    ASSERT_HR(S_OK, Connect(2, 5));
    EXPECT_HR(S_OK, Connect(2, 5));
    EXPECT_EQ(m_unit.CountOf(kMonDatProgram, JBN1MONDATASVR_Connect), 1u);
    JBN1MonConnectReqStc connect{};
    ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_Connect, &connect));

    ASSERT_HR(S_OK, m_mon->ReqMultTrace(200000));
    JBN1MonDataReqStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_MonDataReqMultiTrace, &request));
    EXPECT_EQ(request.usSocketPort, connect.usSocketPort);
    EXPECT_EQ(request.ulIntervalTime, 200000u);
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_mon->ReqSnglTrace());

    // No reply to the halt: the flag stays; a reply of any status clears it.
    m_unit.Silent(kMonDatProgram, JBN1MONDATASVR_MonDataHaltMultiTrace);
    EXPECT_HR(DEVERR_COMM_FAILURE, m_mon->HaltMultTrace());
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_mon->ReqSnglTrace());
    // After a time-out the client is out of step (Interfaces/Device/README.md): the disconnect fails too,
    // and the object is unconnected all the same.
    EXPECT_HR(DEVERR_COMM_FAILURE, m_mon->Disconnect());
    ASSERT_HR(S_OK, Connect(2, 5));
    ASSERT_HR(S_OK, m_mon->ReqMultTrace(1));
    m_unit.Answer(kMonDatProgram, JBN1MONDATASVR_MonDataHaltMultiTrace,
                  zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    EXPECT_HR(DEVERR_NOT_READY, m_mon->HaltMultTrace());
    EXPECT_HR(S_OK, m_mon->ReqSnglTrace());
    ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_MonDataReqSnglTrace, &request));
    EXPECT_EQ(request.ulIntervalTime, 0u);

    EXPECT_HR(S_OK, m_mon->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_mon->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_mon->HaltMultTrace());
}

// With three ports a set is four records; a frequency trace after two records starts the set again and
// the two are dropped, so exactly one set is queued and it holds the later records.
TEST_F(JBN1MonDatTest, FrequencyTraceRestartsASet)
{
    ConnectAndAttach(3);
    std::uint32_t seq = 10;
    const std::vector<std::uint16_t> codes = {1, 2, 3};
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(seq, 0, 0, 1.0, codes)), seq);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(++seq, 1, 0, 1.0, codes)), seq);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(++seq, 2, 1, 1.0, codes)), seq);
    ++seq;
    PushSet(seq, 3, 50.0);
    ASSERT_TRUE(Fence(m_pusher));

    ReadOut out = Read(0);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usInQueue, 1);
    EXPECT_EQ(out.usNumTrace, 4);
    EXPECT_EQ(out.base[0], 50.0);
    EXPECT_EQ(out.base[3], 52.0);
    EXPECT_EQ(out.info[0].usJBNID, 0);
    EXPECT_EQ(out.info[2].usJBNID, 2);
    EXPECT_EQ(out.info[2].usPortID, 1);
    EXPECT_EQ(out.info[2].dwTestPntComp, 1.5);
    EXPECT_EQ(out.info[2].MonPlanRev.uMajorRevNo, 3); // the 32-bit revision cut to 16 bits
    EXPECT_EQ(out.info[2].MonPlanRev.uMinorRevNo, 7);
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, Read(0).hr);
}

// Queue of 5 and nobody reading: the sixth set pushes out the first. Mode 0 takes the oldest and leaves
// the rest; mode 1 takes the newest, reports what was queued and leaves the queue empty.
TEST_F(JBN1MonDatTest, BoundedQueueAndReadModes)
{
    ConnectAndAttach(1);
    std::uint32_t seq = 0;
    for (int set = 1; set <= 6; ++set)
        PushSet(seq, 1, 10.0 * set);
    ASSERT_TRUE(Fence(m_pusher));

    ReadOut out = Read(0);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usInQueue, 5);
    EXPECT_EQ(out.base[0], 20.0);
    out = Read(0);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usInQueue, 4);
    EXPECT_EQ(out.base[0], 30.0);
    out = Read(1);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usInQueue, 3);
    EXPECT_EQ(out.base[0], 60.0);
    out = Read(0);
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, out.hr);
    EXPECT_EQ(out.usInQueue, 0);
}

// Before the first set: the success code DEVSTAT_QUEUE_EMPTY, 0 queued, and nothing else written.
TEST_F(JBN1MonDatTest, EmptyQueueLeavesTheOutputsUntouched)
{
    ConnectAndAttach(2);
    const ReadOut out = Read(0);
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, out.hr);
    EXPECT_EQ(out.usInQueue, 0);
    EXPECT_EQ(out.usNumTrace, 77);
    EXPECT_EQ(out.usNumPnts, 77);
    EXPECT_EQ(out.words[0], ReadOut::kMarker);
    EXPECT_EQ(out.base[0], 0.0);
}

// Rows: the words a trace of n points fills (((n - 1) div 2) + 1), the high half of an odd trace's last
// word 0, the codes as pushed (65535: no value) and the places past the words untouched. A port trace
// shorter than the frequency trace shows 0 in the words it lacks, never the caller's old contents.
TEST_F(JBN1MonDatTest, PackedWordsOfEachTrace)
{
    struct Case
    {
        const char* name;
        std::size_t n;      // points of the frequency trace and the first port
        std::size_t nShort; // points of the second port
        std::size_t words;
    };
    const Case cases[] = {
        {"7 points", 7, 3, 4},
        {"1 point", 1, 1, 1},
        {"500 points", 500, 20, 250},
    };
    ConnectAndAttach(2, 10);
    std::uint32_t seq = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> codes(c.n);
        for (std::size_t k = 0; k < c.n; ++k)
            codes[k] = static_cast<std::uint16_t>(k == 1 ? 65535 : 1000 + k);
        const std::vector<std::uint16_t> shortCodes(codes.begin(),
                                                    codes.begin() + static_cast<long>(c.nShort));
        ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(seq, 0, 0, 0.5, codes)), seq);
        ++seq;
        ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(seq, 1, 0, -20.0, codes)), seq);
        ++seq;
        ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(seq, 2, 1, -30.0, shortCodes)), seq);
        ++seq;
        ASSERT_TRUE(Fence(m_pusher));

        const ReadOut out = Read(0);
        ASSERT_HR(S_OK, out.hr);
        EXPECT_EQ(out.usNumPnts, c.n);
        EXPECT_EQ(out.usNumTrace, 3);
        for (int t = 0; t < 3; ++t)
        {
            EXPECT_EQ(out.info[t].nNumDataPnts, c.n);
            if (c.words < 250)
            {
                EXPECT_EQ(out.words[t * 250 + c.words], ReadOut::kMarker) << "trace " << t;
            }
        }
        const ULONG* port = &out.words[250];
        const auto code = [port](std::size_t k) { return (port[k / 2] >> (k % 2 ? 16 : 0)) & 0xFFFF; };
        EXPECT_EQ(code(0), 1000u);
        EXPECT_EQ(out.base[1] + code(0) * out.step[1], -20.0 + 1000 * 0.005);
        if (c.n > 1)
        {
            EXPECT_EQ(code(1), 65535u);
        }
        if (c.n % 2)
        {
            EXPECT_EQ(port[c.words - 1] >> 16, 0u);
        }
        const ULONG* shorter = &out.words[500];
        const std::size_t shortWords = (c.nShort - 1) / 2 + 1;
        for (std::size_t w = shortWords; w < c.words; ++w)
            EXPECT_EQ(shorter[w], 0u) << "word " << w;
    }
}

// A record announcing more than 500 points is acknowledged but not taken in: its set is dropped with the
// records up to the next frequency trace, and the next whole set comes through.
TEST_F(JBN1MonDatTest, RecordOfTooManyPointsDropsItsSet)
{
    ConnectAndAttach(1);
    const std::vector<std::uint16_t> codes(20, 5);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(1, 0, 0, 1.0, codes)), 1u);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(2, 1, 0, 1.0, codes, 501)), 2u);
    ASSERT_EQ(PushAndAck(m_pusher, TraceMessage(3, 1, 0, 1.0, codes)), 3u);
    std::uint32_t seq = 4;
    PushSet(seq, 1, 7.0);
    ASSERT_TRUE(Fence(m_pusher));
    const ReadOut out = Read(0);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usInQueue, 1);
    EXPECT_EQ(out.base[0], 7.0);
}

// When the unit closes the data connection, ReadTrace answers DEVERR_NO_RESULT even with sets queued, while
// the object still counts as connected and reaches the unit.
TEST_F(JBN1MonDatTest, PeerCloseEndsTheReads)
{
    ConnectAndAttach(1);
    std::uint32_t seq = 0;
    PushSet(seq, 1, 1.0);
    ASSERT_TRUE(Fence(m_pusher));
    m_pusher.Close();
    EXPECT_TRUE(zp::testing::Eventually([this] { return Read(0).hr == DEVERR_NO_RESULT; }));
    EXPECT_HR(S_OK, m_mon->ReqSnglTrace());
    EXPECT_HR(S_OK, m_mon->Disconnect());
}

// A unit that refuses or does not answer procedure 1: its status or DEVERR_COMM_FAILURE, and nothing is
// left listening on the announced port.
TEST_F(JBN1MonDatTest, FailedConnectLeavesNothingOpen)
{
    m_unit.Answer(kMonDatProgram, JBN1MONDATASVR_Connect,
                  zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, Connect(2, 5));
    JBN1MonConnectReqStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_Connect, &request));
    EXPECT_FALSE(m_pusher.Connect(kServer, request.usSocketPort, m_address.c_str()));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_mon->ReqSnglTrace());
    m_unit.Silent(kMonDatProgram, JBN1MONDATASVR_Connect);
    EXPECT_HR(DEVERR_COMM_FAILURE, Connect(2, 5));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_mon->Disconnect());
}

// Rows: each of ReadTrace's seven [out] pointers given as null answers E_POINTER before the queue is
// touched: the queued set is still there for the next read.
TEST_F(JBN1MonDatTest, NullOutPointersAnswerEPointer)
{
    ConnectAndAttach(2);
    std::uint32_t seq = 1;
    PushSet(seq, 2, 10.0);
    ASSERT_TRUE(Fence(m_pusher));
    for (int nullAt = 0; nullAt < 7; ++nullAt)
    {
        ReadOut out;
        const auto arg = [nullAt](int index, auto* p) { return index == nullAt ? nullptr : p; };
        EXPECT_HR(E_POINTER,
                  m_mon->ReadTrace(arg(0, &out.usNumTrace), arg(1, &out.usNumPnts), arg(2, out.base.data()),
                                   arg(3, out.step.data()), arg(4, out.words.data()), arg(5, out.info.data()),
                                   0, arg(6, &out.usInQueue)))
            << "null argument " << nullAt;
        EXPECT_EQ(out.usNumTrace, 77) << nullAt;
    }
    const ReadOut out = Read(0);
    EXPECT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usNumTrace, 3);
    EXPECT_EQ(out.usInQueue, 1);
}

// The live data socket takes only its unit: a peer on another loopback address that connects before the
// unit is closed at once, and the unit's connection that follows is taken and its traces flow.
class SilentUnitLiveSocketTest : public JBN1MonDatTest
{
};

TEST_F(SilentUnitLiveSocketTest, AStrangerIsClosedAndTheUnitsTracesFlow)
{
    ASSERT_HR(S_OK, Connect(2, 5));
    JBN1MonConnectReqStc request{};
    ASSERT_TRUE(LastArgs(m_unit, kMonDatProgram, JBN1MONDATASVR_Connect, &request));
    CTestDataPusher stranger;
    ASSERT_TRUE(stranger.Connect(kServer, request.usSocketPort, "127.121.9.9"));
    EXPECT_TRUE(stranger.WaitPeerClosed());
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, Read(0).hr);

    AttachPusher<JBN1MonConnectReqStc>(JBN1MONDATASVR_Connect);
    std::uint32_t seq = 1;
    PushSet(seq, 2, 30.0);
    ASSERT_TRUE(Fence(m_pusher));
    const ReadOut out = Read(0);
    ASSERT_HR(S_OK, out.hr);
    EXPECT_EQ(out.usNumTrace, 3);
    EXPECT_EQ(out.base[0], 30.0);
}
