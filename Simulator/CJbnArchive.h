// One archive connection of one port (JBN1ARCHIVESVR): a made-up directory that reaches about one year
// back from the quarter hour of Connect (1441 periods of 900 s, 384 of 3600 s, 333 of 86400 s; index 0 the
// newest), and one sender per trace request that pushes one message (summary 1, time 2, multiple 3,
// day-time window 4) whose values depend only on the statistic, the frequency and the period's start.
//
// Threads: its procedures run on the archive program's server thread without the model lock; each trace
// request waits for the previous sender before it changes the request state, so the sender reads a state
// nobody writes. The entry count is atomic (Purge).
#pragma once

#include "Simulator/CSimConnection.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include "Interfaces/Device/JBN1Records.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class CJbnArchive : public CSimConnection
{
public:
    static constexpr int kEntries = 2158;
    static constexpr int kSumPoints = 250;
    static constexpr int kMaxTimePoints = 500;

    CJbnArchive(SimCardModel model, std::uint16_t usCard, std::uint16_t usPort)
        : CSimConnection(model), m_usCard(usCard), m_usPort(usPort)
    {
    }
    ~CJbnArchive() override { Join(); }

    std::uint16_t Card() const { return m_usCard; }
    std::uint16_t Port() const { return m_usPort; }

    // The directory from the clock now; the entries count only when the port has history data.
    void BuildDirectory(std::uint32_t ulNow, bool bHistory);
    int EntryCount() const { return m_nCount; }
    std::uint32_t Begin(int i) const { return m_begin[static_cast<std::size_t>(i)]; }
    std::uint32_t Duration(int i) const { return m_duration[static_cast<std::size_t>(i)]; }
    void Purge() { m_nCount = 0; }

    // DEVERR_ARCHIVE_INDEX without entries or past the newest.
    HRESULT FindDirInfoFirst(std::uint32_t ulTime, JBN1ArchDirInfoXdrStc& info);
    HRESULT FindDirInfoNext(std::uint32_t ulArgument, JBN1ArchDirInfoXdrStc& info);

    // Trace requests: the handle the coming message carries, and the sender started; DEVERR_NO_ARCHIVE_DATA
    // without entries, for a series that is exhausted or a Next before any series.
    HRESULT ReqSumTrace(const JBN1SumTraceReqStc& request, short& nHandle);
    HRESULT ReqTimeTrace(const JBN1TimeTraceReqStc& request, short& nHandle);
    HRESULT ReqMultTrace(const JBN1MultTraceReqStc& request, short& nHandle);
    HRESULT ReqMultDayTimeWindowTrace(const JBN1MultDTWTraceReqStc& request, short& nHandle);
    HRESULT ReqMultTraceNext(short& nHandle);

    // The number of traces the running series announces.
    std::uint32_t SeriesTraces() const { return m_ulNumTraces; }

    // A value of the statistic (stat ids of the plan view) for one point: r = |draw| mod 1000 + 1, a = r /
    // 100; kind 0 summary, 1 time, 2 multiple and day-time window (their constants for thresholds 1 to 4).
    static double Value(int nStatId, double dFreq, int nKind);

private:
    enum class Kind
    {
        Sum,
        Time,
        Mult,
        DayTimeWindow
    };
    // The first index whose begin is not later than t (signed); times before the oldest entry take the
    // oldest.
    int Locate(std::uint32_t t) const;
    // Moves t toward the present until (begin t - begin s) is a multiple of the interval or t is 0.
    int Align(int s, int t, std::uint32_t ulInterval) const;
    // The traces of a series from s to t (mode multiple: while k is above t; window: while not below).
    std::uint32_t CountTraces(int s, int t, std::uint32_t ulInterval, bool bWhileNotBelow) const;
    void Start(Kind kind);
    // The request's one message; false when it failed.
    bool Send(Kind kind);
    bool SendMessage(std::uint32_t ulMsgId, xdrproc_t proc, const void* record);

    const std::uint16_t m_usCard, m_usPort;
    std::array<std::uint32_t, kEntries> m_begin{};
    std::array<std::uint32_t, kEntries> m_duration{};
    std::atomic<int> m_nCount{0};
    int m_nCursor = -1;
    std::uint32_t m_ulSeq = 0;

    // Request state (written only while no sender runs).
    int m_nSumStart = 0, m_nSumStop = 0;
    short m_nSumStat = 0, m_nSumHandle = 0;
    int m_nTimeStart = 0, m_nTimeStop = 0;
    std::uint32_t m_ulTimeInterval = 0;
    double m_dTimeFreq = 0.0;
    short m_nTimeStat = 0, m_nTimeHandle = 0;
    int m_nMultStop = 0;
    std::uint32_t m_ulMultInterval = 0, m_ulWindowOpen = 0, m_ulWindowClose = 0;
    short m_nMultStat = 0, m_nMultHandle = 0;
    int m_nMultCursor = 0;
    std::uint32_t m_ulNextTrace = 0, m_ulNumTraces = 3;
    bool m_bSeries = false; // a multiple or day-time-window request set the series up
    bool m_bDayTimeWindow = false;
};
