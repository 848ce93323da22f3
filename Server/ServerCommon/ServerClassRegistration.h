// The registration of a server program's classes: each under the program's type library and application id.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"

#include <string_view>

namespace zp::server
{
struct ServerClassRegistrar
{
    std::string_view typeLib; // "{LIBID}"
    std::string_view appId;   // "{APPID}"

    zp::com::ClassRegistration operator()(REFCLSID clsid, std::string_view description,
                                          std::string_view progId, std::string_view versionIndependentProgId,
                                          bool programmable = false) const
    {
        zp::com::ClassRegistration registration;
        registration.clsid = clsid;
        registration.description = description;
        registration.progId = progId;
        registration.versionIndependentProgId = versionIndependentProgId;
        registration.typeLib = typeLib;
        registration.appId = appId;
        registration.programmable = programmable;
        return registration;
    }
};
} // namespace zp::server
