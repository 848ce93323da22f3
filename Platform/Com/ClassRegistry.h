// The class registry and activation: ProgIDs to class ids and back, and class objects and new objects by
// class id. Classes are registered in HKEY_CLASSES_ROOT of the registry stand-in (ClassRegistration.h).
//
// In-process activation reads CLSID\{C}\InprocServer32, loads that shared library once (later activations
// reuse the handle), and calls its exported DllGetClassObject. CoFreeUnusedLibraries unloads the libraries
// whose DllCanUnloadNow answers S_OK. Local and remote activation is the remoting layer's: it installs an
// out-of-process activator; without one those contexts answer REGDB_E_CLASSNOTREG.
//
// The activation calls run on any thread that has called CoInitialize(Ex) (Apartment.h); a thread that has
// not gets CO_E_NOTINITIALIZED. When a call fails because of a library or the registry, ActivationErrorText()
// on the same thread says which file and why.
#pragma once

#include "Interfaces.h"

#include <cstddef>
#include <string>

// Activation contexts.
enum CLSCTX : DWORD
{
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

// Where to activate: the machine's name (UTF-8). The security settings belong to the remoting layer, which
// defines COAUTHINFO.
struct COAUTHINFO;
struct COSERVERINFO
{
    DWORD dwReserved1 = 0;
    LPCOLESTR pwszName = nullptr;
    COAUTHINFO* pAuthInfo = nullptr;
    DWORD dwReserved2 = 0;
};

// One interface asked for in CoCreateInstanceEx, and its answer.
struct MULTI_QI
{
    const IID* pIID = nullptr;
    IUnknown* pItf = nullptr;
    HRESULT hr = S_OK;
};

// The class id of a ProgID. A version-independent ProgID leads through its CurVer to the current version's
// class id; when CurVer names no registered ProgID, the key's own CLSID counts. CO_E_CLASSSTRING for an
// unknown ProgID or one that is not a single key name (empty, or holding a backslash).
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* pclsid);
// The class's (versioned) ProgID, in memory from CoTaskMemAlloc that the caller frees with CoTaskMemFree.
// REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// The class object of a class, answered for iid (usually IClassFactory). In-process comes first when
// dwClsContext allows it and pServerInfo names no machine; then the out-of-process activator for the local
// and remote contexts. Results: REGDB_E_CLASSNOTREG (no registration for the contexts asked),
// CO_E_DLLNOTFOUND (the registered library cannot be loaded), CO_E_ERRORINDLL (it lacks DllGetClassObject),
// or the library's answer.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv);
// A new object: the class object's IClassFactory::CreateInstance.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// A new object asked for several interfaces at once. S_OK when every one was answered, CO_S_NOTALLINTERFACES
// when some were, E_NOINTERFACE when none; each entry's hr says how it went.
HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults);
// Unloads the loaded libraries whose DllCanUnloadNow has answered S_OK for at least dwUnloadDelay
// milliseconds: on this call and on every call since the first that found it unloadable (an S_FALSE starts
// the wait again). The delay covers the last Release of an object on another thread, which is still running
// the library's code when the library's lock count reaches 0. A delay of 0 unloads at once (for callers that
// know no other thread uses the library). dwReserved must be 0.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);
// With the default delay of ten minutes.
void CoFreeUnusedLibraries();

namespace zp::com
{
// Answers CoGetClassObject for CLSCTX_LOCAL_SERVER and CLSCTX_REMOTE_SERVER; dwClsContext holds only those
// bits.
using OutOfProcessActivator = HRESULT (*)(REFCLSID rclsid, DWORD dwClsContext,
                                          const COSERVERINFO* pServerInfo, REFIID riid, void** ppv);
// Installs the activator (null removes it). Any thread; activations already under way keep the one they took.
void SetOutOfProcessActivator(OutOfProcessActivator activator);

// As the platform's registration tool: loads the library and calls its DllRegisterServer or
// DllUnregisterServer. CO_E_DLLNOTFOUND or CO_E_ERRORINDLL when that cannot be done, otherwise the library's
// answer.
HRESULT RegisterServerLibrary(const std::string& libraryPath);
HRESULT UnregisterServerLibrary(const std::string& libraryPath);

// The number of libraries loaded for activation, for tests.
std::size_t LoadedLibraryCount();

// What went wrong in the calling thread's last failed activation or registration call (file, reason, the
// loader's or the registry's own text); empty after a call that succeeded.
const std::string& ActivationErrorText();
} // namespace zp::com
