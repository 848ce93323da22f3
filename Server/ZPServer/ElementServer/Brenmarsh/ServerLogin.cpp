// The central server's login at the security server and its removal report.
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"

#include "Log/Log.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/Registry.h"
#include "Registry/SecretStore.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "ZPSecurity.h"

#include <Ice/Ice.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zp::server
{
namespace
{
namespace S = Zephrin::Security;

struct LoginState
{
    std::mutex mutex; // guards object
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::atomic<long> token{0};
};
LoginState g_login;

// Wipes a secret's copy before its memory is given back.
struct SecretText
{
    std::string value;
    ~SecretText()
    {
        volatile char* p = value.data();
        for (std::size_t i = 0; i < value.size(); ++i)
            p[i] = 0;
    }
};
} // namespace

HRESULT server_login()
{
    g_login.token = 0;
    zp::reg::CSecretStore secrets;
    SecretText account, password;
    if (secrets.Get("ZPServerAccount", account.value) != ERROR_SUCCESS ||
        secrets.Get("ZPServerPassword", password.value) != ERROR_SUCCESS)
    {
        // The store's text names the file and the secret, never a value.
        zp::log::Write(zp::log::Level::Error, "login", "no service account: %s; running with token 0",
                       secrets.ErrorText().c_str());
        return E_ACCESSDENIED;
    }
    zp::remote::RemoteQI qi{"ILoginEx", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &object);
    if (FAILED(hr) || FAILED(qi.hr) || !qi.itf)
    {
        if (SUCCEEDED(hr))
            hr = qi.hr;
        zp::log::Write(zp::log::Level::Error, "login",
                       "the security server's login object: %s; running with token 0",
                       HResultText(hr).c_str());
        return hr;
    }
    {
        std::lock_guard lock(g_login.mutex);
        g_login.object = object; // kept until shutdown: the server's session lives as long as it
    }
    auto login = Ice::uncheckedCast<S::ILoginExPrx>(qi.itf);
    std::string serverVersion;
    int token = 0, code = -1;
    hr = zp::remote::Modal(
        [&]
        {
            return login->AuthenticateLoginEx(account.value, password.value, kServerClientVersion,
                                              serverVersion, token, code);
        });
    if (FAILED(hr) || code != 0)
    {
        zp::log::Write(zp::log::Level::Error, "login",
                       "the service account's login was refused (%s, code %d); running with token 0",
                       HResultText(hr).c_str(), code);
        return FAILED(hr) ? hr : E_ACCESSDENIED;
    }
    g_login.token = token;
    zp::log::Write(zp::log::Level::Info, "login",
                   "logged in to the security server with the service account");
    return S_OK;
}

long get_server_token()
{
    return g_login.token;
}

void server_logout()
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    {
        std::lock_guard lock(g_login.mutex);
        object.swap(g_login.object);
    }
    g_login.token = 0;
    object.reset(); // the release may be a remote call: outside the lock
}

HRESULT report_qnb_removed(long qnbUID)
{
    zp::remote::RemoteQI qi{"ISecurityAdmin", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && (FAILED(qi.hr) || !qi.itf))
        hr = qi.hr;
    int code = -1;
    if (SUCCEEDED(hr))
    {
        auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(qi.itf);
        const int token = static_cast<int>(get_server_token());
        const int uid = static_cast<int>(qnbUID);
        hr = zp::remote::Modal([&] { return admin->QNBRemoved(token, uid, uid, code); });
    }
    if (FAILED(hr) || code != 0)
        zp::log::Write(zp::log::Level::Warning, "login",
                       "the removal of unit %ld was not reported: %s, code %d", qnbUID,
                       HResultText(hr).c_str(), code);
    return FAILED(hr) ? hr : (code == 0 ? S_OK : S_FALSE);
}
} // namespace zp::server
