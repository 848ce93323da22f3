// The central server's version.
#include "Common/ServerVersion.h"

#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibController.h"

#include <Ice/Proxy.h>

namespace
{
// The forwarding front's SystemControllerManager.
constexpr CLSID kSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");

// The tests' version, when one is set.
bool g_bServerVersionOverridden = false;
ZPServerVersion g_serverVersionOverride{};
} // namespace

void SetServerVersionOverride(const ZPServerVersion* pVersion)
{
    // Null clears the flag and also resets the stored version, so no old override is left behind.
    g_bServerVersionOverridden = pVersion != nullptr;
    g_serverVersionOverride = pVersion != nullptr ? *pVersion : ZPServerVersion{};
}

ZPServerVersion GetServerVersion(BOOL bNoToken)
{
    // The override is answered before anything remote is touched, so it needs no server.
    if (g_bServerVersionOverridden)
        return g_serverVersionOverride;
    // The result starts as E_NOINTERFACE, so the interface counts as missing until the activation
    // reports otherwise.
    zp::remote::RemoteQI qi{"ISystemControllerProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(kSystemControllerManager, GetServerName(), 1, &qi, &object)) ||
        FAILED(qi.hr))
        return {};
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    // An unchecked cast makes no remote call to confirm the type; GetAll is the first use of the
    // typed proxy.
    const auto properties = Ice::uncheckedCast<Zephrin::Brenmarsh::ISystemControllerPropertiesPrx>(qi.itf);
    const int token = bNoToken ? -1 : static_cast<int>(GetSecurityToken());
    std::string serial;
    std::string version;
    // The lambda fills the local strings by reference, so they must live until Modal returns.
    if (FAILED(zp::remote::Modal([&] { return properties->GetAll(token, serial, version); })))
        return {};
    return ParseServerVersion(version);
}

BOOL IsServerVersionAtLeast(SHORT major, SHORT minor, SHORT servicePack)
{
    // Passes FALSE, so the question is asked with the session's token.
    return IsVersionAtLeast(GetServerVersion(FALSE), major, minor, servicePack);
}
