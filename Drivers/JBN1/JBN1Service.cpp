// JBN1Service over JBN1SERVICESVR.x (program 0x2000000b, version 1), with the firmware upload by FTP.
// The file listing's reply is the one record of the card programs whose status word comes last.
#include "Drivers/JBN1/JBN1Service.h"

#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/Frame/FtpUpload.h"

#include "Interfaces/Device/JBN1SERVICESVR.h"

#include <string>

using zp::driver::CallGetText;
using zp::driver::CallPut;
using zp::driver::NarrowFromBstr;

namespace
{
constexpr const char* kJBNFirmwareFolder = "/DOS1/Firmware/JBN";
} // namespace

CJBN1Service::CJBN1Service() : m_connection(JBN1SERVICESVR) {}

HRESULT CJBN1Service::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr, USHORT uJBNID)
{
    if (m_connection.IsConnected())
        return DEVERR_ALREADY_CONNECTED;
    m_usJBNID = uJBNID;
    return zp::driver::ConnectLink<u_short>(m_connection, bstrQNBIPAddr, jbn1servicesvr_connect_1, m_usJBNID);
}

HRESULT CJBN1Service::Disconnect()
{
    return zp::driver::DisconnectLink<u_short>(m_connection, jbn1servicesvr_disconnect_1, m_usJBNID);
}

HRESULT CJBN1Service::GetFirmwareRev(BSTR* pbstrFirmwareRev)
{
    return CallGetText<u_short>(m_connection, jbn1servicesvr_getfirmwarerev_1, m_usJBNID, pbstrFirmwareRev);
}

HRESULT CJBN1Service::GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev)
{
    return CallGetText<u_short>(m_connection, jbn1servicesvr_getbootfirmwarerev_1, m_usJBNID,
                                pbstrBootFirmwareRev);
}

HRESULT CJBN1Service::TransferFirmwareFile(BSTR bstrFileName)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The server's own path: UTF-8 as the file system takes it, not the unit's narrow text.
    return zp::driver::UploadFileToUnit(m_connection.UnitAddress(), kJBNFirmwareFolder,
                                        zp::com::BstrView(bstrFileName));
}

HRESULT CJBN1Service::FindFirmwareFile(bool bFirst, JBN1FirmwareFileInfoStc* pFileInfo)
{
    // The status is read from the record's ulReturn, which is this record's last field.
    return zp::driver::CallGetOut<u_short>(
        m_connection, bFirst ? jbn1servicesvr_findswfilefirst_1 : jbn1servicesvr_findswfilenext_1, m_usJBNID,
        pFileInfo,
        [](const JBN1RetFirmwareFileInfoStc& result, JBN1FirmwareFileInfoStc* p)
        { return zp::driver::FileInfoFromRecord(result, *p, &JBN1FirmwareFileInfoStc::bstrFileName); });
}

HRESULT CJBN1Service::FindFirmwareFileFirst(JBN1FirmwareFileInfoStc* pFileInfo)
{
    return FindFirmwareFile(true, pFileInfo);
}

HRESULT CJBN1Service::FindFirmwareFileNext(JBN1FirmwareFileInfoStc* pFileInfo)
{
    return FindFirmwareFile(false, pFileInfo);
}

HRESULT CJBN1Service::InstallFirmware(JBN1FirmwareFileInfoStc FileInfo)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // Only the name is used; it must fit char[255] with its terminator (254 characters).
    JBN1InstallFirmwareStc record{};
    record.usJBNID = m_usJBNID;
    if (!zp::driver::TextToField(NarrowFromBstr(FileInfo.bstrFileName), record.szFileName,
                                 sizeof record.szFileName))
        return DEVERR_BAD_ARGUMENT;
    return CallPut<JBN1InstallFirmwareStc>(m_connection, jbn1servicesvr_installsoftware_1, &record);
}

HRESULT CJBN1Service::TransferStatus(USHORT* pusStatus, USHORT* pusProgress)
{
    return zp::driver::TransferComplete(pusStatus, pusProgress);
}
