// JBN1ArchDat against the test unit and a pusher playing the card's side of the data socket: the argument
// checks of the requests, a slot's life (requested, arrived, read once), a read with the wrong handle,
// the multiple slot shared by three kinds and freed by AbortMultTrace, messages of an unknown kind, the
// directory look-ups, and Disconnect without a connection.
#include "Drivers/JBN1/JBN1ArchDat.h"

#include "JBN1DataTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"

#include <cstdint>
#include <functional>
#include <memory>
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
constexpr const char* kArchDatUnit = "127.0.11.5";
constexpr const char* kArchDatProgram = "JBN1ARCHIVESVR";

std::vector<char> SumMessage(std::uint32_t seq, short handle, std::uint32_t cPoints)
{
    std::vector<JBN1StatFreqPointStc> points(cPoints);
    for (std::uint32_t i = 0; i < cPoints; ++i)
        points[i] = {-10.0 + i, 5.0 + 0.5 * i};
    JBN1ArchSumTraceMsgStc message{};
    message.ulSeqNum = seq;
    message.nHandle = handle;
    message.nDataValid = 1;
    message.StartTime = 1000;
    message.StopTime = 2000;
    message.ulNumJBNScans = 42;
    message.uStartMonPlanMajRev = 0x10002;
    message.uStopMonPlanMajRev = 3;
    message.nStatID = 7;
    message.Points.Points_len = cPoints;
    message.Points.Points_val = points.data();
    return CTestDataPusher::Frame(CJBN1ArchDat::kSumTraceId,
                                  CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1ArchSumTraceMsgStc), &message));
}

std::vector<char> MultMessage(std::uint32_t seq, short handle, std::uint32_t uTraceNo)
{
    JBN1StatFreqPointStc point{1.0, 2.0};
    JBN1ArchMultTraceMsgStc message{};
    message.ulSeqNum = seq;
    message.nHandle = handle;
    message.nDataValid = 1;
    message.uTraceNo = uTraceNo;
    message.uNumTraces = 3;
    message.ulIntervalTime = 900;
    message.Points.Points_len = 1;
    message.Points.Points_val = &point;
    return CTestDataPusher::Frame(CJBN1ArchDat::kMultTraceId,
                                  CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1ArchMultTraceMsgStc), &message));
}

class JBN1ArchDatTest : public zp::jbn1::testing::DataObjectFixture<CJBN1ArchDat, IJBN1ArchDat>
{
protected:
    void SetUp() override
    {
        StartFor(kArchDatUnit, kArchDatProgram);
        for (std::uint32_t proc = JBN1ARCHIVESVR_ReqSumTrace; proc <= JBN1ARCHIVESVR_ReqMultTraceNext; ++proc)
            AnswerHandle(proc, static_cast<short>(10 + proc));
    }
    void AnswerHandle(std::uint32_t proc, short handle)
    {
        m_unit.AnswerWith(kArchDatProgram, proc,
                          [handle](void* p) { static_cast<JBN1ArchRetStc*>(p)->nHandle = handle; });
    }
    void ConnectAndAttach()
    {
        CBstr server(kServer);
        ASSERT_HR(S_OK, m_arch->Connect(server.Get(), Address(), 5, 2));
        AttachPortPusher(JBN1ARCHIVESVR_Connect, 5, 2);
    }

    ComPtr<IJBN1ArchDat>& m_arch = m_object;
};
} // namespace

// Rows: request arguments refused before the card is asked (the range is 5 to 65 MHz here, but the time
// trace's row before SetFreqRange sees 0 to 0).
TEST_F(JBN1ArchDatTest, RequestArgumentsRefused)
{
    struct Case
    {
        const char* name;
        std::function<HRESULT(IJBN1ArchDat*, SHORT*)> request;
    };
    const Case cases[] = {
        {"summary stop before start",
         [](IJBN1ArchDat* a, SHORT* h) { return a->ReqSumTrace(100, 99, 0, h); }},
        {"statistic 8", [](IJBN1ArchDat* a, SHORT* h) { return a->ReqSumTrace(100, 100, 8, h); }},
        {"statistic -1", [](IJBN1ArchDat* a, SHORT* h) { return a->ReqMultTrace(100, 100, 60, -1, h); }},
        {"time trace below the range",
         [](IJBN1ArchDat* a, SHORT* h) { return a->ReqTimeTrace(1, 2, 60, 0, 4.9, h); }},
        {"window closes before it opens",
         [](IJBN1ArchDat* a, SHORT* h) { return a->ReqMultDayTimeWindowTrace(1, 2, 600, 599, 0, h); }},
        {"start frequency above stop",
         [](IJBN1ArchDat* a, SHORT* h) { return a->ReqMultFreqTimeTrace(1, 2, 60, 0, 20, 10, h); }},
        {"stop frequency above the range",
         [](IJBN1ArchDat* a, SHORT* h) { return a->ReqMultFreqTimeTrace(1, 2, 60, 0, 20, 65.5, h); }},
    };
    ConnectAndAttach();
    SHORT handle = -1;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_arch->ReqTimeTrace(1, 2, 60, 0, 10, &handle));
    ASSERT_HR(S_OK, m_arch->SetFreqRange(5, 65));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_HR(DEVERR_BAD_ARGUMENT, c.request(m_arch.Get(), &handle));
    }
    EXPECT_EQ(handle, -1);
    for (std::uint32_t proc = JBN1ARCHIVESVR_ReqSumTrace; proc <= JBN1ARCHIVESVR_ReqMultTraceNext; ++proc)
        EXPECT_EQ(m_unit.CountOf(kArchDatProgram, proc), 0u);
}

// A summary request with stop equal to start and statistic 7 is sent; its slot is pending (a second one is
// refused while a time request, another slot, is accepted); the read before the trace gives the success
// code with nDataValid 0; after it a wrong handle is refused and keeps the trace, the right one reads it
// once, and the next read has no request.
TEST_F(JBN1ArchDatTest, SummarySlotLife)
{
    ConnectAndAttach();
    SHORT handle = 0;
    ASSERT_HR(S_OK, m_arch->ReqSumTrace(100, 100, 7, &handle));
    EXPECT_EQ(handle, 16);
    JBN1SumTraceReqStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, kArchDatProgram, JBN1ARCHIVESVR_ReqSumTrace, &sent));
    EXPECT_EQ(sent.usJBNID, 5);
    EXPECT_EQ(sent.nStatID, 7);
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_arch->ReqSumTrace(100, 200, 0, &handle));
    SHORT timeHandle = 0;
    EXPECT_HR(S_OK, m_arch->ReqTimeTrace(100, 200, 60, 0, 0, &timeHandle));

    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    trace->nDataValid = 9;
    EXPECT_HR(DEVSTAT_QUEUE_EMPTY, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_EQ(trace->nDataValid, 0);

    ASSERT_EQ(PushAndAck(m_pusher, SumMessage(31, 16, 3)), 31u);
    ASSERT_TRUE(Fence(m_pusher));
    trace->dwStat[3] = 77.0;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_arch->ReadSumTrace(17, trace.get()));
    ASSERT_HR(S_OK, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_EQ(trace->nDataValid, 1);
    EXPECT_EQ(trace->StartTime, 1000);
    EXPECT_EQ(trace->ulNumJBNScans, 42u);
    EXPECT_EQ(trace->uStartMonPlanMajRev, 2); // cut to 16 bits
    EXPECT_EQ(trace->nStatID, 7);
    EXPECT_EQ(trace->uNumDataPnts, 3);
    EXPECT_EQ(trace->dwStat[2], -8.0);
    EXPECT_EQ(trace->dwFreq[2], 6.0);
    EXPECT_EQ(trace->dwStat[3], 77.0); // places past the points stay as the caller had them
    EXPECT_HR(DEVERR_NO_REQUEST, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_HR(S_OK, m_arch->ReqSumTrace(100, 200, 0, &handle));
}

// A card that pushes the trace before the driver has read the request's reply (the receive thread is
// quicker than the caller's thread): the trace is kept, read once, and the slot is free again.
TEST_F(JBN1ArchDatTest, TracePushedBeforeTheReplyIsKept)
{
    ConnectAndAttach();
    bool pushed = false;
    m_unit.AnswerWith(kArchDatProgram, JBN1ARCHIVESVR_ReqSumTrace,
                      [&](void* p)
                      {
                          static_cast<JBN1ArchRetStc*>(p)->nHandle = 16;
                          pushed = PushAndAck(m_pusher, SumMessage(41, 16, 2)) == 41u && Fence(m_pusher);
                      });
    SHORT handle = 0;
    ASSERT_HR(S_OK, m_arch->ReqSumTrace(100, 100, 0, &handle));
    ASSERT_TRUE(pushed);
    EXPECT_EQ(handle, 16);
    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    ASSERT_HR(S_OK, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_EQ(trace->uNumDataPnts, 2);
    EXPECT_HR(DEVERR_NO_REQUEST, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_HR(S_OK, m_arch->ReqSumTrace(100, 200, 0, &handle));
}

// The multiple, day-time-window and frequency-time kinds share one slot: while one is pending the others
// and ReqMultTraceNext are refused; a series is read as request, read, next, read; AbortMultTrace frees the
// slot.
TEST_F(JBN1ArchDatTest, SharedMultipleSlot)
{
    ConnectAndAttach();
    ASSERT_HR(S_OK, m_arch->SetFreqRange(5, 65));
    SHORT handle = 0;
    ASSERT_HR(S_OK, m_arch->ReqMultTrace(100, 200, 60, 1, &handle));
    EXPECT_EQ(handle, 18);
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_arch->ReqMultDayTimeWindowTrace(100, 200, 1, 2, 1, &handle));
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_arch->ReqMultFreqTimeTrace(100, 200, 60, 1, 10, 20, &handle));
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_arch->ReqMultTraceNext(&handle));

    auto trace = std::make_unique<JBN1ArchMultTraceStc>();
    ASSERT_EQ(PushAndAck(m_pusher, MultMessage(1, 18, 1)), 1u);
    ASSERT_TRUE(Fence(m_pusher));
    ASSERT_HR(S_OK, m_arch->ReadMultTrace(18, trace.get()));
    EXPECT_EQ(trace->uTraceNo, 1);
    EXPECT_EQ(trace->uNumTraces, 3);
    EXPECT_EQ(trace->ulIntervalTime, 900u);
    ASSERT_HR(S_OK, m_arch->ReqMultTraceNext(&handle));
    EXPECT_EQ(handle, 21);
    ASSERT_EQ(PushAndAck(m_pusher, MultMessage(2, 21, 2)), 2u);
    ASSERT_TRUE(Fence(m_pusher));
    ASSERT_HR(S_OK, m_arch->ReadMultTrace(21, trace.get()));
    EXPECT_EQ(trace->uTraceNo, 2);

    ASSERT_HR(S_OK, m_arch->ReqMultTraceNext(&handle));
    EXPECT_HR(DEVERR_REQUEST_PENDING, m_arch->ReqMultTrace(100, 200, 60, 1, &handle));
    ASSERT_HR(S_OK, m_arch->AbortMultTrace());
    auto dtw = std::make_unique<JBN1ArchMultDTWTraceStc>();
    EXPECT_HR(DEVERR_NO_REQUEST, m_arch->ReadMultDayTimeWindow(21, dtw.get()));
    EXPECT_HR(S_OK, m_arch->ReqMultDayTimeWindowTrace(100, 200, 1, 2, 1, &handle));
    EXPECT_EQ(handle, 19);
}

// A message of id 6 is acknowledged with its own sequence number and changes no slot; a trace pushed
// unasked fills its slot all the same.
TEST_F(JBN1ArchDatTest, UnknownKindAcknowledged)
{
    ConnectAndAttach();
    const std::vector<char> body = {0, 0, 0, 44, 0, 0, 0, 1};
    const auto ack = PushAndAck(m_pusher, CTestDataPusher::Frame(6, body));
    EXPECT_EQ(ack, 44u);
    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    EXPECT_HR(DEVERR_NO_REQUEST, m_arch->ReadSumTrace(0, trace.get()));
    ASSERT_EQ(PushAndAck(m_pusher, SumMessage(45, 3, 500)), 45u);
    ASSERT_TRUE(Fence(m_pusher));
    ASSERT_HR(S_OK, m_arch->ReadSumTrace(3, trace.get()));
    EXPECT_EQ(trace->uNumDataPnts, 500);
    EXPECT_EQ(trace->dwFreq[499], 5.0 + 0.5 * 499);

    m_pusher.Close();
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return m_arch->ReadSumTrace(3, trace.get()) == DEVERR_NO_RESULT; }));
}

// The directory: the first entry by time, the next one by the position the caller hands back; a refusal
// leaves the caller's record as it was. Purge passes the card's answer on.
TEST_F(JBN1ArchDatTest, DirectoryLookups)
{
    ConnectAndAttach();
    m_unit.AnswerWith(kArchDatProgram, JBN1ARCHIVESVR_FindDirInfoFirst,
                      [](void* p)
                      {
                          auto* r = static_cast<JBN1RetArchDirInfoStc*>(p);
                          r->DirInfo = {123, 1, 1000, 2000, 0x10004, 5, 900, 250};
                      });
    JBN1ArchDirInfoStc info{};
    ASSERT_HR(S_OK, m_arch->FindDirInfoFirst(777, &info));
    JBN1ArchFindReqStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, kArchDatProgram, JBN1ARCHIVESVR_FindDirInfoFirst, &sent));
    EXPECT_EQ(sent.ulTime, 777u);
    EXPECT_EQ(info.Reserved, 123);
    EXPECT_EQ(info.EndTime, 2000);
    EXPECT_EQ(info.uBeginMonPlanMajRev, 4);
    EXPECT_EQ(info.uNumDataPnts, 250);

    m_unit.Answer(kArchDatProgram, JBN1ARCHIVESVR_FindDirInfoNext,
                  zp::device::DeviceStatusWord(DEVERR_ARCHIVE_INDEX));
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, m_arch->FindDirInfoNext(&info));
    ASSERT_TRUE(LastArgs(m_unit, kArchDatProgram, JBN1ARCHIVESVR_FindDirInfoNext, &sent));
    EXPECT_EQ(sent.ulTime, 123u);
    EXPECT_EQ(info.Reserved, 123);
    EXPECT_EQ(info.uNumDataPnts, 250);

    m_unit.Answer(kArchDatProgram, JBN1ARCHIVESVR_Purge,
                  zp::device::DeviceStatusWord(DEVERR_NO_ARCHIVE_DATA));
    EXPECT_HR(DEVERR_NO_ARCHIVE_DATA, m_arch->Purge());
}

// Disconnect on an object that is not connected answers S_OK and sends nothing; the other methods need
// the connection; a connected object sends procedure 2 with its card and port.
TEST_F(JBN1ArchDatTest, DisconnectWithoutConnection)
{
    EXPECT_HR(S_OK, m_arch->Disconnect());
    EXPECT_EQ(m_unit.CountOf(kArchDatProgram, JBN1ARCHIVESVR_Disconnect), 0u);
    SHORT handle = 0;
    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_arch->ReqSumTrace(1, 2, 0, &handle));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_arch->ReadSumTrace(0, trace.get()));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_arch->Purge());
    EXPECT_HR(S_OK, m_arch->SetFreqRange(5, 65));
    ConnectAndAttach();
    EXPECT_HR(S_OK, m_arch->Disconnect());
    JBN1PortIdStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, kArchDatProgram, JBN1ARCHIVESVR_Disconnect, &sent));
    EXPECT_EQ(sent.usJBNID, 5);
    EXPECT_EQ(sent.usPortID, 2);
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    EXPECT_HR(S_OK, m_arch->Disconnect());
}

// A time trace gives its points as times (statistic-time points), with its frequency and interval; a
// frequency-time trace of the multiple slot likewise with its two frequencies.
TEST_F(JBN1ArchDatTest, TimeTracesReadTimes)
{
    ConnectAndAttach();
    ASSERT_HR(S_OK, m_arch->SetFreqRange(5, 65));
    SHORT handle = 0, multHandle = 0;
    ASSERT_HR(S_OK, m_arch->ReqTimeTrace(100, 200, 900, 4, 10.0, &handle));
    ASSERT_HR(S_OK, m_arch->ReqMultFreqTimeTrace(100, 200, 900, 4, 10.0, 20.0, &multHandle));

    JBN1StatTimePointStc points[2] = {{15.0, 1800}, {16.0, 2700}};
    JBN1ArchTimeTraceMsgStc time{};
    time.ulSeqNum = 5;
    time.nHandle = handle;
    time.ulIntervalTime = 900;
    time.dwFreq = 10.0;
    time.Points = {2, points};
    JBN1ArchMultFreqTimeTraceMsgStc freqTime{};
    freqTime.ulSeqNum = 6;
    freqTime.nHandle = multHandle;
    freqTime.uTraceNo = 2;
    freqTime.uNumTraces = 4;
    freqTime.dStartFreq = 10.0;
    freqTime.dStopFreq = 20.0;
    freqTime.ulIntervalTime = 900;
    freqTime.Points = {1, points};
    ASSERT_EQ(
        PushAndAck(m_pusher, CTestDataPusher::Frame(
                                 CJBN1ArchDat::kTimeTraceId,
                                 CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1ArchTimeTraceMsgStc), &time))),
        5u);
    ASSERT_EQ(PushAndAck(m_pusher, CTestDataPusher::Frame(
                                       CJBN1ArchDat::kMultFreqTimeTraceId,
                                       CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1ArchMultFreqTimeTraceMsgStc),
                                                             &freqTime))),
              6u);
    ASSERT_TRUE(Fence(m_pusher));

    auto trace = std::make_unique<JBN1ArchTimeTraceStc>();
    ASSERT_HR(S_OK, m_arch->ReadTimeTrace(handle, trace.get()));
    EXPECT_EQ(trace->uNumDataPnts, 2);
    EXPECT_EQ(trace->dwTime[1], 2700);
    EXPECT_EQ(trace->dwStat[1], 16.0);
    EXPECT_EQ(trace->dwFreq, 10.0);
    EXPECT_EQ(trace->ulIntervalTime, 900u);
    auto series = std::make_unique<JBN1ArchMultFreqTimeTraceStc>();
    ASSERT_HR(S_OK, m_arch->ReadMultFreqTimeTrace(multHandle, series.get()));
    EXPECT_EQ(series->uTraceNo, 2);
    EXPECT_EQ(series->uNumTraces, 4);
    EXPECT_EQ(series->dStopFreq, 20.0);
    EXPECT_EQ(series->dwTime[0], 1800);
    EXPECT_EQ(series->ulIntervalTime, 900u);
}

// Rows: every [out] pointer of the archive given as null answers E_POINTER; a request is not sent (its
// handle would be lost), and a trace that arrived stays for a read that can take it.
TEST_F(JBN1ArchDatTest, NullOutPointersAnswerEPointer)
{
    struct Row
    {
        const char* name;
        HRESULT (*call)(IJBN1ArchDat*);
    };
    const Row rows[] = {
        {"FindDirInfoFirst", [](IJBN1ArchDat* a) { return a->FindDirInfoFirst(0, nullptr); }},
        {"FindDirInfoNext", [](IJBN1ArchDat* a) { return a->FindDirInfoNext(nullptr); }},
        {"ReqSumTrace", [](IJBN1ArchDat* a) { return a->ReqSumTrace(100, 200, 0, nullptr); }},
        {"ReqTimeTrace", [](IJBN1ArchDat* a) { return a->ReqTimeTrace(100, 200, 60, 0, 0, nullptr); }},
        {"ReqMultTrace", [](IJBN1ArchDat* a) { return a->ReqMultTrace(100, 200, 60, 0, nullptr); }},
        {"ReqMultTraceNext", [](IJBN1ArchDat* a) { return a->ReqMultTraceNext(nullptr); }},
        {"ReqMultDayTimeWindowTrace",
         [](IJBN1ArchDat* a) { return a->ReqMultDayTimeWindowTrace(100, 200, 1, 2, 0, nullptr); }},
        {"ReqMultFreqTimeTrace",
         [](IJBN1ArchDat* a) { return a->ReqMultFreqTimeTrace(100, 200, 60, 0, 0, 0, nullptr); }},
        {"ReadSumTrace", [](IJBN1ArchDat* a) { return a->ReadSumTrace(16, nullptr); }},
        {"ReadTimeTrace", [](IJBN1ArchDat* a) { return a->ReadTimeTrace(16, nullptr); }},
        {"ReadMultTrace", [](IJBN1ArchDat* a) { return a->ReadMultTrace(16, nullptr); }},
        {"ReadMultDayTimeWindow", [](IJBN1ArchDat* a) { return a->ReadMultDayTimeWindow(16, nullptr); }},
        {"ReadMultFreqTimeTrace", [](IJBN1ArchDat* a) { return a->ReadMultFreqTimeTrace(16, nullptr); }},
    };
    ConnectAndAttach();
    m_unit.ClearRequests();
    ASSERT_EQ(PushAndAck(m_pusher, SumMessage(31, 16, 3)), 31u);
    ASSERT_TRUE(Fence(m_pusher));
    for (const Row& row : rows)
        EXPECT_HR(E_POINTER, row.call(m_arch.Get())) << row.name;
    EXPECT_TRUE(m_unit.Requests().empty());
    auto trace = std::make_unique<JBN1ArchSumTraceStc>();
    EXPECT_HR(S_OK, m_arch->ReadSumTrace(16, trace.get()));
    EXPECT_EQ(trace->uNumDataPnts, 3);
}
