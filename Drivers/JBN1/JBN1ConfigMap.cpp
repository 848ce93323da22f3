// The configuration half of the JBN1 object map.
#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/JBN1/JBN1Cfg.h"
#include "Drivers/JBN1/JBN1MonCfg.h"
#include "Drivers/JBN1/JBN1MonEvnt.h"
#include "Drivers/JBN1/JBN1Service.h"

#include <array>
#include <span>

namespace zp::driver
{
std::span<const zp::com::ObjectMapEntry> JBN1ConfigObjectMap()
{
    // Built at the first call: the registrations live in another translation unit, whose initialisation
    // need not have run when this library's globals are set up.
    static const std::array<zp::com::ObjectMapEntry, 4> map = {
        zp::com::ObjectEntry<CJBN1Cfg>(JBN1RegistrationOf(CLSID_JBN1Cfg)),
        zp::com::ObjectEntry<CJBN1MonCfg>(JBN1RegistrationOf(CLSID_JBN1MonCfg)),
        zp::com::ObjectEntry<CJBN1MonEvnt>(JBN1RegistrationOf(CLSID_JBN1MonEvnt)),
        zp::com::ObjectEntry<CJBN1Service>(JBN1RegistrationOf(CLSID_JBN1Service)),
    };
    return map;
}
} // namespace zp::driver
