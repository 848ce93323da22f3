// CZDAService (class ZDAService): the firmware service of a headend modem over ZDASERVICESVR, and the upload
// of a firmware file by FTP into the unit's folder "/DOS1/Firmware/ZDA1". A virtual modem has no firmware
// service: every method but Connect and Disconnect answers DEVERR_BAD_ARGUMENT. Apartment-threaded: every
// method on the creating thread.
#pragma once

#include "Outside/ZDADriver/ModemSession.h"

#include "Interfaces/Drivers/ZDALib.h"

#include "Com/UnknownImpl.h"

class CZDAService final : public zp::com::CUnknownImpl<CZDAService, IZDAService>
{
public:
    CZDAService();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) override;
    HRESULT Disconnect() override;
    HRESULT TransferFile(BSTR bstrFileName) override;
    HRESULT FindFirstFile(ZDAFirmwareFileInfoStc* pFileInfo) override;
    HRESULT FindNextFile(ZDAFirmwareFileInfoStc* pFileInfo) override;
    HRESULT InstallFirmware(ZDAFirmwareFileInfoStc FileInfo) override;

private:
    HRESULT RealOnly() const;
    HRESULT FindFile(bool bFirst, ZDAFirmwareFileInfoStc* pFileInfo);

    zp::zda::CModemSession m_session;
};
