// JBN1ArchDat over JBN1ARCHIVESVR.x (program 0x20000008, version 1) and the archive traces of the data
// socket (the header's message id names the kind: 1 summary, 2 time, 3 multiple, 4 day-time-window,
// 5 frequency-time).
#include "Drivers/JBN1/JBN1ArchDat.h"

#include "Drivers/JBN1/JBN1DataCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1ARCHIVESVR.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

namespace
{
bool StatIdOk(SHORT nStatID)
{
    return nStatID >= 0 && nStatID <= CJBN1ArchDat::kMaxStatID;
}

// The place of a trace in a multiple series, for the kinds that have one.
template <class Msg, class Trace> void CopySeries(const Msg& msg, Trace& out)
{
    if constexpr (requires { out.uTraceNo; })
    {
        out.uTraceNo = static_cast<USHORT>(msg.uTraceNo);
        out.uNumTraces = static_cast<USHORT>(msg.uNumTraces);
    }
}

// The fields every archive trace shares, with its number of points.
template <class Msg, class Trace> void CopyCommon(const Msg& msg, std::size_t cPoints, Trace& out)
{
    CopySeries(msg, out);
    out.nDataValid = static_cast<SHORT>(msg.nDataValid);
    out.StartTime = static_cast<LONG>(msg.StartTime);
    out.StopTime = static_cast<LONG>(msg.StopTime);
    out.ulNumJBNScans = msg.ulNumJBNScans;
    out.uStartMonPlanMajRev = static_cast<USHORT>(msg.uStartMonPlanMajRev);
    out.uStopMonPlanMajRev = static_cast<USHORT>(msg.uStopMonPlanMajRev);
    out.nStatID = static_cast<SHORT>(msg.nStatID);
    out.uNumDataPnts = static_cast<USHORT>(cPoints);
}

// A statistic-frequency trace (summary, multiple, day-time-window).
template <class Msg, class Trace>
void CopyFreqPoints(const Msg& msg, const std::vector<JBN1StatFreqPointStc>& points, Trace& out)
{
    CopyCommon(msg, points.size(), out);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        out.dwStat[i] = points[i].dwStat;
        out.dwFreq[i] = points[i].dwFreq;
    }
}

// A statistic-time trace (time, frequency-time), with its interval.
template <class Msg, class Trace>
void CopyTimePoints(const Msg& msg, const std::vector<JBN1StatTimePointStc>& points, Trace& out)
{
    CopyCommon(msg, points.size(), out);
    out.ulIntervalTime = msg.ulIntervalTime;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        out.dwStat[i] = points[i].dwStat;
        out.dwTime[i] = static_cast<LONG>(points[i].ulTime);
    }
}
} // namespace

CJBN1ArchDat::CJBN1ArchDat() : m_link(JBN1ARCHIVESVR) {}

CJBN1ArchDat::~CJBN1ArchDat()
{
    // The unit is not called; the receive thread is joined before the slots go.
    m_link.Close();
}

HRESULT CJBN1ArchDat::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID)
{
    if (m_link.IsConnected())
        return S_OK;
    for (Slot* slot : {&m_sum, &m_time, &m_mult})
        slot->state = SlotState::Idle;
    m_ulLastSeqNum = 0;
    m_usJBNID = uJBNID;
    m_usPortID = uPortID;
    bool bCalled = false;
    return zp::driver::ConnectPortLink(
        m_link, bstrSCIPAddr, bstrQNBIPAddr, uJBNID, uPortID, kBodyBuffer,
        [this](const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
        { return OnMessage(header, body, cbBody, socket); },
        jbn1archivesvr_connect_1, bCalled);
}

HRESULT CJBN1ArchDat::Disconnect()
{
    if (!m_link.IsConnected())
        return S_OK;
    JBN1PortIdStc request{m_usJBNID, m_usPortID};
    const HRESULT hr = zp::driver::CallPut(m_link, jbn1archivesvr_disconnect_1, &request);
    m_link.Close();
    return hr;
}

HRESULT CJBN1ArchDat::SetFreqRange(double dMinFreq, double dMaxFreq)
{
    m_dMinFreq = dMinFreq;
    m_dMaxFreq = dMaxFreq;
    return S_OK;
}

namespace
{
void CopyDirInfo(const JBN1ArchDirInfoXdrStc& in, JBN1ArchDirInfoStc& out)
{
    out.Reserved = in.Reserved;
    out.nDataValid = static_cast<SHORT>(in.nDataValid);
    out.BeginTime = static_cast<LONG>(in.BeginTime);
    out.EndTime = static_cast<LONG>(in.EndTime);
    out.uBeginMonPlanMajRev = static_cast<USHORT>(in.uBeginMonPlanMajRev);
    out.uEndMonPlanMajRev = static_cast<USHORT>(in.uEndMonPlanMajRev);
    out.ulIntervalTime = in.ulIntervalTime;
    out.uNumDataPnts = static_cast<USHORT>(in.uNumDataPnts);
}
} // namespace

HRESULT CJBN1ArchDat::FindDirInfoFirst(LONG Time, JBN1ArchDirInfoStc* pDirInfo)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pDirInfo)
        return E_POINTER;
    JBN1ArchFindReqStc request{m_usJBNID, m_usPortID, static_cast<u_int>(Time)};
    JBN1RetArchDirInfoStc result{};
    const HRESULT hr = zp::driver::CallGet(m_link, jbn1archivesvr_finddirinfofirst_1, &request, result);
    if (hr == S_OK)
        CopyDirInfo(result.DirInfo, *pDirInfo);
    return hr;
}

HRESULT CJBN1ArchDat::FindDirInfoNext(JBN1ArchDirInfoStc* pDirInfo)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pDirInfo)
        return E_POINTER;
    JBN1ArchFindReqStc request{m_usJBNID, m_usPortID, static_cast<u_int>(pDirInfo->Reserved)};
    JBN1RetArchDirInfoStc result{};
    const HRESULT hr = zp::driver::CallGet(m_link, jbn1archivesvr_finddirinfonext_1, &request, result);
    if (hr == S_OK)
        CopyDirInfo(result.DirInfo, *pDirInfo);
    return hr;
}

template <class Arg>
HRESULT CJBN1ArchDat::Request(Slot& slot, zp::driver::Stub<Arg, JBN1ArchRetStc> stub, Arg& arg,
                              SHORT* pnHandle)
{
    JBN1ArchRetStc result{};
    const HRESULT hr = zp::driver::CallGet(m_link, stub, &arg, result);
    if (hr != S_OK)
        return hr;
    *pnHandle = result.nHandle;
    // The card may push the trace before its reply has been read here: a slot that the receive thread
    // has already filled stays filled.
    SlotState idle = SlotState::Idle;
    (void)slot.state.compare_exchange_strong(idle, SlotState::Requested);
    return S_OK;
}

HRESULT CJBN1ArchDat::ReqSumTrace(LONG StartTime, LONG StopTime, SHORT nStatID, SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_sum.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    if (StopTime < StartTime || !StatIdOk(nStatID))
        return DEVERR_BAD_ARGUMENT;
    JBN1SumTraceReqStc request{m_usJBNID, m_usPortID, static_cast<u_int>(StartTime),
                               static_cast<u_int>(StopTime), nStatID};
    return Request(m_sum, jbn1archivesvr_reqsumtrace_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::ReqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID,
                                   double dwFreq, SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_time.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    if (StopTime < StartTime || !StatIdOk(nStatID) || !InRange(dwFreq))
        return DEVERR_BAD_ARGUMENT;
    JBN1TimeTraceReqStc request{
        m_usJBNID, m_usPortID, static_cast<u_int>(StartTime), static_cast<u_int>(StopTime), ulIntervalTime,
        nStatID,   dwFreq};
    return Request(m_time, jbn1archivesvr_reqtimetrace_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::ReqMultTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID,
                                   SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_mult.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    if (StopTime < StartTime || !StatIdOk(nStatID))
        return DEVERR_BAD_ARGUMENT;
    JBN1MultTraceReqStc request{
        m_usJBNID,      m_usPortID, static_cast<u_int>(StartTime), static_cast<u_int>(StopTime),
        ulIntervalTime, nStatID};
    return Request(m_mult, jbn1archivesvr_reqmulttrace_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::ReqMultDayTimeWindowTrace(LONG StartTime, LONG StopTime, ULONG ulWindowOpen,
                                                ULONG ulWindowClose, SHORT nStatID, SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_mult.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    if (StopTime < StartTime || ulWindowClose < ulWindowOpen || !StatIdOk(nStatID))
        return DEVERR_BAD_ARGUMENT;
    JBN1MultDTWTraceReqStc request{
        m_usJBNID,     m_usPortID, static_cast<u_int>(StartTime), static_cast<u_int>(StopTime), ulWindowOpen,
        ulWindowClose, nStatID};
    return Request(m_mult, jbn1archivesvr_reqmultdaytimewindowtrace_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::ReqMultFreqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulInterval, SHORT nStatID,
                                           double dStartFreq, double dStopFreq, SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_mult.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    if (StopTime < StartTime || dStartFreq > dStopFreq || !InRange(dStartFreq) || !InRange(dStopFreq) ||
        !StatIdOk(nStatID))
        return DEVERR_BAD_ARGUMENT;
    JBN1MultFreqTimeTraceReqStc request{m_usJBNID,
                                        m_usPortID,
                                        static_cast<u_int>(StartTime),
                                        static_cast<u_int>(StopTime),
                                        ulInterval,
                                        nStatID,
                                        dStartFreq,
                                        dStopFreq};
    return Request(m_mult, jbn1archivesvr_reqmultfreqtimetrace_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::ReqMultTraceNext(SHORT* pnHandle)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pnHandle)
        return E_POINTER; // before the unit is asked: a trace without its handle could never be read
    if (m_mult.state != SlotState::Idle)
        return DEVERR_REQUEST_PENDING;
    JBN1PortIdStc request{m_usJBNID, m_usPortID};
    return Request(m_mult, jbn1archivesvr_reqmulttracenext_1, request, pnHandle);
}

HRESULT CJBN1ArchDat::Purge()
{
    JBN1PortIdStc request{m_usJBNID, m_usPortID};
    return zp::driver::CallPut(m_link, jbn1archivesvr_purge_1, &request);
}

HRESULT CJBN1ArchDat::AbortMultTrace()
{
    JBN1PortIdStc request{m_usJBNID, m_usPortID};
    const HRESULT hr = zp::driver::CallPut(m_link, jbn1archivesvr_abortmulttrace_1, &request);
    if (hr == S_OK)
        m_mult.state = SlotState::Idle;
    return hr;
}

template <class Msg, class Point, class Trace, class Copy>
HRESULT CJBN1ArchDat::Read(Slot& slot, Kind<Msg, Point>& kind, SHORT nHandle, Trace* pTrace,
                           bool bNeedsThread, Copy copy)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pTrace)
        return E_POINTER; // before the slot is touched: the trace stays for a read that can take it
    if (bNeedsThread && !m_link.IsReceiving())
    {
        pTrace->nDataValid = 0;
        return DEVERR_NO_RESULT;
    }
    switch (slot.state.load())
    {
    case SlotState::Idle:
        return DEVERR_NO_REQUEST;
    case SlotState::Requested:
        pTrace->nDataValid = 0;
        return DEVSTAT_QUEUE_EMPTY;
    case SlotState::Arrived:
        break;
    }
    std::lock_guard guard(slot.lock);
    if (nHandle != kind.msg.nHandle)
        return DEVERR_BAD_ARGUMENT;
    copy(kind.msg, kind.points, *pTrace);
    slot.state = SlotState::Idle;
    return S_OK;
}

HRESULT CJBN1ArchDat::ReadSumTrace(SHORT nHandle, JBN1ArchSumTraceStc* pTrace)
{
    return Read(m_sum, m_sumTrace, nHandle, pTrace, true,
                [](const auto& msg, const auto& points, auto& out) { CopyFreqPoints(msg, points, out); });
}

HRESULT CJBN1ArchDat::ReadTimeTrace(SHORT nHandle, JBN1ArchTimeTraceStc* pTrace)
{
    return Read(m_time, m_timeTrace, nHandle, pTrace, true,
                [](const auto& msg, const auto& points, auto& out)
                {
                    CopyTimePoints(msg, points, out);
                    out.dwFreq = msg.dwFreq;
                });
}

HRESULT CJBN1ArchDat::ReadMultTrace(SHORT nHandle, JBN1ArchMultTraceStc* pTrace)
{
    return Read(m_mult, m_multTrace, nHandle, pTrace, true,
                [](const auto& msg, const auto& points, auto& out)
                {
                    CopyFreqPoints(msg, points, out);
                    out.ulIntervalTime = msg.ulIntervalTime;
                });
}

// The day-time-window and frequency-time reads answer from their slot even after the receive thread has
// ended: what arrived before is still there.
HRESULT CJBN1ArchDat::ReadMultDayTimeWindow(SHORT nHandle, JBN1ArchMultDTWTraceStc* pTrace)
{
    return Read(m_mult, m_dtwTrace, nHandle, pTrace, false,
                [](const auto& msg, const auto& points, auto& out)
                {
                    CopyFreqPoints(msg, points, out);
                    out.ulWindowOpen = msg.ulWindowOpen;
                    out.ulWindowClose = msg.ulWindowClose;
                });
}

HRESULT CJBN1ArchDat::ReadMultFreqTimeTrace(SHORT nHandle, JBN1ArchMultFreqTimeTraceStc* pTrace)
{
    return Read(m_mult, m_freqTimeTrace, nHandle, pTrace, false,
                [](const auto& msg, const auto& points, auto& out)
                {
                    CopyTimePoints(msg, points, out);
                    out.dStartFreq = msg.dStartFreq;
                    out.dStopFreq = msg.dStopFreq;
                });
}

template <class Msg, class Point>
bool CJBN1ArchDat::Take(Slot& slot, Kind<Msg, Point>& kind, xdrproc_t proc, const char* body,
                        std::size_t cbBody, std::uint32_t& ulSeqNum)
{
    // Decoded aside first, so that a body that does not decode leaves an unread trace of the slot intact.
    Kind<Msg, Point> decoded;
    decoded.points.resize(zp::device::kMaxArchPoints);
    decoded.msg.Points.Points_val = decoded.points.data();
    if (!zp::device::DecodeBody(proc, body, cbBody, &decoded.msg))
        return false;
    decoded.points.resize(decoded.msg.Points.Points_len);
    decoded.msg.Points.Points_val = nullptr;
    decoded.msg.Points.Points_len = 0;
    ulSeqNum = decoded.msg.ulSeqNum;
    std::lock_guard guard(slot.lock);
    kind = std::move(decoded);
    slot.state = SlotState::Arrived;
    return true;
}

bool CJBN1ArchDat::OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody,
                             CSocketSvr& socket)
{
    bool bTaken = false;
    bool bKnown = true;
    std::uint32_t seq = 0;
    switch (header.ulMsgId)
    {
    case kSumTraceId:
        bTaken = Take(m_sum, m_sumTrace, ZP_XDRPROC(xdr_JBN1ArchSumTraceMsgStc), body, cbBody, seq);
        break;
    case kTimeTraceId:
        bTaken = Take(m_time, m_timeTrace, ZP_XDRPROC(xdr_JBN1ArchTimeTraceMsgStc), body, cbBody, seq);
        break;
    case kMultTraceId:
        bTaken = Take(m_mult, m_multTrace, ZP_XDRPROC(xdr_JBN1ArchMultTraceMsgStc), body, cbBody, seq);
        break;
    case kMultDTWTraceId:
        bTaken = Take(m_mult, m_dtwTrace, ZP_XDRPROC(xdr_JBN1ArchMultDTWTraceMsgStc), body, cbBody, seq);
        break;
    case kMultFreqTimeTraceId:
        bTaken =
            Take(m_mult, m_freqTimeTrace, ZP_XDRPROC(xdr_JBN1ArchMultFreqTimeTraceMsgStc), body, cbBody, seq);
        break;
    default:
        bKnown = false;
        break;
    }
    if (bTaken)
    {
        m_ulLastSeqNum = seq;
        return SUCCEEDED(socket.SendAck(header, seq));
    }
    // A kind this driver does not know, or a body that does not decode: nothing is kept, and the message is
    // acknowledged by its own sequence number (the first word of every body), so that the unit goes on.
    // A body too short to hold one gets the last number taken.
    const char* why = bKnown ? "undecodable body" : "unknown message id";
    if (cbBody >= 4)
        return zp::driver::AckUndecodable(header, body, cbBody, socket, why);
    socket.NoteRefusedBody(header, cbBody, why);
    return SUCCEEDED(socket.SendAck(header, m_ulLastSeqNum));
}
