// The server objects of EAServer.h on the real servers: the alarm server's EnhancedAlarm and the security
// server's SecurityPermissionCheck on the launch's server machine, every call through Modal.
#pragma once

#include "Client/Fellgrave/EAServer.h"

class CRemoteEAServer final : public IEAServerFactory
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override;
    HRESULT CreatePermission(std::unique_ptr<IEAPermission>& made) override;
    HRESULT CreateEnhancedAlarm(std::unique_ptr<IEAEnhancedAlarm>& made) override;

private:
    std::string m_strMachine;
    CViewerServerInfo* m_pInfo = nullptr;
};
