// The interfaces and records of the headend-modem driver (Outside/ZDADriver): configuration, port routing
// and firmware service of one modem. Every method returns an HRESULT: S_OK, a device status code
// (Interfaces/Device/DeviceStatus.h) or the modem's own status word unchanged.
//
// Methods stand in the order the central server calls them by; the gaps of that order (the system never
// calls those methods) have no method here. The interface ids are part of the driver's contract; the class
// ids are in Outside/ZDADriver/ZDAClasses.h.
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"

// One route of a card port to the modem, passed by value (48 bytes). The central server fills ulPortUID
// with 0 and the three constants with 1, 3 and 2: the detector mode, the video and the resolution bandwidth
// codes of the modem.
struct ZDARouteParameterStc
{
    USHORT usJbnId;  // card slot of the port
    USHORT usPortId; // port number
    ULONG ulPortUID;
    ULONG ulDwell;
    double dStartFreq; // MHz
    double dStopFreq;  // MHz
    LONG nDetMode;
    LONG nVBW;
    LONG nRBW;
};
static_assert(sizeof(ZDARouteParameterStc) == 48, "the route record is 48 bytes");

// One firmware file the modem holds. bstrFileName belongs to whoever holds the record (SysFreeString).
struct ZDAFirmwareFileInfoStc
{
    BSTR bstrFileName;
    USHORT usMajorRev;
    USHORT usMinorRev;
    LONG DateTime; // seconds since 1 January 1970
    ULONG ulSize;  // bytes
};

struct IZDAConfig : IUnknown
{
    static constexpr IID kIID = MakeGuid("{BC0416A3-0D6A-11D3-9130-00C0CA1150D4}");

    virtual HRESULT GetSerialNumber(BSTR* pbstrSerialNumber) = 0;
    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetFirmwareRevision(BSTR* pbstrFirmwareRev) = 0;
    virtual HRESULT PutTelemetryFrequency(double dFrequency) = 0;
    virtual HRESULT GetTelemetryFrequency(double* pdFrequency) = 0;
    virtual HRESULT PutTelemetryLevel(ULONG ulLevel) = 0;
    virtual HRESULT GetTelemetryLevel(ULONG* pulLevel) = 0;
    virtual HRESULT PutState(SHORT nState) = 0; // 1 in service, 0 out of service
    virtual HRESULT GetState(SHORT* pnState) = 0;
    virtual HRESULT PutUid(LONG lUID) = 0;
    virtual HRESULT GetBroadcastState(SHORT* pnState) = 0;
    virtual HRESULT PutBroadcastState(SHORT nState) = 0;
    virtual HRESULT GetModelNumber(BSTR* pbstrModelNumber) = 0;
    virtual HRESULT GetLabel(BSTR* pbstrLabel) = 0;
    virtual HRESULT PutLabel(BSTR bstrLabel) = 0;
    virtual HRESULT GetNotes(BSTR* pbstrNotes) = 0;
    virtual HRESULT PutNotes(BSTR bstrNotes) = 0;
    virtual HRESULT GetLocation(BSTR* pbstrLocation) = 0;
    virtual HRESULT PutLocation(BSTR bstrLocation) = 0;
    // Only for a virtual modem (device id 0): the control unit whose modem it uses, and its removal.
    virtual HRESULT PutMasterAddress(BSTR bstrMasterAddr) = 0;
    virtual HRESULT ClearMaster() = 0;

protected:
    ~IZDAConfig() = default;
};

struct IZDARoute : IUnknown
{
    static constexpr IID kIID = MakeGuid("{EB9037D1-143C-11D3-9133-00C0CA1150D4}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Route(ZDARouteParameterStc Parms) = 0;
    virtual HRESULT StopRoute(USHORT usJbnId, USHORT usPortId) = 0;
    virtual HRESULT ModifyRoute(ZDARouteParameterStc Parms) = 0;
    virtual HRESULT RemoveAllRoutes() = 0;
    // On a master: every route of its modem, its own and those of its virtual modems.
    virtual HRESULT RemoveAllRoutesWithVirtual() = 0;

protected:
    ~IZDARoute() = default;
};

struct IZDAService : IUnknown
{
    static constexpr IID kIID = MakeGuid("{9BDF7023-12E2-11D3-9133-00C0CA1150D4}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT TransferFile(BSTR bstrFileName) = 0;
    virtual HRESULT FindFirstFile(ZDAFirmwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT FindNextFile(ZDAFirmwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT InstallFirmware(ZDAFirmwareFileInfoStc FileInfo) = 0;

protected:
    ~IZDAService() = default;
};

inline constexpr IID IID_IZDAConfig = IZDAConfig::kIID;
inline constexpr IID IID_IZDARoute = IZDARoute::kIID;
inline constexpr IID IID_IZDAService = IZDAService::kIID;
