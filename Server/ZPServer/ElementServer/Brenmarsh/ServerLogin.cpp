// The central server's login at the security server and its removal report.
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"

#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Log/Log.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/Registry.h"
#include "Registry/SecretStore.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "ZPSecurity.h"

#include <Ice/Connection.h>
#include <Ice/Exception.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zp::server
{
namespace
{
namespace S = Zephrin::Security;

struct LoginState
{
    std::mutex mutex; // guards object and the renewal's state
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::atomic<long> token{0};
    std::atomic<long> lastToken{0}; // the last session's token, kept through failed logins
    // The renewal: the session ends with the security server's connection (its objects go with it, and a
    // restarted security server knows no session of before), so a closed connection means a new login.
    std::thread renewer;
    std::condition_variable wake;
    bool lost = false;
    bool stopping = false;
};
LoginState g_login;

HRESULT login_once();

// The session's connection closed: the renewal thread logs in again.
void session_lost()
{
    {
        std::lock_guard lock(g_login.mutex);
        if (g_login.stopping)
            return;
        g_login.lost = true;
    }
    g_login.wake.notify_all();
}

// Watches the connection the login object was reached on (none for an object of this process).
void watch_session(const std::shared_ptr<Ice::ObjectPrx>& login)
{
    try
    {
        if (const auto connection = login->ice_getCachedConnection())
            connection->setCloseCallback([](const Ice::ConnectionPtr&) { session_lost(); });
    }
    catch (const Ice::Exception&)
    {
        // a connection closing meanwhile: the next login watches its own
    }
}

void renew_sessions()
{
    std::unique_lock lock(g_login.mutex);
    for (;;)
    {
        g_login.wake.wait(lock, [] { return g_login.lost || g_login.stopping; });
        if (g_login.stopping)
            return;
        g_login.lost = false;
        // A moment's grace: a site that stops ends its security server first, and this server's stop
        // follows; a login then would only hold up the shutdown.
        if (g_login.wake.wait_for(lock, std::chrono::seconds(2), [] { return g_login.stopping; }))
            return;
        lock.unlock();
        zp::log::Write(zp::log::Level::Warning, "login",
                       "the service account's session ended with the security server's connection: logging "
                       "in again");
        auto wait = std::chrono::seconds(1);
        for (;;)
        {
            if (SUCCEEDED(login_once()))
                break;
            lock.lock();
            // A failed login is tried again, less and less often, until it succeeds or the server stops.
            if (g_login.wake.wait_for(lock, wait, [] { return g_login.stopping; }))
                return;
            lock.unlock();
            wait = std::min<std::chrono::seconds>(wait * 2, std::chrono::seconds(30));
        }
        lock.lock();
    }
}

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
    {
        std::lock_guard lock(g_login.mutex);
        g_login.stopping = false;
        g_login.lost = false;
        if (!g_login.renewer.joinable())
            g_login.renewer = std::thread(renew_sessions);
    }
    return login_once();
}

namespace
{
HRESULT login_once()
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
    std::shared_ptr<zp::remote::CRemoteObject> previous;
    {
        std::lock_guard lock(g_login.mutex);
        previous = std::exchange(g_login.object, object); // kept until shutdown: the session lives as long
    }
    previous.reset(); // the release may be a remote call: outside the lock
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
    // Element code passes the server's token to the side servers (taken once, when the element manager was
    // made): a renewed session takes the ended one's place there too, or every alarm, event and hierarchy
    // call of the elements would be refused from the security server's restart on.
    if (const long before = g_login.lastToken.exchange(token); before != 0 && get_element_token() == before)
        set_element_token(token);
    watch_session(login);
    zp::log::Write(zp::log::Level::Info, "login",
                   "logged in to the security server with the service account");
    return S_OK;
}
} // namespace

long get_server_token()
{
    return g_login.token;
}

void server_logout()
{
    std::thread renewer;
    {
        std::lock_guard lock(g_login.mutex);
        g_login.stopping = true;
        renewer.swap(g_login.renewer);
    }
    g_login.wake.notify_all();
    if (renewer.joinable())
        renewer.join();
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
