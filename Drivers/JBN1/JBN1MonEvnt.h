// CJBN1MonEvnt (class JBN1MonEvnt): the limit-event side of the cards of one control unit, through
// JBN1EVTSVR: the limit status asked again, limit events switched on and off, one limit or all limits
// acknowledged, and the threshold statistics behind a port's limits. The object is not tied to one card:
// card and port are arguments where they are needed. The central server uses it, and the alarm server
// loads it in process for the enhanced alarms.
//
// States: unconnected -> Connect (procedure 1 answered 0) -> connected -> Disconnect -> unconnected.
// Connect on a connected object is refused. Apartment-threaded: every method on the creating thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

class CJBN1MonEvnt final
    : public zp::com::CUnknownImpl<CJBN1MonEvnt, IJBN1MonEvnt, zp::com::CConnectionPointContainer>
{
public:
    CJBN1MonEvnt();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) override;
    HRESULT Disconnect() override;
    HRESULT ReqLimitStatus() override;
    HRESULT EnableLimitEvents() override;
    HRESULT DisableLimitEvents() override;
    HRESULT AckLimit(USHORT uJBNID, USHORT uPortID, USHORT uAlarmAck) override;
    HRESULT AckAllLimits() override;
    HRESULT ReqThresholdStats(USHORT usJBNID, USHORT usPortID, LONG* bReqThresh,
                              JBN1MonPlanRevStc* pMonPlanRev, USHORT* pNumThresh, USHORT* pNumPoints,
                              JBN1TSStc* ThreshData,
                              JBN1TSPointStc (*PointData)[kJBN1MaxMeasurements]) override;

private:
    zp::driver::CDriverConnection m_connection;
};
