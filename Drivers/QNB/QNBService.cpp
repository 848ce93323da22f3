// QNBService over QNBSERVICESVR.x (program 0x2000000a, version 1), with the software upload by FTP.
#include "Drivers/QNB/QNBService.h"

#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/Frame/FtpUpload.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBSERVICESVR.h"

#include <cstddef>
#include <string>

using zp::driver::CallPut;
using zp::driver::NarrowFromBstr;

namespace
{
// Counts bytes after narrowing, not BSTR characters, and is inclusive: 10 bytes pass, 11 are
// refused.
constexpr std::size_t kMaxEraseText = 10;
constexpr const char* kQNBSoftwareFolder = "/DOS1/Firmware/QNB";
} // namespace

CQNBService::CQNBService() : m_connection(QNBSERVICESVR) {}

// While connected, a further Connect succeeds without looking at the address. Moving to another
// unit therefore needs Disconnect first.
HRESULT CQNBService::Connect(BSTR /*bstrSCIPAddr: no data socket*/, BSTR bstrQNBIPAddr)
{
    if (m_connection.IsConnected())
        return S_OK;
    return zp::driver::ConnectLink(m_connection, bstrQNBIPAddr, qnbservicesvr_connect_1);
}

HRESULT CQNBService::Disconnect()
{
    return zp::driver::DisconnectLink(m_connection, qnbservicesvr_disconnect_1);
}

HRESULT CQNBService::GetSoftwareRev(BSTR* pbstrSoftwareRev)
{
    return zp::driver::CallGetText<void>(m_connection, qnbservicesvr_getsoftwarerev_1, nullptr,
                                         pbstrSoftwareRev);
}

// The file goes by FTP rather than over the RPC link, but the link must be up because it supplies
// the unit's address.
HRESULT CQNBService::TransferSoftwareFile(BSTR bstrFileName)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The server's own path: UTF-8 as the file system takes it, not the unit's narrow text.
    return zp::driver::UploadFileToUnit(m_connection.UnitAddress(), kQNBSoftwareFolder,
                                        zp::com::BstrView(bstrFileName));
}

// Serves both public searches, which differ only in the procedure called. No argument is sent and
// no position is kept here, so a Next depends on the unit remembering where the search stands.
HRESULT CQNBService::FindSoftwareFile(bool bFirst, QNBSoftwareFileInfoStc* pFileInfo)
{
    return zp::driver::CallGetOut<void>(
        m_connection, bFirst ? qnbservicesvr_findswfilefirst_1 : qnbservicesvr_findswfilenext_1, nullptr,
        pFileInfo,
        [](const QNBRetSoftwareFileInfoStc& result, QNBSoftwareFileInfoStc* p)
        { return zp::driver::FileInfoFromRecord(result, *p, &QNBSoftwareFileInfoStc::filename); });
}

HRESULT CQNBService::FindSoftwareFileFirst(QNBSoftwareFileInfoStc* pFileInfo)
{
    return FindSoftwareFile(true, pFileInfo);
}

HRESULT CQNBService::FindSoftwareFileNext(QNBSoftwareFileInfoStc* pFileInfo)
{
    return FindSoftwareFile(false, pFileInfo);
}

// Only the filename of FileInfo is used; the other fields do not reach the unit.
HRESULT CQNBService::InstallSoftware(QNBSoftwareFileInfoStc FileInfo)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    QNBSoftwareFileNameStc record{};
    // A name that cannot be put into the fixed-size field ends the call here, before anything is
    // sent.
    if (!zp::driver::TextToField(NarrowFromBstr(FileInfo.filename), record.szFileName,
                                 sizeof record.szFileName))
        return DEVERR_BAD_ARGUMENT;
    return CallPut<QNBSoftwareFileNameStc>(m_connection, qnbservicesvr_installsoftware_1, &record);
}

// Does not use the connection, so it answers the same way whether or not a unit is connected.
HRESULT CQNBService::TransferStatus(USHORT* pusStatus, USHORT* pusProgress)
{
    return zp::driver::TransferComplete(pusStatus, pusProgress);
}

HRESULT CQNBService::QnbClean(BSTR bstrPassword)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The unit decides whether the text permits the erasure; it is never kept or logged here.
    std::string narrow = NarrowFromBstr(bstrPassword);
    if (narrow.size() > kMaxEraseText)
        return DEVERR_BAD_ARGUMENT;
    // Points into narrow's own buffer, so narrow must stay alive and unchanged until the call
    // returns. That is why the overwriting loop comes after it, and hr is kept to be returned
    // last.
    DeviceString text = narrow.data();
    const HRESULT hr = CallPut<DeviceString>(m_connection, qnbservicesvr_qnbclean_1, &text);
    for (char& c : narrow)
        c = 0;
    return hr;
}

// Uses a temporary client and leaves m_connection as it was. When already connected it returns
// S_OK without reading the address.
HRESULT CQNBService::TestConnection(BSTR bstrQNBIPAddr)
{
    if (m_connection.IsConnected())
        return S_OK;
    zp::driver::DeviceAddress address;
    const HRESULT hr = zp::driver::CheckDottedAddress(NarrowFromBstr(bstrQNBIPAddr), address);
    if (FAILED(hr))
        return hr;
    // Creating the client is the whole test: the connect procedure is not called, so no disconnect
    // is owed afterwards.
    CLIENT* client = zp::device::CreateDeviceClient(address.sz, QNBSERVICESVR, 1);
    if (!client)
        return DEVERR_COMM_FAILURE;
    clnt_destroy(client);
    return S_OK;
}
