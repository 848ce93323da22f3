// CJBN1Cfg (class JBN1Cfg): reads and writes the configuration of one monitor card and its eight ports
// through JBN1CFGSVR, one procedure per method. The RPC client talks to the control unit that holds the
// card; every request names the card by the identifier given to Connect.
//
// States: unconnected (construction, Disconnect, a failed Connect) -> Connect (procedure 1 answered 0) ->
// connected -> Disconnect (procedure 2, whatever it answers) -> unconnected. Connect on a connected object
// is refused and keeps the first connection and card id. Apartment-threaded: every method on the creating
// thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

class CJBN1Cfg final : public zp::com::CUnknownImpl<CJBN1Cfg, IJBN1Cfg, zp::com::CConnectionPointContainer>
{
public:
    CJBN1Cfg();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID) override;
    HRESULT Disconnect() override;
    HRESULT PutUID(ULONG ulUID) override;
    HRESULT GetUID(ULONG* pulUID) override;
    HRESULT GetModelNo(BSTR* pbstrModelNo) override;
    HRESULT GetFreqRange(double* pdwMinFreq, double* pdwMaxFreq) override;
    HRESULT GetSerialNo(BSTR* pbstrSerialNo) override;
    HRESULT GetFirmwareRev(BSTR* pbstrFirmwareRev) override;
    HRESULT GetFirmware3000Rev(SHORT sFwType, BSTR* pbstrFirmwareRev) override;
    HRESULT PutPortState(USHORT uPortID, SHORT nState) override;
    HRESULT GetPortState(USHORT uPortID, SHORT* pnState) override;
    HRESULT PutPortLabel(USHORT uPortID, BSTR bstrPortLabel) override;
    HRESULT GetPortLabel(USHORT uPortID, BSTR* pbstrPortLabel) override;
    HRESULT PutPortNotes(USHORT uPortID, BSTR bstrPortNotes) override;
    HRESULT GetPortNotes(USHORT uPortID, BSTR* pbstrPortNotes) override;
    HRESULT PutPortTestPntComp(USHORT uPortID, double dwTestPntComp) override;
    HRESULT GetPortTestPntComp(USHORT uPortID, double* dwTestPntComp) override;
    HRESULT PutPortUID(USHORT unPortID, ULONG ulUID) override;
    HRESULT GetPortUID(USHORT unPortID, ULONG* pulUID) override;
    HRESULT PutState(SHORT nState) override;
    HRESULT GetState(SHORT* pnState) override;
    HRESULT GetCalibTime(LONG* pCalibTime) override;
    HRESULT GetCalibDueTime(LONG* pCalibDueTime) override;
    HRESULT PutLabel(BSTR bstrLabel) override;
    HRESULT GetLabel(BSTR* pbstrLabel) override;
    HRESULT PutNotes(BSTR bstrNotes) override;
    HRESULT GetNotes(BSTR* pbstrNotes) override;
    HRESULT GetNumPorts(USHORT* pusPorts) override;
    HRESULT PutPortLocation(USHORT uPortID, BSTR bstrPortLocation) override;
    HRESULT GetPortLocation(USHORT uPortID, BSTR* pbstrPortLocation) override;
    HRESULT GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev) override;
    HRESULT PutPortMaxInputPower(USHORT uPortID, double dwMaxInputPower) override;
    HRESULT GetPortMaxInputPower(USHORT uPortID, double* pdwMaxInputPower) override;
    HRESULT SyncConfig() override;
    HRESULT SyncPortConfig(USHORT uPortID) override;

private:
    zp::driver::CDriverConnection m_connection;
    USHORT m_usJBNID = 0;
};
