// The viewer's server objects over the remoting layer: the port manager (IWendleData) of the class named at
// launch and the security server's SecurityPermissionCheck, made on the launch's server with the blanket
// rule applied. Every call goes through Modal, so it is also right on the live thread (a plain thread).
#pragma once

#include "Client/Wendle/WendleApp.h"

#include <mutex>
#include <string>
#include <utility>

class CRemoteWendleServer final : public IWendleServerSide
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override;
    HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made) override;
    HRESULT CreatePermission(std::unique_ptr<IWendlePermission>& made) override;
    HRESULT CreateSnapshotLog(std::unique_ptr<IWendleSnapshotLog>& made) override;
    HRESULT GetReportData(long token, long uid, WendlePortReport& data) override;

private:
    std::pair<std::string, CViewerServerInfo*> Server(); // both under the lock

    std::mutex m_lock; // guards the server's name and information against the live thread's creations
    std::string m_strMachine;
    CViewerServerInfo* m_pInfo = nullptr;
};
