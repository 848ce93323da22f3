// The entry points of the JBN1 library: its object map of the card classes, and the registration of
// those classes and of the type library JBN1Lib.
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/JBN1/JBN1ObjectMaps.h"

#include "Com/Module.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace
{
// Built at the first call: the halves live in other translation units, whose initialisation need not
// have run when this library's globals are set up.
const std::vector<zp::com::ObjectMapEntry>& ObjectMap()
{
    static const std::vector<zp::com::ObjectMapEntry> map = [] {
        std::vector<zp::com::ObjectMapEntry> entries;
        for (const auto half : {zp::driver::JBN1ConfigObjectMap(), zp::driver::JBN1DataObjectMap()})
            entries.insert(entries.end(), half.begin(), half.end());
        return entries;
    }();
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
    return zp::driver::RegisterDriverLibrary(zp::driver::kJBN1TypeLibrary, zp::driver::JBN1ClassRegistrations(), path);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer()
{
    return zp::driver::UnregisterDriverLibrary(zp::driver::kJBN1TypeLibrary, zp::driver::JBN1ClassRegistrations());
}
