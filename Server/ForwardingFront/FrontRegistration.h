// The front's registration switches. Keys written (HKCR = HKLM\Software\Classes):
//
//   AppID\{5D9C0FE1-4C92-11D1-8019-00E029058E5A}   default "Yarrowfen"; as a service also "LocalService" =
//                                                   "Yarrowfen" and "ServiceParameters" = "-Service"
//   AppID\Yarrowfen.EXE                            "AppID" = "{5D9C0FE1-...}"
//   CLSID\{...} and the ProgIDs of the five forwarding classes and MessageFilter (LocalServer32 = Yarrowfen)
//   TypeLib\{C45FD866-904A-11D2-9898-00E029058FCF}\1.0
//
// The ProgIDs are the central server's: whichever program registered last owns them.
#pragma once

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
class CMaintenanceConsole;
}

namespace zp::front
{
class CFrontService;

enum class RegistrationKind
{
    LocalServer, // RegServer: the service is removed, "LocalService" deleted
    Service,     // Service: removed first, then marked and installed again
};

// RegServer and Service. The result is the registration's; a service that could not be installed (its
// message is on the console) gives E_FAIL once the classes are registered.
HRESULT RegisterFront(CFrontService& service, zp::server::CMaintenanceConsole& console, RegistrationKind kind,
                      const std::string& executablePath);
// UnregServer: the application id entries, the service, the classes and the type library removed. S_OK.
HRESULT UnregisterFront(CFrontService& service, zp::server::CMaintenanceConsole& console);

// The application id key: nothing when it cannot be opened, else whether it holds "LocalService".
enum class AppIdState
{
    Missing,
    LocalServer,
    Service,
};
AppIdState ReadAppIdState();
} // namespace zp::front
