// The forwarding front's object map.
#include "Server/ForwardingFront/FrontClasses.h"

#include "Server/ServerCommon/ServerClassRegistration.h"

#include <string>

namespace zp::front
{
namespace
{
// Builds the fixed table that ties each forwarding class to its twin, its registry entries and its
// two interface lists. Registration and removal walk the table to write or delete keys, the run
// step walks it to register class objects, and MakeForwardingObject reads one entry for each
// object it makes. The message filter's registration stands apart from the table because it has no
// twin to forward to. Both are built on first use and then stay unchanged, so callers may keep
// references to them.
constexpr std::string_view kTypeLib = "{C45FD866-904A-11D2-9898-00E029058FCF}";
// These two texts repeat LIBID_BRENMARSHLibFwd and APPID_Yarrowfen from the header. The class
// entries use the texts while FrontRegistration.cpp writes the keys from the GUIDs, so a change to
// one needs the same change to the other.
constexpr std::string_view kAppId = "{5D9C0FE1-4C92-11D1-8019-00E029058E5A}";

// Binds the type library and application id once, so that an entry below passes just its class id,
// description and ProgIDs.
constexpr zp::server::ServerClassRegistrar Registration{kTypeLib, kAppId};
} // namespace

std::span<const FrontClass> ForwardingClasses()
{
    // In each entry the first list is what the twin is asked for and the second is what clients
    // can reach. The second holds the same interfaces plus IZephrinPingZP, in another order, and
    // its first name is the identity: IQNBProperties for QNBManager, although IAlarmSetup is asked
    // for first. A name added to the second list alone would be served without the twin; one added
    // to the first alone would be requested but never published.
    static const std::vector<FrontClass> classes{
        {"QNBManager",
         CLSID_QNBManagerFwd,
         CLSID_QNBManagerCentral,
         Registration(CLSID_QNBManagerFwd, "QNBManager Class", "QNBManager.QNBManager.1",
                      "QNBManager.QNBManager"),
         {"IAlarmSetup", "IFirmwareUpdate", "IQNBManagement", "IQNBProperties", "IQNBRestore",
          "IPackageFirmwareUpdate", "IQNBPropertiesEx", "IPackageFirmwareUpdate2"},
         {"IQNBProperties", "IQNBPropertiesEx", "IQNBManagement", "IAlarmSetup", "IFirmwareUpdate",
          "IZephrinPingZP", "IQNBRestore", "IPackageFirmwareUpdate", "IPackageFirmwareUpdate2"}},
        {"ZDAManager",
         CLSID_ZDAManagerFwd,
         CLSID_ZDAManagerCentral,
         Registration(CLSID_ZDAManagerFwd, "ZDAManager Class", "ZDAManager.ZDAManager.1",
                      "ZDAManager.ZDAManager"),
         {"IAlarmSetup", "IFirmwareUpdate", "IZDAManagement", "IZDAProperties", "IZDABroadcast"},
         {"IZDAProperties", "IAlarmSetup", "IZDAManagement", "IFirmwareUpdate", "IZDABroadcast",
          "IZephrinPingZP"}},
        {"JBNManager",
         CLSID_JBNManagerFwd,
         CLSID_JBNManagerCentral,
         Registration(CLSID_JBNManagerFwd, "JBNManager Class", "JBNManager.JBNManager.1",
                      "JBNManager.JBNManager"),
         {"IAlarmSetup", "IFirmwareUpdate", "IJBNManagement", "IJBNProperties"},
         {"IJBNProperties", "IJBNManagement", "IAlarmSetup", "IFirmwareUpdate", "IZephrinPingZP"}},
        {"JBNPortManager",
         CLSID_JBNPortManagerFwd,
         CLSID_JBNPortManagerCentral,
         Registration(CLSID_JBNPortManagerFwd, "JBNPortManager Class", "JBNPortManager.JBNPortManager.1",
                      "JBNPortManager.JBNPortManager", true),
         {"IAlarmSetup", "IMonitoringPlanEdit", "IWendleData", "IPerformanceDataView", "IJBNPortManagement",
          "IJBNPortProperties", "ISpectrumAnalyzerData", "IBroadcastEdit", "IDemodulationData"},
         {"IJBNPortProperties", "IWendleData", "ISpectrumAnalyzerData", "IJBNPortManagement",
          "IMonitoringPlanEdit", "IPerformanceDataView", "IAlarmSetup", "IBroadcastEdit", "IZephrinPingZP",
          "IDemodulationData"}},
        {"SystemControllerManager",
         CLSID_SystemControllerManagerFwd,
         CLSID_SystemControllerManagerCentral,
         Registration(CLSID_SystemControllerManagerFwd, "SystemControllerManager Class",
                      "SystemControllerManager.SystemControllerManager.1",
                      "SystemControllerManager.SystemControllerManager"),
         {"IAlarmClear", "IAlarmSetup", "IConfigReport", "IProcessEvent", "ISystemControllerProperties",
          "ISystemControllerPropertiesEx"},
         {"IAlarmSetup", "IConfigReport", "ISystemControllerProperties", "ISystemControllerPropertiesEx",
          "IAlarmClear", "IProcessEvent", "IZephrinPingZP"}},
    };
    return classes;
}

const zp::com::ClassRegistration& MessageFilterRegistration()
{
    static const zp::com::ClassRegistration registration =
        Registration(CLSID_MessageFilterFwd, "MessageFilter Class", "MessageFilter.MessageFilter.1",
                     "MessageFilter.MessageFilter");
    return registration;
}

std::string SliceTypeId(std::string_view iid)
{
    // The name is appended unchecked: "IAlarmSetup" gives "::Zephrin::Brenmarsh::IAlarmSetup".
    return "::Zephrin::Brenmarsh::" + std::string(iid);
}
} // namespace zp::front
