// The frame of a library that serves classes in process: its object map and its four exported entry points.
//
//     namespace {
//     const zp::com::ObjectMapEntry kObjectMap[] = {
//         zp::com::ObjectEntry<CQNBConfig>({.clsid = CLSID_QNBConfig, .description = "QNBConfig Class",
//                                           .progId = "QNBConfig.QNBConfig.1",
//                                           .versionIndependentProgId = "QNBConfig.QNBConfig",
//                                           .threadingModel = "Apartment"}),
//     };
//     }
//     ZP_COM_LIBRARY_ENTRY_POINTS(kObjectMap)
//
// DllGetClassObject hands out a new CClassFactory of the class, DllCanUnloadNow answers S_OK only when the
// library's lock count (ModuleLock.h) is 0, DllRegisterServer registers every class of the map with this
// library's own path, and DllUnregisterServer removes them again (it always answers S_OK, as callers expect).
#pragma once

#include "ClassFactory.h"
#include "ClassRegistration.h"
#include "ModuleLock.h"

#include <span>
#include <string>

namespace zp::com
{
struct ObjectMapEntry
{
    ClassRegistration registration;
    HRESULT (*getClassObject)(REFIID iid, void** ppv) = nullptr;
};

template <class T> constexpr ObjectMapEntry ObjectEntry(const ClassRegistration& registration)
{
    return {registration, &CClassFactory<T>::GetClassObject};
}

// CLASS_E_CLASSNOTAVAILABLE for a class id the map does not hold.
HRESULT ModuleGetClassObject(std::span<const ObjectMapEntry> map, REFCLSID clsid, REFIID iid, void** ppv);
// addressInModule: any address inside the library, which finds the library's file. On failure the classes
// registered so far are removed again.
HRESULT ModuleRegisterServer(std::span<const ObjectMapEntry> map, const void* addressInModule);
HRESULT ModuleUnregisterServer(std::span<const ObjectMapEntry> map);
// The absolute path of the library (or program) file that holds address, or empty.
std::string LibraryPathOf(const void* address);
[[gnu::visibility("hidden")]] inline HRESULT ModuleCanUnloadNow()
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
} // namespace zp::com

#define ZP_COM_LIBRARY_ENTRY_POINTS(objectMap)                                                               \
    namespace                                                                                                \
    {                                                                                                        \
    const int zpComModuleAnchor = 0;                                                                         \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,          \
                                                                        void** ppv)                          \
    {                                                                                                        \
        return ::zp::com::ModuleGetClassObject(objectMap, clsid, iid, ppv);                                  \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow()                                      \
    {                                                                                                        \
        return ::zp::com::ModuleCanUnloadNow();                                                              \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer()                                    \
    {                                                                                                        \
        return ::zp::com::ModuleRegisterServer(objectMap, &zpComModuleAnchor);                               \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer()                                  \
    {                                                                                                        \
        return ::zp::com::ModuleUnregisterServer(objectMap);                                                 \
    }
