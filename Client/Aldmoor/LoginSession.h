// The login session of the client process: the security token of the login, the security server's login
// and permission interfaces (each in the keep-alive list while it is held), and the cache of the user's
// privileges. Made before the login dialog, kept until the program ends. Main (GUI) thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>
#include <string>
#include <vector>

class CAldmoorApp;

namespace zp::remote
{
class CRemoteObject;
}
namespace Zephrin::Security
{
class ILoginPrx;
class ILoginExPrx;
class ICheckPermissionPrx;
} // namespace Zephrin::Security

// One cached answer.
class CPrivilegeNode
{
public:
    CPrivilegeNode(BOOL bGranted, long lPrivilege) : m_bGranted(bGranted), m_lPrivilege(lPrivilege) {}
    virtual ~CPrivilegeNode() = default;
    BOOL m_bGranted;
    long m_lPrivilege;
};

class CLoginSession
{
public:
    explicit CLoginSession(CAldmoorApp& app);
    ~CLoginSession();
    CLoginSession(const CLoginSession&) = delete;
    CLoginSession& operator=(const CLoginSession&) = delete;

    // Names the server machine for every later creation and creates SecurityLogin there: ILoginEx when the
    // object has it, else ILogin. FALSE (the message shown) when neither could be had.
    BOOL SetupLoginInterface(const std::string& serverName);
    // SecurityPermissionCheck with ICheckPermission; FALSE with its message.
    BOOL SetupPermissionInterface(const std::string& serverName);

    const std::shared_ptr<Zephrin::Security::ILoginExPrx>& GetLoginEx() const { return m_pLoginEx; }
    const std::shared_ptr<Zephrin::Security::ILoginPrx>& GetLogin() const { return m_pLogin; }

    long GetToken() const { return m_lToken; }
    void SetToken(long lToken) { m_lToken = lToken; }

    // Cached: a bit is asked once, denials (also after a failure) included.
    BOOL HasPrivilege(long lPrivilege);
    // Asked anew every time; bit 0 asks only whether the session is still valid.
    BOOL CheckPrivilegeNow(long lPrivilege);
    void ClearPrivilegeCache();
    // Set for good when a check answered that an administrator ended the session.
    BOOL IsLoggedOff() const { return m_bLoggedOff; }
    std::size_t CachedPrivileges() const { return m_privilegeCache.size(); }
    // How often the cache was cleared (the idle passes ask the privileges again at once, so the cache's size
    // alone does not tell).
    std::size_t PrivilegeCacheClears() const { return m_nCacheClears; }

private:
    struct Held
    {
        std::shared_ptr<zp::remote::CRemoteObject> object;
        DWORD dwPingCookie = 0;
    };
    // One permission call: the call's HRESULT, granted and code.
    HRESULT AskPermission(long lPrivilege, int& granted, int& code);
    void Release(Held& held);

    CAldmoorApp& m_app;
    BOOL m_bLoggedOff = FALSE;
    std::vector<std::unique_ptr<CPrivilegeNode>> m_privilegeCache;
    std::size_t m_nCacheClears = 0;
    long m_lToken = 0;
    std::shared_ptr<Zephrin::Security::ILoginExPrx> m_pLoginEx;
    Held m_loginEx;
    std::shared_ptr<Zephrin::Security::ILoginPrx> m_pLogin;
    Held m_login;
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> m_pCheckPermission;
    Held m_permission;
};
