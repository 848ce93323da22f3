// CJBN1Service (class JBN1Service): installs new firmware on a monitor card through JBN1SERVICESVR: FTP
// upload of the file into the unit's card firmware folder "/DOS1/Firmware/JBN", listing of the firmware
// files the unit holds for the card, installation, and the card's running and boot firmware revisions.
// A card update runs Connect -> TransferFirmwareFile -> (FindFirmwareFileFirst/Next) -> InstallFirmware
// -> GetFirmwareRev -> Disconnect; nothing is kept between the steps but the connection.
//
// States: unconnected -> Connect (procedure 1 answered 0) -> connected -> Disconnect -> unconnected.
// Connect on a connected object is refused. Apartment-threaded: every method on the creating thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/UnknownImpl.h"

class CJBN1Service final : public zp::com::CUnknownImpl<CJBN1Service, IJBN1Service>
{
public:
    CJBN1Service();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID) override;
    HRESULT Disconnect() override;
    HRESULT GetFirmwareRev(BSTR* pbstrFirmwareRev) override;
    HRESULT GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev) override;
    HRESULT TransferFirmwareFile(BSTR bstrFileName) override;
    HRESULT FindFirmwareFileFirst(JBN1FirmwareFileInfoStc* pFileInfo) override;
    HRESULT FindFirmwareFileNext(JBN1FirmwareFileInfoStc* pFileInfo) override;
    HRESULT InstallFirmware(JBN1FirmwareFileInfoStc FileInfo) override;
    HRESULT TransferStatus(USHORT* pusStatus, USHORT* pusProgress) override;

private:
    HRESULT FindFirmwareFile(bool bFirst, JBN1FirmwareFileInfoStc* pFileInfo);

    zp::driver::CDriverConnection m_connection;
    USHORT m_usJBNID = 0;
};
