// JBN1MonDat over JBN1MONDATASVR.x (program 0x20000006, version 1) and the live trace records of the
// data socket (JBN1MonDataTraceMsgStc bodies; the header's message id is not looked at).
#include "Drivers/JBN1/JBN1MonDat.h"

#include "Drivers/JBN1/JBN1DataCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

using zp::driver::NarrowFromBstr;

CJBN1MonDat::CJBN1MonDat() : m_link(JBN1MONDATASVR) {}

CJBN1MonDat::~CJBN1MonDat()
{
    // The unit is not called: the caller disconnects first. Stopping the link joins the receive thread
    // before the queue goes.
    m_link.Close();
}

HRESULT CJBN1MonDat::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, JBN1MonPortStc* pPort, USHORT usQueueSize)
{
    if (m_link.IsConnected())
        return S_OK;
    if (usQueueSize < kMinQueueSize)
        return DEVERR_BAD_ARGUMENT;
    // A data set has room for eight ports; a list outside 1 to 8 would let the receive thread gather sets
    // the caller's arrays cannot hold.
    if (!pPort || pPort->usNumPorts == 0 || pPort->usNumPorts > kJBN1MaxMonPorts)
        return DEVERR_BAD_ARGUMENT;
    m_queue.SetCapacity(usQueueSize);
    m_queue.Clear();
    m_ports = *pPort;
    m_current.clear();
    m_bSkipping = false;
    m_bMultTrace = false;

    const auto connect =
        [this](CLIENT* client, const char* szServer, std::uint16_t usPort, std::uint32_t& ulStatus)
    {
        zp::driver::ApplyCallTimeout(client);
        JBN1MonConnectReqStc request{};
        zp::driver::ServerAddressToField(szServer, request.szIPAddr);
        request.usSocketPort = usPort;
        request.usNumPorts = m_ports.usNumPorts;
        for (USHORT i = 0; i < m_ports.usNumPorts; ++i)
            request.Ports[i] = {m_ports.usJBNID[i], m_ports.usPortID[i]};
        u_int status = 0;
        const clnt_stat stat = jbn1mondatasvr_connect_1(&request, &status, client);
        ulStatus = status;
        return stat;
    };
    return m_link.Connect(
        NarrowFromBstr(bstrSCIPAddr), NarrowFromBstr(bstrQNBIPAddr), kBodyBuffer,
        [this](const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
        { return OnMessage(header, body, cbBody, socket); },
        {}, connect);
}

HRESULT CJBN1MonDat::Disconnect()
{
    HRESULT hr = zp::driver::CallGate(m_link);
    if (hr == DEVERR_NOT_CONNECTED)
        return hr;
    if (hr == S_OK) // not after a time-out: closing the link ends the connection
    {
        JBN1MonDataReqStc request{m_link.Port(), 0, 0};
        u_int status = 0;
        const clnt_stat stat = jbn1mondatasvr_disconnect_1(&request, &status, m_link.Client());
        hr = m_link.CallResult(stat, status);
    }
    m_link.Close();
    m_bMultTrace = false;
    m_queue.Clear();
    return hr;
}

HRESULT CJBN1MonDat::Request(zp::driver::Stub<JBN1MonDataReqStc, u_int> stub, std::uint32_t ulInterval)
{
    JBN1MonDataReqStc request{m_link.Port(), 0, ulInterval};
    return zp::driver::CallPut(m_link, stub, &request);
}

HRESULT CJBN1MonDat::ReqSnglTrace()
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (m_bMultTrace)
        return DEVERR_REQUEST_PENDING;
    return Request(jbn1mondatasvr_mondatareqsngltrace_1, 0);
}

HRESULT CJBN1MonDat::ReqMultTrace(ULONG ulIntervalTime)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Set before the call and kept when it fails: the unit may have started repeating all the same.
    m_bMultTrace = true;
    return Request(jbn1mondatasvr_mondatareqmultitrace_1, ulIntervalTime);
}

HRESULT CJBN1MonDat::HaltMultTrace()
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    const HRESULT hr = Request(jbn1mondatasvr_mondatahaltmultitrace_1, 0);
    if (hr != DEVERR_COMM_FAILURE)
        m_bMultTrace = false;
    return hr;
}

HRESULT CJBN1MonDat::ReadTrace(USHORT* pusNumTrace, USHORT* pusNumPnts, double* pdwBase, double* pdwStep,
                               ULONG* ulPackedVals, JBN1MonDataInfoStc* pInfo, SHORT nReadMode,
                               USHORT* pusTracesInQue)
{
    if (!m_link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pusNumTrace || !pusNumPnts || !pdwBase || !pdwStep || !ulPackedVals || !pInfo || !pusTracesInQue)
        return E_POINTER; // before the queue is touched: nothing is lost
    if (!m_link.IsReceiving())
        return DEVERR_NO_RESULT;
    DataSet set;
    const std::size_t queued = m_queue.Take(nReadMode != 0, set);
    *pusTracesInQue = static_cast<USHORT>(queued);
    if (queued == 0)
        return DEVSTAT_QUEUE_EMPTY;

    // Every trace is given the frequency trace's number of points: the caller reads the set as one grid.
    // A port trace that carries fewer words than that shows 0 in the rest (its record is zero-filled),
    // never what the caller's array held before.
    const std::uint16_t n = set.front().usNumPnts;
    const std::size_t w = static_cast<std::size_t>((static_cast<int>(n) - 1) / 2 + 1);
    *pusNumPnts = n;
    *pusNumTrace = static_cast<USHORT>(set.size());
    for (std::size_t i = 0; i < set.size(); ++i)
    {
        const TraceRecord& trace = set[i];
        pdwBase[i] = trace.dwBase;
        pdwStep[i] = trace.dwStep;
        std::copy_n(trace.ulPackedVals, w, ulPackedVals + i * kJBN1PackedWords);
        pInfo[i].nNumDataPnts = n;
        pInfo[i].usJBNID = trace.usJBNID;
        pInfo[i].usPortID = trace.usPortID;
        pInfo[i].dwTestPntComp = trace.dwTestPntComp;
        pInfo[i].MonPlanRev.uMajorRevNo = static_cast<USHORT>(trace.ulMajorRev);
        pInfo[i].MonPlanRev.uMinorRevNo = static_cast<USHORT>(trace.ulMinorRev);
    }
    return S_OK;
}

bool CJBN1MonDat::OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody,
                            CSocketSvr& socket)
{
    JBN1MonDataTraceMsgStc message{};
    std::uint32_t words[zp::device::kMaxPackedWords];
    if (!zp::device::DecodeMonDataTrace(body, cbBody, message, words) ||
        message.usNumPnts > zp::device::kMaxTracePoints)
    {
        // A record that cannot be taken in breaks its set: the set is dropped and the records up to the
        // next frequency trace with it, so that no set is completed with a trace of another round.
        m_current.clear();
        m_bSkipping = true;
        return zp::driver::AckUndecodable(header, body, cbBody, socket);
    }
    if (FAILED(socket.SendAck(header, message.ulSeqNum)))
        return false;

    if (message.usJBNID == 0)
    {
        m_current.clear();
        m_bSkipping = false;
    }
    else if (m_bSkipping)
        return true;
    if (m_current.empty())
        m_current.reserve(static_cast<std::size_t>(m_ports.usNumPorts) + 1);
    TraceRecord& trace = m_current.emplace_back();
    trace.ulSeqNum = message.ulSeqNum;
    trace.dwTestPntComp = message.dwTestPntComp;
    trace.usJBNID = message.usJBNID;
    trace.usPortID = message.usPortID;
    trace.ulMajorRev = message.MonPlanRev.uMajorRevNo;
    trace.ulMinorRev = message.MonPlanRev.uMinorRevNo;
    trace.dwBase = message.dwBase;
    trace.dwStep = message.dwStep;
    trace.usNumPnts = message.usNumPnts;
    std::copy_n(words, message.ulPackedVals.ulPackedVals_len, trace.ulPackedVals);

    if (m_current.size() == static_cast<std::size_t>(m_ports.usNumPorts) + 1)
    {
        m_queue.Push(std::move(m_current));
        m_current = DataSet{};
    }
    return true;
}
