// JBN1MonEvnt over JBN1EVTSVR.x (program 0x20000004, version 1). Procedure 6 (acknowledge every limit of
// one port) is not used: AckLimit names the limit (procedure 9).
#include "Drivers/JBN1/JBN1MonEvnt.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1EVTSVR.h"

#include <algorithm>

using zp::driver::CallPut;

namespace
{
constexpr USHORT kMaxCard = 20;
constexpr USHORT kMaxPort = 8;

void CopyPoint(const JBN1ThresholdStatStc& wire, JBN1TSPointStc& point)
{
    point.usValue1 = wire.usValue1;
    point.nValue2 = wire.nValue2;
    point.usValue3 = wire.usValue3;
    point.usValue4 = wire.usValue4;
    point.usValue5 = wire.usValue5;
    point.ulValue6 = wire.usValue6;
    point.ulValue7 = wire.usValue7;
    point.nValue8 = wire.nValue8;
    point.nValue9 = wire.nValue9;
    point.nValue10 = wire.nValue10;
    point.usValue11 = wire.usValue11;
}
} // namespace

CJBN1MonEvnt::CJBN1MonEvnt() : m_connection(JBN1EVTSVR) {}

HRESULT CJBN1MonEvnt::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr)
{
    if (m_connection.IsConnected())
        return DEVERR_ALREADY_CONNECTED;
    return zp::driver::ConnectLink(m_connection, bstrQNBIPAddr, jbn1evtsvr_connect_1);
}

HRESULT CJBN1MonEvnt::Disconnect()
{
    return zp::driver::DisconnectLink(m_connection, jbn1evtsvr_disconnect_1);
}

HRESULT CJBN1MonEvnt::ReqLimitStatus()
{
    return CallPut<void>(m_connection, jbn1evtsvr_evtreqlimitstatus_1, nullptr);
}

HRESULT CJBN1MonEvnt::EnableLimitEvents()
{
    return CallPut<void>(m_connection, jbn1evtsvr_evtenablelimitevents_1, nullptr);
}

HRESULT CJBN1MonEvnt::DisableLimitEvents()
{
    return CallPut<void>(m_connection, jbn1evtsvr_evtdisablelimitevents_1, nullptr);
}

HRESULT CJBN1MonEvnt::AckLimit(USHORT uJBNID, USHORT uPortID, USHORT uAlarmAck)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The limit itself is the card's to check.
    if (uJBNID > kMaxCard || uPortID > kMaxPort)
        return DEVERR_BAD_ARGUMENT;
    JBN1AckLimitStc record{uJBNID, uPortID, uAlarmAck};
    return CallPut<JBN1AckLimitStc>(m_connection, jbn1evtsvr_evtacklimitid_1, &record);
}

HRESULT CJBN1MonEvnt::AckAllLimits()
{
    return CallPut<void>(m_connection, jbn1evtsvr_evtackalllimits_1, nullptr);
}

HRESULT CJBN1MonEvnt::ReqThresholdStats(USHORT usJBNID, USHORT usPortID, LONG* bReqThresh,
                                        JBN1MonPlanRevStc* pMonPlanRev, USHORT* pNumThresh,
                                        USHORT* pNumPoints, JBN1TSStc* ThreshData,
                                        JBN1TSPointStc (*PointData)[kJBN1MaxMeasurements])
{
    if (const HRESULT gate = zp::driver::CallGate(m_connection); gate != S_OK)
        return gate;
    if (!bReqThresh || !pMonPlanRev || !pNumThresh || !pNumPoints || !ThreshData || !PointData)
        return E_POINTER;

    JBN1ThresholdStatsReqStc request{};
    request.usJBNID = usJBNID;
    request.usPortID = usPortID;
    // Only the low byte of each flag goes to the card: 256 asks for nothing.
    for (int i = 0; i < kJBN1NumThresholds; ++i)
        request.ucReqThresh[i] = static_cast<u_char>(bReqThresh[i] & 0xFF);

    JBN1RetThresholdStatsStc result{};
    const clnt_stat stat = jbn1evtsvr_evtreqthresholdsstats_1(&request, &result, m_connection.Client());
    if (stat != RPC_SUCCESS)
    {
        zp::device::FreeBody(ZP_XDRPROC(xdr_JBN1RetThresholdStatsStc), &result);
        return m_connection.CallResult(stat, 0); // DEVERR_COMM_FAILURE, logged
    }

    // The revision, the threshold count and a point count of 0 are written whatever the card's status:
    // callers read the revision even from a card whose statistics are not ready.
    const JBN1ThresholdStatsStc& stats = result.Stats;
    pMonPlanRev->uMajorRevNo = stats.uMajorRevNo;
    pMonPlanRev->uMinorRevNo = stats.uMinorRevNo;
    *pNumThresh = static_cast<USHORT>(stats.Thresholds.Thresholds_len);
    *pNumPoints = 0;
    if (result.ulReturn == 0)
    {
        // The decoder refuses more than 4 thresholds and more than 250 points per threshold, so every
        // index below stays inside the caller's arrays. The first threshold with points sets the count
        // that holds for all; no threshold gives more points than it carries.
        for (u_int i = 0; i < stats.Thresholds.Thresholds_len; ++i)
        {
            const JBN1PortThresholdStatsStc& threshold = stats.Thresholds.Thresholds_val[i];
            ThreshData[i] = {threshold.ulStartTime, threshold.ulStopTime, threshold.usIndex,
                             threshold.usNumScans};
            if (*pNumPoints == 0)
                *pNumPoints = static_cast<USHORT>(threshold.Points.Points_len);
            const u_int count = std::min<u_int>(*pNumPoints, threshold.Points.Points_len);
            for (u_int k = 0; k < count; ++k)
                CopyPoint(threshold.Points.Points_val[k], PointData[i][k]);
        }
    }
    const HRESULT hr = zp::device::DeviceStatusToHResult(result.ulReturn);
    zp::device::FreeBody(ZP_XDRPROC(xdr_JBN1RetThresholdStatsStc), &result);
    return hr;
}
