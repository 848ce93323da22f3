// The forwarding front's object map: its five forwarding classes (each with its own class id, the class id
// of its twin in the central server, the twin interfaces it asks for and the interfaces it answers) and its
// message filter class, registered under the central server's ProgIDs.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"

#include <span>
#include <string_view>
#include <vector>

namespace zp::front
{
inline constexpr CLSID CLSID_QNBManagerFwd = MakeGuid("{7088CEE2-5043-11D1-B74D-00A0C909E2DC}");
inline constexpr CLSID CLSID_ZDAManagerFwd = MakeGuid("{728D67D2-241A-11D3-A489-00E0290A8E65}");
inline constexpr CLSID CLSID_JBNManagerFwd = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");
inline constexpr CLSID CLSID_JBNPortManagerFwd = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
inline constexpr CLSID CLSID_SystemControllerManagerFwd = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
inline constexpr CLSID CLSID_MessageFilterFwd = MakeGuid("{035E6483-8BAF-11D2-8B84-00E0290A8E65}");

// The twins: the central server's classes.
inline constexpr CLSID CLSID_QNBManagerCentral = MakeGuid("{41C9BB75-92A4-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_ZDAManagerCentral = MakeGuid("{BF696E70-2003-11D3-A489-00E0290A8E65}");
inline constexpr CLSID CLSID_JBNManagerCentral = MakeGuid("{342FE590-92CC-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_JBNPortManagerCentral = MakeGuid("{D3DFA510-92D1-11D2-856D-00E029212621}");
inline constexpr CLSID CLSID_SystemControllerManagerCentral =
    MakeGuid("{C45FD874-904A-11D2-9898-00E029058FCF}");

inline constexpr GUID APPID_Yarrowfen = MakeGuid("{5D9C0FE1-4C92-11D1-8019-00E029058E5A}");
// The front's own copy of the central server's type library, with the front's class ids.
inline constexpr GUID LIBID_BRENMARSHLibFwd = MakeGuid("{C45FD866-904A-11D2-9898-00E029058FCF}");

// The service name: caption of the installation messages, syslog ident, server id in the site's IceGrid
// application and the AppID's name.
inline constexpr std::string_view kServiceName = "Yarrowfen";
inline constexpr std::string_view kAppIdExecutableKey = "Yarrowfen.EXE";

// The ping interface, answered by the front itself on every class.
inline constexpr std::string_view kPingInterface = "IZephrinPingZP";

struct FrontClass
{
    std::string_view name; // "QNBManager"
    CLSID clsid;           // the front's
    CLSID twin;            // the central server's
    zp::com::ClassRegistration registration;
    // The twin interfaces asked for at construction, in request order.
    std::vector<std::string_view> twinInterfaces;
    // The interfaces the front object answers, in its map order (the first is its identity).
    std::vector<std::string_view> interfaces;
};

// QNBManager, ZDAManager, JBNManager, JBNPortManager, SystemControllerManager.
std::span<const FrontClass> ForwardingClasses();
// The message filter class (registered; served in process only).
const zp::com::ClassRegistration& MessageFilterRegistration();

// The Slice type id of an interface of the central server's library ("::Zephrin::Brenmarsh::IWendleData").
std::string SliceTypeId(std::string_view iid);
} // namespace zp::front
