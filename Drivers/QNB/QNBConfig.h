// CQNBConfig (class QNBConfig): reads and writes the configuration of one control unit through its
// program QNBCFGSVR, one procedure per method.
//
// States: unconnected (construction, Disconnect, a failed Connect) -> Connect (procedure 38 answered 0)
// -> connected -> Disconnect (procedure 39, whatever it answers) -> unconnected. Releasing the object does
// not call procedure 39. Apartment-threaded: every method on the creating thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "Com/UnknownImpl.h"

// Carries configuration values between a COM caller and the unit. Connect comes first, since the
// configuration methods share the one connection held here; Disconnect ends that use. Many values
// have a Put and a Get, while others, such as the model number, can only be read. Each signature
// must match IQNBConfig: because of override, a change made on one side alone does not compile.
class CQNBConfig final : public zp::com::CUnknownImpl<CQNBConfig, IQNBConfig>
{
public:
    CQNBConfig();

    // Both addresses are BSTRs, so the compiler accepts them swapped: the SC address comes first,
    // then the QNB address.
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) override;
    HRESULT Disconnect() override;
    HRESULT GetModelNo(BSTR* pbstrModelNo) override;
    HRESULT GetSerialNo(BSTR* pbstrSerialNo) override;
    HRESULT GetSBCModelNo(BSTR* pbstrSBCModelNo) override;
    HRESULT GetSBCFlashSize(BSTR* pbstrSBCFlashSize) override;
    HRESULT GetSBCDRAMSize(BSTR* pbstrSBCDRAMSize) override;
    HRESULT GetSBCFirmwareRev(BSTR* pbstrSBCFirmwareRev) override;
    HRESULT GetSoftwareRev(BSTR* pbstrSoftwareRev) override;
    HRESULT GetHardDiskInfo(USHORT uHardDiskID, QNBHardDiskInfoStc* pHardDiskInfo) override;
    HRESULT PutLabel(BSTR bstrLabel) override;
    HRESULT GetLabel(BSTR* pbstrLabel) override;
    HRESULT PutLocation(BSTR bstrLocation) override;
    HRESULT GetLocation(BSTR* pbstrLocation) override;
    HRESULT PutNotes(BSTR bstrNotes) override;
    HRESULT GetNotes(BSTR* pbstrNotes) override;
    HRESULT PutUID(ULONG ulUID) override;
    HRESULT GetUID(ULONG* pulUID) override;
    // Number and address travel together. A caller that wants to change only one must pass the
    // other as well, for example as read by GetQNBPhoneAddr.
    HRESULT PutQNBPhoneAddr(BSTR bstrPhoneNo, BSTR bstrIPAddr) override;
    HRESULT GetQNBPhoneAddr(BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr) override;
    HRESULT PutQNBNetworkIPAddr(BSTR bstrIPAddr) override;
    HRESULT GetQNBNetworkIPAddr(BSTR* pbstrIPAddr) override;
    HRESULT PutSCPhoneAddr(USHORT uPhoneID, BSTR bstrPhoneNo, BSTR bstrIPAddr) override;
    HRESULT GetSCPhoneAddr(USHORT uPhoneID, BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr) override;
    HRESULT PutSCNetworkIPAddr(BSTR bstrIPAddr) override;
    HRESULT GetSCNetworkIPAddr(BSTR* pbstrIPAddr) override;
    HRESULT PutWatchDogState(SHORT nState) override;
    HRESULT GetWatchDogState(SHORT* pnState) override;
    // Set separately from the state, so changing both takes two calls, and the second can fail
    // after the first took effect.
    HRESULT PutWatchDogInterval(ULONG ulIntervalTime) override;
    HRESULT GetWatchDogInterval(ULONG* pulIntervalTime) override;
    HRESULT GetNumSlots(USHORT* puNumSlots) override;
    HRESULT GetSlotInfo(USHORT uSlotNo, QNBSlotInfoStc* pSlotInfo) override;
    HRESULT PutTime(LONG Time) override;
    HRESULT GetTime(LONG* pTime) override;
    HRESULT GetNumHardDisk(USHORT* pusNumHardDisk) override;
    // The record arrives by value, so changing it inside the method does not reach the caller's
    // copy.
    HRESULT PutSlotInfo(USHORT uSlotNo, QNBSlotInfoStc SlotInfo) override;
    HRESULT PutSerialNo(BSTR bstrSerialNo) override;
    HRESULT PutSCGatewayIPAddr(BSTR bstrIPAddr) override;
    HRESULT GetSCGatewayIPAddr(BSTR* pbstrIPAddr) override;
    HRESULT SyncConfig() override;
    HRESULT GetNumIoPorts(USHORT* puNumPorts) override;
    HRESULT PutIoPortInfo(USHORT uPortNo, QNBIoPortInfoStc PortInfo) override;
    HRESULT GetIoPortInfo(USHORT uIoPortNo, QNBIoPortInfoStc* pPortInfo) override;
    HRESULT PutSNMPEnabled(LONG enabled) override;
    HRESULT GetSNMPEnabled(LONG* pEnabled) override;

private:
    // The only data member: connection state belongs here, not in a second flag that could
    // disagree with it.
    zp::driver::CDriverConnection m_connection;
};
