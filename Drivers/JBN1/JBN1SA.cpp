// JBN1SA over procedures 1 to 6 of JBN1SASVR.x (program 0x20000007, version 1) and the analyzer traces of
// the data socket (JBN1SATraceMsgStc bodies).
#include "Drivers/JBN1/JBN1SA.h"

#include "Drivers/JBN1/JBN1DataCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// The 5 kHz grid number of a frequency in MHz, truncated toward zero. Values beyond 32 bits (far above
// any card's range) are held at the limit instead of wrapping.
std::int32_t GridOf(double dFreq)
{
    // The added 0.0005 MHz is a tenth of a grid step, so a value that floating point left just
    // short of a grid point still reaches it: 10.0049 gives 2001.08 and becomes 2001, while 10.004
    // gives 2000.9 and becomes 2000.
    const double grid = std::trunc((dFreq + 0.0005) * 200.0);
    // The negated comparison also catches a NaN, for which every ordering test is false; it ends
    // at the minimum instead of reaching the cast, which is undefined for NaN and for values
    // outside 32 bits.
    if (!(grid > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(grid < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(grid);
}

// Whether lo <= value <= hi; a NaN is in no range (it would reach the grid arithmetic and the card).
template <class T> bool InRange(T value, T lo, T hi)
{
    return value >= lo && value <= hi;
}

// Inverse of GridOf. A stored frequency gives its own grid number again (2001 -> 10.005 -> 2001),
// so repeated setter calls do not drift.
double FreqOf(std::int32_t lGrid)
{
    return static_cast<double>(lGrid) / 200.0;
}
} // namespace

CJBN1SA::CJBN1SA() : m_link(JBN1SASVR)
{
    // Fields not named here stay zero from the member initializer. 60.0 is the highest level
    // PutTrigLevel accepts and 500 the shortest span PutTimeSpan accepts. The counter is not
    // raised for these defaults.
    m_config.nDetMode = 1;
    m_config.ulDwellTime = 10;
    m_config.dwTrigLevel = 60.0;
    m_config.ulTimeSpan = 500;
}

// Members are destroyed in reverse order of declaration, so m_queue would go before m_link;
// without the explicit Close the receive thread could still push into a destroyed queue.
CJBN1SA::~CJBN1SA()
{
    // The unit is not called; the receive thread is joined before the queue goes.
    m_link.Close();
}

// All four frequencies are replaced together under one counter step, which is taken even when the
// values are the same as before.
void CJBN1SA::StoreGrid(std::int32_t lCenter, std::int32_t lSpan, std::int32_t lStart, std::int32_t lStop)
{
    m_config.dwCenterFreq = FreqOf(lCenter);
    m_config.dwFreqSpan = FreqOf(lSpan);
    m_config.dwStartFreq = FreqOf(lStart);
    m_config.dwStopFreq = FreqOf(lStop);
    Changed();
}

HRESULT CJBN1SA::PutCenterFreq(double dwCenterFreq)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!InRange(dwCenterFreq, m_dMinFreq, m_dMaxFreq))
        return DEVERR_BAD_ARGUMENT;
    // Example with a range of 5 to 45 MHz (1000 to 9000) and a span of 10 MHz: centre 7 MHz gives
    // c = 1400, start 400 and stop 2400. The start is raised to 1000, the span becomes 800 and the
    // stop 1800, so the window is 5 to 9 MHz.
    const std::int32_t m = GridOf(m_dMinFreq), M = GridOf(m_dMaxFreq);
    const std::int32_t c = GridOf(dwCenterFreq);
    std::int32_t s = GridOf(m_config.dwFreqSpan);
    // With an odd span the extra grid step goes above the centre: s = 5 gives c - 2 to c + 3.
    std::int32_t start = c - s / 2, stop = start + s;
    // The centre stays; the span shrinks at the edges of the range.
    if (start < m)
    {
        start = m;
        s = 2 * (c - start);
        stop = start + s;
    }
    // Works on the values the lower edge may already have reduced. When both edges are crossed,
    // the nearer one decides the span, so this second cut cannot push the start below m again.
    if (stop > M)
    {
        stop = M;
        s = 2 * (stop - c);
        start = stop - s;
    }
    StoreGrid(c, s, start, stop);
    return S_OK;
}

HRESULT CJBN1SA::PutFreqSpan(double dwFreqSpan)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The NaN test is separate because NaN > x is false and would pass. The full width of the
    // range is accepted, which PutTraceMode needs to leave zero span.
    if (std::isnan(dwFreqSpan) || dwFreqSpan > m_dMaxFreq - m_dMinFreq)
        return DEVERR_BAD_ARGUMENT;
    const std::int32_t m = GridOf(m_dMinFreq), M = GridOf(m_dMaxFreq);
    const std::int32_t s = GridOf(dwFreqSpan);
    std::int32_t c = GridOf(m_config.dwCenterFreq);
    std::int32_t start = c - s / 2, stop = start + s;
    // The span stays; the centre moves away from the edges.
    if (start < m)
    {
        start = m;
        stop = start + s;
        c = start + (stop - start) / 2;
    }
    if (stop > M)
    {
        stop = M;
        start = stop - s;
        c = start + (stop - start) / 2;
    }
    StoreGrid(c, s, start, stop);
    return S_OK;
}

HRESULT CJBN1SA::PutStartFreq(double dwStartFreq)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!InRange(dwStartFreq, m_dMinFreq, m_dMaxFreq))
        return DEVERR_BAD_ARGUMENT;
    const std::int32_t start = GridOf(dwStartFreq);
    // The stop stays unless the new start lies above it; then it is raised to the start and the
    // span becomes 0. A start of 30 MHz with a stop of 20 MHz gives 30 to 30, which the next
    // request sends as zero span.
    const std::int32_t stop = std::max(start, GridOf(m_config.dwStopFreq));
    const std::int32_t s = stop - start;
    // The halving drops an odd step, matching PutCenterFreq: 1000 to 1005 has centre 1002 and span
    // 5, and 1002 - 2 leads back to 1000.
    StoreGrid(start + s / 2, s, start, stop);
    return S_OK;
}

HRESULT CJBN1SA::PutStopFreq(double dwStopFreq)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!InRange(dwStopFreq, m_dMinFreq, m_dMaxFreq))
        return DEVERR_BAD_ARGUMENT;
    const std::int32_t stop = GridOf(dwStopFreq);
    // Mirror of PutStartFreq: a start above the new stop is pulled down to it, leaving a span of
    // 0.
    const std::int32_t start = std::min(stop, GridOf(m_config.dwStartFreq));
    const std::int32_t s = stop - start;
    StoreGrid(start + s / 2, s, start, stop);
    return S_OK;
}

// Call this before the frequency setters: until then both limits are 0.0, and a centre, start or
// stop other than 0 is refused. It also replaces a narrower window set earlier with the whole
// range.
HRESULT CJBN1SA::SetFreqRange(double dMinFreq, double dMaxFreq)
{
    // Off the grid and without the counter: the range is the card's, not a setting change.
    m_dMinFreq = dMinFreq;
    m_dMaxFreq = dMaxFreq;
    m_config.dwStartFreq = dMinFreq;
    m_config.dwStopFreq = dMaxFreq;
    m_config.dwFreqSpan = dMaxFreq - dMinFreq;
    m_config.dwCenterFreq = dMinFreq + m_config.dwFreqSpan / 2;
    return S_OK;
}

HRESULT CJBN1SA::SetModelNumber(BSTR bstrModelNumber)
{
    // Only the exact text "JBN3" widens the limits of PutRBW and PutDetMode. Values already stored
    // are not checked again when the model changes.
    m_strModel = zp::driver::NarrowFromBstr(bstrModelNumber);
    return S_OK;
}

// Mode 0 widens the span only when the stored mode is 1, so asking for mode 0 again leaves a
// chosen span alone.
HRESULT CJBN1SA::PutTraceMode(SHORT nTraceMode)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (nTraceMode >= 2)
        return DEVERR_BAD_ARGUMENT;
    // Zero span around the centre, or back to the whole range; only the span moves the counter. Both spans
    // fit any range whose maximum is not below its minimum (the connection is checked above); for one that
    // is, the span stays as it was and the mode is taken all the same.
    if (nTraceMode == 1)
        (void)PutFreqSpan(0);
    else if (nTraceMode == 0 && m_config.nTraceMode == 1)
        (void)PutFreqSpan(m_dMaxFreq - m_dMinFreq);
    // Stored last because the branch above needs the previous mode. SendRequest derives the mode
    // from the span again, so a later span change overrides what is stored here.
    m_config.nTraceMode = nTraceMode;
    return S_OK;
}

namespace
{
// A stored field of a connected analyzer.
template <class T> HRESULT GetField(bool bConnected, const T& field, T* pOut)
{
    // Returns before pOut is used, so the caller's variable keeps its value while unconnected.
    if (!bConnected)
        return DEVERR_NOT_CONNECTED;
    return zp::driver::ValueOut(field, pOut);
}
} // namespace

// Accepted values of each setting; a refused one leaves the setting and the counter as they were.
template <class T> HRESULT CJBN1SA::PutSetting(T value, T lo, T hi, T& field)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Both bounds are inclusive. Storing the value already held still raises the counter, so
    // traces requested earlier stop counting as in sync.
    if (!InRange(value, lo, hi))
        return DEVERR_BAD_ARGUMENT;
    field = value;
    Changed();
    return S_OK;
}

HRESULT CJBN1SA::PutRBW(SHORT nRBW)
{
    // 0 is replaced by 2 before the check, and GetRBW then reports 2. The explicit SHORT is needed
    // because the conditional expression has type int, which would conflict with the field's type
    // in deduction.
    return PutSetting<SHORT>(nRBW == 0 ? 2 : nRBW, 1, IsJBN3() ? 9 : 3, m_config.nRBW);
}
HRESULT CJBN1SA::PutVBW(SHORT nVBW)
{
    // 0 selects 3 here, and 3 is what is stored and read back.
    return PutSetting<SHORT>(nVBW == 0 ? 3 : nVBW, 1, 5, m_config.nVBW);
}
HRESULT CJBN1SA::PutDetMode(SHORT nDetMode)
{
    return PutSetting<SHORT>(nDetMode, 0, IsJBN3() ? 2 : 1, m_config.nDetMode);
}
HRESULT CJBN1SA::PutDwellTime(ULONG ulDwellTime)
{
    return PutSetting<ULONG>(ulDwellTime, 0, 100000, m_config.ulDwellTime);
}
HRESULT CJBN1SA::PutTrigMode(SHORT nTrigMode)
{
    // The lower bound is the type's own minimum, so only values above 3 are refused.
    return PutSetting<SHORT>(nTrigMode, std::numeric_limits<SHORT>::min(), 3, m_config.nTrigMode);
}
HRESULT CJBN1SA::PutTrigLevel(double dwTrigLevel)
{
    return PutSetting(dwTrigLevel, -60.0, 60.0, m_config.dwTrigLevel);
}
HRESULT CJBN1SA::PutTrigDelay(ULONG ulTrigDelayTime)
{
    return PutSetting<ULONG>(ulTrigDelayTime, 0, 100000, m_config.ulTrigDelay);
}
HRESULT CJBN1SA::PutTimeSpan(ULONG ulTimeSpan)
{
    return PutSetting<ULONG>(ulTimeSpan, 500, 100000, m_config.ulTimeSpan);
}
HRESULT CJBN1SA::PutRefLevel(double dwRefLevel)
{
    return PutSetting(dwRefLevel, -200.0, 200.0, m_config.dwRefLevel);
}

HRESULT CJBN1SA::GetCenterFreq(double* p)
{
    // Returns the value on the grid, not the one passed in: PutCenterFreq(10.004) reads back as
    // 10.0.
    return GetField(m_link.IsConnected(), m_config.dwCenterFreq, p);
}
HRESULT CJBN1SA::GetFreqSpan(double* p)
{
    return GetField(m_link.IsConnected(), m_config.dwFreqSpan, p);
}
HRESULT CJBN1SA::GetStartFreq(double* p)
{
    return GetField(m_link.IsConnected(), m_config.dwStartFreq, p);
}
HRESULT CJBN1SA::GetStopFreq(double* p)
{
    return GetField(m_link.IsConnected(), m_config.dwStopFreq, p);
}
HRESULT CJBN1SA::GetRBW(SHORT* p)
{
    return GetField(m_link.IsConnected(), m_config.nRBW, p);
}
HRESULT CJBN1SA::GetVBW(SHORT* p)
{
    return GetField(m_link.IsConnected(), m_config.nVBW, p);
}
HRESULT CJBN1SA::GetDetMode(SHORT* p)
{
    return GetField(m_link.IsConnected(), m_config.nDetMode, p);
}
HRESULT CJBN1SA::GetTraceMode(SHORT* p)
{
    return GetField(m_link.IsConnected(), m_config.nTraceMode, p);
}
HRESULT CJBN1SA::GetTrigMode(SHORT* p)
{
    return GetField(m_link.IsConnected(), m_config.nTrigMode, p);
}
HRESULT CJBN1SA::GetTrigLevel(double* p)
{
    return GetField(m_link.IsConnected(), m_config.dwTrigLevel, p);
}
HRESULT CJBN1SA::GetTrigDelay(ULONG* p)
{
    return GetField(m_link.IsConnected(), m_config.ulTrigDelay, p);
}
HRESULT CJBN1SA::GetTimeSpan(ULONG* p)
{
    return GetField(m_link.IsConnected(), m_config.ulTimeSpan, p);
}
HRESULT CJBN1SA::GetRefLevel(double* p)
{
    return GetField(m_link.IsConnected(), m_config.dwRefLevel, p);
}
HRESULT CJBN1SA::GetConfig(JBN1SAConfigStc* p)
{
    return GetField(m_link.IsConnected(), m_config, p);
}

// The one getter that answers without a connection.
HRESULT CJBN1SA::GetDwellTime(ULONG* pulDwellTime)
{
    return zp::driver::ValueOut(m_config.ulDwellTime, pulDwellTime);
}

HRESULT CJBN1SA::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                         USHORT ulQueueSize)
{
    // The arguments are not looked at on a connected object: to move to another card or port, call
    // Disconnect first.
    if (m_link.IsConnected())
        return S_OK;
    m_usJBNID = uJBNID;
    m_usPortID = uPortID;
    if (ulQueueSize < kMinQueueSize)
        return DEVERR_BAD_ARGUMENT;
    // The queue is sized and emptied before the link exists, so no trace can arrive in between and
    // leftovers of an earlier connection are gone.
    m_queue.SetCapacity(ulQueueSize);
    m_queue.Clear();
    // ConnectPortLink takes this flag, but its value is not used here; CJBN3Demod::Connect
    // evaluates it.
    bool bCalled = false;
    return zp::driver::ConnectPortLink(
        m_link, bstrSCIPAddr, bstrQNBIPAddr, uJBNID, uPortID, kBodyBuffer,
        [this](const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
        { return OnMessage(header, body, cbBody, socket); },
        jbn1sasvr_saconnect_1, bCalled);
}

HRESULT CJBN1SA::PortCall(zp::driver::Stub<JBN1SAPortSocketStc, u_int> stub)
{
    JBN1SAPortSocketStc request{m_usJBNID, m_usPortID, m_link.Port()};
    return zp::driver::CallPut(m_link, stub, &request);
}

HRESULT CJBN1SA::Disconnect()
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The unit is called first because the request carries the port of the open link. The link is
    // closed even if the call fails, and the queue is cleared after Close so that the receive
    // thread cannot add a trace behind it.
    const HRESULT hr = PortCall(jbn1sasvr_sadisconnect_1);
    m_link.Close();
    m_queue.Clear();
    return hr;
}

HRESULT CJBN1SA::SendRequest(bool bMulti, ULONG ulInterval)
{
    // The mode follows the span and is written back, so GetTraceMode can change after a request.
    // The exact comparison works because grid number 0 divided by 200 is exactly 0.0.
    m_config.nTraceMode = m_config.dwFreqSpan == 0.0 ? 1 : 0;
    JBN1SAReqStc request{};
    request.usJBNID = m_usJBNID;
    request.usPortID = m_usPortID;
    request.usSocketPort = m_link.Port();
    request.ulRequestId = m_ulRequestId;
    // The counter travels with the request and comes back in each trace's echoed request, where
    // OnMessage compares it.
    request.ulSettingCounter = m_usCounter.load();
    request.nTraceMode = m_config.nTraceMode;
    request.dwCenterFreq = m_config.dwCenterFreq;
    request.dwFreqSpan = m_config.dwFreqSpan;
    request.dwStartFreq = m_config.dwStartFreq;
    request.dwStopFreq = m_config.dwStopFreq;
    request.dwRefLevel = m_config.dwRefLevel;
    request.dwReserved = 0.0;
    request.nRBW = m_config.nRBW;
    request.nVBW = m_config.nVBW;
    request.nDetMode = m_config.nDetMode;
    request.ulDwellTime = m_config.ulDwellTime;
    request.nTrigMode = m_config.nTrigMode;
    request.dwTrigLevel = m_config.dwTrigLevel;
    request.ulTrigDelay = m_config.ulTrigDelay;
    request.ulTimeSpan = m_config.ulTimeSpan;
    request.ulIntervalTime = ulInterval;
    return zp::driver::CallPut(m_link, bMulti ? jbn1sasvr_sareqmulttrace_1 : jbn1sasvr_sareqsngltrace_1,
                               &request);
}

HRESULT CJBN1SA::ReqSnglTrace()
{
    // All four request methods go through m_requests, which shares the repeating state among them;
    // calling SendRequest directly would bypass it.
    return m_requests.Single(m_link, [this] { return SendRequest(false, 0); });
}

HRESULT CJBN1SA::ReqMultTrace(ULONG ulIntervalTime)
{
    return m_requests.Multiple(m_link, [this, ulIntervalTime] { return SendRequest(true, ulIntervalTime); });
}

HRESULT CJBN1SA::HaltMultTrace()
{
    return m_requests.Halt(m_link, [this] { return PortCall(jbn1sasvr_sahaltmulttrace_1); });
}

HRESULT CJBN1SA::AbortSnglTrace()
{
    return m_requests.Abort(m_link, [this] { return PortCall(jbn1sasvr_saabortsngltrace_1); });
}

HRESULT CJBN1SA::ReadTrace(_SAPackedTrace* pTrace, SHORT nReadMode, USHORT* pusTracesInQue)
{
    // First: every other answer writes through pTrace.
    if (!pTrace || !pusTracesInQue)
        return E_POINTER;
    // The failure paths clear nDataValid, so a caller that looks only at the trace does not take
    // old contents for new. The queue count is left unwritten here and in the next check.
    if (!m_link.IsConnected())
    {
        pTrace->nDataValid = 0;
        return DEVERR_NOT_CONNECTED;
    }
    // The link can be connected while its receive loop has ended, for instance after a failed
    // acknowledgement. Traces still queued are then not handed out.
    if (!m_link.IsReceiving())
    {
        pTrace->nDataValid = 0;
        return DEVERR_NO_RESULT;
    }
    // The count includes the trace just delivered: a result of 1 means this was the only one, and
    // 0 means nothing was copied.
    const std::size_t queued = m_queue.Take(nReadMode != 0, *pTrace);
    *pusTracesInQue = static_cast<USHORT>(queued);
    if (queued == 0)
    {
        pTrace->nDataValid = 0;
        return DEVSTAT_QUEUE_EMPTY;
    }
    return S_OK;
}

bool CJBN1SA::OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
{
    u_int words[zp::device::kMaxPackedWords] = {};
    JBN1SATraceMsgStc message{};
    // XDR decoding fills an array that is already supplied instead of allocating one, so the words
    // live on this stack frame and need no xdr_free.
    message.ulPackedVals.ulPackedVals_val = words;
    if (!zp::device::DecodeBody(ZP_XDRPROC(xdr_JBN1SATraceMsgStc), body, cbBody, &message))
        return zp::driver::AckUndecodable(header, body, cbBody, socket);
    // Acknowledged before it is queued. If that fails, the trace is dropped and the receive loop
    // ends.
    if (FAILED(socket.SendAck(header, message.ulSeqNum)))
        return false;

    _SAPackedTrace trace{};
    trace.nDataValid = static_cast<SHORT>(message.nDataValid);
    // Only 16 bits are compared, as the counter wraps from 65535 to 0. A trace requested at
    // counter 7 that arrives after PutRBW made it 8 gets nSync 0. The flag is fixed on arrival, so
    // a change before ReadTrace does not alter it.
    trace.nSync = static_cast<std::uint16_t>(message.Req.ulSettingCounter) == m_usCounter.load() ? 1 : 0;
    trace.bUncal = static_cast<SHORT>(message.bUncal);
    trace.dwTimeSpan = message.dwTimeSpan;
    trace.dwTestPntComp = message.dwTestPntComp;
    const JBN1SAReqStc& req = message.Req;
    // The configuration comes from the echoed request, not from m_config: it describes how this
    // trace was measured, and m_config belongs to the other thread without a lock.
    trace.Config.nTraceMode = static_cast<SHORT>(req.nTraceMode);
    trace.Config.dwCenterFreq = req.dwCenterFreq;
    trace.Config.dwFreqSpan = req.dwFreqSpan;
    trace.Config.dwStartFreq = req.dwStartFreq;
    trace.Config.dwStopFreq = req.dwStopFreq;
    trace.Config.dwRefLevel = req.dwRefLevel;
    trace.Config.nRBW = static_cast<SHORT>(req.nRBW);
    trace.Config.nVBW = static_cast<SHORT>(req.nVBW);
    trace.Config.nDetMode = static_cast<SHORT>(req.nDetMode);
    trace.Config.ulDwellTime = req.ulDwellTime;
    trace.Config.nTrigMode = static_cast<SHORT>(req.nTrigMode);
    trace.Config.dwTrigLevel = req.dwTrigLevel;
    trace.Config.ulTrigDelay = req.ulTrigDelay;
    trace.Config.ulTimeSpan = req.ulTimeSpan;
    // The reported point count is capped at kJBN1MaxTracePoints before it is narrowed to SHORT.
    trace.nNumDataPnts = static_cast<SHORT>(std::min<std::size_t>(message.usNumPnts, kJBN1MaxTracePoints));
    trace.dwXStart = message.dwXStart;
    trace.dwXStep = message.dwXStep;
    trace.dwXRes = message.dwXRes;
    trace.dwYBase = message.dwYBase;
    trace.dwYStep = message.dwYStep;
    // The copy length is the decoded array's own length, which counts packed words and not points.
    // The copy is needed because words ends with this call.
    std::copy_n(words, message.ulPackedVals.ulPackedVals_len, trace.ulPackedVals);
    m_queue.Push(std::move(trace));
    return true;
}
