// The analyzer's server objects over the remoting layer: the port manager of the class named at launch
// (IDemodulationData, IZephrinPingZP), the front's port manager for the report data (IJBNPortProperties),
// the security server's permission check and clock, and the snapshot catalogue's DemodAnalyzerSnapshotLog,
// made on the launch's server with the blanket rule applied. Every call goes through Modal, so it is also
// right on the collection thread (a plain thread).
#pragma once

#include "Client/Tolvane/TolvaneServer.h"

#include <mutex>
#include <string>

class CRemoteTolvaneServer final : public ITolvaneServerFactory
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override;
    HRESULT CreateDemodData(REFCLSID clsid, std::unique_ptr<ITolvaneDemodData>& made) override;
    HRESULT CreatePermission(std::unique_ptr<ITolvanePermission>& made) override;
    HRESULT CreateSnapshotLog(std::unique_ptr<ITolvaneSnapshotLog>& made) override;
    HRESULT GetReportData(long token, long uid, TolvaneReportData& data) override;
    HRESULT GetServerTime(double& date) override;

private:
    std::pair<std::string, CViewerServerInfo*> Server();

    std::mutex m_lock; // the machine and identity against the collection thread's creation
    std::string m_strMachine;
    CViewerServerInfo* m_pInfo = nullptr;
};
