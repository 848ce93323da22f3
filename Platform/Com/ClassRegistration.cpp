/*
 * Writes and removes the registry keys under HKEY_CLASSES_ROOT that describe classes, AppIDs and
 * type libraries. Each Register function checks its input before touching the registry, deletes
 * the old key tree, writes the new one through the small bool helpers, and on a failure removes
 * what it wrote. The helpers leave the reason in the thread's activation error text, which the
 * undo may clear or replace; callers therefore save it first and put it back afterwards. An
 * earlier registration is not restored by the undo.
 */
#include "ClassRegistration.h"

#include "ActivationError.h"
#include "ClassRegistry.h"

#include "Registry/RegistryKey.h"

#include <optional>
#include <string>

namespace zp::com
{
namespace
{
using zp::reg::CRegistryKey;

// Both views must outlive the result, which points into one of them.
std::string_view Or(std::string_view value, std::string_view fallback)
{
    return value.empty() ? fallback : value;
}

// Writes the default value of HKEY_CLASSES_ROOT\path and, when name is given, one more named text value.
[[nodiscard]] bool WriteText(const std::string& path, std::string_view text, std::string_view name = {},
                             std::string_view namedText = {})
{
    CRegistryKey key;
    LONG rc = CRegistryKey::Create(HKEY_CLASSES_ROOT, path, KEY_WRITE, key);
    // Each step runs only while rc is still ERROR_SUCCESS, so the first failure is the one
    // reported. An empty name means that only the default value is written.
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("", text);
    if (rc == ERROR_SUCCESS && !name.empty())
        rc = key.WriteString(name, namedText);
    if (rc != ERROR_SUCCESS)
    {
        detail::SetActivationError("cannot write HKEY_CLASSES_ROOT\\" + path + ": " + RegLastErrorText());
        return false;
    }
    return true;
}

// Removes HKEY_CLASSES_ROOT\path with everything below it; a missing key is fine.
[[nodiscard]] bool RemoveTree(const std::string& path)
{
    const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        return true;
    detail::SetActivationError("cannot remove HKEY_CLASSES_ROOT\\" + path + ": " + RegLastErrorText());
    return false;
}

// Removes a ProgID key when its CLSID still names clsidText.
[[nodiscard]] bool RemoveProgId(std::string_view progId, const std::string& clsidText)
{
    // An empty ProgID has no key of its own, and passing it on would aim RemoveTree at
    // HKEY_CLASSES_ROOT itself. A backslash would reach into a subkey. Both count as nothing to
    // remove.
    if (progId.empty() || progId.find('\\') != std::string_view::npos)
        return true;
    const std::string path(progId);
    CRegistryKey key;
    if (CRegistryKey::Open(HKEY_CLASSES_ROOT, path + "\\CLSID", KEY_READ, key) != ERROR_SUCCESS)
        return true;
    GUID named;
    GUID ours;
    const auto text = key.ReadString("");
    // Closed before the tree that holds this key is deleted below.
    key.Close();
    // Compares parsed GUIDs, not their spelling. The order matters: named and ours are read only
    // after both conversions succeeded. A ProgID that now belongs to another class, or whose CLSID
    // is missing or unreadable, stays in place and still counts as success.
    if (!text || FAILED(GUIDFromString(*text, &named)) || FAILED(GUIDFromString(clsidText, &ours)) ||
        named != ours)
        return true;
    return RemoveTree(path);
}

// Creates HKEY_CLASSES_ROOT\path without a value.
[[nodiscard]] bool CreateKey(const std::string& path)
{
    CRegistryKey key;
    if (CRegistryKey::Create(HKEY_CLASSES_ROOT, path, KEY_WRITE, key) == ERROR_SUCCESS)
        return true;
    detail::SetActivationError("cannot write HKEY_CLASSES_ROOT\\" + path + ": " + RegLastErrorText());
    return false;
}

bool IsKeyName(std::string_view name)
{
    // An empty name passes, which lets callers leave optional ProgIDs out; where a name is
    // required they test for empty themselves.
    return name.find('\\') == std::string_view::npos;
}

// serverKey: "InprocServer32" or "LocalServer32".
HRESULT RegisterServer(const ClassRegistration& r, std::string_view serverKey, std::string_view serverPath)
{
    detail::ClearActivationError();
    // A backslash in a ProgID would make the RemoveTree calls below work on a nested key, so it is
    // refused before anything is deleted.
    if (serverPath.empty() || !IsKeyName(r.progId) || !IsKeyName(r.versionIndependentProgId))
    {
        detail::SetActivationError("registration of " + StringFromGUID(r.clsid) +
                                   ": no server path, or a ProgID that is not a single key name");
        return E_INVALIDARG;
    }
    const std::string clsidText = StringFromGUID(r.clsid);
    const std::string clsidKey = "CLSID\\" + clsidText;
    const std::string_view progIdValue = Or(r.progIdValue, r.progId);
    const std::string_view viValue = Or(r.versionIndependentProgIdValue, r.versionIndependentProgId);

    const bool inproc = serverKey == "InprocServer32";
    // Only an in-process server gets a ThreadingModel value; for LocalServer32 the field is
    // ignored.
    const std::string_view threadingModel = inproc ? r.threadingModel : std::string_view{};
    // The old CLSID tree goes first, so optional subkeys of an earlier registration, such as
    // TypeLib, do not linger when r no longer sets them. An empty value name tells WriteText to
    // skip the second value.
    bool ok = RemoveTree(clsidKey) &&
              WriteText(clsidKey, r.description, r.appId.empty() ? "" : "AppID", r.appId) &&
              WriteText(clsidKey + "\\" + std::string(serverKey), serverPath,
                        threadingModel.empty() ? "" : "ThreadingModel", threadingModel);
    if (ok && !progIdValue.empty())
        ok = WriteText(clsidKey + "\\ProgID", progIdValue);
    if (ok && !viValue.empty())
        ok = WriteText(clsidKey + "\\VersionIndependentProgID", viValue);
    if (ok && !r.typeLib.empty())
        ok = WriteText(clsidKey + "\\TypeLib", r.typeLib);
    if (ok && r.programmable)
        ok = CreateKey(clsidKey + "\\Programmable");
    if (ok && !r.progId.empty())
    {
        // Unlike RemoveProgId, this replaces the key whichever class it named before. The CLSID
        // subkey written here is what RemoveProgId later checks for ownership.
        const std::string key(r.progId);
        ok = RemoveTree(key) && WriteText(key, r.description) && WriteText(key + "\\CLSID", clsidText);
    }
    if (ok && !r.versionIndependentProgId.empty())
    {
        const std::string key(r.versionIndependentProgId);
        ok = RemoveTree(key) && WriteText(key, r.description) && WriteText(key + "\\CLSID", clsidText) &&
             WriteText(key + "\\CurVer", Or(r.curVer, r.progId));
    }
    if (ok)
        return S_OK;
    // Must be read before the undo, which starts by clearing the text.
    const std::string why = ActivationErrorText();
    (void)RemoveClassRegistration(r); // best-effort undo; the first failure is what the caller needs
    detail::SetActivationError(why);
    return SELFREG_E_CLASS;
}

} // namespace

HRESULT RegisterInprocServer(const ClassRegistration& r, std::string_view libraryPath)
{
    return RegisterServer(r, "InprocServer32", libraryPath);
}

HRESULT RegisterLocalServer(const ClassRegistration& r, std::string_view executablePath)
{
    return RegisterServer(r, "LocalServer32", executablePath);
}

HRESULT RemoveClassRegistration(const ClassRegistration& r)
{
    detail::ClearActivationError();
    const std::string clsidText = StringFromGUID(r.clsid);
    // Each step runs even when an earlier one failed, so that as much as possible goes.
    const bool viRemoved = RemoveProgId(r.versionIndependentProgId, clsidText);
    // Results are kept in variables rather than chained with &&, which would stop at the first
    // failure.
    const bool progIdRemoved = RemoveProgId(r.progId, clsidText);
    const bool clsidRemoved = RemoveTree("CLSID\\" + clsidText);
    return viRemoved && progIdRemoved && clsidRemoved ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterAppId(const AppIdRegistration& r)
{
    detail::ClearActivationError();
    GUID appId;
    if (FAILED(GUIDFromString(r.appId, &appId)) || r.executable.empty() || !IsKeyName(r.executable))
    {
        detail::SetActivationError("AppID registration: no AppID, or an executable name that is not one key");
        return E_INVALIDARG;
    }
    const std::string appKey = "AppID\\" + std::string(r.appId);
    const std::string exeKey = "AppID\\" + std::string(r.executable);
    // Two keys are written: one under the AppID holding the name, one under the executable
    // pointing back to the AppID. The lambda reopens the second key because CreateKey closes its
    // own handle.
    if (RemoveTree(appKey) && WriteText(appKey, r.name) && RemoveTree(exeKey) && CreateKey(exeKey) &&
        [&]
        {
            CRegistryKey key;
            return CRegistryKey::Open(HKEY_CLASSES_ROOT, exeKey, KEY_WRITE, key) == ERROR_SUCCESS &&
                   key.WriteString("AppID", r.appId) == ERROR_SUCCESS;
        }())
        return S_OK;
    const std::string why = ActivationErrorText();
    (void)RemoveAppIdRegistration(r);
    // The lambda sets no error text, so when it is the step that failed, why is empty and a
    // message naming exeKey takes its place.
    detail::SetActivationError(why.empty() ? "cannot write HKEY_CLASSES_ROOT\\" + exeKey : why);
    return SELFREG_E_CLASS;
}

HRESULT RemoveAppIdRegistration(const AppIdRegistration& r)
{
    detail::ClearActivationError();
    // An empty name would make the path "AppID\", aimed at the parent of every AppID instead of
    // one entry.
    if (r.appId.empty() || !IsKeyName(r.appId) || r.executable.empty() || !IsKeyName(r.executable))
        return E_INVALIDARG;
    const bool appRemoved = RemoveTree("AppID\\" + std::string(r.appId));
    const bool exeRemoved = RemoveTree("AppID\\" + std::string(r.executable));
    return appRemoved && exeRemoved ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterTypeLib(const TypeLibRegistration& r, std::string_view libraryPath)
{
    detail::ClearActivationError();
    GUID libId;
    // The version becomes one key level below the LIBID, so it may hold no backslash; removing
    // that key leaves other versions of the library alone.
    if (FAILED(GUIDFromString(r.libId, &libId)) || r.version.empty() || !IsKeyName(r.version) ||
        libraryPath.empty())
    {
        detail::SetActivationError("type library registration: no LIBID, version or file");
        return E_INVALIDARG;
    }
    const std::string key = "TypeLib\\" + std::string(r.libId) + "\\" + std::string(r.version);
    const std::string path(libraryPath);
    // HELPDIR gets the library's folder: "/opt/app/lib.so" gives "/opt/app", while "lib.so" has no
    // slash and gives an empty text.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (RemoveTree(key) && WriteText(key, r.helpString) && WriteText(key + "\\0\\linux", path) &&
        WriteText(key + "\\FLAGS", "0") && WriteText(key + "\\HELPDIR", folder))
        return S_OK;
    const std::string why = ActivationErrorText();
    (void)RemoveTree(key);
    detail::SetActivationError(why);
    return SELFREG_E_CLASS;
}
} // namespace zp::com
