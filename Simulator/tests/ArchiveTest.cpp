// The archive program over RPC with a test host that listens and acknowledges: the directory and its
// walk, the connection limits, the trace requests with their handles, values and series, and the
// requests that find no data.
#include "SimTestSupport.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr u_int kNoData = 0x8004100d, kIndex = 0x8004100e;

template <typename Rec> Rec DecodeAs(const ReceivedData& m, xdrproc_t proc)
{
    Rec rec{};
    DecodeMessage(m, proc, rec);
    return rec;
}

struct SimArchive : CSimProgramsTest
{
    CLIENT* arch = nullptr;
    CFakeDataHost host;
    SimArchive() : CSimProgramsTest({{&arch, JBN1ARCHIVESVR}}) {}

    u_int Connect(u_short card, u_short port)
    {
        return SimCall(jbn1archivesvr_connect_1, arch, ConnectRequest(card, port, host));
    }
    template <typename Arg, typename Res> Res Call(enum clnt_stat (*stub)(Arg*, Res*, CLIENT*), Arg a)
    {
        return SimCall(stub, arch, a);
    }
    // The begin of the newest entry (the quarter hour of Connect).
    u_int Newest(u_short card, u_short port)
    {
        const u_int later = static_cast<u_int>(std::time(nullptr)) + 3600;
        return Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{card, port, later})
            .DirInfo.BeginTime;
    }
    // Every directory entry, oldest first (the walk from FindDirInfoFirst before any entry).
    std::vector<JBN1ArchDirInfoXdrStc> Directory(u_short card, u_short port)
    {
        std::vector<JBN1ArchDirInfoXdrStc> entries;
        JBN1RetArchDirInfoStc r = Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{card, port, 0});
        while (r.ulReturn == 0 && entries.size() < 3000)
        {
            entries.push_back(r.DirInfo);
            r = Call(jbn1archivesvr_finddirinfonext_1, JBN1ArchFindReqStc{card, port, 0});
        }
        EXPECT_EQ(r.ulReturn, kIndex);
        return entries;
    }
};
} // namespace

// 2158 entries: 1441 of 900 s, 384 of 3600 s and 333 of 86400 s, each beginning one newer entry's duration
// before that one, the newest at the current quarter hour; a port without history data has none.
TEST_F(SimArchive, DirectoryReachesAYearBack)
{
    const auto now = static_cast<u_int>(std::time(nullptr));
    ASSERT_EQ(Connect(2, 1), 0u);
    const std::vector<JBN1ArchDirInfoXdrStc> entries = Directory(2, 1);
    ASSERT_EQ(entries.size(), 2158u);
    std::map<u_int, int> byDuration;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        ++byDuration[entries[i].ulIntervalTime];
        EXPECT_EQ(entries[i].Reserved, static_cast<int>(2157 - i));
        EXPECT_EQ(entries[i].EndTime - entries[i].BeginTime, entries[i].ulIntervalTime);
        EXPECT_EQ(entries[i].uNumDataPnts, 250u);
        if (i + 1 < entries.size()) // each entry begins one newer entry's duration before it
        {
            EXPECT_EQ(entries[i + 1].BeginTime - entries[i].BeginTime, entries[i + 1].ulIntervalTime);
        }
    }
    EXPECT_EQ(byDuration, (std::map<u_int, int>{{900, 1441}, {3600, 384}, {86400, 333}}));
    const u_int base = entries.back().BeginTime;
    EXPECT_EQ(base % 900, 0u);
    EXPECT_LE(base, now + 1);
    EXPECT_EQ(base - entries.front().BeginTime, 363u * 86400 + 900);

    // The first entry older than a time: entry 0 for any time after B.
    const JBN1RetArchDirInfoStc first =
        Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{2, 1, base + 1});
    EXPECT_EQ(first.DirInfo.Reserved, 0);
    EXPECT_EQ(Call(jbn1archivesvr_finddirinfonext_1, JBN1ArchFindReqStc{2, 1, 0}).ulReturn, kIndex);

    {
        std::lock_guard guard(sim.Doc().m_lock);
        EXPECT_HR(S_OK, sim.Doc().m_jbnMgr.SetHistoryDataAvail(2, 2, false));
    }
    ASSERT_EQ(Connect(2, 2), 0u);
    EXPECT_EQ(Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{2, 2, now}).ulReturn, kIndex);
    EXPECT_EQ(Call(jbn1archivesvr_reqsumtrace_1, JBN1SumTraceReqStc{2, 2, 0, now, 0}).ulReturn, kNoData);
    // Purge empties a directory.
    EXPECT_EQ(Call(jbn1archivesvr_purge_1, JBN1PortIdStc{2, 1}), 0u);
    EXPECT_EQ(Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{2, 1, now}).ulReturn, kIndex);
}

// Two connections per card, one per port; calls for a port without a connection are refused.
TEST_F(SimArchive, ConnectionLimits)
{
    EXPECT_EQ(Connect(3, 0), 0u);
    EXPECT_EQ(Connect(3, 0), kTooMany);
    EXPECT_EQ(Connect(3, 8), kBad);
    EXPECT_EQ(Connect(0, 0), kBad);
    EXPECT_EQ(Connect(3, 1), 0u);
    EXPECT_EQ(Connect(3, 2), kTooMany);
    EXPECT_EQ(Connect(4, 2), 0u);
    EXPECT_EQ(Call(jbn1archivesvr_reqmultfreqtimetrace_1, JBN1MultFreqTimeTraceReqStc{3, 0, 0, 0, 0, 0, 0, 0})
                  .ulReturn,
              kNoData);
    EXPECT_EQ(Call(jbn1archivesvr_reqmultfreqtimetrace_1, JBN1MultFreqTimeTraceReqStc{3, 5, 0, 0, 0, 0, 0, 0})
                  .ulReturn,
              kBad);
    EXPECT_EQ(Call(jbn1archivesvr_disconnect_1, JBN1PortIdStc{3, 0}), 0u);
    EXPECT_EQ(Call(jbn1archivesvr_disconnect_1, JBN1PortIdStc{3, 0}), kBad);
    EXPECT_EQ(Connect(3, 2), 0u);
}

// A host that stops acknowledging: the archive connection leaves the card's table, so its port connects
// again, and calls for the dropped connection answer DEVERR_BAD_ARGUMENT.
TEST_F(SimArchive, AFailedHostGivesBackThePort)
{
    const auto now = static_cast<u_int>(std::time(nullptr));
    host.CloseOnNextMessage();
    ASSERT_EQ(Connect(5, 0), 0u);
    ASSERT_EQ(Call(jbn1archivesvr_reqsumtrace_1, JBN1SumTraceReqStc{5, 0, now - 7200, now, 0}).ulReturn, 0u);
    const auto count = [this]
    {
        std::lock_guard guard(sim.Doc().m_lock);
        return sim.Doc().m_jbnMgr.GetCard(5)->m_usArchiveCount;
    };
    for (int tries = 0; tries < 100 && count() != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(Call(jbn1archivesvr_finddirinfofirst_1, JBN1ArchFindReqStc{5, 0, now}).ulReturn, kBad);
    CFakeDataHost other;
    EXPECT_EQ(SimCall(jbn1archivesvr_connect_1, arch, ConnectRequest(5, 0, other)), 0u);
}

// Summaries of the same start give the same 250 values; the answered handle is the message's, and the
// next summary answers the next; a start before the oldest entry takes the oldest; a time trace holds the
// constant 15.0 for stat id 4 and at most 500 points.
TEST_F(SimArchive, SummaryAndTimeTraces)
{
    const auto now = static_cast<u_int>(std::time(nullptr));
    ASSERT_EQ(Connect(5, 0), 0u);
    const u_int base = Newest(5, 0);
    JBN1ArchRetStc a = Call(jbn1archivesvr_reqsumtrace_1, JBN1SumTraceReqStc{5, 0, base - 7200, now, 0});
    JBN1ArchRetStc b = Call(jbn1archivesvr_reqsumtrace_1, JBN1SumTraceReqStc{5, 0, base - 7200, now, 0});
    JBN1ArchRetStc c = Call(jbn1archivesvr_reqsumtrace_1, JBN1SumTraceReqStc{5, 0, 1000, now, 0});
    ASSERT_EQ(a.ulReturn, 0u);
    EXPECT_EQ(b.nHandle, a.nHandle + 1);
    EXPECT_EQ(c.nHandle, a.nHandle + 2);
    JBN1ArchRetStc t =
        Call(jbn1archivesvr_reqtimetrace_1, JBN1TimeTraceReqStc{5, 0, base - 14 * 86400, now, 900, 4, 10.0});
    JBN1ArchRetStc t2 =
        Call(jbn1archivesvr_reqtimetrace_1, JBN1TimeTraceReqStc{5, 0, base - 14 * 86400, now, 900, 0, 10.0});
    ASSERT_EQ(t.ulReturn, 0u);
    ASSERT_EQ(t2.ulReturn, 0u);
    const std::vector<ReceivedData> got = host.WaitFor(5);
    ASSERT_EQ(got.size(), 5u);
    const auto xSum = reinterpret_cast<xdrproc_t>(xdr_JBN1ArchSumTraceMsgStc);
    const auto xTime = reinterpret_cast<xdrproc_t>(xdr_JBN1ArchTimeTraceMsgStc);
    JBN1ArchSumTraceMsgStc s1 = DecodeAs<JBN1ArchSumTraceMsgStc>(got[0], xSum);
    JBN1ArchSumTraceMsgStc s2 = DecodeAs<JBN1ArchSumTraceMsgStc>(got[1], xSum);
    JBN1ArchSumTraceMsgStc s3 = DecodeAs<JBN1ArchSumTraceMsgStc>(got[2], xSum);
    EXPECT_EQ(got[0].ulMsgId, 1u);
    EXPECT_EQ(s1.nHandle, a.nHandle);
    EXPECT_EQ(s2.nHandle, b.nHandle);
    EXPECT_EQ(s1.StartTime, base - 7200);
    ASSERT_EQ(s1.Points.Points_len, 250u);
    ASSERT_EQ(s2.Points.Points_len, 250u);
    for (u_int k = 0; k < 250; ++k)
    {
        EXPECT_EQ(s1.Points.Points_val[k].dwStat, s2.Points.Points_val[k].dwStat);
        EXPECT_DOUBLE_EQ(s1.Points.Points_val[k].dwFreq, 5 + 0.24 * k);
    }
    EXPECT_EQ(s3.StartTime, base - (363u * 86400 + 900)); // clamped to the oldest entry
    JBN1ArchTimeTraceMsgStc tt = DecodeAs<JBN1ArchTimeTraceMsgStc>(got[3], xTime);
    EXPECT_EQ(got[3].ulMsgId, 2u);
    EXPECT_EQ(tt.nHandle, t.nHandle);
    EXPECT_EQ(tt.ulIntervalTime, 900u);
    ASSERT_GT(tt.Points.Points_len, 0u);
    for (u_int k = 0; k < tt.Points.Points_len; ++k)
        EXPECT_EQ(tt.Points.Points_val[k].dwStat, 15.0);
    JBN1ArchTimeTraceMsgStc tLong = DecodeAs<JBN1ArchTimeTraceMsgStc>(got[4], xTime);
    EXPECT_EQ(tLong.Points.Points_len, 500u); // 1345 periods asked for, 500 sent
    for (u_int k = 1; k < tLong.Points.Points_len; ++k)
        EXPECT_EQ(tLong.Points.Points_val[k].ulTime - tLong.Points.Points_val[k - 1].ulTime, 900u);
    for (auto* rec : {&s1, &s2, &s3})
        zp::device::FreeBody(xSum, rec);
    zp::device::FreeBody(xTime, &tt);
    zp::device::FreeBody(xTime, &tLong);
}

// A multiple trace over the last hour with interval 900 from a quarter-hour start announces 4 traces of 15
// minutes, numbered 1 to 4 by the request and three Next calls; the fourth Next answers 0x8004100d. A Next
// before any series answers the same; stat id 4 gives the constant 12.0.
TEST_F(SimArchive, MultipleTraceSeries)
{
    const auto now = static_cast<u_int>(std::time(nullptr));
    ASSERT_EQ(Connect(6, 0), 0u);
    EXPECT_EQ(Call(jbn1archivesvr_reqmulttracenext_1, JBN1PortIdStc{6, 0}).ulReturn, kNoData);
    const u_int base = Newest(6, 0);
    const JBN1ArchRetStc first =
        Call(jbn1archivesvr_reqmulttrace_1, JBN1MultTraceReqStc{6, 0, base - 3600, now, 900, 4});
    ASSERT_EQ(first.ulReturn, 0u);
    std::vector<short> handles{first.nHandle};
    for (int i = 0; i < 3; ++i)
    {
        const JBN1ArchRetStc next = Call(jbn1archivesvr_reqmulttracenext_1, JBN1PortIdStc{6, 0});
        ASSERT_EQ(next.ulReturn, 0u) << i;
        handles.push_back(next.nHandle);
    }
    EXPECT_EQ(Call(jbn1archivesvr_reqmulttracenext_1, JBN1PortIdStc{6, 0}).ulReturn, kNoData);
    const std::vector<ReceivedData> got = host.WaitFor(4);
    ASSERT_EQ(got.size(), 4u);
    const auto xMult = reinterpret_cast<xdrproc_t>(xdr_JBN1ArchMultTraceMsgStc);
    for (u_int i = 0; i < 4; ++i)
    {
        JBN1ArchMultTraceMsgStc m = DecodeAs<JBN1ArchMultTraceMsgStc>(got[i], xMult);
        EXPECT_EQ(got[i].ulMsgId, 3u);
        EXPECT_EQ(m.ulSeqNum, i);
        EXPECT_EQ(m.nHandle, handles[i]);
        EXPECT_EQ(m.uTraceNo, i + 1);
        EXPECT_EQ(m.uNumTraces, 4u);
        EXPECT_EQ(m.StartTime, base - 3600 + 900 * i);
        EXPECT_EQ(m.StopTime - m.StartTime, 900u);
        EXPECT_EQ(m.ulNumJBNScans, 1u);
        ASSERT_EQ(m.Points.Points_len, 250u);
        EXPECT_EQ(m.Points.Points_val[17].dwStat, 12.0);
        zp::device::FreeBody(xMult, &m);
    }

    const JBN1ArchRetStc days = Call(jbn1archivesvr_reqmultdaytimewindowtrace_1,
                                     JBN1MultDTWTraceReqStc{6, 0, base - 3 * 86400, now, 8, 17, 0});
    ASSERT_EQ(days.ulReturn, 0u);
    const std::vector<ReceivedData> all = host.WaitFor(5);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].ulMsgId, 4u);
    JBN1ArchMultDTWTraceMsgStc d = DecodeAs<JBN1ArchMultDTWTraceMsgStc>(
        all[4], reinterpret_cast<xdrproc_t>(xdr_JBN1ArchMultDTWTraceMsgStc));
    EXPECT_EQ(d.uTraceNo, 1u);
    EXPECT_EQ(d.ulWindowOpen, 8u);
    EXPECT_EQ(d.ulWindowClose, 17u);
    EXPECT_EQ(d.StopTime - d.StartTime, 86400u);
    EXPECT_EQ(d.ulNumJBNScans, 1u);
    zp::device::FreeBody(reinterpret_cast<xdrproc_t>(xdr_JBN1ArchMultDTWTraceMsgStc), &d);
}
