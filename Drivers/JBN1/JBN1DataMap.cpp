// The data half of the JBN1 object map: JBN1MonDat, JBN1SA, JBN3Demod, JBN1ArchDat.
#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/JBN1/JBN1ArchDat.h"
#include "Drivers/JBN1/JBN1MonDat.h"
#include "Drivers/JBN1/JBN1SA.h"
#include "Drivers/JBN1/JBN3Demod.h"

#include <array>
#include <span>

namespace zp::driver
{
std::span<const zp::com::ObjectMapEntry> JBN1DataObjectMap()
{
    // Built at the first call: the registrations live in another translation unit, whose initialisation
    // need not have run when this library's globals are set up.
    static const std::array<zp::com::ObjectMapEntry, 4> map = {
        zp::com::ObjectEntry<CJBN1MonDat>(JBN1RegistrationOf(CLSID_JBN1MonDat)),
        zp::com::ObjectEntry<CJBN1SA>(JBN1RegistrationOf(CLSID_JBN1SA)),
        zp::com::ObjectEntry<CJBN3Demod>(JBN1RegistrationOf(CLSID_JBN3Demod)),
        zp::com::ObjectEntry<CJBN1ArchDat>(JBN1RegistrationOf(CLSID_JBN1ArchDat)),
    };
    return map;
}
} // namespace zp::driver
