// QNBBackupRestoreWrapper over QNBRCYSVR.x (program 0x2000000f, version 1). The unit names its files
// with "/"; the server side of a backup keeps them with "\", so paths are converted both ways.
#include "Drivers/QNB/QNBBackupRestoreWrapper.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/QNBRCYSVR.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

using zp::driver::CallGet;
using zp::driver::CallPut;

// Carries a unit's backup and restore over one RPC connection, held in m_connection. After
// Connect, a session starts with BeginQNBBackup or BeginQNBRestore, whose cookie the caller hands
// back to the matching End or Abort method. BackupFile and RestoreFile take no cookie, so nothing
// here ties a file to a session. Results reach the caller's variables only after the call has
// given S_OK.
CQNBBackupRestoreWrapper::CQNBBackupRestoreWrapper() : m_connection(QNBRCYSVR) {}

// A second Connect is refused even for the same address, so changing units takes a Disconnect
// first.
HRESULT CQNBBackupRestoreWrapper::Connect(BSTR bstrQNBIPAddr)
{
    if (m_connection.IsConnected())
        return DEVERR_ALREADY_CONNECTED;
    return zp::driver::ConnectLink(m_connection, bstrQNBIPAddr, qnbrcysvr_connect_1);
}

HRESULT CQNBBackupRestoreWrapper::Disconnect()
{
    return zp::driver::DisconnectLink(m_connection, qnbrcysvr_disconnect_1);
}

HRESULT CQNBBackupRestoreWrapper::ResetQNBChangeList()
{
    return CallPut<void>(m_connection, qnbrcysvr_resetqnbchangelist_1, nullptr);
}

// Both outputs are written together after S_OK; on another code neither is touched. An sFlag of -1
// is reported as 65535, not as 4294967295.
HRESULT CQNBBackupRestoreWrapper::BeginQNBBackup(ULONG* psFlag, ULONG* pdwCookie)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!psFlag || !pdwCookie)
        return E_POINTER;
    QNBRetBackupBeginStc result{};
    const HRESULT hr = CallGet<void>(m_connection, qnbrcysvr_beginqnbbackup_1, nullptr, result);
    // Compared with S_OK instead of using FAILED, so a success code other than S_OK also leaves
    // before the outputs are set.
    if (hr != S_OK)
        return hr;
    *psFlag = static_cast<std::uint16_t>(result.sFlag); // 16 bits, widened without sign
    *pdwCookie = result.uCookie;
    return S_OK;
}

// The cookie goes out as given; it is not compared with the one BeginQNBBackup returned.
HRESULT CQNBBackupRestoreWrapper::EndQNBBackup(ULONG dwCookie)
{
    u_int cookie = dwCookie;
    return CallPut<u_int>(m_connection, qnbrcysvr_endqnbbackup_1, &cookie);
}

HRESULT CQNBBackupRestoreWrapper::AbortQNBBackup(ULONG dwCookie)
{
    u_int cookie = dwCookie;
    return CallPut<u_int>(m_connection, qnbrcysvr_abortqnbbackup_1, &cookie);
}

HRESULT CQNBBackupRestoreWrapper::BeginQNBRestore(ULONG* pdwCookie)
{
    return zp::driver::CallGetValue<void>(m_connection, qnbrcysvr_beginqnbrestore_1, nullptr, pdwCookie,
                                          &QNBRetCookieStc::uCookie);
}

HRESULT CQNBBackupRestoreWrapper::EndQNBRestore(ULONG dwCookie)
{
    u_int cookie = dwCookie;
    return CallPut<u_int>(m_connection, qnbrcysvr_endqnbrestore_1, &cookie);
}

HRESULT CQNBBackupRestoreWrapper::AbortQNBRestore(ULONG dwCookie)
{
    u_int cookie = dwCookie;
    return CallPut<u_int>(m_connection, qnbrcysvr_abortqnbrestore_1, &cookie);
}

// The unit chooses the file: no argument is sent, and the reply names the path, the file and its
// flag.
HRESULT CQNBBackupRestoreWrapper::BackupFile(ULONG* pdwFlag, BSTR* bstrPath, BSTR* bstrFile)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (!pdwFlag || !bstrPath || !bstrFile)
        return E_POINTER;
    QNBRetBackupFileInfoStc result{};
    const HRESULT hr = CallGet<void>(m_connection, qnbrcysvr_backupfile_1, nullptr, result);
    if (hr != S_OK)
        return hr;
    QNBBackupFileInfoStc& info = result.FileInfo;
    // Runs over the whole array, so it needs no terminator; "/a/b" becomes "\a\b". The file name
    // is not converted.
    std::replace(std::begin(info.szPath), std::end(info.szPath), '/', '\\');
    const HRESULT hrText = zp::driver::TwoBstrsFromFields(info.szPath, sizeof info.szPath, bstrPath,
                                                          info.szFileName, sizeof info.szFileName, bstrFile);
    // The flag is set only after both texts were made, so a failure here leaves it unchanged.
    if (FAILED(hrText))
        return hrText;
    *pdwFlag = info.usFlag;
    return S_OK;
}

HRESULT CQNBBackupRestoreWrapper::RestoreFile(BSTR bstrPath, BSTR bstrFile)
{
    if (!m_connection.IsConnected())
        return DEVERR_NOT_CONNECTED;
    std::string path = zp::driver::NarrowFromBstr(bstrPath);
    // The reverse of BackupFile's conversion: "\a\b" goes back to the unit as "/a/b".
    std::replace(path.begin(), path.end(), '\\', '/');
    QNBBackupFileStc record{};
    // If either text is refused for its field, nothing is sent; the file name is not tried once
    // the path has failed.
    if (!zp::driver::TextToField(path, record.szPath, sizeof record.szPath) ||
        !zp::driver::TextToField(zp::driver::NarrowFromBstr(bstrFile), record.szFileName,
                                 sizeof record.szFileName))
        return DEVERR_BAD_ARGUMENT;
    return CallPut<QNBBackupFileStc>(m_connection, qnbrcysvr_restorefile_1, &record);
}
