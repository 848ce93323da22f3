#include "Server/SideServer/PermissionCheck.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Server/ServerCommon/TokenGate.h"

#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/PeerIdentity.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <utility>

namespace zp::server
{
std::int32_t ReturnCodeOf(PermissionOutcome outcome)
{
    switch (outcome)
    {
    case PermissionOutcome::Granted:
        return CALL_OK;
    case PermissionOutcome::NotLogged:
        return CALL_USER_NOT_LOGGED;
    case PermissionOutcome::Refused:
        break;
    }
    return CALL_NO_PERMISSION;
}

PermissionOutcome JudgePermission(HRESULT hr, std::int32_t granted, std::int32_t code,
                                  const PermissionRule& rule)
{
    if (rule.code30NotLogged && code == CALL_USER_NOT_LOGGED)
        return PermissionOutcome::NotLogged;
    if (rule.callMustSucceed && FAILED(hr))
        return PermissionOutcome::Refused;
    if (rule.codeMustBeZero && code != CALL_OK)
        return PermissionOutcome::Refused;
    return granted != 0 ? PermissionOutcome::Granted : PermissionOutcome::Refused;
}

CPermissionCheck::CPermissionCheck() : CPermissionCheck(CLSID_SecurityPermissionCheck) {}

namespace
{
// The failures of a call whose object went with its process (the security server restarted): the object is
// unknown there now, the old link is gone, or it broke during the call. Any other answer (the security
// server's own failure among them) is the call's.
bool ObjectGone(HRESULT hr)
{
    return hr == RPC_E_DISCONNECTED || hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR;
}

// A new SecurityPermissionCheck object of the class: the object and its interface, or nulls with a warning.
std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>
MakeChecker(REFCLSID clsid, std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && SUCCEEDED(qi.hr) && qi.itf)
        return Ice::uncheckedCast<Zephrin::Security::ICheckPermissionPrx>(qi.itf);
    object.reset();
    zp::log::Write(zp::log::Level::Warning, "security",
                   "Cannot create instance of Security Server Interface (0x%08X)",
                   static_cast<unsigned>(FAILED(hr) ? hr : qi.hr));
    return nullptr;
}
} // namespace

CPermissionCheck::CPermissionCheck(REFCLSID clsid) : m_clsid(clsid)
{
    m_check = MakeChecker(clsid, m_object);
}

CPermissionCheck::~CPermissionCheck() = default;

std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> CPermissionCheck::Checker() const
{
    std::lock_guard lock(m_checkMutex);
    return m_check;
}

std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>
CPermissionCheck::RenewChecker(const std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>& failed) const
{
    {
        std::lock_guard lock(m_checkMutex);
        if (m_check != failed) // another call renewed it meanwhile
            return m_check;
    }
    // The creation is an outgoing call: made without the lock (the apartment serves other calls meanwhile).
    std::shared_ptr<zp::remote::CRemoteObject> object;
    auto made = MakeChecker(m_clsid, object);
    if (!made)
        return nullptr;
    std::shared_ptr<zp::remote::CRemoteObject> previous;
    {
        std::lock_guard lock(m_checkMutex);
        if (m_check != failed)
            return m_check; // the new one goes with `object`
        zp::log::Write(zp::log::Level::Warning, "security",
                       "the security server's permission object failed: made anew");
        previous = std::exchange(m_object, std::move(object));
        m_check = made;
    }
    return made; // the old object is released outside the lock
}

PermissionOutcome CPermissionCheck::Check(std::int32_t token, std::int32_t bit,
                                          const PermissionRule& rule) const
{
    auto check = Checker();
    if (!check)
        return PermissionOutcome::Refused;
    // Through the process's gate: a client's run of unknown tokens is answered there, never waited on.
    const SecurityAnswer answer = CTokenGate::Process().Check(
        token, bit,
        [this, &check](std::int32_t t, std::int32_t b)
        {
            SecurityAnswer a{E_FAIL, 0, 0};
            a.hr = zp::remote::Modal([&] { return check->CheckPermission(t, b, a.granted, a.code); });
            // The security server restarted (its objects are gone with its process): once more, anew.
            if (ObjectGone(a.hr))
                if (auto renewed = RenewChecker(check))
                {
                    check = renewed;
                    a = {E_FAIL, 0, 0};
                    a.hr = zp::remote::Modal([&] { return check->CheckPermission(t, b, a.granted, a.code); });
                }
            return a;
        });
    return JudgePermission(answer.hr, answer.granted, answer.code, rule);
}

std::string CPermissionCheck::SessionUser(std::int32_t token, std::int32_t* code) const
{
    if (code)
        *code = -1;
    // A call whose object went with its process (the security server restarted) makes the object anew once
    // and asks again.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::shared_ptr<Zephrin::Security::ISecuritySessionPrx> session;
        {
            std::lock_guard lock(m_sessionMutex);
            if (!m_session)
            {
                zp::remote::RemoteQI qi{"ISecuritySession", nullptr, E_NOINTERFACE};
                std::shared_ptr<zp::remote::CRemoteObject> object;
                const HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecuritySession, {}, 1, &qi, &object);
                if (SUCCEEDED(hr) && SUCCEEDED(qi.hr) && qi.itf)
                {
                    m_sessionObject = object;
                    m_session = Ice::uncheckedCast<Zephrin::Security::ISecuritySessionPrx>(qi.itf);
                }
            }
            session = m_session;
        }
        if (!session)
            return {};
        std::string user, fullName, group, version;
        short groupId = 0;
        int answered = -1;
        const HRESULT hr = zp::remote::Modal(
            [&]
            { return session->GetSessionInfo(token, user, fullName, group, groupId, version, answered); });
        if (SUCCEEDED(hr) || !ObjectGone(hr))
        {
            if (code && SUCCEEDED(hr))
                *code = answered;
            return SUCCEEDED(hr) && answered == CALL_OK ? user : std::string();
        }
        std::shared_ptr<zp::remote::CRemoteObject> previous; // released outside the lock
        std::lock_guard lock(m_sessionMutex);
        if (m_session == session)
        {
            m_session.reset();
            previous = std::move(m_sessionObject);
        }
    }
    return {};
}

PermissionOutcome CPermissionCheck::CheckSiteCaller(std::int32_t token, const char* operation) const
{
    const auto connection = zp::remote::DispatchConnectionOfThread();
    if (zp::remote::IsSiteServerPeer(connection))
        return PermissionOutcome::Granted;
    std::int32_t code = -1;
    const std::string user = SessionUser(token, &code);
    if (user == kServiceAccountName)
        return PermissionOutcome::Granted;
    zp::log::Write(zp::log::Level::Warning, "security",
                   "refused %s from %s%s%s: only the site's own servers call it", operation,
                   zp::remote::PeerAddressOf(connection).c_str(), user.empty() ? "" : " for ", user.c_str());
    return code == CALL_USER_NOT_LOGGED ? PermissionOutcome::NotLogged : PermissionOutcome::Refused;
}
} // namespace zp::server
