/*
 * Plays a card's measurement archive: a directory of timed entries, newest first, is computed from
 * the present time, and trace requests are answered with values drawn from a random sequence.
 * BuildDirectory has to come first. A request waits for the previous sender, turns its times into
 * entry indexes kept in members, hands out the handle and calls Start, which passes Send on as the
 * callback that builds and sends the message. ReqMultTraceNext continues the series a
 * multiple-trace request opened, through the shared cursor and trace number.
 */
#include "Simulator/CJbnArchive.h"

#include "Simulator/SimRandom.h"

#include "Interfaces/Device/DeviceStatus.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
constexpr std::size_t kArchiveBuffer = 8192;

// Times are compared as signed 32-bit values, so 0xFFFFFFFF counts as -1 and lies before every
// entry with a positive time.
std::int32_t Signed(std::uint32_t v)
{
    return static_cast<std::int32_t>(v);
}

// Entries last 15 minutes up to an age of 15 days (1296000 seconds), an hour up to 31 days
// (2678400) and a day beyond that. An age of 1296000 still gives 900, the next step of 1296900
// gives 3600.
std::uint32_t DurationForAge(std::int64_t age)
{
    if (age < 1296001)
        return 900;
    if (age <= 2678400)
        return 3600;
    return 86400;
}
} // namespace

void CJbnArchive::BuildDirectory(std::uint32_t ulNow, bool bHistory)
{
    // Rounds down to a quarter of an hour: 10000 becomes 9900, which is where the newest entry
    // begins.
    const std::uint32_t base = ulNow - ulNow % 900;
    std::uint32_t begin = base;
    for (int i = 0; i < kEntries; ++i)
    {
        m_begin[static_cast<std::size_t>(i)] = begin;
        m_duration[static_cast<std::size_t>(i)] = DurationForAge(static_cast<std::int64_t>(base) - begin);
        begin -= m_duration[static_cast<std::size_t>(i)];
    }
    // The times are filled in either way; it is the count of 0 that makes the searches and
    // requests report no data.
    m_nCount = bHistory ? kEntries : 0;
    m_nCursor = -1;
}

HRESULT CJbnArchive::FindDirInfoFirst(std::uint32_t ulTime, JBN1ArchDirInfoXdrStc& info)
{
    if (m_nCount == 0)
        return DEVERR_ARCHIVE_INDEX;
    // Stays at the oldest entry when none begins before the time asked for. The comparison is
    // strict, unlike the one in Locate: for a time of exactly 9900 an entry beginning at 9900 is
    // passed over and the next older one is taken.
    int i = kEntries - 1;
    for (int k = 0; k < kEntries; ++k)
        if (Signed(Begin(k)) < Signed(ulTime))
        {
            i = k;
            break;
        }
    info = {i, 0, Begin(i), Begin(i) + Duration(i), 1, 1, Duration(i), 250};
    // Lower indexes are newer, so FindDirInfoNext goes forward in time down to entry 0; a cursor
    // of -1 then ends the listing.
    m_nCursor = i - 1;
    return S_OK;
}

HRESULT CJbnArchive::FindDirInfoNext(std::uint32_t ulArgument, JBN1ArchDirInfoXdrStc& info)
{
    const int count = m_nCount;
    // The argument is merely checked against 0 to the count; the entry comes from the cursor that
    // FindDirInfoFirst has set.
    if (Signed(ulArgument) < 0 || Signed(ulArgument) > count || count == 0 || m_nCursor < 0 ||
        m_nCursor >= kEntries)
        return DEVERR_ARCHIVE_INDEX;
    const int i = m_nCursor--;
    info = {i, 0, Begin(i), Begin(i) + Duration(i), 1, 1, Duration(i), 250};
    return S_OK;
}

int CJbnArchive::Locate(std::uint32_t t) const
{
    // With the newest entry first, the first match is the latest one beginning at or before t; a
    // time after the newest entry gives 0.
    for (int k = 0; k < kEntries; ++k)
        if (Signed(Begin(k)) <= Signed(t))
            return k;
    return kEntries - 1; // before the oldest entry: the oldest
}

int CJbnArchive::Align(int s, int t, std::uint32_t ulInterval) const
{
    // Moves the stop towards newer entries until it lies a whole number of intervals from the
    // start: with s at 1800, t at 4500 and an interval of 1800, t moves on to 5400. Entry 0 is
    // accepted as it is. The interval must not be 0, which the callers ensure.
    while (t > 0 && (static_cast<std::int64_t>(Signed(Begin(t))) - Signed(Begin(s))) % ulInterval != 0)
        --t;
    return t;
}

std::uint32_t CJbnArchive::CountTraces(int s, int t, std::uint32_t ulInterval, bool bWhileNotBelow) const
{
    std::uint32_t n = 0;
    // Groups entries from s towards the present until each group covers the interval. With entries
    // of 900, an interval of 3600, s = 8 and t = 0, the groups 8 to 5 and 4 to 1 give 2; with
    // bWhileNotBelow entry 0 starts a third.
    for (int k = s; k >= 0 && (bWhileNotBelow ? k >= t : k > t);)
    {
        // 64 bits, so that the sum cannot wrap before it reaches a very large interval.
        std::uint64_t sum = Duration(k);
        while (sum < ulInterval && k > 0)
            sum += Duration(--k);
        ++n;
        --k;
    }
    return n;
}

double CJbnArchive::Value(int nStatId, double dFreq, int nKind)
{
    // Gives 0.01 to 10.00. The draw is made for the constant statistics too, so each call uses up
    // one number whatever the statistic.
    const double a = (std::abs(SimRand()) % 1000 + 1) / 100.0;
    // Of the sweep points 5 + 0.24 * k, those with k from 90 to 93 (26.60 to 27.32) fall inside
    // this band and stand out as a signal.
    const bool inBand = dFreq > 26.5 && dFreq < 27.5;
    static const double kConstants[3][4] = {
        {5.0, 5.0, 5.0, 5.0}, {5.0, 15.0, 25.0, 35.0}, {7.0, 12.0, 18.0, 20.0}};
    switch (nStatId)
    {
    case 0:
        return inBand ? a + 3 : a - 33;
    case 1:
        return inBand ? a + 3 : a - 29;
    case 2:
        return inBand ? a + 3 : a - 35;
    case 3:
    case 4:
    case 5:
    case 6:
        // The row is the kind of trace (0 summary, 1 time, 2 multiple) and the column the
        // statistic less 3: kind 2 with statistic 5 gives 18.0.
        return kConstants[nKind][nStatId - 3];
    case 7:
        return a - 33;
    default:
        return a - 32;
    }
}

HRESULT CJbnArchive::ReqSumTrace(const JBN1SumTraceReqStc& request, short& nHandle)
{
    // Has to come before the members are changed, because Send reads the same ones.
    WaitIdle();
    if (m_nCount == 0)
        return DEVERR_NO_ARCHIVE_DATA;
    m_nSumStart = Locate(request.StartTime);
    m_nSumStop = Locate(request.StopTime);
    m_nSumStat = request.nStatID;
    // Read before Start, since Send puts this handle into its message and then increments it.
    nHandle = m_nSumHandle;
    Start(Kind::Sum);
    return S_OK;
}

HRESULT CJbnArchive::ReqTimeTrace(const JBN1TimeTraceReqStc& request, short& nHandle)
{
    WaitIdle();
    if (m_nCount == 0)
        return DEVERR_NO_ARCHIVE_DATA;
    m_nTimeStart = Locate(request.StartTime);
    // Never shorter than the entry at the start: 60 seconds asked for on a 900-second entry
    // becomes 900. This also keeps the divisor in Align from being 0.
    m_ulTimeInterval = std::max(Duration(m_nTimeStart), request.ulIntervalTime);
    m_nTimeStop = Align(m_nTimeStart, Locate(request.StopTime), m_ulTimeInterval);
    m_dTimeFreq = request.dwFreq;
    m_nTimeStat = request.nStatID;
    nHandle = m_nTimeHandle;
    Start(Kind::Time);
    return S_OK;
}

HRESULT CJbnArchive::ReqMultTrace(const JBN1MultTraceReqStc& request, short& nHandle)
{
    WaitIdle();
    if (m_nCount == 0)
        return DEVERR_NO_ARCHIVE_DATA;
    const int s = Locate(request.StartTime);
    m_ulMultInterval = std::max(Duration(s), request.ulIntervalTime);
    m_nMultStop = Align(s, Locate(request.StopTime), m_ulMultInterval);
    // Counts up to but not including the stop entry, whereas the day-time-window request below
    // includes it.
    m_ulNumTraces = CountTraces(s, m_nMultStop, m_ulMultInterval, false);
    m_nMultStat = request.nStatID;
    // From here on the number, the cursor and the two flags are the state of the series that Send
    // advances and ReqMultTraceNext continues.
    m_ulNextTrace = 1;
    m_nMultCursor = s;
    m_bSeries = true;
    m_bDayTimeWindow = false;
    nHandle = m_nMultHandle;
    Start(Kind::Mult);
    return S_OK;
}

HRESULT CJbnArchive::ReqMultDayTimeWindowTrace(const JBN1MultDTWTraceReqStc& request, short& nHandle)
{
    WaitIdle();
    if (m_nCount == 0)
        return DEVERR_NO_ARCHIVE_DATA;
    m_ulWindowOpen = request.ulWindowOpen;
    m_ulWindowClose = request.ulWindowClose;
    const int s = Locate(request.StartTime);
    m_ulMultInterval = 86400;
    m_nMultStop = Align(s, Locate(request.StopTime), m_ulMultInterval);
    m_ulNumTraces = CountTraces(s, m_nMultStop, m_ulMultInterval, true);
    m_nMultStat = request.nStatID;
    m_ulNextTrace = 1;
    m_nMultCursor = s;
    m_bSeries = true;
    m_bDayTimeWindow = true;
    nHandle = m_nMultHandle;
    Start(Kind::DayTimeWindow);
    return S_OK;
}

HRESULT CJbnArchive::ReqMultTraceNext(short& nHandle)
{
    WaitIdle();
    // Without a series there is no interval to walk by.
    if (m_nCount == 0 || !m_bSeries || m_ulNextTrace > m_ulNumTraces || m_nMultCursor < 0)
        return DEVERR_NO_ARCHIVE_DATA;
    nHandle = m_nMultHandle;
    Start(m_bDayTimeWindow ? Kind::DayTimeWindow : Kind::Mult);
    return S_OK;
}

void CJbnArchive::Start(Kind kind)
{
    // The callback holds this and reads the request's members when it runs, so they must stay
    // unchanged until it has finished.
    StartRounds(0, {}, [this, kind] { return Send(kind); });
}

bool CJbnArchive::SendMessage(std::uint32_t ulMsgId, xdrproc_t proc, const void* record)
{
    return m_socket.SendAndWaitAck(ulMsgId, proc, record, kArchiveBuffer);
}

bool CJbnArchive::Send(Kind kind)
{
    bool ok = true;
    switch (kind)
    {
    case Kind::Sum:
    {
        // The message just points into this vector, so it has to live until SendMessage returns.
        std::vector<JBN1StatFreqPointStc> points(kSumPoints);
        JBN1ArchSumTraceMsgStc msg{
            m_ulSeq++, m_nSumHandle++, 1,           Begin(m_nSumStart), Begin(m_nSumStop), 1, 1,
            1,         m_nSumStat,     {0, nullptr}};
        // Seeding with the period's start makes a repeated request for the same period and
        // statistic give the same values.
        SimSeed(msg.StartTime);
        (void)SimRand(); // the summary's values start at the second draw of the period's sequence
        for (int k = 0; k < kSumPoints; ++k)
        {
            const double f = 5 + 0.24 * k;
            points[static_cast<std::size_t>(k)] = {Value(m_nSumStat, f, 0), f};
        }
        msg.Points = {static_cast<u_int>(points.size()), points.data()};
        ok = SendMessage(1, reinterpret_cast<xdrproc_t>(xdr_JBN1ArchSumTraceMsgStc), &msg);
        break;
    }
    case Kind::Time:
    {
        // Not seeded: every time sender starts from the generator's initial state.
        std::vector<JBN1StatTimePointStc> points;
        for (int k = m_nTimeStart; k >= 0 && k >= m_nTimeStop && points.size() < kMaxTimePoints;)
        {
            points.push_back({Value(m_nTimeStat, m_dTimeFreq, 1), Begin(k)});
            if (k == m_nTimeStop || k == 0)
                break;
            std::uint64_t sum = 0;
            // Steps by whole entries: with entries of 900 and an interval of 3600, k goes from 8
            // to 4, the entry of the next point.
            while (sum < m_ulTimeInterval && k > 0)
                sum += Duration(k--);
        }
        JBN1ArchTimeTraceMsgStc msg{m_ulSeq++,
                                    m_nTimeHandle++,
                                    1,
                                    Begin(m_nTimeStart),
                                    Begin(m_nTimeStop),
                                    1,
                                    m_ulTimeInterval,
                                    1,
                                    1,
                                    m_nTimeStat,
                                    m_dTimeFreq,
                                    {static_cast<u_int>(points.size()), points.data()}};
        ok = SendMessage(2, reinterpret_cast<xdrproc_t>(xdr_JBN1ArchTimeTraceMsgStc), &msg);
        break;
    }
    case Kind::Mult:
    case Kind::DayTimeWindow:
    {
        // Taken before the loop moves the cursor past the entries of this trace. With an interval
        // of 3600 and entries of 900, a cursor of 8 ends at 4, so the trace runs from Begin(8) to
        // Begin(4), where the next one starts. At -1 the series is used up and ReqMultTraceNext
        // refuses.
        const std::uint32_t start = Begin(m_nMultCursor);
        std::uint64_t sum = 0;
        while (sum < m_ulMultInterval && m_nMultCursor >= 0)
            sum += Duration(m_nMultCursor--);
        // The trace ends where the entry under the cursor begins (the present after the newest).
        const std::uint32_t stop = m_nMultCursor >= 0 ? Begin(m_nMultCursor) : Begin(0) + Duration(0);
        const std::uint32_t traceNo = m_ulNextTrace++;
        std::vector<JBN1StatFreqPointStc> points(kSumPoints);
        SimSeed(start);
        if (kind == Kind::DayTimeWindow)
            (void)SimRand(); // the window's values start one draw later than the multiple trace's
        for (int k = 0; k < kSumPoints; ++k)
        {
            const double f = 5 + 0.24 * k;
            points[static_cast<std::size_t>(k)] = {Value(m_nMultStat, f, 2), f};
        }
        if (kind == Kind::Mult)
        {
            JBN1ArchMultTraceMsgStc msg{m_ulSeq++,
                                        m_nMultHandle++,
                                        1,
                                        traceNo,
                                        m_ulNumTraces,
                                        start,
                                        stop,
                                        (stop - start) / m_ulMultInterval,
                                        m_ulMultInterval,
                                        1,
                                        1,
                                        m_nMultStat,
                                        {static_cast<u_int>(points.size()), points.data()}};
            ok = SendMessage(3, reinterpret_cast<xdrproc_t>(xdr_JBN1ArchMultTraceMsgStc), &msg);
        }
        else
        {
            JBN1ArchMultDTWTraceMsgStc msg{m_ulSeq++,
                                           m_nMultHandle++,
                                           1,
                                           traceNo,
                                           m_ulNumTraces,
                                           start,
                                           stop,
                                           m_ulWindowOpen,
                                           m_ulWindowClose,
                                           (stop - start) / 86400,
                                           1,
                                           1,
                                           m_nMultStat,
                                           {static_cast<u_int>(points.size()), points.data()}};
            ok = SendMessage(4, reinterpret_cast<xdrproc_t>(xdr_JBN1ArchMultDTWTraceMsgStc), &msg);
        }
        break;
    }
    }
    return ok;
}
