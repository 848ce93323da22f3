/*
 * Finds one JBN1 class's registration by CLSID in the JBN1 registration list.
 */
#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include "Drivers/Frame/DriverClasses.h"

namespace zp::driver
{
const zp::com::ClassRegistration& JBN1RegistrationOf(REFCLSID clsid)
{
    return RegistrationOf(JBN1ClassRegistrations(), clsid);
}
} // namespace zp::driver
