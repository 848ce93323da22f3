// CQNBBackupRestoreWrapper (class QNBBackupRestoreWrapper): drives a control unit's own backup and restore
// sessions file by file through QNBRCYSVR. The driver keeps no session state: the cookie travels through
// the caller.
//   backup:  BeginQNBBackup (cookie) -> BackupFile ... -> EndQNBBackup(cookie) | AbortQNBBackup(cookie)
//   restore: BeginQNBRestore (cookie) -> RestoreFile ... -> EndQNBRestore(cookie) | AbortQNBRestore(cookie)
// Connect on a connected object is refused (DEVERR_ALREADY_CONNECTED). Apartment-threaded.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "Com/UnknownImpl.h"

class CQNBBackupRestoreWrapper final
    : public zp::com::CUnknownImpl<CQNBBackupRestoreWrapper, IQNBBackupRestoreWrapper>
{
public:
    CQNBBackupRestoreWrapper();

    HRESULT Connect(BSTR bstrQNBIPAddr) override;
    HRESULT Disconnect() override;
    HRESULT ResetQNBChangeList() override;
    HRESULT BeginQNBBackup(ULONG* psFlag, ULONG* pdwCookie) override;
    HRESULT EndQNBBackup(ULONG dwCookie) override;
    HRESULT AbortQNBBackup(ULONG dwCookie) override;
    HRESULT BeginQNBRestore(ULONG* pdwCookie) override;
    HRESULT EndQNBRestore(ULONG dwCookie) override;
    HRESULT AbortQNBRestore(ULONG dwCookie) override;
    HRESULT BackupFile(ULONG* pdwFlag, BSTR* bstrPath, BSTR* bstrFile) override;
    HRESULT RestoreFile(BSTR bstrPath, BSTR bstrFile) override;

private:
    zp::driver::CDriverConnection m_connection;
};
