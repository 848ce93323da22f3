// The entry points of the QNB library: its object map of the five control-unit classes, and the
// registration of those classes and of the type library QNBLib.
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/QNB/QNBBackupRestoreWrapper.h"
#include "Drivers/QNB/QNBComm.h"
#include "Drivers/QNB/QNBConfig.h"
#include "Drivers/QNB/QNBEvent.h"
#include "Drivers/QNB/QNBService.h"

#include "Com/Module.h"

#include <dlfcn.h>

#include <array>
#include <string>

namespace
{
const zp::com::ClassRegistration& RegistrationOf(REFCLSID clsid)
{
    for (const auto& registration : zp::driver::QNBClassRegistrations())
        if (registration.clsid == clsid)
            return registration;
    static const zp::com::ClassRegistration none{};
    return none;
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
        zp::com::ObjectEntry<CQNBBackupRestoreWrapper>(RegistrationOf(zp::driver::CLSID_QNBBackupRestoreWrapper)),
    };
    return map;
}

// This library's own file, for its registration.
std::string LibraryPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LibraryPath), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}
} // namespace

extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return zp::com::ModuleGetClassObject(ObjectMap(), clsid, iid, ppv);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow()
{
    return zp::com::ModuleCanUnloadNow();
}

extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer()
{
    const std::string path = LibraryPath();
    if (path.empty())
        return E_UNEXPECTED;
    return zp::driver::RegisterDriverLibrary(zp::driver::kQNBTypeLibrary, zp::driver::QNBClassRegistrations(), path);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer()
{
    return zp::driver::UnregisterDriverLibrary(zp::driver::kQNBTypeLibrary, zp::driver::QNBClassRegistrations());
}
