// CJBN1MonCfg (class JBN1MonCfg): one port's monitoring plan (up to 250 measurements) and its monitoring,
// limit-checking and limit-type switches, through JBN1MONPLANSVR. The card and port named in Connect go
// with every request.
//
// States: unconnected -> Connect (procedure 1 answered 0) -> connected -> Disconnect -> unconnected.
// Connect on a connected object answers S_OK and changes nothing. Apartment-threaded: every method on the
// creating thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

struct JBN1MonMeasXdrStc;

class CJBN1MonCfg final
    : public zp::com::CUnknownImpl<CJBN1MonCfg, IJBN1MonCfg, zp::com::CConnectionPointContainer>
{
public:
    CJBN1MonCfg();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID) override;
    HRESULT Disconnect() override;
    HRESULT PutMonState(SHORT nState) override;
    HRESULT GetMonState(SHORT* pnState) override;
    HRESULT PutLimitState(SHORT nState) override;
    HRESULT GetLimitState(SHORT* pnState) override;
    HRESULT PutLimitType(USHORT uLimitID, SHORT nType) override;
    HRESULT GetLimitType(USHORT uLimitID, SHORT* pnType) override;
    HRESULT InitMeasConfig() override;
    HRESULT PutMeasConfig(JBN1MonPlanRevStc MonPlanRev, USHORT uNumMeas, JBN1MonMeasStc* pMeas) override;
    HRESULT GetMeasConfig(JBN1MonPlanRevStc* pMonPlanRev, USHORT* puNumMeas, JBN1MonMeasStc* pMeas) override;

    // A measurement to and from its wire form. The wire has no nPercentile (FromWire leaves it as it is)
    // and puts the archive limit's level before its operator.
    static void ToWire(const JBN1MonMeasStc& meas, JBN1MonMeasXdrStc& wire);
    static void FromWire(const JBN1MonMeasXdrStc& wire, JBN1MonMeasStc& meas);

private:
    zp::driver::CDriverConnection m_connection;
    USHORT m_usJBNID = 0;
    USHORT m_usPortID = 0;
};
