// JBN1MonEvnt against the scriptable test unit: the card and port bounds of AckLimit, the request of
// ReqThresholdStats (only the low byte of each flag), what it writes on a failed status (revision, count
// and 0 points, nothing else), the point count taken from the first threshold with points, the copy of
// the eleven point values, an over-long reply, and the checks before the connection.
#include "Drivers/JBN1/JBN1MonEvnt.h"

#include "Drivers/QNB/tests/QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1EVTSVR.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kMonEvntUnit = "127.0.31.3";

// The caller's side of ReqThresholdStats, filled with a marker so that untouched parts show.
struct StatsOut
{
    JBN1MonPlanRevStc revision{0xAAAA, 0xAAAA};
    USHORT usThresh = 0xAAAA;
    USHORT usPoints = 0xAAAA;
    JBN1TSStc thresh[4];
    JBN1TSPointStc points[4][kJBN1MaxMeasurements];
    StatsOut()
    {
        std::memset(thresh, 0xAB, sizeof thresh);
        std::memset(points, 0xAB, sizeof points);
    }
    static bool Untouched(const void* p, std::size_t n)
    {
        const auto* bytes = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (bytes[i] != 0xAB)
                return false;
        return true;
    }
};

// A threshold of the reply with n points; point k carries values made from the threshold and k.
struct WireThreshold
{
    JBN1PortThresholdStatsStc record{};
    std::vector<JBN1ThresholdStatStc> points;
    WireThreshold(u_int index, u_int n) : points(n)
    {
        record.ulStartTime = 1000 + index;
        record.ulStopTime = 2000 + index;
        record.usIndex = static_cast<u_short>(index);
        record.usNumScans = static_cast<u_short>(10 + index);
        for (u_int k = 0; k < n; ++k)
            points[k] = {static_cast<u_short>(k),
                         static_cast<short>(-static_cast<int>(k)),
                         3,
                         4,
                         5,
                         0xFFFF,
                         7,
                         -8,
                         -9,
                         -10,
                         static_cast<u_short>(index)};
    }
};

class JBN1MonEvntTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kMonEvntUnit, {"JBN1EVTSVR"});
        ASSERT_HR(S_OK, CJBN1MonEvnt::CreateInstance(nullptr, IID_PPV_ARGS(&m_events)));
    }
    void ConnectEvents() { ASSERT_HR(S_OK, m_events->Connect(nullptr, Address())); }
    // Scripts the statistics reply from the thresholds (which must outlive the call).
    void AnswerStats(u_int ulReturn, std::vector<WireThreshold>& thresholds)
    {
        m_records.clear();
        for (auto& t : thresholds)
        {
            t.record.Points.Points_len = static_cast<u_int>(t.points.size());
            t.record.Points.Points_val = t.points.data();
            m_records.push_back(t.record);
        }
        m_unit.AnswerWith("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats,
                          [this, ulReturn](void* p)
                          {
                              auto* r = static_cast<JBN1RetThresholdStatsStc*>(p);
                              r->ulReturn = ulReturn;
                              r->Stats.uMajorRevNo = 12;
                              r->Stats.uMinorRevNo = 34;
                              r->Stats.Thresholds.Thresholds_len = static_cast<u_int>(m_records.size());
                              r->Stats.Thresholds.Thresholds_val = m_records.data();
                          });
    }
    HRESULT Request(StatsOut& out, LONG flags0 = 1)
    {
        LONG flags[4] = {flags0, 1, 1, 1};
        return m_events->ReqThresholdStats(4, 6, flags, &out.revision, &out.usThresh, &out.usPoints,
                                           out.thresh, out.points);
    }
    zp::com::ComPtr<IJBN1MonEvnt> m_events;
    std::vector<JBN1PortThresholdStatsStc> m_records;
};
} // namespace

// Rows: AckLimit sends card 20 and port 8 with the limit; card 21 or port 9 is refused unsent. The
// limit itself is the card's to check.
TEST_F(JBN1MonEvntTest, AckLimitBounds)
{
    ConnectEvents();
    struct Case
    {
        USHORT card, port, limit;
        bool bSent;
    };
    const Case cases[] = {
        {20, 8, 1, true},  {0, 0, 0, true},  {20, 8, 4, true},      {1, 1, 5, true},
        {21, 0, 1, false}, {0, 9, 1, false}, {0xFFFF, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.card << "/" << c.port << "/" << c.limit);
        m_unit.ClearRequests();
        EXPECT_HR(c.bSent ? S_OK : DEVERR_BAD_ARGUMENT, m_events->AckLimit(c.card, c.port, c.limit));
        EXPECT_EQ(m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_EvtAckLimitId), c.bSent ? 1u : 0u);
        EXPECT_EQ(m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_EvtAckLimit), 0u);
        JBN1AckLimitStc sent{};
        if (c.bSent && LastArgs(m_unit, "JBN1EVTSVR", JBN1EVTSVR_EvtAckLimitId, &sent))
        {
            EXPECT_EQ(sent.usJBNID, c.card);
            EXPECT_EQ(sent.usPortID, c.port);
            EXPECT_EQ(sent.usLimit, c.limit);
        }
    }
}

// Only the low byte of each flag is sent: 256 asks for nothing, 0x1FF for the threshold; card and port
// go as given.
TEST_F(JBN1MonEvntTest, StatisticsRequestSendsLowBytes)
{
    ConnectEvents();
    StatsOut out;
    LONG flags[4] = {256, 0, 1, 0x1FF};
    ASSERT_HR(S_OK, m_events->ReqThresholdStats(4, 6, flags, &out.revision, &out.usThresh, &out.usPoints,
                                                out.thresh, out.points));
    JBN1ThresholdStatsReqStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats, &sent));
    EXPECT_EQ(sent.usJBNID, 4);
    EXPECT_EQ(sent.usPortID, 6);
    EXPECT_EQ(sent.ucReqThresh[0], 0);
    EXPECT_EQ(sent.ucReqThresh[1], 0);
    EXPECT_EQ(sent.ucReqThresh[2], 1);
    EXPECT_EQ(sent.ucReqThresh[3], 0xFF);
    EXPECT_EQ(out.usThresh, 0);
    EXPECT_EQ(out.usPoints, 0);
}

// Rows: a status other than 0 (a failure, and the success code for statistics not ready yet) still
// writes the revision, the threshold count and 0 points, returns the status and copies nothing else.
TEST_F(JBN1MonEvntTest, StatusStillWritesRevisionAndCount)
{
    ConnectEvents();
    for (const u_int status : {zp::device::DeviceStatusWord(DEVERR_NO_ARCHIVE_DATA),
                               zp::device::DeviceStatusWord(DEVSTAT_QUEUE_EMPTY)})
    {
        SCOPED_TRACE(status);
        std::vector<WireThreshold> thresholds;
        thresholds.emplace_back(0, 3);
        thresholds.emplace_back(1, 3);
        AnswerStats(status, thresholds);
        StatsOut out;
        EXPECT_HR(static_cast<HRESULT>(status), Request(out));
        EXPECT_EQ(out.revision.uMajorRevNo, 12);
        EXPECT_EQ(out.revision.uMinorRevNo, 34);
        EXPECT_EQ(out.usThresh, 2);
        EXPECT_EQ(out.usPoints, 0);
        EXPECT_TRUE(StatsOut::Untouched(out.thresh, sizeof out.thresh));
        EXPECT_TRUE(StatsOut::Untouched(out.points, sizeof out.points));
    }
}

// A first threshold without points and a second with 120 report 120 points: row 0 stays untouched, row 1
// holds the 120 points with all eleven values, and both windows are copied.
TEST_F(JBN1MonEvntTest, EmptyFirstThreshold)
{
    ConnectEvents();
    std::vector<WireThreshold> thresholds;
    thresholds.emplace_back(0, 0);
    thresholds.emplace_back(1, 120);
    AnswerStats(0, thresholds);
    StatsOut out;
    ASSERT_HR(S_OK, Request(out));
    EXPECT_EQ(out.usThresh, 2);
    EXPECT_EQ(out.usPoints, 120);
    EXPECT_TRUE(StatsOut::Untouched(out.points[0], sizeof out.points[0]));
    EXPECT_EQ(out.thresh[0].ulStartTime, 1000u);
    EXPECT_EQ(out.thresh[1].ulStartTime, 1001u);
    EXPECT_EQ(out.thresh[1].ulStopTime, 2001u);
    EXPECT_EQ(out.thresh[1].usIndex, 1);
    EXPECT_EQ(out.thresh[1].usNumScans, 11);
    const JBN1TSPointStc& p = out.points[1][119];
    EXPECT_EQ(p.usValue1, 119);
    EXPECT_EQ(p.nValue2, -119);
    EXPECT_EQ(p.usValue3, 3);
    EXPECT_EQ(p.usValue4, 4);
    EXPECT_EQ(p.usValue5, 5);
    EXPECT_EQ(p.ulValue6, 0xFFFFu); // widened without sign
    EXPECT_EQ(p.ulValue7, 7u);
    EXPECT_EQ(p.nValue8, -8);
    EXPECT_EQ(p.nValue9, -9);
    EXPECT_EQ(p.nValue10, -10);
    EXPECT_EQ(p.usValue11, 1);
    EXPECT_TRUE(StatsOut::Untouched(&out.points[1][120], sizeof(JBN1TSPointStc)));
    EXPECT_TRUE(StatsOut::Untouched(&out.thresh[2], 2 * sizeof(JBN1TSStc)));
}

// The first threshold's count holds for all: a later threshold with more points gives only that many, one
// with fewer gives what it carries and leaves the rest of its row.
TEST_F(JBN1MonEvntTest, PointCountOfTheFirstThreshold)
{
    ConnectEvents();
    std::vector<WireThreshold> thresholds;
    thresholds.emplace_back(0, 5);
    thresholds.emplace_back(1, 8);
    thresholds.emplace_back(2, 2);
    AnswerStats(0, thresholds);
    StatsOut out;
    ASSERT_HR(S_OK, Request(out));
    EXPECT_EQ(out.usThresh, 3);
    EXPECT_EQ(out.usPoints, 5);
    EXPECT_EQ(out.points[1][4].usValue1, 4);
    EXPECT_TRUE(StatsOut::Untouched(&out.points[1][5], sizeof(JBN1TSPointStc)));
    EXPECT_EQ(out.points[2][1].usValue11, 2);
    EXPECT_TRUE(StatsOut::Untouched(&out.points[2][2], sizeof(JBN1TSPointStc)));
}

// A reply with five thresholds does not decode: no reply, and nothing of the caller's is written.
TEST_F(JBN1MonEvntTest, FiveThresholdsAreNoReply)
{
    ConnectEvents();
    // ulReturn, revision, then a count of 5 thresholds, each empty.
    std::vector<std::uint32_t> words = {0, 1, 2, 5};
    for (int i = 0; i < 5; ++i)
        words.insert(words.end(), {0, 0, 0, 0, 0});
    std::vector<char> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const std::uint32_t w = htonl(words[i]);
        std::memcpy(bytes.data() + 4 * i, &w, 4);
    }
    m_unit.AnswerRaw("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats, bytes);
    StatsOut out;
    EXPECT_HR(DEVERR_COMM_FAILURE, Request(out));
    EXPECT_EQ(out.usThresh, 0xAAAA);
    EXPECT_EQ(out.usPoints, 0xAAAA);
    EXPECT_EQ(out.revision.uMajorRevNo, 0xAAAA);
}

// A fresh object refuses every method before looking at the arguments and sends nothing; a second Connect
// is refused without a call; the switches reach their procedures.
TEST_F(JBN1MonEvntTest, ConnectionRules)
{
    StatsOut out;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_events->AckLimit(99, 99, 0));
    EXPECT_HR(DEVERR_NOT_CONNECTED,
              m_events->ReqThresholdStats(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_events->EnableLimitEvents());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_events->Disconnect());
    EXPECT_TRUE(m_unit.Requests().empty());

    ConnectEvents();
    EXPECT_HR(DEVERR_ALREADY_CONNECTED, m_events->Connect(nullptr, Address()));
    EXPECT_EQ(m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_Connect), 1u);
    m_unit.Answer("JBN1EVTSVR", JBN1EVTSVR_EvtDisableLimitEvents,
                  zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    EXPECT_HR(S_OK, m_events->ReqLimitStatus());
    EXPECT_HR(S_OK, m_events->EnableLimitEvents());
    EXPECT_HR(DEVERR_NOT_READY, m_events->DisableLimitEvents());
    EXPECT_HR(S_OK, m_events->AckAllLimits());
    for (const std::uint32_t proc : {JBN1EVTSVR_EvtReqLimitStatus, JBN1EVTSVR_EvtEnableLimitEvents,
                                     JBN1EVTSVR_EvtDisableLimitEvents, JBN1EVTSVR_EvtAckAllLimits})
        EXPECT_EQ(m_unit.CountOf("JBN1EVTSVR", proc), 1u) << proc;
    EXPECT_HR(E_POINTER, m_events->ReqThresholdStats(0, 0, nullptr, &out.revision, &out.usThresh,
                                                     &out.usPoints, out.thresh, out.points));
    EXPECT_EQ(m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats), 0u);

    m_unit.Silent("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats);
    EXPECT_HR(DEVERR_COMM_FAILURE, Request(out));
    EXPECT_EQ(out.usThresh, 0xAAAA);
}
