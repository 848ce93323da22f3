// CZDAConfig (class ZDAConfig): the configuration of one headend modem over ZDACFGSVR, or of a virtual
// modem from the driver's own record (VirtualModemStore.h). Apartment-threaded: every method on the
// creating thread.
#pragma once

#include "Outside/ZDADriver/ModemSession.h"
#include "Outside/ZDADriver/VirtualModemStore.h"

#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Drivers/ZDALib.h"

#include "Com/UnknownImpl.h"

#include <cstddef>
#include <string>

class CZDAConfig final : public zp::com::CUnknownImpl<CZDAConfig, IZDAConfig>
{
public:
    CZDAConfig();

    HRESULT GetSerialNumber(BSTR* pbstrSerialNumber) override;
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) override;
    HRESULT Disconnect() override;
    HRESULT GetFirmwareRevision(BSTR* pbstrFirmwareRev) override;
    HRESULT PutTelemetryFrequency(double dFrequency) override;
    HRESULT GetTelemetryFrequency(double* pdFrequency) override;
    HRESULT PutTelemetryLevel(ULONG ulLevel) override;
    HRESULT GetTelemetryLevel(ULONG* pulLevel) override;
    HRESULT PutState(SHORT nState) override;
    HRESULT GetState(SHORT* pnState) override;
    HRESULT PutUid(LONG lUID) override;
    HRESULT GetBroadcastState(SHORT* pnState) override;
    HRESULT PutBroadcastState(SHORT nState) override;
    HRESULT GetModelNumber(BSTR* pbstrModelNumber) override;
    HRESULT GetLabel(BSTR* pbstrLabel) override;
    HRESULT PutLabel(BSTR bstrLabel) override;
    HRESULT GetNotes(BSTR* pbstrNotes) override;
    HRESULT PutNotes(BSTR bstrNotes) override;
    HRESULT GetLocation(BSTR* pbstrLocation) override;
    HRESULT PutLocation(BSTR bstrLocation) override;
    HRESULT PutMasterAddress(BSTR bstrMasterAddr) override;
    HRESULT ClearMaster() override;

private:
    // DEVERR_NOT_CONNECTED before Connect, DEVERR_BAD_ARGUMENT for a virtual modem (no such value), else
    // S_OK.
    HRESULT RealOnly() const;
    template <typename Res> HRESULT GetText(clnt_stat (*proc)(void*, Res*, CLIENT*), BSTR* pOut);
    template <typename Res>
    HRESULT GetRecordOrModemText(clnt_stat (*proc)(void*, Res*, CLIENT*),
                                 std::string zp::zda::VirtualModemRecord::*field, BSTR* pOut);
    // A text longer than the field its get answers (cchMax characters) is refused before anything is sent.
    HRESULT PutText(clnt_stat (*proc)(DeviceString*, u_int*, CLIENT*), std::size_t cchMax,
                    std::string zp::zda::VirtualModemRecord::*field, BSTR bstrText);
    HRESULT GetShort(clnt_stat (*proc)(void*, ZDARetShortStc*, CLIENT*),
                     SHORT zp::zda::VirtualModemRecord::*field, SHORT* pOut);
    HRESULT PutShort(clnt_stat (*proc)(u_short*, u_int*, CLIENT*), SHORT zp::zda::VirtualModemRecord::*field,
                     SHORT nValue);
    // Load, change, save the virtual modem's record.
    template <typename Change> HRESULT UpdateRecord(Change change);

    zp::zda::CModemSession m_session;
};
