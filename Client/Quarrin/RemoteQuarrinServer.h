// The 3D view's server objects over the remoting layer: the port manager (IWendleData) of the class named
// at launch, the security server's SecurityPermissionCheck, the catalogue's 3D snapshot logs and the port's
// report data, made on the launch's server with the blanket rule applied. Every call goes through Modal, so
// it is also right on the live thread (a plain thread).
#pragma once

#include "Client/Quarrin/QuarrinServer.h"

#include <mutex>
#include <string>
#include <utility>

class CRemoteQuarrinServer final : public IQuarrinServerSide
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override;
    HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IQuarrinPortManager>& made) override;
    HRESULT CreatePermission(std::unique_ptr<IQuarrinPermission>& made) override;
    HRESULT CreateFATSnapshotLog(std::unique_ptr<IQuarrinFATSnapshotLog>& made) override;
    HRESULT CreateFAPSnapshotLog(std::unique_ptr<IQuarrinFAPSnapshotLog>& made) override;
    HRESULT GetReportData(long token, long uid, ViewerPortReport& data) override;

private:
    std::pair<std::string, CViewerServerInfo*> Server(); // both under the lock

    std::mutex m_lock; // guards the server's name and information against the live thread's creations
    std::string m_strMachine;
    CViewerServerInfo* m_pInfo = nullptr;
};
