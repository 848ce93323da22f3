// Registration of a class in the class registry (HKEY_CLASSES_ROOT of the registry stand-in): an in-process
// class as a library's DllRegisterServer and DllUnregisterServer do it, or a class of a server program as its
// RegServer and UnregServer switches do. The keys written, with {C} the class id:
//
//   CLSID\{C}                          default: description; "AppID" when one is named
//   CLSID\{C}\InprocServer32           default: the library's path; "ThreadingModel" when one is named
//   CLSID\{C}\LocalServer32            (instead, for a server program) default: the program's path
//   CLSID\{C}\ProgID                   default: the versioned ProgID
//   CLSID\{C}\VersionIndependentProgID default: the version-independent ProgID
//   CLSID\{C}\TypeLib                  default: the type library's id, when one is named
//   CLSID\{C}\Programmable             (empty key) when the class is marked programmable
//   <ProgID>                           default: description; subkey CLSID = {C}
//   <VersionIndependentProgID>         default: description; subkeys CLSID = {C} and CurVer = <ProgID>
//
// Unregistration removes exactly these: the class's CLSID key, and each ProgID key whose CLSID still names
// this class (a ProgID taken over by another class since stays). The containers (CLSID) are never removed, so
// that registering and unregistering leaves the registry as it was.
#pragma once

#include "Guid.h"

#include <string_view>

namespace zp::com
{
struct ClassRegistration
{
    CLSID clsid{};
    std::string_view description{};              // "QNBConfig Class"
    std::string_view progId{};                   // versioned, "QNBConfig.QNBConfig.1"; empty: no ProgID key
    std::string_view versionIndependentProgId{}; // "QNBConfig.QNBConfig"; empty: none
    std::string_view threadingModel{};           // "Apartment", "Free", "Both"; empty: no value written
    std::string_view typeLib{};                  // "{LIBID}"; empty: none
    std::string_view appId{};                    // "{APPID}" of a server program's classes; empty: none
    // For classes whose CLSID key names other texts than the keys it creates (both default to the above):
    std::string_view progIdValue{};                   // the CLSID key's ProgID text
    std::string_view versionIndependentProgIdValue{}; // the CLSID key's VersionIndependentProgID text
    std::string_view curVer{};                        // CurVer of the version-independent key; default progId
    bool programmable = false;                        // writes the empty key CLSID\{C}\Programmable
};

// Writes the keys for a class served by the shared library at libraryPath (replacing an earlier registration
// of the class's CLSID key). On failure what was written is removed again and the result is SELFREG_E_CLASS;
// ActivationErrorText (ClassRegistry.h) says why.
HRESULT RegisterInprocServer(const ClassRegistration& registration, std::string_view libraryPath);
// The same for a class served by the program at executablePath (LocalServer32; no threading model is
// written).
HRESULT RegisterLocalServer(const ClassRegistration& registration, std::string_view executablePath);
// Removes the class's keys (see above), for either kind. S_OK also when there was nothing to remove;
// SELFREG_E_CLASS when the registry could not be written.
HRESULT RemoveClassRegistration(const ClassRegistration& registration);

// The application identifier of a server program, as its registration script writes it:
//
//   AppID\{A}            default: the application's name ("Lathmere")
//   AppID\<executable>   "AppID" = {A}  (the program's file name, so that the program finds its AppID)
//
// Removal takes exactly these two keys (the AppID container stays).
struct AppIdRegistration
{
    std::string_view appId{};      // "{APPID}"
    std::string_view name{};       // the default value of the AppID key
    std::string_view executable{}; // the program's file name, without a folder
};
HRESULT RegisterAppId(const AppIdRegistration& registration);
HRESULT RemoveAppIdRegistration(const AppIdRegistration& registration);

// A type library, registered by RegServer and left in place by UnregServer (as the servers always did):
//
//   TypeLib\{L}\<version>                 default: the help string
//   TypeLib\{L}\<version>\0\linux        default: the file that holds the library (the server program)
//   TypeLib\{L}\<version>\FLAGS           default: "0"
//   TypeLib\{L}\<version>\HELPDIR         default: the folder of that file
struct TypeLibRegistration
{
    std::string_view libId{};      // "{LIBID}"
    std::string_view version{};    // "1.0"
    std::string_view helpString{}; // "Lathmere 1.0 Type Library"
};
HRESULT RegisterTypeLib(const TypeLibRegistration& registration, std::string_view libraryPath);
} // namespace zp::com
