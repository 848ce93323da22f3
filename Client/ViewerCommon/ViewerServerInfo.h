// The server information of a viewer: the server machine and the client's configured account as the
// identity of every object a viewer makes, and the blanket rule applied after each creation.
// GUI thread builds it; the live threads read it while it lives (it is freed only at exit).
#pragma once

#include "Remote/Security.h"

#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}

class CViewerServerInfo
{
public:
    CViewerServerInfo() = default;
    ~CViewerServerInfo();
    CViewerServerInfo(const CViewerServerInfo&) = delete;
    CViewerServerInfo& operator=(const CViewerServerInfo&) = delete;

    // The account from ZPInterfaceHelper::ReadServerInfoAccount; nullptr when either value is missing (the
    // caller shows its message and goes on without it). The password is never logged.
    static std::unique_ptr<CViewerServerInfo> Build(const std::string& machine);

    const std::string& Machine() const { return m_strMachine; }
    COAUTHINFO* AuthInfo() { return &m_authInfo; }

private:
    std::string m_strMachine;
    std::string m_strUser;
    std::string m_strDomain;
    std::string m_strPassword;
    COAUTH_IDENTITY m_identity{};
    COAUTHINFO m_authInfo{};
};

// The blanket rule of the viewers after every creation: nothing is set without server information;
// otherwise Common's SetProxyBlanket (the proxy keeps its own level). Its result.
HRESULT ViewerSetBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, CViewerServerInfo* info);
