#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include "Drivers/Frame/DriverClasses.h"

namespace zp::driver
{
const zp::com::ClassRegistration& JBN1RegistrationOf(REFCLSID clsid)
{
    for (const auto& registration : JBN1ClassRegistrations())
        if (registration.clsid == clsid)
            return registration;
    static const zp::com::ClassRegistration none{};
    return none;
}
} // namespace zp::driver
