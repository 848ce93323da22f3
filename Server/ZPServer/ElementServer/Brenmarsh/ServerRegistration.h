// The registration switches of the central server: its classes (those of the object map that are built)
// as local servers of the program, the application id keys, the type library, and the service mark.
//
//   HKCR\AppID\{C45FD867-904A-11D2-9898-00E029058FCF}   default "ZPServer"; as a service also
//                                                       "LocalService" = "ZPServer", "ServiceParameters" =
//                                                       "-Service"
//   HKCR\AppID\ZPServer.EXE                             "AppID" = "{C45FD867-...}"
//   HKCR\TypeLib\{13973F80-936C-11D2-856E-00E029212621}\1.0 as the driver libraries write theirs
#pragma once

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
class CMaintenanceConsole;
class CServiceModule;

enum class RegistrationKind
{
    LocalServer, // RegServer: the service mark is removed
    Service,     // Service: marked and installed in the site
};

// RegServer and Service: the service removed if installed, the application id keys written (and the service
// mark for Service, which then installs the service), the classes and the type library registered for the
// program at executablePath. The result: the failure to write the application id keys, else the class
// registration's; a service that could not be installed (the message is on the console) gives E_FAIL.
[[nodiscard]] HRESULT register_server(CServiceModule& module, CMaintenanceConsole& console,
                                      RegistrationKind kind, const std::string& executablePath);
// UnregServer: the application id keys removed, the service removed if installed, the classes and the type
// library unregistered. S_OK.
HRESULT unregister_server(CServiceModule& module, CMaintenanceConsole& console);

// True when the application id key holds "LocalService": the program is installed as a service.
bool service_marked();
// This program's path.
std::string executable_path();
} // namespace zp::server
