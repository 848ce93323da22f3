// The modem driver's three classes joined to the driver-object rule (DriverObjects/DriverObjects.h):
// interface-cache slots 26, 25 and 24, the class ids of the outside modem driver and the interface names
// that a failed Connect reports.
#pragma once

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"

#include "Interfaces/Drivers/ZDALib.h"
#include "Outside/ZDADriver/ZDAClasses.h"

namespace zp::server
{
inline constexpr const char* kIZDAConfigText = "IZDAConfig";
inline constexpr const char* kIZDARouteText = "IZDARoute";
inline constexpr const char* kIZDAServiceText = "IZDAService";

template <> struct DriverClass<IZDAConfig>
{
    static constexpr short slot = SLOT_ZDA_CONFIG;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDAConfig;
    static constexpr const char* name = kIZDAConfigText;
};
template <> struct DriverClass<IZDARoute>
{
    static constexpr short slot = SLOT_ZDA_ROUTE;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDARoute;
    static constexpr const char* name = kIZDARouteText;
};
template <> struct DriverClass<IZDAService>
{
    static constexpr short slot = SLOT_ZDA_SERVICE;
    static constexpr const CLSID& clsid = zp::zda::CLSID_ZDAService;
    static constexpr const char* name = kIZDAServiceText;
};
} // namespace zp::server
