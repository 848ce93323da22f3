// The central server's object map: its classes with their class ids and ProgIDs, the application id under
// which they are registered, and the type library. Each class serves from the issue that builds it: until
// then its entry has no maker, so it is neither registered nor served.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"
#include "Remote/ServerObjects.h"

#include <span>
#include <string_view>
#include <vector>

namespace zp::server
{
inline constexpr CLSID CLSID_QNBManager = MakeGuid("{41C9BB75-92A4-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_JBNManager = MakeGuid("{342FE590-92CC-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_JBNPortManager = MakeGuid("{D3DFA510-92D1-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_SystemControllerManager = MakeGuid("{C45FD874-904A-11D2-9898-00E029058FCF}");
inline constexpr CLSID CLSID_MessageFilter = MakeGuid("{D3DFA511-92D1-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_ZDAManager = MakeGuid("{BF696E70-2003-11D3-A489-00E0290A8E65}");

inline constexpr GUID LIBID_BRENMARSHLib = MakeGuid("{13973F80-936C-11D2-856E-00E029212621}");
inline constexpr GUID APPID_ZPServer = MakeGuid("{C45FD867-904A-11D2-9898-00E029058FCF}");

// The service name: the caption of the installation messages and the ident of the service's syslog lines.
inline constexpr std::string_view kServiceName = "ZPServer";
// The program's name under HKCR\AppID, whose "AppID" names the application id.
inline constexpr std::string_view kAppIdExecutableKey = "ZPServer.EXE";
// The server's id in the site's IceGrid application (its line in servers.manifest).
inline constexpr std::string_view kIceGridServerId = "Brenmarsh";

struct BrenmarshClass
{
    zp::com::ClassRegistration registration;
    // Makes one object for a client; null while the class is not built.
    zp::remote::ObjectMaker maker;
};

// The object map, in its order: QNBManager, JBNManager, JBNPortManager, SystemControllerManager,
// MessageFilter, ZDAManager.
std::span<const BrenmarshClass> BrenmarshObjectMap();

// Further classes that the test build of the server serves beside the object map (never registered under
// HKCR; the test site's manifest names their class ids). Set before brenmarsh_main; the product build sets
// none.
void set_test_classes(std::vector<BrenmarshClass> classes);
std::span<const BrenmarshClass> BrenmarshTestClasses();
} // namespace zp::server
