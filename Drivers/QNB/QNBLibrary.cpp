// The entry points of the QNB library: its object map of the five control-unit classes, and the
// registration of those classes and of the type library QNBLib.
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/QNB/QNBBackupRestoreWrapper.h"
#include "Drivers/QNB/QNBComm.h"
#include "Drivers/QNB/QNBConfig.h"
#include "Drivers/QNB/QNBEvent.h"
#include "Drivers/QNB/QNBService.h"

#include <array>

namespace
{
const zp::com::ClassRegistration& RegistrationOf(REFCLSID clsid)
{
    return zp::driver::RegistrationOf(zp::driver::QNBClassRegistrations(), clsid);
}

// Built at the first call: the registrations live in another translation unit, whose initialisation
// need not have run when this library's globals are set up.
const std::array<zp::com::ObjectMapEntry, 5>& ObjectMap()
{
    static const std::array<zp::com::ObjectMapEntry, 5> map = {
        zp::com::ObjectEntry<CQNBConfig>(RegistrationOf(zp::driver::CLSID_QNBConfig)),
        zp::com::ObjectEntry<CQNBEvent>(RegistrationOf(zp::driver::CLSID_QNBEvent)),
        zp::com::ObjectEntry<CQNBService>(RegistrationOf(zp::driver::CLSID_QNBService)),
        zp::com::ObjectEntry<CQNBComm>(RegistrationOf(zp::driver::CLSID_QNBComm)),
        zp::com::ObjectEntry<CQNBBackupRestoreWrapper>(
            RegistrationOf(zp::driver::CLSID_QNBBackupRestoreWrapper)),
    };
    return map;
}
} // namespace

ZP_DRIVER_LIBRARY_ENTRY_POINTS(ObjectMap, ::zp::driver::kQNBTypeLibrary, ::zp::driver::QNBClassRegistrations)
