/*
 * Writes and removes the registry entries through which COM finds the QNB and JBN1 driver classes
 * and their type libraries. Two constant tables describe the classes; registration walks a table
 * in order and undoes its work at the first failure, while removal goes on to the end whatever
 * fails. A type library gets its own key tree under HKEY_LOCAL_MACHINE. The library-level
 * functions join both halves, classes first, so that a type library that cannot be registered
 * takes the classes out again.
 */
#include "Drivers/Frame/DriverClasses.h"

#include "Registry/RegistryKey.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace zp::driver
{
namespace
{
constexpr const char* kApartment = "Apartment";
constexpr const char* kQNBLibText = "{4D2378C1-54BD-11D1-A51C-00C0F0031CAA}";

// Members an entry does not name keep the defaults of ClassRegistration. Designated initializers
// must follow the order in which the struct declares its members, so a new one has to be put in
// its place, not at the end.
const zp::com::ClassRegistration kQNB[] = {
    {.clsid = CLSID_QNBConfig,
     .description = "QNBConfig Class",
     .progId = "QNBConfig.QNBConfig.1",
     .versionIndependentProgId = "QNBConfig.QNBConfig",
     .threadingModel = kApartment},
    {.clsid = CLSID_QNBEvent,
     .description = "QNBEvent Class",
     .progId = "QNBEvent.QNBEvent.1",
     .versionIndependentProgId = "QNBEvent.QNBEvent",
     .threadingModel = kApartment},
    {.clsid = CLSID_QNBService,
     .description = "QNBService Class",
     .progId = "QNBService.QNBService.1",
     .versionIndependentProgId = "QNBService.QNBService",
     .threadingModel = kApartment},
    {.clsid = CLSID_QNBComm,
     .description = "QNBComm Class",
     .progId = "QNBComm.QNBComm.1",
     .versionIndependentProgId = "QNBComm.QNBComm",
     .threadingModel = kApartment},
    // No threading model, and the type library named: as the class was always registered.
    {.clsid = CLSID_QNBBackupRestoreWrapper,
     .description = "QNBBackupRestoreWrapper Class",
     .progId = "QNB.QNBBackupRestoreWrapper.1",
     .versionIndependentProgId = "QNB.QNBBackupRestoreWrapper",
     .typeLib = kQNBLibText},
};

const zp::com::ClassRegistration kJBN1[] = {
    {.clsid = CLSID_JBN1Cfg,
     .description = "JBN1Cfg Class",
     .progId = "JBN1Cfg.JBN1Cfg.1",
     .versionIndependentProgId = "JBN1Cfg.JBN1Cfg",
     .threadingModel = kApartment},
    {.clsid = CLSID_JBN1MonCfg,
     .description = "JBN1MonCfg Class",
     .progId = "JBN1MonCfg.JBN1MonCfg.1",
     .versionIndependentProgId = "JBN1MonCfg.JBN1MonCfg",
     .threadingModel = kApartment},
    {.clsid = CLSID_JBN1MonEvnt,
     .description = "JBN1MonEvnt Class",
     .progId = "JBN1MonEvnt.JBN1MonEvnt.1",
     .versionIndependentProgId = "JBN1MonEvnt.JBN1MonEvnt",
     .threadingModel = kApartment},
    {.clsid = CLSID_JBN1Service,
     .description = "JBN1Service Class",
     .progId = "JBN1Service.JBN1Service.1",
     .versionIndependentProgId = "JBN1Service.JBN1Service",
     .threadingModel = kApartment},
    {.clsid = CLSID_JBN1MonDat,
     .description = "JBN1MonDat Class",
     .progId = "JBN1MonDat.JBN1MonDat.1",
     .versionIndependentProgId = "JBN1MonDat.JBN1MonDat",
     .threadingModel = kApartment},
    {.clsid = CLSID_JBN1SA,
     .description = "JBN1SA Class",
     .progId = "JBN1SA.JBN1SA.1",
     .versionIndependentProgId = "JBN1SA.JBN1SA",
     .threadingModel = kApartment},
    // The CLSID key and CurVer name texts under which no keys exist; callers found the class by the
    // keys "JBN3Demod.JBN3Demod(.1)", and these texts are kept as they were registered.
    {.clsid = CLSID_JBN3Demod,
     .description = "JBN3Demod Class",
     .progId = "JBN3Demod.JBN3Demod.1",
     .versionIndependentProgId = "JBN3Demod.JBN3Demod",
     .threadingModel = kApartment,
     .versionIndependentProgIdValue = "JBN1.JBN3Demod",
     .curVer = "JBN1.JBN3Demod.1"},
    {.clsid = CLSID_JBN1ArchDat,
     .description = "JBN1ArchDat Class",
     .progId = "JBN1ArchDat.JBN1ArchDat.1",
     .versionIndependentProgId = "JBN1ArchDat.JBN1ArchDat",
     .threadingModel = kApartment},
};
} // namespace

// The span views the constant table itself, so it stays valid as long as this library is loaded
// and nothing is copied.
std::span<const zp::com::ClassRegistration> QNBClassRegistrations()
{
    return kQNB;
}

std::span<const zp::com::ClassRegistration> JBN1ClassRegistrations()
{
    return kJBN1;
}

// Linear search by class id. The reference points into the caller's table, so it must not outlive
// the array behind the span.
const zp::com::ClassRegistration& RegistrationOf(std::span<const zp::com::ClassRegistration> classes,
                                                 REFCLSID clsid)
{
    for (const auto& registration : classes)
        if (registration.clsid == clsid)
            return registration;
    // An id that is not in the table yields this empty record instead of an error; it is static
    // because the reference has to outlive the call.
    static const zp::com::ClassRegistration none{};
    return none;
}

HRESULT RegisterDriverClasses(std::span<const zp::com::ClassRegistration> classes,
                              std::string_view libraryPath)
{
    for (std::size_t i = 0; i < classes.size(); ++i)
    {
        const HRESULT hr = zp::com::RegisterInprocServer(classes[i], libraryPath);
        if (FAILED(hr))
        {
            // first(i) is the part already registered: when entry 2 fails, entries 0 and 1 are
            // removed. The removal's own result is dropped, so the caller gets the error that
            // stopped the registration.
            UnregisterDriverClasses(classes.first(i));
            return hr;
        }
    }
    return S_OK;
}

HRESULT UnregisterDriverClasses(std::span<const zp::com::ClassRegistration> classes)
{
    // Every class is removed even when one fails; the first failure is the result.
    HRESULT result = S_OK;
    for (const auto& registration : classes)
    {
        const HRESULT hr = zp::com::RemoveClassRegistration(registration);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
namespace
{
constexpr HRESULT kSelfRegTypeLib = static_cast<HRESULT>(0x80040200u); // SELFREG_E_TYPELIB

// The key shared by every version of the library; each version is a subkey of it, which is why
// removal treats the two levels separately.
std::string TypeLibKey(const DriverTypeLibrary& typeLibrary)
{
    return "Software\\Classes\\TypeLib\\" + StringFromGUID(typeLibrary.libid);
}

// Major 1 and minor 0 give "1.0". Registration and removal both take the text from here, so they
// address the same key.
std::string VersionText(const DriverTypeLibrary& typeLibrary)
{
    return std::to_string(typeLibrary.wMajor) + "." + std::to_string(typeLibrary.wMinor);
}
} // namespace

HRESULT RegisterDriverTypeLibrary(const DriverTypeLibrary& typeLibrary, std::string_view libraryPath)
{
    using zp::reg::CRegistryKey;
    const std::string versionKey = TypeLibKey(typeLibrary) + "\\" + VersionText(typeLibrary);
    const std::string path(libraryPath);
    // Everything before the last slash: "/opt/drv/libx.so" gives "/opt/drv". A path without a
    // slash gives an empty folder, since find_last_of then returns npos and the length becomes 0.
    const std::string folder =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    CRegistryKey version, platform, flags, helpDir;
    // The chain stops at the first call that fails, so ok means every key and value was written.
    // The version key has to come first because the other three are created relative to its
    // handle. An empty value name addresses the key's default value.
    const bool ok =
        CRegistryKey::Create(HKEY_LOCAL_MACHINE, versionKey, KEY_ALL_ACCESS, version) == ERROR_SUCCESS &&
        version.WriteString("", typeLibrary.szHelpText) == ERROR_SUCCESS &&
        CRegistryKey::Create(version.Handle(), "0\\linux", KEY_ALL_ACCESS, platform) == ERROR_SUCCESS &&
        platform.WriteString("", path) == ERROR_SUCCESS &&
        CRegistryKey::Create(version.Handle(), "FLAGS", KEY_ALL_ACCESS, flags) == ERROR_SUCCESS &&
        flags.WriteString("", "0") == ERROR_SUCCESS &&
        CRegistryKey::Create(version.Handle(), "HELPDIR", KEY_ALL_ACCESS, helpDir) == ERROR_SUCCESS &&
        helpDir.WriteString("", folder) == ERROR_SUCCESS;
    if (!ok)
    {
        // Any failed step may leave some keys behind, so the whole version is removed. This also
        // takes out a registration of the same version that existed before the call.
        UnregisterDriverTypeLibrary(typeLibrary);
        return kSelfRegTypeLib;
    }
    return S_OK;
}

// The results of the deletes are not looked at and the answer is S_OK in every case, so this can
// run on a partly written registration, as the failure path of RegisterDriverTypeLibrary does, or
// on one that is not there.
HRESULT UnregisterDriverTypeLibrary(const DriverTypeLibrary& typeLibrary)
{
    using zp::reg::CRegistryKey;
    const std::string libKey = TypeLibKey(typeLibrary);
    // The leaves below are appended to this path; the last one is empty and so stands for the
    // version key itself, which can go only after its subkeys.
    const std::string versionKey = libKey + "\\" + VersionText(typeLibrary);
    // Deepest keys first: a key with subkeys is not deleted.
    for (const char* leaf : {"\\0\\linux", "\\0", "\\FLAGS", "\\HELPDIR", ""})
        ::RegDeleteKey(HKEY_LOCAL_MACHINE, (versionKey + leaf).c_str());
    CRegistryKey lib;
    // The shared key goes only when no version is left under it: after "1.0" is removed, a
    // registered "2.0" keeps it in place.
    if (CRegistryKey::Open(HKEY_LOCAL_MACHINE, libKey, KEY_READ, lib) == ERROR_SUCCESS &&
        lib.SubKeyNames().empty())
    {
        // The handle served only to list the subkeys and is given up before the key is deleted by
        // its path.
        lib.Close();
        ::RegDeleteKey(HKEY_LOCAL_MACHINE, libKey.c_str());
    }
    return S_OK;
}

HRESULT RegisterDriverLibrary(const DriverTypeLibrary& typeLibrary,
                              std::span<const zp::com::ClassRegistration> classes,
                              std::string_view libraryPath)
{
    // A failure here has already undone its own classes, and the type library has not been touched
    // yet, so there is nothing more to take back.
    HRESULT hr = RegisterDriverClasses(classes, libraryPath);
    if (FAILED(hr))
        return hr;
    hr = RegisterDriverTypeLibrary(typeLibrary, libraryPath);
    // RegisterDriverTypeLibrary has removed its own keys by now, so only the classes remain to be
    // undone. hr keeps the type library's error, whatever the removal returns.
    if (FAILED(hr))
        UnregisterDriverClasses(classes);
    return hr;
}

HRESULT UnregisterDriverLibrary(const DriverTypeLibrary& typeLibrary,
                                std::span<const zp::com::ClassRegistration> classes)
{
    // Both removals run regardless of each other, and neither result reaches the caller.
    UnregisterDriverClasses(classes);
    UnregisterDriverTypeLibrary(typeLibrary);
    return S_OK;
}
} // namespace zp::driver
