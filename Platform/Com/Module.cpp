// A library finds its own file through dladdr on an address inside it, so it registers its real file
// (symbolic links resolved by realpath) wherever it was loaded from.
#include "Module.h"

#include "ActivationError.h"
#include "ClassRegistry.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace zp::com
{
std::string LibraryPathOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return info.dli_fname;
    return resolved;
}

HRESULT ModuleGetClassObject(std::span<const ObjectMapEntry> map, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const ObjectMapEntry& entry : map)
        if (entry.registration.clsid == clsid)
            return entry.getClassObject(iid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleRegisterServer(std::span<const ObjectMapEntry> map, const void* addressInModule)
{
    const std::string path = LibraryPathOf(addressInModule);
    if (path.empty())
    {
        detail::SetActivationError("registration: the library's own file cannot be found");
        return SELFREG_E_CLASS;
    }
    for (std::size_t i = 0; i < map.size(); ++i)
    {
        const HRESULT hr = RegisterInprocServer(map[i].registration, path);
        if (FAILED(hr))
        {
            const std::string why = ActivationErrorText();
            for (std::size_t j = 0; j < i; ++j)
                (void)RemoveClassRegistration(map[j].registration); // best-effort undo of the earlier ones
            detail::SetActivationError(why);
            return hr;
        }
    }
    return S_OK;
}

HRESULT ModuleUnregisterServer(std::span<const ObjectMapEntry> map)
{
    for (const ObjectMapEntry& entry : map)
        // A class that is not registered needs no removal; unregistering goes on with the others.
        (void)RemoveClassRegistration(entry.registration);
    return S_OK;
}
} // namespace zp::com
