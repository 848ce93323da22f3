// What the common library takes from the running client program: its login session, the session's security
// token, the server machine chosen at login, and the program's keep-alive list. The program installs one
// provider at start-up (before the login) and removes it at exit; the common library asks it and never
// includes the program's own headers. Main (GUI) thread.
#pragma once

#include "Com/Types.h"

#include <string>

class CLoginSession; // the program's login session; the common library only passes it on
struct COAUTHINFO;   // Remote/Security.h

namespace zp::remote
{
class CRemoteObject;
}

class IClientSessionProvider
{
public:
    virtual ~IClientSessionProvider() = default;
    virtual long GetSecurityToken() const = 0;
    virtual std::string GetServerName() const = 0;
    virtual CLoginSession* GetLoginSession() const = 0;
    // The authentication information of the program's remote creations (for the proxies' blankets).
    virtual COAUTHINFO* GetAuthInfo() = 0;
    // Enters the object into the keep-alive list with the facet name of its ping interface
    // ("IZephrinPingSS"); the list keeps no reference: the caller keeps the object alive until it unregisters
    // the cookie.
    virtual DWORD RegisterPingInterface(const std::string& pingIid, zp::remote::CRemoteObject* pObject) = 0;
    virtual void UnregisterPingInterface(DWORD dwCookie) = 0;
};

// Installs the program's provider (null removes it). The caller keeps it alive while it is installed.
void InstallClientSessionProvider(IClientSessionProvider* pProvider);
IClientSessionProvider* GetClientSessionProvider();

// The provider's answers; without a provider: token 0, an empty name, no session.
long GetSecurityToken();
std::string GetServerName();
CLoginSession* GetLoginSession();
COAUTHINFO* GetClientAuthInfo();

// The cookie that no registration gives: what RegisterPingInterface answers without a provider.
inline constexpr DWORD kNoPingCookie = 0xFFFFFFFFu;
DWORD RegisterPingInterface(const std::string& pingIid, zp::remote::CRemoteObject* pObject);
void UnregisterPingInterface(DWORD dwCookie);
