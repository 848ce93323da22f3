// Registration and removal of the central server.
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerRegistration.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Server/ServerCommon/ServiceModule.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Com/Apartment.h"
#include "Registry/RegistryKey.h"

#include <unistd.h>

#include <climits>

namespace zp::server
{
namespace
{
using zp::reg::CRegistryKey;

// Writes and removes the registry entries and the service installation through which COM starts
// the central server. Registering and unregistering each hold COM initialised for their own
// duration and run the file-local helpers in sequence. The key paths built here are shared by
// writing, removal and the service check, so all three address the same keys. WriteAppId sets or
// deletes the LocalService value, and service_marked later reads it back.
const std::string kAppIdText = StringFromGUID(APPID_ZPServer);
const std::string kAppIdKey = "Software\\Classes\\AppID\\" + kAppIdText;
const std::string kExecutableKey = "Software\\Classes\\AppID\\" + std::string(kAppIdExecutableKey);

constexpr zp::driver::DriverTypeLibrary kBrenmarshTypeLibrary{
    LIBID_BRENMARSHLib, "BRENMARSHLib", 1, 0, "Brenmarsh 1.0 Type Library", "Brenmarsh"};

// The application id's keys; the service values only for a service.
HRESULT WriteAppId(RegistrationKind kind)
{
    CRegistryKey appId, executable;
    if (CRegistryKey::Create(HKEY_LOCAL_MACHINE, kAppIdKey, KEY_ALL_ACCESS, appId) != ERROR_SUCCESS ||
        appId.WriteString("", kServiceName) != ERROR_SUCCESS ||
        CRegistryKey::Create(HKEY_LOCAL_MACHINE, kExecutableKey, KEY_ALL_ACCESS, executable) !=
            ERROR_SUCCESS ||
        executable.WriteString("AppID", kAppIdText) != ERROR_SUCCESS)
        return REGDB_E_WRITEREGDB;
    // The key may be left from an earlier service registration, so a local server has to delete
    // the mark; otherwise service_marked would still answer true.
    if (kind == RegistrationKind::Service)
    {
        if (appId.WriteString("LocalService", kServiceName) != ERROR_SUCCESS ||
            appId.WriteString("ServiceParameters", "-Service") != ERROR_SUCCESS)
            return REGDB_E_WRITEREGDB;
    }
    else
        (void)appId.DeleteValue("LocalService");
    return S_OK;
}

void RemoveAppId()
{
    ::RegDeleteTree(HKEY_LOCAL_MACHINE, kAppIdKey.c_str());
    ::RegDeleteTree(HKEY_LOCAL_MACHINE, kExecutableKey.c_str());
}

HRESULT RegisterClasses(const std::string& executablePath)
{
    for (const auto& entry : BrenmarshObjectMap())
    {
        // An entry without a maker has nothing to create its objects, so it is not registered.
        if (!entry.maker)
            continue;
        // The first failure ends the loop; classes registered before it stay registered.
        if (const HRESULT hr = zp::com::RegisterLocalServer(entry.registration, executablePath); FAILED(hr))
            return hr;
    }
    return zp::driver::RegisterDriverTypeLibrary(kBrenmarshTypeLibrary, executablePath);
}

void UnregisterClasses()
{
    // Every class of the map, built or not: a registration of an earlier build goes too.
    for (const auto& entry : BrenmarshObjectMap())
        (void)zp::com::RemoveClassRegistration(entry.registration);
    (void)zp::driver::UnregisterDriverTypeLibrary(kBrenmarshTypeLibrary);
}

// COM for the registration's time.
struct ComScope
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope()
    {
        // Only a successful CoInitializeEx is balanced, and that includes S_FALSE, the answer when
        // the thread was already initialised.
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
};
} // namespace

HRESULT register_server(CServiceModule& module, CMaintenanceConsole& console, RegistrationKind kind,
                        const std::string& executablePath)
{
    ComScope com;
    if (FAILED(com.hr))
        return com.hr;
    (void)module.UninstallService(console);
    if (const HRESULT hr = WriteAppId(kind); FAILED(hr))
        return hr;
    // A local server counts as installed without InstallService being called. A failed
    // installation does not stop the class registration; it turns into E_FAIL only at the end, so
    // a class failure takes precedence.
    const bool installed = kind != RegistrationKind::Service || module.InstallService(console);
    const HRESULT hr = RegisterClasses(executablePath);
    if (FAILED(hr))
        return hr;
    return installed ? hr : E_FAIL;
}

HRESULT unregister_server(CServiceModule& module, CMaintenanceConsole& console)
{
    ComScope com;
    if (FAILED(com.hr))
        return com.hr;
    // No step's result is looked at, so each one runs even when there was nothing to remove before
    // it.
    RemoveAppId();
    (void)module.UninstallService(console);
    UnregisterClasses();
    return S_OK;
}

bool service_marked()
{
    CRegistryKey appId;
    return CRegistryKey::Open(HKEY_LOCAL_MACHINE, kAppIdKey, KEY_READ, appId) == ERROR_SUCCESS &&
           appId.ReadString("LocalService").has_value();
}

std::string executable_path()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure (-1) gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}
} // namespace zp::server
