// Registration and removal of the front.
#include "Server/ForwardingFront/FrontRegistration.h"

#include "Server/ForwardingFront/FrontClasses.h"
#include "Server/ForwardingFront/FrontService.h"

#include "Com/ClassRegistration.h"
#include "Registry/RegistryKey.h"

#include <filesystem>

namespace zp::front
{
namespace
{
using zp::reg::CRegistryKey;

// Writes, removes and inspects the registry entries through which the front is found and started.
// Registering removes an installed service first, then writes the application id, installs the
// service if asked, and registers the classes and type library last. The "LocalService" value
// written here is what ReadAppIdState later looks for, and Serve uses that answer to choose
// between service and local server.
const std::string kAppIdText = StringFromGUID(APPID_Yarrowfen);
// Built from kAppIdText, so it must stay below it: constants in one source are initialised from
// top to bottom.
const std::string kAppIdKey = "Software\\Classes\\AppID\\" + kAppIdText;
const std::string kTypeLibText = StringFromGUID(LIBID_BRENMARSHLibFwd);

zp::com::AppIdRegistration AppId()
{
    static const std::string id = kAppIdText;
    return {id, kServiceName, kAppIdExecutableKey};
}

// "LocalService" is deleted for both kinds and written again for a service alone, so a change from
// service to local server leaves no mark behind.
HRESULT WriteAppId(RegistrationKind kind)
{
    if (FAILED(zp::com::RegisterAppId(AppId())))
        return REGDB_E_WRITEREGDB;
    CRegistryKey appId;
    if (CRegistryKey::Open(HKEY_LOCAL_MACHINE, kAppIdKey, KEY_ALL_ACCESS, appId) != ERROR_SUCCESS)
        return REGDB_E_WRITEREGDB;
    (void)appId.DeleteValue("LocalService");
    if (kind == RegistrationKind::Service &&
        (appId.WriteString("LocalService", std::string(kServiceName)) != ERROR_SUCCESS ||
         appId.WriteString("ServiceParameters", "-Service") != ERROR_SUCCESS))
        return REGDB_E_WRITEREGDB;
    return S_OK;
}

// Stops at the first failure and returns its code; classes registered before it stay registered.
HRESULT RegisterClasses(const std::string& executablePath)
{
    for (const FrontClass& c : ForwardingClasses())
        if (const HRESULT hr = zp::com::RegisterLocalServer(c.registration, executablePath); FAILED(hr))
            return hr;
    if (const HRESULT hr = zp::com::RegisterLocalServer(MessageFilterRegistration(), executablePath);
        FAILED(hr))
        return hr;
    const zp::com::TypeLibRegistration typeLib{kTypeLibText, "1.0", "Brenmarsh 1.0 Type Library"};
    return zp::com::RegisterTypeLib(typeLib, executablePath);
}
} // namespace

HRESULT RegisterFront(CFrontService& service, zp::server::CMaintenanceConsole& console, RegistrationKind kind,
                      const std::string& executablePath)
{
    // An installed service goes first, whichever the registration.
    (void)service.UninstallService(console);
    if (const HRESULT hr = WriteAppId(kind); FAILED(hr))
        return hr;
    // For a local server the first condition is already true, so InstallService is not called. A
    // failed installation is only remembered here: the classes are still registered, and a failure
    // among them is returned in place of E_FAIL.
    const bool installed = kind != RegistrationKind::Service || service.InstallService(console);
    if (const HRESULT hr = RegisterClasses(executablePath); FAILED(hr))
        return hr;
    return installed ? S_OK : E_FAIL;
}

HRESULT UnregisterFront(CFrontService& service, zp::server::CMaintenanceConsole& console)
{
    (void)zp::com::RemoveAppIdRegistration(AppId());
    (void)service.UninstallService(console);
    // Results are dropped so that one missing key does not stop the removal of the rest, which
    // also lets a partial registration be removed.
    for (const FrontClass& c : ForwardingClasses())
        (void)zp::com::RemoveClassRegistration(c.registration);
    (void)zp::com::RemoveClassRegistration(MessageFilterRegistration());
    (void)::RegDeleteTree(HKEY_CLASSES_ROOT, ("TypeLib\\" + kTypeLibText).c_str());
    return S_OK;
}

AppIdState ReadAppIdState()
{
    CRegistryKey appId;
    // Any failure to open the key counts as missing, a refused access included.
    if (CRegistryKey::Open(HKEY_LOCAL_MACHINE, kAppIdKey, KEY_READ, appId) != ERROR_SUCCESS)
        return AppIdState::Missing;
    // Only the presence of the value counts, not its text.
    return appId.ReadString("LocalService").has_value() ? AppIdState::Service : AppIdState::LocalServer;
}
} // namespace zp::front
