/*
 * Turns the configured account into the authentication data a viewer attaches to its proxies.
 * Build reads the account, moves it into a heap object and points the identity structure at that
 * object's own strings; ViewerSetBlanket then passes the resulting COAUTHINFO on for one proxy.
 * The strings must stay unchanged for as long as those structures are in use, and the destructor
 * overwrites the user name and password.
 */
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Common/ZPInterfaceHelper.h"

#include <cstdio>

namespace
{
void ViewerWipe(std::string& text)
{
    // The writes go through a volatile pointer so that the compiler cannot drop them as dead
    // stores ahead of clear().
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}
} // namespace

CViewerServerInfo::~CViewerServerInfo()
{
    ViewerWipe(m_strPassword);
    ViewerWipe(m_strUser);
}

std::unique_ptr<CViewerServerInfo> CViewerServerInfo::Build(const std::string& machine)
{
    std::string account;
    std::string password;
    std::string errorText;
    if (FAILED(ZPInterfaceHelper::ReadServerInfoAccount(account, password, errorText)) || account.empty() ||
        password.empty())
    {
        if (!errorText.empty())
            std::fprintf(stderr, "server information: %s\n", errorText.c_str());
        // The read can succeed with a password but no account name, so this path wipes it too.
        ViewerWipe(password);
        return nullptr;
    }
    auto info = std::make_unique<CViewerServerInfo>();
    info->m_strMachine = machine;
    info->m_strUser = std::move(account);
    info->m_strDomain.assign(1, '.');
    info->m_strPassword = std::move(password);
    ViewerWipe(password);
    auto& id = info->m_identity;
    // These are raw pointers into info's strings, so they are set after the strings have reached
    // their final place. The lengths leave out the terminating zero.
    id.User = info->m_strUser.data();
    id.UserLength = static_cast<ULONG>(info->m_strUser.size());
    id.Domain = info->m_strDomain.data();
    id.DomainLength = static_cast<ULONG>(info->m_strDomain.size());
    id.Password = info->m_strPassword.data();
    id.PasswordLength = static_cast<ULONG>(info->m_strPassword.size());
    id.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    auto& auth = info->m_authInfo;
    auth.dwAuthnSvc = RPC_C_AUTHN_WINNT;
    auth.dwAuthzSvc = RPC_C_AUTHZ_NONE;
    auth.pwszServerPrincName = nullptr;
    auth.dwAuthnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
    auth.dwImpersonationLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
    auth.pAuthIdentityData = &id;
    auth.dwCapabilities = EOAC_NONE;
    return info;
}

HRESULT ViewerSetBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, CViewerServerInfo* info)
{
    // A missing proxy also gives S_OK, so success does not prove that a blanket was set.
    if (!info || !proxy)
        return S_OK;
    return ZPInterfaceHelper::SetProxyBlanket(proxy, info->AuthInfo());
}
