/*
 * Turns ProgIDs and class ids into class objects and new objects by reading the registry, loading
 * the shared library named there and calling its exports. CoCreateInstance and CoCreateInstanceEx
 * both go through CoGetClassObject, which tries the in-process library first and then the
 * installed activator. Loaded libraries stay in one map under one recursive mutex; activation
 * fills the map and CoFreeUnusedLibrariesEx empties it. Registration calls open a library only for
 * the length of the call and leave the map alone. Helpers leave the reason for a failure in a
 * per-thread text, which lookups, activations and registrations clear before their work.
 */
#include "ClassRegistry.h"

#include "ActivationError.h"
#include "Apartment.h"
#include "ComPtr.h"
#include "TaskMem.h"

#include "Registry/RegistryKey.h"

#include <atomic>
#include <chrono>
#include <compare>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <dlfcn.h>

namespace zp::com
{
namespace detail
{
namespace
{
// One text per thread, so that a failure on one thread does not overwrite the reason another is
// about to read.
thread_local std::string t_activationError;
}

void SetActivationError(std::string text)
{
    t_activationError = std::move(text);
}
void ClearActivationError()
{
    t_activationError.clear();
}
} // namespace detail

// The reference is to the calling thread's own string, which that thread's next call may change;
// copy it to keep it.
const std::string& ActivationErrorText()
{
    return detail::t_activationError;
}
} // namespace zp::com

namespace
{
using zp::com::detail::ClearActivationError;
using zp::com::detail::SetActivationError;
using zp::reg::CRegistryKey;

using PfnDllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PfnDllCanUnloadNow = HRESULT (*)();
using PfnDllRegisterServer = HRESULT (*)();

// Ends CurVer chains that run in a circle: after eight hops only the key's own CLSID is read.
constexpr int kMaxCurVerHops = 8;

// The default value of HKEY_CLASSES_ROOT\path: nullopt when the key or value is missing; a registry that
// cannot be read gives REGDB_E_READREGDB in *hr.
std::optional<std::string> ReadClassesText(const std::string& path, HRESULT* hr)
{
    *hr = S_OK;
    CRegistryKey key;
    const LONG rc = CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key);
    // A missing key is an answer and not a failure: *hr stays S_OK, so callers test *hr before
    // they take nullopt as absent.
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
    {
        SetActivationError("HKEY_CLASSES_ROOT\\" + path + ": " + RegLastErrorText());
        *hr = REGDB_E_READREGDB;
        return std::nullopt;
    }
    return key.ReadString("");
}

// A ProgID names one key right below HKEY_CLASSES_ROOT.
bool IsProgIdName(std::string_view progId)
{
    return !progId.empty() && progId.find('\\') == std::string_view::npos;
}

// Follows CurVer first and falls back to the key's own CLSID when that path fails. If A's CurVer
// names B and B has no usable CLSID, the inner call answers CO_E_CLASSSTRING and A's CLSID counts.
HRESULT ResolveProgId(const std::string& progId, int hops, CLSID* clsid)
{
    if (!IsProgIdName(progId))
        return CO_E_CLASSSTRING;
    HRESULT hr = S_OK;
    if (hops < kMaxCurVerHops)
    {
        // A CurVer that names its own key is skipped, as following it would only use up the hops.
        if (auto curVer = ReadClassesText(progId + "\\CurVer", &hr); curVer && *curVer != progId)
            if (SUCCEEDED(ResolveProgId(*curVer, hops + 1, clsid)))
                return S_OK;
        if (FAILED(hr))
            return hr;
    }
    const auto text = ReadClassesText(progId + "\\CLSID", &hr);
    if (FAILED(hr))
        return hr;
    if (!text || FAILED(GUIDFromString(*text, clsid)))
        return CO_E_CLASSSTRING;
    return S_OK;
}

// One library loaded for activation. Its handle stays until CoFreeUnusedLibraries finds it unloadable.
struct LoadedLibrary
{
    void* handle = nullptr;
    PfnDllGetClassObject getClassObject = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
    // Since when DllCanUnloadNow has answered S_OK at every CoFreeUnusedLibraries call; empty: it has not.
    std::optional<std::chrono::steady_clock::time_point> unloadableSince;
};

constexpr DWORD kDefaultUnloadDelayMs = 10 * 60 * 1000;

// Recursive: a library's DllGetClassObject, called with the mutex held so that the library cannot be unloaded
// under it, may activate further classes on the same thread.
std::recursive_mutex g_librariesMutex;
// Keyed by the path text as registered: classes share one entry when their InprocServer32 texts
// are equal.
std::map<std::string, LoadedLibrary> g_libraries;

std::atomic<zp::com::OutOfProcessActivator> g_outOfProcess{nullptr};

// dlopen with the platform's error codes: CO_E_DLLNOTFOUND when the file is not there or cannot be loaded.
HRESULT OpenLibrary(const std::string& path, void** handle)
{
    *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a library with an unresolved function fail at loading and not in the middle
    // of a later call; RTLD_LOCAL keeps the equally named exports of several libraries apart.
    if (*handle)
        return S_OK;
    const char* why = dlerror();
    SetActivationError("cannot load " + path + ": " + (why ? why : "unknown error"));
    return CO_E_DLLNOTFOUND;
}

void* Entry(void* handle, const std::string& path, const char* name)
{
    dlerror();
    void* entry = dlsym(handle, name);
    if (!entry)
        SetActivationError(path + " does not export " + name);
    return entry;
}

HRESULT InprocClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    const std::string clsidText = StringFromGUID(rclsid);
    HRESULT hr = S_OK;
    const auto path = ReadClassesText("CLSID\\" + clsidText + "\\InprocServer32", &hr);
    if (FAILED(hr))
        return hr;
    if (!path || path->empty())
        return REGDB_E_CLASSNOTREG;

    std::lock_guard lock(g_librariesMutex);
    auto it = g_libraries.find(*path);
    if (it == g_libraries.end())
    {
        LoadedLibrary library;
        hr = OpenLibrary(*path, &library.handle);
        if (FAILED(hr))
            return hr;
        library.getClassObject =
            reinterpret_cast<PfnDllGetClassObject>(Entry(library.handle, *path, "DllGetClassObject"));
        if (!library.getClassObject)
        {
            // The handle is not in the map yet, so nothing else would close it.
            dlclose(library.handle);
            return CO_E_ERRORINDLL;
        }
        // Looked up without Entry because this export is optional and its absence must leave no
        // error text. A library without it stays loaded, whatever the delay.
        library.canUnloadNow = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(library.handle, "DllCanUnloadNow"));
        it = g_libraries.emplace(*path, library).first;
    }
    hr = it->second.getClassObject(rclsid, riid, ppv);
    if (FAILED(hr))
        SetActivationError(*path + ": DllGetClassObject for " + clsidText + " answered " + HResultText(hr));
    return hr;
}

// Opens the library by itself and not through g_libraries. The loader counts opens, so the dlclose
// below takes back only this one, and a library in use for activation stays loaded.
HRESULT CallRegistrationEntry(const std::string& libraryPath, const char* name)
{
    ClearActivationError();
    void* handle = nullptr;
    HRESULT hr = OpenLibrary(libraryPath, &handle);
    if (FAILED(hr))
        return hr;
    auto entry = reinterpret_cast<PfnDllRegisterServer>(Entry(handle, libraryPath, name));
    hr = entry ? entry() : CO_E_ERRORINDLL;
    dlclose(handle);
    return hr;
}
} // namespace

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* pclsid)
{
    if (!lpszProgID || !pclsid)
        return E_INVALIDARG;
    ClearActivationError();
    return ResolveProgId(lpszProgID, 0, pclsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID)
{
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    ClearActivationError();
    HRESULT hr = S_OK;
    const auto progId = ReadClassesText("CLSID\\" + StringFromGUID(clsid) + "\\ProgID", &hr);
    if (FAILED(hr))
        return hr;
    if (!progId || progId->empty())
        return REGDB_E_CLASSNOTREG;
    // One byte more for the terminating zero: "QNBConfig.QNBConfig.1" has 21 characters and takes
    // 22 bytes.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(progId->size() + 1));
    if (!text)
        return E_OUTOFMEMORY;
    std::memcpy(text, progId->c_str(), progId->size() + 1);
    *lplpszProgID = text;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (zp::com::CurrentApartment() == zp::com::Apartment::None)
        return CO_E_NOTINITIALIZED;
    ClearActivationError();
    const bool namesMachine = pServerInfo && pServerInfo->pwszName && *pServerInfo->pwszName;
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) && !namesMachine)
    {
        hr = InprocClassObject(rclsid, riid, ppv);
        // Only REGDB_E_CLASSNOTREG goes on to the activator; another failure, such as a library
        // that cannot be loaded, is the final answer.
        if (hr != REGDB_E_CLASSNOTREG)
            return hr;
    }
    // CLSCTX_ALL is 0x17, of which 0x14 is left here: the activator sees neither in-process bit.
    const DWORD outOfProcess = dwClsContext & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
    if (outOfProcess)
    {
        // Loaded once into a local, so that removing the activator on another thread cannot make
        // it null between the test and the call.
        if (auto activator = g_outOfProcess.load())
            return activator(rclsid, outOfProcess, pServerInfo, riid, ppv);
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    zp::com::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults)
{
    if (dwCount == 0 || !pResults)
        return E_INVALIDARG;
    for (DWORD i = 0; i < dwCount; ++i)
    {
        if (!pResults[i].pIID)
            return E_INVALIDARG;
        pResults[i].pItf = nullptr;
        pResults[i].hr = E_NOINTERFACE;
    }
    zp::com::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsCtx, pServerInfo, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    // Entry 0's slot briefly holds the new object as IUnknown, the interface COM requires when an
    // object is created with an outer one. The reference then moves to object, which frees the
    // slot for the entry's own answer.
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(pUnkOuter, IID_IUnknown, reinterpret_cast<void**>(&pResults[0].pItf));
    if (FAILED(hr))
    {
        for (DWORD i = 0; i < dwCount; ++i)
            pResults[i].hr = hr;
        return hr;
    }
    zp::com::ComPtr<IUnknown> object;
    object.Attach(pResults[0].pItf);
    pResults[0].pItf = nullptr;
    DWORD answered = 0;
    for (DWORD i = 0; i < dwCount; ++i)
    {
        pResults[i].hr =
            object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
        answered += SUCCEEDED(pResults[i].hr) ? 1 : 0;
    }
    // Three interfaces asked and two answered give CO_S_NOTALLINTERFACES, which is a success code;
    // callers must look at each entry's hr.
    if (answered == dwCount)
        return S_OK;
    return answered ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD)
{
    const auto now = std::chrono::steady_clock::now();
    const auto delay = std::chrono::milliseconds(dwUnloadDelay);
    std::lock_guard lock(g_librariesMutex);
    for (auto it = g_libraries.begin(); it != g_libraries.end();)
    {
        LoadedLibrary& library = it->second;
        if (!library.canUnloadNow || library.canUnloadNow() != S_OK)
        {
            library.unloadableSince.reset();
            ++it;
            continue;
        }
        if (!library.unloadableSince)
            library.unloadableSince = now;
        // With the default delay of 600000 ms, a library first found unloadable at minute 0 stays
        // at minute 4 and goes at minute 10, unless a call between them was refused. With a delay
        // of 0 the difference is 0 on the first call, so it goes at once.
        if (now - *library.unloadableSince < delay)
        {
            ++it;
            continue;
        }
        dlclose(library.handle);
        it = g_libraries.erase(it);
    }
}

void CoFreeUnusedLibraries()
{
    CoFreeUnusedLibrariesEx(kDefaultUnloadDelayMs, 0);
}

namespace zp::com
{
void SetOutOfProcessActivator(OutOfProcessActivator activator)
{
    g_outOfProcess.store(activator);
}

HRESULT RegisterServerLibrary(const std::string& libraryPath)
{
    return CallRegistrationEntry(libraryPath, "DllRegisterServer");
}

HRESULT UnregisterServerLibrary(const std::string& libraryPath)
{
    return CallRegistrationEntry(libraryPath, "DllUnregisterServer");
}

std::size_t LoadedLibraryCount()
{
    std::lock_guard lock(g_librariesMutex);
    return g_libraries.size();
}
} // namespace zp::com
