// The installed client session provider.
#include "Common/ClientSession.h"

namespace
{
// Not owned: nothing here deletes it. No lock guards it either, so installing, removing and asking
// must stay on one thread.
IClientSessionProvider* g_pProvider = nullptr;
}

void InstallClientSessionProvider(IClientSessionProvider* pProvider)
{
    g_pProvider = pProvider;
}

IClientSessionProvider* GetClientSessionProvider()
{
    return g_pProvider;
}

long GetSecurityToken()
{
    return g_pProvider != nullptr ? g_pProvider->GetSecurityToken() : 0;
}

std::string GetServerName()
{
    return g_pProvider != nullptr ? g_pProvider->GetServerName() : std::string();
}

CLoginSession* GetLoginSession()
{
    return g_pProvider != nullptr ? g_pProvider->GetLoginSession() : nullptr;
}

// Null without a provider, as for the login session, so callers need a null check.
COAUTHINFO* GetClientAuthInfo()
{
    return g_pProvider != nullptr ? g_pProvider->GetAuthInfo() : nullptr;
}

DWORD RegisterPingInterface(const std::string& pingIid, zp::remote::CRemoteObject* pObject)
{
    return g_pProvider != nullptr ? g_pProvider->RegisterPingInterface(pingIid, pObject) : kNoPingCookie;
}

// The cookie goes to whichever provider is installed at this moment, so unregister before the
// provider is removed or replaced.
void UnregisterPingInterface(DWORD dwCookie)
{
    if (g_pProvider != nullptr)
        g_pProvider->UnregisterPingInterface(dwCookie);
}
