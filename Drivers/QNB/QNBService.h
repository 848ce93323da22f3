// CQNBService (class QNBService): installs new software on a control unit through QNBSERVICESVR: FTP
// upload of the file, listing of the unit's software files, installation, software revision and erasure.
// IQNBCommTest checks whether the unit's program can be reached at all.
//
// States: unconnected -> Connect (procedure 1 answered 0) -> connected -> Disconnect -> unconnected.
// Apartment-threaded: every method on the creating thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "Com/UnknownImpl.h"

class CQNBService final : public zp::com::CUnknownImpl<CQNBService, IQNBService, IQNBCommTest>
{
public:
    CQNBService();

    // IQNBService
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) override;
    HRESULT Disconnect() override;
    HRESULT GetSoftwareRev(BSTR* pbstrSoftwareRev) override;
    HRESULT TransferSoftwareFile(BSTR bstrFileName) override;
    HRESULT FindSoftwareFileFirst(QNBSoftwareFileInfoStc* pFileInfo) override;
    HRESULT FindSoftwareFileNext(QNBSoftwareFileInfoStc* pFileInfo) override;
    HRESULT InstallSoftware(QNBSoftwareFileInfoStc FileInfo) override;
    HRESULT TransferStatus(USHORT* pusStatus, USHORT* pusProgress) override;
    HRESULT QnbClean(BSTR bstrPassword) override;

    // IQNBCommTest
    HRESULT TestConnection(BSTR bstrQNBIPAddr) override;

private:
    HRESULT FindSoftwareFile(bool bFirst, QNBSoftwareFileInfoStc* pFileInfo);

    zp::driver::CDriverConnection m_connection;
};
