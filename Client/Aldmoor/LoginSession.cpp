/*
 * Holds the client's connections to the security server and answers whether the user has a
 * privilege. SetupLoginInterface comes first and makes the proxy the login runs on; after the
 * login, SetupPermissionInterface makes the one that privilege questions go through, with the
 * token the session was given. Each remote object is kept in a Held slot together with its ping
 * registration, and Release gives up both. Privilege answers are cached until ClearPrivilegeCache.
 */
#include "Client/Aldmoor/LoginSession.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Common/ClientLog.h"
#include "Common/FormatMessageText.h"
#include "Common/ZPInterfaceHelper.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdio>

namespace S = Zephrin::Security;

namespace
{
// The format must hold exactly one conversion for an unsigned value; "%#x" gives "0x80004005" for
// E_FAIL.
std::string Hex(const char* format, HRESULT hr)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
    return text;
}
} // namespace

CLoginSession::CLoginSession(CAldmoorApp& app) : m_app(app) {}

CLoginSession::~CLoginSession()
{
    // Each ping leaves the list before its object goes.
    m_pCheckPermission = nullptr;
    Release(m_permission);
    m_pLogin = nullptr;
    Release(m_login);
    m_pLoginEx = nullptr;
    Release(m_loginEx);
    m_privilegeCache.clear();
}

void CLoginSession::Release(Held& held)
{
    // An empty slot has no registration, so releasing it again does nothing; the setup methods
    // rely on this at their first call.
    if (held.object)
        m_app.UnregisterPingInterface(held.dwPingCookie);
    held.object = nullptr;
    held.dwPingCookie = 0;
}

BOOL CLoginSession::SetupLoginInterface(const std::string& serverName)
{
    m_app.SetServerName(serverName);
    WriteClientLog("Checking server version and creating login interface");
    // A second attempt (another server) lets go of what the first one made.
    m_pLoginEx = nullptr;
    m_pLogin = nullptr;
    Release(m_loginEx);
    Release(m_login);

    // The security server itself tells which login it serves: ILoginEx (the version exchange) when it has
    // it. The central server cannot be asked for its version here: it refuses every call before the login.
    zp::remote::RemoteQI qi[2] = {{"ILoginEx", nullptr, E_NOINTERFACE}, {"ILogin", nullptr, E_NOINTERFACE}};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityLogin, serverName, 2, qi, &object);
    // Creation can succeed as a whole while a single interface is missing, so each entry's own hr
    // counts.
    const bool bEx = SUCCEEDED(hr) && SUCCEEDED(qi[0].hr);
    // If ILoginEx gave E_NOINTERFACE and ILogin S_OK, hr becomes S_OK and the old login is used.
    // If both failed, ILogin's error is the one logged and shown.
    if (SUCCEEDED(hr))
        hr = bEx ? qi[0].hr : qi[1].hr;
    if (SUCCEEDED(hr))
    {
        const auto& itf = bEx ? qi[0].itf : qi[1].itf;
        (void)ZPInterfaceHelper::SetProxyBlanket(itf, m_app.GetAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), m_app.GetAuthInfo());
        // The slot matches the interface in use and the other one stays empty, so exactly one of
        // m_pLoginEx and m_pLogin is set after success.
        Held& held = bEx ? m_loginEx : m_login;
        held.object = object;
        held.dwPingCookie = m_app.RegisterPingInterface("IZephrinPingSS", object.get());
        // An unchecked cast makes no remote call; the server has already confirmed the interface
        // in the query above.
        if (bEx)
            m_pLoginEx = Ice::uncheckedCast<S::ILoginExPrx>(itf);
        else
            m_pLogin = Ice::uncheckedCast<S::ILoginPrx>(itf);
    }
    WriteClientLog(Hex(bEx ? "CLoginSession::SetupLoginInterface CreateInstance on IID_ILoginEx returned 0x%x"
                           : "CLoginSession::SetupLoginInterface CreateInstance on IID_ILogin returned 0x%x",
                       hr));
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr,
                             FormatMessageText("Unable to initialize login interface (%1)", {Hex("%#x", hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

BOOL CLoginSession::SetupPermissionInterface(const std::string& serverName)
{
    // The old interface goes before the new one is tried, so after a failure there is none, and
    // AskPermission answers E_POINTER until a later setup succeeds.
    m_pCheckPermission = nullptr;
    Release(m_permission);
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityPermissionCheck, serverName, 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(
            nullptr,
            FormatMessageText("Unable to initialize permission check interface (%1)", {Hex("%#x", hr)}),
            zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, m_app.GetAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), m_app.GetAuthInfo());
    m_permission.object = object;
    m_permission.dwPingCookie = m_app.RegisterPingInterface("IZephrinPingSS", object.get());
    m_pCheckPermission = Ice::uncheckedCast<S::ICheckPermissionPrx>(qi.itf);
    return TRUE;
}

HRESULT CLoginSession::AskPermission(long lPrivilege, int& granted, int& code)
{
    // Set before the first return, so a caller without a permission interface sees a denial.
    granted = 0;
    code = CALL_COM_FAILURE;
    if (!m_pCheckPermission)
        return E_POINTER;
    // The local copy keeps the proxy alive through the call, even if the member is reset
    // meanwhile.
    const auto check = m_pCheckPermission;
    const int token = static_cast<int>(m_lToken);
    const int bit = static_cast<int>(lPrivilege);
    const HRESULT hr = zp::remote::Modal([&] { return check->CheckPermission(token, bit, granted, code); });
    // The code means something only when the call got through. The flag is only set here, not
    // cleared by a later good answer.
    if (SUCCEEDED(hr) && code == CALL_USER_NOT_LOGGED)
        m_bLoggedOff = TRUE;
    return hr;
}

BOOL CLoginSession::HasPrivilege(long lPrivilege)
{
    const auto it = std::find_if(m_privilegeCache.begin(), m_privilegeCache.end(),
                                 [&](const auto& node) { return node->m_lPrivilege == lPrivilege; });
    // A cached answer, granted or denied, is returned without asking the server.
    if (it != m_privilegeCache.end())
        return (*it)->m_bGranted;
    int granted = 0;
    int code = 0;
    const HRESULT hr = AskPermission(lPrivilege, granted, code);
    // Three things must hold: the call got through, the server accepted the question, and it
    // granted the privilege. S_OK with CALL_OK and granted 0 is a denial.
    const BOOL bGranted = SUCCEEDED(hr) && code == CALL_OK && granted != 0 ? TRUE : FALSE;
    // A denial after a failure is cached as well: it holds until the cache is cleared.
    m_privilegeCache.push_back(std::make_unique<CPrivilegeNode>(bGranted, lPrivilege));
    return bGranted;
}

// Goes past the cache in both directions: it neither reads nor updates it, so HasPrivilege may
// still give an older answer afterwards.
BOOL CLoginSession::CheckPrivilegeNow(long lPrivilege)
{
    int granted = 0;
    int code = 0;
    const HRESULT hr = AskPermission(lPrivilege, granted, code);
    return SUCCEEDED(hr) && code == CALL_OK && granted != 0 ? TRUE : FALSE;
}

void CLoginSession::ClearPrivilegeCache()
{
    m_privilegeCache.clear();
    // Counts each call, even when the cache was already empty; the destructor's own clearing is
    // not counted.
    ++m_nCacheClears;
}
