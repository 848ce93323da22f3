// ZDAService over ZDASERVICESVR.x (program 0x2000000d, version 1), with the firmware upload by FTP.
#include "Outside/ZDADriver/ZDAService.h"

#include "Drivers/Frame/FtpUpload.h"
#include "Ftp/FtpUpload.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/ZDASERVICESVR.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace
{
// Handles the firmware of a real modem over two channels: the file itself goes by FTP into a fixed
// folder on the unit, while listing and installing use the session's RPC link. RealOnly guards
// these methods, so they need a prior Connect and refuse a virtual modem. FindFirstFile and
// FindNextFile fetch one entry per call, and InstallFirmware sends the modem the name of the file
// to install.
constexpr const char* kFirmwareFolder = "/DOS1/Firmware/ZDA1";
} // namespace

CZDAService::CZDAService()
    : m_session(ZDASERVICESVR, zdaservicesvr_svcconnect_1, zdaservicesvr_svcdisconnect_1)
{
}

HRESULT CZDAService::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId)
{
    return m_session.Connect(bstrSCIPAddr, bstrQNBIPAddr, usDeviceId);
}

HRESULT CZDAService::Disconnect()
{
    return m_session.Disconnect();
}

HRESULT CZDAService::RealOnly() const
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    return m_session.IsVirtual() ? DEVERR_BAD_ARGUMENT : S_OK;
}

// Problems with the local file answer DEVERR_BAD_ARGUMENT; any failure of the upload becomes
// DEVERR_COMM_FAILURE, whatever its cause.
HRESULT CZDAService::TransferFile(BSTR bstrFileName)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    // The server's own path, UTF-8 as the file system takes it; "\\" as the system always wrote them.
    std::string local(zp::com::BstrView(bstrFileName));
    // Must come before the path is used: stat would take a backslash as part of a file name.
    // "fw\new\a.bin" becomes "fw/new/a.bin".
    std::replace(local.begin(), local.end(), '\\', '/');
    const std::string remoteName = zp::ftp::LastPathComponent(local);
    struct stat info
    {
    };
    // The order counts: info holds file data only once stat has succeeded. S_ISREG then turns away
    // folders and devices, which stat accepts too.
    if (remoteName.empty() || ::stat(local.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(local.c_str(), R_OK) != 0)
        return DEVERR_BAD_ARGUMENT; // no such file: nothing is contacted
    // The units' FTP account and port are the drivers' (the secrets store, the device settings).
    return zp::driver::UploadFileToUnit(m_session.UnitAddress().c_str(), kFirmwareFolder, local) == S_OK
               ? S_OK
               : DEVERR_COMM_FAILURE;
}

HRESULT CZDAService::FindFile(bool bFirst, ZDAFirmwareFileInfoStc* pFileInfo)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    if (!pFileInfo)
        return E_POINTER;
    ZDARetFileInfoStc result;
    // The place in the listing is not kept in this object; first or next differ only in the
    // procedure called.
    const HRESULT hr = m_session.Link().Get(
        bFirst ? zdaservicesvr_findswfilefirst_1 : zdaservicesvr_findswfilenext_1, result);
    if (hr != S_OK)
        return hr;
    // The string is made before *pFileInfo is touched, so a failure leaves the caller's structure
    // unchanged. On success the caller owns the string and frees it with SysFreeString.
    BSTR name = nullptr;
    if (const HRESULT made =
            zp::zda::BstrFromText(zp::zda::TextFromField(result.szFileName, sizeof result.szFileName), &name);
        made != S_OK)
        return made;
    pFileInfo->bstrFileName = name;
    pFileInfo->usMajorRev = result.usMajorRev;
    pFileInfo->usMinorRev = result.usMinorRev;
    pFileInfo->DateTime = static_cast<LONG>(result.DateTime);
    pFileInfo->ulSize = result.ulSize;
    return S_OK;
}

HRESULT CZDAService::FindFirstFile(ZDAFirmwareFileInfoStc* pFileInfo)
{
    return FindFile(true, pFileInfo);
}

HRESULT CZDAService::FindNextFile(ZDAFirmwareFileInfoStc* pFileInfo)
{
    return FindFile(false, pFileInfo);
}

HRESULT CZDAService::InstallFirmware(ZDAFirmwareFileInfoStc FileInfo)
{
    if (const HRESULT hr = RealOnly(); hr != S_OK)
        return hr;
    const std::string name = zp::zda::NarrowFromBstr(FileInfo.bstrFileName);
    ZDAInstallFwStc record{};
    // Uses >= to keep one byte for the terminator. The copy below writes none; it relies on the
    // record having been zeroed, so a field of N bytes takes a name of at most N - 1.
    if (name.size() >= sizeof record.szFileName)
        return DEVERR_BAD_ARGUMENT;
    record.usInstallArg = 0;
    std::copy(name.begin(), name.end(), record.szFileName);
    return m_session.Link().Put(zdaservicesvr_installfw_1, &record);
}
