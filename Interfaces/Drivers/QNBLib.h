// The interfaces and records of the control-unit driver library QNB (type library QNBLib): configuration,
// events with their outgoing interface, software service and reachability test, communication reset, and
// backup and restore sessions. Every method returns an HRESULT: S_OK, a device status code
// (Interfaces/Device/DeviceStatus.h) or the unit's own status word unchanged.
//
// The interface ids are part of the library's contract and never change. IQNBEventCP keeps the id the
// central server's event sink has always answered; the others were drawn once as fresh random GUIDs:
//   IQNBConfig               {692F5FE4-BBC1-453B-B784-6D82E2757F4D}
//   IQNBEvent                {330B94AC-71B1-4DB0-B7B7-371450C5836E}
//   IQNBEventCP              {57DA5921-62C6-11D1-954E-0000C00321D5}
//   IQNBService              {C477820D-9ED9-4D22-A6ED-89128C110BC8}
//   IQNBCommTest             {768E1C73-308F-460B-99BE-CB5D055EFC99}
//   IQNBComm                 {54329E79-4D93-4314-BA98-97A85FE5414A}
//   IQNBBackupRestoreWrapper {08D52EB1-6182-46C1-B76A-99C42ADD1E4B}
// The class ids and ProgIDs are in Drivers/Frame/DriverClasses.h.
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"

// Sizes of one hard disk of the unit.
struct QNBHardDiskInfoStc
{
    ULONG ulUsedSpace;
    ULONG ulFreeSpace;
    ULONG ulCapacity;
};

// One slot of the unit's slot table; the unit gives the codes their meaning.
struct QNBSlotInfoStc
{
    USHORT usDefaultVMECfg;
    USHORT usVMEAddrMode;
    ULONG ulVMEAddr;
    USHORT usVMEIRQ;
    USHORT usAutoDetect;
    USHORT usState;
    USHORT usStatus;
    USHORT usDevTypeDetected;
    USHORT usDevTypeAssigned;
    USHORT usDevId;
};

// One I/O port of the unit.
struct QNBIoPortInfoStc
{
    ULONG PortNo;
    USHORT usAutoDetect;
    USHORT usState;
    USHORT usStatus;
    USHORT usDevTypeDetected;
    USHORT usDevTypeAssigned;
    USHORT usDevId;
};

// A device event as EventNotify delivers it (40 bytes; the central server keeps the same layout).
struct QNBEventStc
{
    ULONG ulEventID;
    ULONG ulSrcUID; // element UID of the source
    LONG nPriority;
    LONG Time;          // seconds since 1 January 1970
    USHORT uPayloadLen; // valid payload words, 0 to 5
    ULONG ulPayload[5];
};
static_assert(sizeof(QNBEventStc) == 40, "QNBEventStc is 40 bytes");

// One software file of the unit. filename belongs to whoever holds the record (SysFreeString).
struct QNBSoftwareFileInfoStc
{
    BSTR filename;
    USHORT usMajorRev;
    USHORT usMinorRev;
    LONG DateTime; // seconds since 1 January 1970
    ULONG ulSize;  // bytes
};

struct IQNBConfig : IUnknown
{
    static constexpr IID kIID = MakeGuid("{692F5FE4-BBC1-453B-B784-6D82E2757F4D}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetModelNo(BSTR* pbstrModelNo) = 0;
    virtual HRESULT GetSerialNo(BSTR* pbstrSerialNo) = 0;
    virtual HRESULT GetSBCModelNo(BSTR* pbstrSBCModelNo) = 0;
    virtual HRESULT GetSBCFlashSize(BSTR* pbstrSBCFlashSize) = 0;
    virtual HRESULT GetSBCDRAMSize(BSTR* pbstrSBCDRAMSize) = 0;
    virtual HRESULT GetSBCFirmwareRev(BSTR* pbstrSBCFirmwareRev) = 0;
    virtual HRESULT GetSoftwareRev(BSTR* pbstrSoftwareRev) = 0;
    virtual HRESULT GetHardDiskInfo(USHORT uHardDiskID, QNBHardDiskInfoStc* pHardDiskInfo) = 0;
    virtual HRESULT PutLabel(BSTR bstrLabel) = 0;
    virtual HRESULT GetLabel(BSTR* pbstrLabel) = 0;
    virtual HRESULT PutLocation(BSTR bstrLocation) = 0;
    virtual HRESULT GetLocation(BSTR* pbstrLocation) = 0;
    virtual HRESULT PutNotes(BSTR bstrNotes) = 0;
    virtual HRESULT GetNotes(BSTR* pbstrNotes) = 0;
    virtual HRESULT PutUID(ULONG ulUID) = 0;
    virtual HRESULT GetUID(ULONG* pulUID) = 0;
    virtual HRESULT PutQNBPhoneAddr(BSTR bstrPhoneNo, BSTR bstrIPAddr) = 0;
    virtual HRESULT GetQNBPhoneAddr(BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr) = 0;
    virtual HRESULT PutQNBNetworkIPAddr(BSTR bstrIPAddr) = 0;
    virtual HRESULT GetQNBNetworkIPAddr(BSTR* pbstrIPAddr) = 0;
    virtual HRESULT PutSCPhoneAddr(USHORT uPhoneID, BSTR bstrPhoneNo, BSTR bstrIPAddr) = 0;
    virtual HRESULT GetSCPhoneAddr(USHORT uPhoneID, BSTR* pbstrPhoneNo, BSTR* pbstrIPAddr) = 0;
    virtual HRESULT PutSCNetworkIPAddr(BSTR bstrIPAddr) = 0;
    virtual HRESULT GetSCNetworkIPAddr(BSTR* pbstrIPAddr) = 0;
    virtual HRESULT PutWatchDogState(SHORT nState) = 0;
    virtual HRESULT GetWatchDogState(SHORT* pnState) = 0;
    virtual HRESULT PutWatchDogInterval(ULONG ulIntervalTime) = 0;
    virtual HRESULT GetWatchDogInterval(ULONG* pulIntervalTime) = 0;
    virtual HRESULT GetNumSlots(USHORT* puNumSlots) = 0;
    virtual HRESULT GetSlotInfo(USHORT uSlotNo, QNBSlotInfoStc* pSlotInfo) = 0;
    virtual HRESULT PutTime(LONG Time) = 0;
    virtual HRESULT GetTime(LONG* pTime) = 0;
    virtual HRESULT GetNumHardDisk(USHORT* pusNumHardDisk) = 0;
    virtual HRESULT PutSlotInfo(USHORT uSlotNo, QNBSlotInfoStc SlotInfo) = 0;
    virtual HRESULT PutSerialNo(BSTR bstrSerialNo) = 0;
    virtual HRESULT PutSCGatewayIPAddr(BSTR bstrIPAddr) = 0;
    virtual HRESULT GetSCGatewayIPAddr(BSTR* pbstrIPAddr) = 0;
    virtual HRESULT SyncConfig() = 0;
    virtual HRESULT GetNumIoPorts(USHORT* puNumPorts) = 0;
    virtual HRESULT PutIoPortInfo(USHORT uPortNo, QNBIoPortInfoStc PortInfo) = 0;
    virtual HRESULT GetIoPortInfo(USHORT uIoPortNo, QNBIoPortInfoStc* pPortInfo) = 0;
    virtual HRESULT PutSNMPEnabled(LONG enabled) = 0;
    virtual HRESULT GetSNMPEnabled(LONG* pEnabled) = 0;

protected:
    ~IQNBConfig() = default;
};

// The outgoing interface of QNBEvent. EventNotify is called on the event object's listener thread, never
// on the thread that advised the sink.
struct IQNBEventCP : IUnknown
{
    static constexpr IID kIID = MakeGuid("{57DA5921-62C6-11D1-954E-0000C00321D5}");

    virtual HRESULT EventNotify(QNBEventStc Event) = 0;

protected:
    ~IQNBEventCP() = default;
};

struct IQNBEvent : IUnknown
{
    static constexpr IID kIID = MakeGuid("{330B94AC-71B1-4DB0-B7B7-371450C5836E}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, ULONG ulUID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT PutEventQueueNotifyMark(ULONG ulNotifyMark) = 0;
    virtual HRESULT EnableEventTransfer() = 0;
    virtual HRESULT DisableEventTransfer() = 0;
    virtual HRESULT IsSocketValid() = 0;
    virtual HRESULT SetConnected(LONG bVal) = 0;

protected:
    ~IQNBEvent() = default;
};

struct IQNBService : IUnknown
{
    static constexpr IID kIID = MakeGuid("{C477820D-9ED9-4D22-A6ED-89128C110BC8}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetSoftwareRev(BSTR* pbstrSoftwareRev) = 0;
    virtual HRESULT TransferSoftwareFile(BSTR bstrFileName) = 0;
    virtual HRESULT FindSoftwareFileFirst(QNBSoftwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT FindSoftwareFileNext(QNBSoftwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT InstallSoftware(QNBSoftwareFileInfoStc FileInfo) = 0;
    virtual HRESULT TransferStatus(USHORT* pusStatus, USHORT* pusProgress) = 0;
    virtual HRESULT QnbClean(BSTR bstrPassword) = 0;

protected:
    ~IQNBService() = default;
};

struct IQNBCommTest : IUnknown
{
    static constexpr IID kIID = MakeGuid("{768E1C73-308F-460B-99BE-CB5D055EFC99}");

    virtual HRESULT TestConnection(BSTR bstrQNBIPAddr) = 0;

protected:
    ~IQNBCommTest() = default;
};

struct IQNBComm : IUnknown
{
    static constexpr IID kIID = MakeGuid("{54329E79-4D93-4314-BA98-97A85FE5414A}");

    virtual HRESULT ResetQNB(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, ULONG ulSeconds) = 0;
    virtual HRESULT ResetConnections(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) = 0;

protected:
    ~IQNBComm() = default;
};

struct IQNBBackupRestoreWrapper : IUnknown
{
    static constexpr IID kIID = MakeGuid("{08D52EB1-6182-46C1-B76A-99C42ADD1E4B}");

    virtual HRESULT Connect(BSTR bstrQNBIPAddr) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ResetQNBChangeList() = 0;
    virtual HRESULT BeginQNBBackup(ULONG* psFlag, ULONG* pdwCookie) = 0;
    virtual HRESULT EndQNBBackup(ULONG dwCookie) = 0;
    virtual HRESULT AbortQNBBackup(ULONG dwCookie) = 0;
    virtual HRESULT BeginQNBRestore(ULONG* pdwCookie) = 0;
    virtual HRESULT EndQNBRestore(ULONG dwCookie) = 0;
    virtual HRESULT AbortQNBRestore(ULONG dwCookie) = 0;
    virtual HRESULT BackupFile(ULONG* pdwFlag, BSTR* bstrPath, BSTR* bstrFile) = 0;
    virtual HRESULT RestoreFile(BSTR bstrPath, BSTR bstrFile) = 0;

protected:
    ~IQNBBackupRestoreWrapper() = default;
};

inline constexpr IID IID_IQNBConfig = IQNBConfig::kIID;
inline constexpr IID IID_IQNBEvent = IQNBEvent::kIID;
inline constexpr IID IID_IQNBEventCP = IQNBEventCP::kIID;
inline constexpr IID IID_IQNBService = IQNBService::kIID;
inline constexpr IID IID_IQNBCommTest = IQNBCommTest::kIID;
inline constexpr IID IID_IQNBComm = IQNBComm::kIID;
inline constexpr IID IID_IQNBBackupRestoreWrapper = IQNBBackupRestoreWrapper::kIID;
