// The three classes of the headend-modem driver as they are registered: class ids, ProgIDs and the
// threading model. The class ids are part of the driver's contract and never change.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"

#include <span>

namespace zp::zda
{
// Defines the identity of three COM classes as compile-time constants: a class id built from its
// text form, and a registration record that pairs the id with a description, two ProgIDs and a
// threading model. The library's object map ties each record to the C++ class behind it, and a
// client passes the same ids to CoCreateInstance.
inline constexpr CLSID CLSID_ZDAConfig = MakeGuid("{BC0416A4-0D6A-11D3-9130-00C0CA1150D4}");
inline constexpr CLSID CLSID_ZDARoute = MakeGuid("{EB9037D2-143C-11D3-9133-00C0CA1150D4}");
inline constexpr CLSID CLSID_ZDAService = MakeGuid("{9BDF7024-12E2-11D3-9133-00C0CA1150D4}");

// The ProgID ending in .1 names this version, while the version-independent one lets a client find
// the class without knowing it. With "Apartment", COM runs an object's calls on the thread of the
// apartment that created it; CZDAConfig itself takes no lock around its session and relies on
// this.
inline constexpr zp::com::ClassRegistration kZDAConfigRegistration{.clsid = CLSID_ZDAConfig,
                                                                   .description = "ZDAConfig Class",
                                                                   .progId = "ZDADriver.ZDAConfig.1",
                                                                   .versionIndependentProgId =
                                                                       "ZDADriver.ZDAConfig",
                                                                   .threadingModel = "Apartment"};
// Designated initializers must keep the order in which ClassRegistration declares its members, so
// a new field goes in at its declared place.
inline constexpr zp::com::ClassRegistration kZDARouteRegistration{.clsid = CLSID_ZDARoute,
                                                                  .description = "ZDARoute Class",
                                                                  .progId = "ZDADriver.ZDARoute.1",
                                                                  .versionIndependentProgId =
                                                                      "ZDADriver.ZDARoute",
                                                                  .threadingModel = "Apartment"};
inline constexpr zp::com::ClassRegistration kZDAServiceRegistration{.clsid = CLSID_ZDAService,
                                                                    .description = "ZDAService Class",
                                                                    .progId = "ZDADriver.ZDAService.1",
                                                                    .versionIndependentProgId =
                                                                        "ZDADriver.ZDAService",
                                                                    .threadingModel = "Apartment"};
} // namespace zp::zda
