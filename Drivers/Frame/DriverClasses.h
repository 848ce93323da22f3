// The classes of the two driver libraries as they are registered: class ids, ProgIDs, threading model and
// type library, row for row. The object maps of QNB and JBN1 take their registrations from here, so that
// the registry sees exactly these keys, including two that are odd on purpose:
//   - JBN3Demod names "JBN1.JBN3Demod" as its version-independent ProgID and "JBN1.JBN3Demod.1" as the
//     current version of "JBN3Demod.JBN3Demod", names under which it creates no keys;
//   - QNBBackupRestoreWrapper writes no threading model and names the type library.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/Guid.h"
#include "Com/Module.h"

#include <span>
#include <string>
#include <string_view>

namespace zp::driver
{
inline constexpr CLSID CLSID_QNBConfig = MakeGuid("{4D2378CF-54BD-11D1-A51C-00C0F0031CAA}");
inline constexpr CLSID CLSID_QNBEvent = MakeGuid("{4D2378D1-54BD-11D1-A51C-00C0F0031CAA}");
inline constexpr CLSID CLSID_QNBService = MakeGuid("{BA4A6F46-9EEF-11D1-A53D-00C0F0031CAA}");
inline constexpr CLSID CLSID_QNBComm = MakeGuid("{BA4A6F48-9EEF-11D1-A53D-00C0F0031CAA}");
inline constexpr CLSID CLSID_QNBBackupRestoreWrapper = MakeGuid("{7662CE2C-C2DB-11D3-B947-0050041839E1}");
inline constexpr CLSID CLSID_JBN1Cfg = MakeGuid("{420E600F-5298-11D1-8323-444553540000}");
inline constexpr CLSID CLSID_JBN1MonCfg = MakeGuid("{9CA302C0-5470-11D1-A51C-00C0F0031CAA}");
inline constexpr CLSID CLSID_JBN1MonEvnt = MakeGuid("{9CA302C4-5470-11D1-A51C-00C0F0031CAA}");
inline constexpr CLSID CLSID_JBN1Service = MakeGuid("{BA4A6F44-9EEF-11D1-A53D-00C0F0031CAA}");
inline constexpr CLSID CLSID_JBN1MonDat = MakeGuid("{9CA302C2-5470-11D1-A51C-00C0F0031CAA}");
inline constexpr CLSID CLSID_JBN1SA = MakeGuid("{420E6011-5298-11D1-8323-444553540000}");
inline constexpr CLSID CLSID_JBN3Demod = MakeGuid("{BE189DE6-3AD5-4C20-89F3-AE74CA7F021F}");
inline constexpr CLSID CLSID_JBN1ArchDat = MakeGuid("{9CA302C7-5470-11D1-A51C-00C0F0031CAA}");

inline constexpr GUID LIBID_QNBLib = MakeGuid("{4D2378C1-54BD-11D1-A51C-00C0F0031CAA}");
inline constexpr GUID LIBID_JBN1Lib = MakeGuid("{9CA302B1-5470-11D1-A51C-00C0F0031CAA}");

struct DriverTypeLibrary
{
    GUID libid;
    const char* szName;      // "QNBLib"
    unsigned short wMajor;   // 1
    unsigned short wMinor;   // 0
    const char* szHelpText;  // "QNB 1.0 Type Library"
    const char* szShortName; // string resource 100 of the library: "QNB"
};

inline constexpr DriverTypeLibrary kQNBTypeLibrary{LIBID_QNBLib,           "QNBLib", 1, 0,
                                                   "QNB 1.0 Type Library", "QNB"};
inline constexpr DriverTypeLibrary kJBN1TypeLibrary{LIBID_JBN1Lib,           "JBN1Lib", 1, 0,
                                                    "JBN1 1.0 Type Library", "JBN1"};

// The registrations of each library's object map, in the map's order.
std::span<const zp::com::ClassRegistration> QNBClassRegistrations();
std::span<const zp::com::ClassRegistration> JBN1ClassRegistrations();
// The registration of clsid among classes; an empty one when it is not there.
const zp::com::ClassRegistration& RegistrationOf(std::span<const zp::com::ClassRegistration> classes,
                                                 REFCLSID clsid);

// Registers or removes a library's classes for the shared library at libraryPath (DllRegisterServer and
// DllUnregisterServer of QNB and JBN1). On a failed registration the classes registered so far are removed.
[[nodiscard]] HRESULT RegisterDriverClasses(std::span<const zp::com::ClassRegistration> classes,
                                            std::string_view libraryPath);
HRESULT UnregisterDriverClasses(std::span<const zp::com::ClassRegistration> classes);

// The type library's keys: HKCR\TypeLib\{LIBID}\1.0 (default: the help text) with "0\linux" (the
// library's path), "FLAGS" ("0") and "HELPDIR" (the library's folder). SELFREG_E_TYPELIB when the registry
// cannot be written. Unregistering removes that version's key and the library id's key once it is empty.
[[nodiscard]] HRESULT RegisterDriverTypeLibrary(const DriverTypeLibrary& typeLibrary,
                                                std::string_view libraryPath);
HRESULT UnregisterDriverTypeLibrary(const DriverTypeLibrary& typeLibrary);

// DllRegisterServer of a driver library: its classes, then its type library; on failure nothing stays.
[[nodiscard]] HRESULT RegisterDriverLibrary(const DriverTypeLibrary& typeLibrary,
                                            std::span<const zp::com::ClassRegistration> classes,
                                            std::string_view libraryPath);
// DllUnregisterServer of a driver library; always S_OK, as callers expect.
HRESULT UnregisterDriverLibrary(const DriverTypeLibrary& typeLibrary,
                                std::span<const zp::com::ClassRegistration> classes);
} // namespace zp::driver

// The four entry points of a driver library: objectMap() gives its object map, typeLibrary and
// registrations() what DllRegisterServer writes and DllUnregisterServer removes.
#define ZP_DRIVER_LIBRARY_ENTRY_POINTS(objectMap, typeLibrary, registrations)                                \
    namespace                                                                                                \
    {                                                                                                        \
    const int zpDriverModuleAnchor = 0;                                                                      \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,          \
                                                                        void** ppv)                          \
    {                                                                                                        \
        return ::zp::com::ModuleGetClassObject(objectMap(), clsid, iid, ppv);                                \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow()                                      \
    {                                                                                                        \
        return ::zp::com::ModuleCanUnloadNow();                                                              \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer()                                    \
    {                                                                                                        \
        const std::string path = ::zp::com::LibraryPathOf(&zpDriverModuleAnchor);                            \
        if (path.empty())                                                                                    \
            return E_UNEXPECTED;                                                                             \
        return ::zp::driver::RegisterDriverLibrary(typeLibrary, registrations(), path);                      \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer()                                  \
    {                                                                                                        \
        return ::zp::driver::UnregisterDriverLibrary(typeLibrary, registrations());                          \
    }
