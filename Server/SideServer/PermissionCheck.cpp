#include "Server/SideServer/PermissionCheck.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "ZPSecurity.h"

#include <Ice/Ice.h>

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

CPermissionCheck::CPermissionCheck(REFCLSID clsid)
{
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &m_object);
    if (SUCCEEDED(hr) && SUCCEEDED(qi.hr) && qi.itf)
        m_check = Ice::uncheckedCast<Zephrin::Security::ICheckPermissionPrx>(qi.itf);
    else
    {
        m_object.reset();
        zp::log::Write(zp::log::Level::Warning, "security",
                       "Cannot create instance of Security Server Interface (0x%08X)",
                       static_cast<unsigned>(FAILED(hr) ? hr : qi.hr));
    }
}

CPermissionCheck::~CPermissionCheck() = default;

PermissionOutcome CPermissionCheck::Check(std::int32_t token, std::int32_t bit,
                                          const PermissionRule& rule) const
{
    if (!m_check)
        return PermissionOutcome::Refused;
    std::int32_t granted = 0;
    std::int32_t code = 0;
    const HRESULT hr = zp::remote::Modal([&] { return m_check->CheckPermission(token, bit, granted, code); });
    return JudgePermission(hr, granted, code, rule);
}
} // namespace zp::server
