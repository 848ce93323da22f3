// The server objects of the viewer over the remoting layer: the class named at launch (the front's
// JBNPortManager) for IPerformanceDataView and the security server's SecurityPermissionCheck, each made on
// the launch's server, every call through Modal.
#pragma once

#include "Client/Kestling/PSVServer.h"

class CRemotePSVServer final : public IPSVServerFactory
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override;
    HRESULT CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made) override;
    HRESULT CreatePermission(std::unique_ptr<IPSVPermission>& made) override;
    HRESULT CreatePlanEdit(std::unique_ptr<IPSVPlanEdit>& made) override;
    HRESULT GetReportData(long token, long uid, ViewerPortReport& data) override;

private:
    std::string m_strMachine;
    CViewerServerInfo* m_pInfo = nullptr;
};
