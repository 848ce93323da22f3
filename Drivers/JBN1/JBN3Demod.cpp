// JBN3Demod over procedures 7 to 12 of JBN1SASVR.x (program 0x20000007, version 1) and the demodulator
// results of the data socket (Jbn3DemodReturnXdrStc bodies).
#include "Drivers/JBN1/JBN3Demod.h"

#include "Drivers/JBN1/JBN1DataCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1SASVR.h"

#include <algorithm>
#include <memory>
#include <utility>

CJBN3Demod::CJBN3Demod() : m_link(JBN1SASVR)
{
    m_settings.frequency = 35000000;
    m_settings.symbolRate = 5120;
    // This default is the one value PutAttenuation accepts beyond its normal range.
    m_settings.attenuation = kNoAttenuation;
    // Visible through GetConfig only; each request takes its interval from the caller's argument.
    m_settings.interval = 500;
}

CJBN3Demod::~CJBN3Demod()
{
    // The unit is not called; the receive thread is joined before the queue goes.
    m_link.Close();
}

HRESULT CJBN3Demod::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                            USHORT ulQueueSize)
{
    // A second Connect succeeds without comparing card, port or queue size, so changing any of
    // them needs Disconnect first.
    if (m_link.IsConnected())
        return S_OK;
    m_usJBNID = uJBNID;
    m_usPortID = uPortID;
    // The queue must hold at least one result.
    if (ulQueueSize == 0)
        return E_INVALIDARG;
    // Done before the link is made, while no receive thread can be using the queue.
    m_queue.SetCapacity(ulQueueSize);
    m_queue.Clear();
    // Stays false when the attempt ends before the unit is called; the check below uses it to tell
    // a refused address from the same code answered by the unit.
    bool bCalled = false;
    const HRESULT hr = zp::driver::ConnectPortLink(
        m_link, bstrSCIPAddr, bstrQNBIPAddr, uJBNID, uPortID, kBodyBuffer,
        [this](const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
        { return OnMessage(header, body, cbBody, socket); },
        jbn1sasvr_demodconnect_1, bCalled);
    // An address the checks refused is an argument error here; the unit's own answer passes unchanged.
    if (hr == DEVERR_BAD_ARGUMENT && !bCalled)
        return E_INVALIDARG;
    return hr;
}

// Shared by Disconnect, HaltMultiTrace and AbortSnglTrace, whose requests differ only in the
// procedure called.
HRESULT CJBN3Demod::PortCall(zp::driver::Stub<JBN1SAPortSocketStc, u_int> stub)
{
    JBN1SAPortSocketStc request{m_usJBNID, m_usPortID, m_link.Port()};
    return zp::driver::CallPut(m_link, stub, &request);
}

HRESULT CJBN3Demod::Disconnect()
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The call needs the link's port, so it precedes Close. Its result is returned only after the
    // cleanup, which runs on failure too. Clearing before Close would let the receive thread queue
    // one more result.
    const HRESULT hr = PortCall(jbn1sasvr_demoddisconnect_1);
    m_link.Close();
    m_queue.Clear();
    return hr;
}

HRESULT CJBN3Demod::GetFrequency(ULONG* pFrequency)
{
    // Unlike most analyzer settings, the single demodulator settings can be read and written
    // without a connection.
    return zp::driver::ValueOut(m_settings.frequency, pFrequency);
}

HRESULT CJBN3Demod::PutFrequency(ULONG frequency)
{
    // Stored without a range check and without a change counter; it takes effect with the next
    // request sent.
    m_settings.frequency = frequency;
    return S_OK;
}

HRESULT CJBN3Demod::GetCarrierLevel(SHORT* pCarrierLevel)
{
    return zp::driver::ValueOut(m_settings.carrierLevel, pCarrierLevel);
}

HRESULT CJBN3Demod::PutCarrierLevel(SHORT carrierLevel)
{
    // Both limits are accepted themselves; a refused level leaves the stored one in place.
    if (carrierLevel < kMinCarrierLevel || carrierLevel > kMaxCarrierLevel)
        return E_INVALIDARG;
    m_settings.carrierLevel = carrierLevel;
    return S_OK;
}

HRESULT CJBN3Demod::GetSymbolRate(USHORT* pSymbolRate)
{
    return zp::driver::ValueOut(m_settings.symbolRate, pSymbolRate);
}

HRESULT CJBN3Demod::PutSymbolRate(USHORT symbolRate)
{
    m_settings.symbolRate = symbolRate;
    return S_OK;
}

HRESULT CJBN3Demod::GetAttenuation(USHORT* pAttenuation)
{
    return zp::driver::ValueOut(m_settings.attenuation, pAttenuation);
}

HRESULT CJBN3Demod::PutAttenuation(USHORT attenuation)
{
    // Accepts 0 to kMaxAttenuation and, as a separate case, kNoAttenuation; the second test keeps
    // that value from being refused as too large.
    if (attenuation > kMaxAttenuation && attenuation != kNoAttenuation)
        return E_INVALIDARG;
    m_settings.attenuation = attenuation;
    return S_OK;
}

HRESULT CJBN3Demod::GetMode(USHORT* pMode)
{
    return zp::driver::ValueOut(m_settings.mode, pMode);
}

HRESULT CJBN3Demod::PutMode(USHORT mode)
{
    m_settings.mode = mode;
    return S_OK;
}

HRESULT CJBN3Demod::GetConfig(Jbn3DemodReqStc* pConfig)
{
    // Only the whole record needs a connection. It holds the stored settings: SendRequest reads
    // them and writes nothing back.
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    return zp::driver::ValueOut(m_settings, pConfig);
}

HRESULT CJBN3Demod::SendRequest(bool bMulti, ULONG ulInterval)
{
    Jbn3DemodReqXdrStc request{};
    request.usJBNID = m_usJBNID;
    request.usPortID = m_usPortID;
    request.usSocketPort = m_link.Port();
    request.ulRequestId = 0;
    request.frequency = m_settings.frequency;
    request.carrierLevel = m_settings.carrierLevel;
    request.symbolRate = m_settings.symbolRate;
    request.attenuation = 0;
    request.mode = m_settings.mode;
    // A constant of the class, the same for single and repeated requests.
    request.timeout = kRequestTimeout;
    // The caller's interval, or 0 for a single request; the stored default is not used.
    request.interval = ulInterval;
    return zp::driver::CallPut(m_link, bMulti ? jbn1sasvr_demodreqmulttrace_1 : jbn1sasvr_demodreqsngltrace_1,
                               &request);
}

HRESULT CJBN3Demod::ReqSnglTrace()
{
    // Goes through m_requests so that single, repeated, halt and abort calls share one repeating
    // state.
    return m_requests.Single(m_link, [this] { return SendRequest(false, 0); });
}

HRESULT CJBN3Demod::ReqMultTrace(ULONG ulIntervalTime)
{
    return m_requests.Multiple(m_link, [this, ulIntervalTime] { return SendRequest(true, ulIntervalTime); });
}

HRESULT CJBN3Demod::HaltMultiTrace()
{
    return m_requests.Halt(m_link, [this] { return PortCall(jbn1sasvr_demodhaltmultitrace_1); });
}

HRESULT CJBN3Demod::AbortSnglTrace()
{
    return m_requests.Abort(m_link, [this] { return PortCall(jbn1sasvr_demodabortsngltrace_1); });
}

HRESULT CJBN3Demod::ReadTrace(Jbn3DemodReturnStc* pTrace, SHORT readMode, USHORT* pTracesInQueue)
{
    // The connection can be checked before the pointers because no failure path here writes to
    // pTrace. An unconnected call with null pointers therefore answers DEVERR_NOT_CONNECTED.
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pTrace || !pTracesInQueue)
        return E_POINTER; // before the queue is touched: nothing is lost
    if (!m_link.IsReceiving())
        return DEVERR_NO_RESULT;
    // A count of 0 means nothing was taken, so a delivered result is included in the count. No
    // validity flag is set in the record: the caller must check the return value.
    const std::size_t queued = m_queue.Take(readMode != 0, *pTrace);
    *pTracesInQueue = static_cast<USHORT>(queued);
    return queued == 0 ? DEVSTAT_QUEUE_EMPTY : S_OK;
}

bool CJBN3Demod::OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody,
                           CSocketSvr& socket)
{
    // About 4 KB of buffers: on the heap, not the receive thread's stack.
    const auto decoded = std::make_unique<zp::device::Jbn3DemodReturnBounded>();
    // A body that cannot be decoded is never queued; AckUndecodable's answer decides whether the
    // receive loop goes on.
    if (!zp::device::DecodeJbn3DemodReturn(body, cbBody, *decoded))
        return zp::driver::AckUndecodable(header, body, cbBody, socket);
    const Jbn3DemodReturnXdrStc& r = decoded->rec;
    // The result is queued only after its acknowledgement went out; a failure drops it and ends
    // the loop.
    if (FAILED(socket.SendAck(header, r.ulMsgSeqNum)))
        return false;

    Jbn3DemodReturnStc result{};
    result.ulMsgSeqNum = r.ulMsgSeqNum;
    result.timeStamp = r.timeStamp;
    // Positional initialization: the values must stay in the member order of Config, or fields of
    // compatible types are swapped without an error.
    result.Config = {r.Config.usJBNID,   r.Config.usPortID,     r.Config.usSocketPort, r.Config.ulRequestId,
                     r.Config.frequency, r.Config.carrierLevel, r.Config.symbolRate,   r.Config.attenuation,
                     r.Config.mode,      r.Config.timeout,      r.Config.interval};
    result.status = r.status;
    result.carrierLevel = r.carrierLevel;
    result.carrierOffset = r.carrierOffset;
    result.symbolOffset = r.symbolOffset;
    result.mer = r.mer;
    result.mode = r.mode;
    result.macAddressLow = r.macAddressLow;
    result.macAddressHigh = r.macAddressHigh;
    result.constellationData.numErredSymbols = r.numErredSymbols;
    // Each length is set before its copy because the copy uses it as the count. The samples are
    // copied into the result since the decode buffers are freed on return.
    result.constellationData.dataLength = r.constellationData.constellationData_len;
    std::copy_n(decoded->constellation, result.constellationData.dataLength,
                result.constellationData.constellationData);
    result.fftData.startFreq = r.startFreq;
    result.fftData.stepFreq = r.stepFreq;
    result.fftData.dataLength = r.fftData.fftData_len;
    std::copy_n(decoded->fft, result.fftData.dataLength, result.fftData.fftData);
    result.eqData.dataLength = r.eqData.eqData_len;
    std::copy_n(decoded->eq, result.eqData.dataLength, result.eqData.eqData);
    // Queued last, when every field is filled, because ReadTrace may take the result from the
    // other thread at once.
    m_queue.Push(std::move(result));
    return true;
}
