// The Reg* calls over hive files. A handle names a hive and a key path; every call resolves the path
// afresh in the hive as the file holds it now, so handles of several threads and processes stay coherent.
#include "Registry.h"

#include "HiveFile.h"
#include "HiveKey.h"
#include "HivePaths.h"
#include "RegistryTree.h"
#include "RegName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// What an HKEY stands for: a hive and the names leading to a key, not a pointer into a tree. The
// hive can therefore change under an open handle, and a call learns only when it walks the path
// whether the key is still there.
struct ZpRegKey
{
    std::shared_ptr<zp::reg::CHiveFile> hive; // null when no hive file is configured
    const char* rootName = "";                // for messages
    std::vector<std::string> path;            // below the hive's root
    // The rights asked for at opening, or KEY_ALL_ACCESS for a predefined root; Allowed tests
    // them.
    REGSAM access = 0;
    bool root = false; // a predefined root: its path may be missing (reads as empty, created by writes)
};

namespace
{
using zp::reg::CHiveFile;
using zp::reg::CHiveKey;
using zp::reg::CHiveValue;
using zp::reg::HiveRoot;
using KeyPtr = std::shared_ptr<const ZpRegKey>;

// One per thread, so a failure in one thread can't replace the text another is about to fetch with
// RegLastErrorText.
thread_local std::string t_lastError;

// No exception leaves a Reg* call: running out of memory, or a failed lock, becomes an error number.
template <class F> LONG Guarded(F&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        // This handler has to stand before the one for std::exception, the base of bad_alloc,
        // which would otherwise take the error and report ERROR_INTERNAL_ERROR.
        t_lastError = "out of memory";
        return ERROR_OUTOFMEMORY;
    }
    catch (const std::exception& e)
    {
        t_lastError = e.what();
        return ERROR_INTERNAL_ERROR;
    }
}

// Live handles, so that a closed or made-up handle is refused instead of used.
std::mutex g_handlesMutex;
// Maps the address handed out as HKEY to the object's owner. A lookup compares addresses without
// following them, so a made-up handle does no harm there. Guarded by g_handlesMutex.
std::unordered_map<const ZpRegKey*, std::shared_ptr<ZpRegKey>> g_handles;

// One CHiveFile per file for the life of the process.
std::mutex g_hivesMutex;
// Entries are added by HiveFor and not removed. Guarded by g_hivesMutex.
std::map<std::string, std::shared_ptr<CHiveFile>> g_hives;

// An empty path gives null, on which ReadKey answers from EmptyHive() and WriteKey refuses.
// Looking and adding happen under one lock, so two threads asking for the same path get the same
// object.
std::shared_ptr<CHiveFile> HiveFor(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::lock_guard guard(g_hivesMutex);
    auto& hive = g_hives[path];
    // Also true for an entry left null because an earlier make_shared threw; it is tried again.
    if (!hive)
        hive = std::make_shared<CHiveFile>(path);
    return hive;
}

// Returns null for a handle that isn't in g_handles. The predefined roots are built anew at every
// call, because HiveFilePath reads the environment each time; an opened handle keeps the hive it
// was opened on. The shared_ptr returned keeps the key alive for the whole call, even if another
// thread closes the handle meanwhile.
KeyPtr Resolve(HKEY hKey)
{
    const auto v = reinterpret_cast<std::uintptr_t>(hKey);
    if (v >= 0x80000000u && v <= 0x80000002u)
    {
        auto key = std::make_shared<ZpRegKey>();
        const bool user = v == 0x80000001u;
        key->hive = HiveFor(zp::reg::HiveFilePath(user ? HiveRoot::CurrentUser : HiveRoot::LocalMachine));
        key->rootName = v == 0x80000000u ? "HKEY_CLASSES_ROOT"
                        : user           ? "HKEY_CURRENT_USER"
                                         : "HKEY_LOCAL_MACHINE";
        // This root has no hive of its own. It shares the one of HKEY_LOCAL_MACHINE, as user is
        // false for it, and starts two keys down: its subkey ".txt" is Software\Classes\.txt
        // there.
        if (v == 0x80000000u)
            key->path = {"Software", "Classes"};
        key->access = KEY_ALL_ACCESS;
        key->root = true;
        return key;
    }
    std::lock_guard guard(g_handlesMutex);
    const auto it = g_handles.find(hKey);
    return it == g_handles.end() ? nullptr : it->second;
}

// The frame of most Reg* calls: no exception leaves, the last error starts empty, a closed or made-up
// handle is refused before the body sees it.
template <class F> LONG WithKey(HKEY hKey, F&& body) noexcept
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            const KeyPtr key = Resolve(hKey);
            if (!key)
                return ERROR_INVALID_HANDLE;
            return body(key);
        });
}

// The map's shared_ptr keeps the key alive until RegCloseKey, so each handle given out needs its
// own close. path counts from the hive's root, not from the key of from.
HKEY NewHandle(const ZpRegKey& from, std::vector<std::string> path, REGSAM access, bool root)
{
    auto key = std::make_shared<ZpRegKey>();
    key->hive = from.hive;
    key->rootName = from.rootName;
    key->path = std::move(path);
    key->access = access;
    key->root = root;
    std::lock_guard guard(g_handlesMutex);
    g_handles.emplace(key.get(), key);
    return key.get();
}

bool Allowed(const ZpRegKey& key, REGSAM needed)
{
    // All the needed bits must be present: a handle with only KEY_QUERY_VALUE fails a check for
    // KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS.
    return (key.access & needed) == needed;
}

// Splits "A\B\C" into names. A trailing backslash is allowed; empty, over-long and control-character names
// are not (the hive text could not hold them).
LONG SplitPath(const char* subKey, std::vector<std::string>& names)
{
    names.clear();
    // No names stands for the handle's own key. RegDeleteKey is the one caller that refuses it.
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string_view s(subKey);
    // Takes off one backslash only. A path that is just a backslash, or that ends in two, still
    // yields an empty name and is refused.
    if (s.size() > 1 && s.back() == '\\')
        s.remove_suffix(1);
    std::size_t from = 0;
    for (;;)
    {
        const std::size_t sep = s.find('\\', from);
        const std::string_view name = s.substr(from, sep == std::string_view::npos ? sep : sep - from);
        // The same limits as CHiveText::Parse sets for section paths. They must stay in step: a
        // name accepted here but refused there would make a hive that can't be read again.
        if (name.empty() || name.size() > ZP_REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20)
                return ERROR_INVALID_PARAMETER;
        names.emplace_back(name);
        if (sep == std::string_view::npos)
            return ERROR_SUCCESS;
        from = sep + 1;
    }
}

std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::string> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

const CHiveKey& EmptyKey()
{
    // Must remain a single object, because RegCreateKeyEx compares its address to tell a root
    // whose path is missing from a key that exists but is empty.
    static const CHiveKey empty;
    return empty;
}

// Runs fn on the handle's key as the hive holds it now.
LONG ReadKey(const ZpRegKey& key, const std::function<LONG(const CHiveKey&)>& fn)
{
    // Reads work without a configured file: they go to the tree EmptyHive() gives, which is built
    // once and not changed.
    if (!key.hive)
    {
        static const CHiveKey noFile = CHiveFile::EmptyHive();
        const CHiveKey* k = noFile.Find(key.path, key.path.size());
        return k ? fn(*k) : key.root ? fn(EmptyKey()) : ERROR_KEY_DELETED;
    }
    return key.hive->Read(
        [&](const CHiveKey& root) -> LONG
        {
            const CHiveKey* k = root.Find(key.path, key.path.size());
            // For a predefined root a missing path just means that nothing has been written there
            // yet. Any other handle was given out for a key that existed, so its absence means
            // that the key was deleted since.
            if (!k)
                return key.root ? fn(EmptyKey()) : ERROR_KEY_DELETED;
            return fn(*k);
        },
        t_lastError);
}

// Runs fn on the handle's key under the hive's lock and writes the hive when fn changed it.
LONG WriteKey(const ZpRegKey& key, const std::function<LONG(CHiveKey&, bool&)>& fn)
{
    // Unlike a read, a write has nowhere to go without a file, so the message tells the user which
    // variables to set.
    if (!key.hive)
    {
        t_lastError = std::string("no hive file for ") + key.rootName +
                      ": set ZP_SITE to the run-time site (or ZP_REG_HKLM / ZP_REG_HKCU to the file)";
        return ERROR_PATH_NOT_FOUND;
    }
    return key.hive->Update(
        [&](CHiveKey& root, bool& changed) -> LONG
        {
            // The path is walked again in the tree passed in under the lock. A key found by an
            // earlier ReadKey may have gone by now.
            CHiveKey* k = root.Find(key.path, key.path.size());
            if (!k)
            {
                if (!key.root)
                    return ERROR_KEY_DELETED;
                // The first write creates the root's path, for HKEY_CLASSES_ROOT first Software
                // and then Classes. Setting changed here makes the new keys count as a change even
                // if fn makes none.
                k = &root;
                for (const auto& name : key.path)
                {
                    bool created = false;
                    k = &k->FindOrAddSubKey(name, &created);
                    changed = changed || created;
                }
            }
            return fn(*k, changed);
        },
        t_lastError);
}

// Copies size bytes to a caller's buffer in the RegQueryValueEx way.
LONG CopyData(const CHiveValue& value, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    // Given in every outcome, also when the buffer turns out to be too small.
    if (lpType)
        *lpType = value.type;
    const auto size = static_cast<DWORD>(value.data.size());
    // Both callers have refused lpData without lpcbData, so there is no buffer to fill here.
    if (!lpcbData)
        return ERROR_SUCCESS;
    // Without a buffer the call only asks for the size.
    if (!lpData)
    {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    // Nothing is copied, but the caller learns the size: 4 bytes of data and *lpcbData at 2 give
    // ERROR_MORE_DATA with *lpcbData set to 4.
    if (*lpcbData < size)
    {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (size)
        std::memcpy(lpData, value.data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of *lpcch chars (RegEnumKeyEx, RegEnumValue).
LONG CopyName(const std::string& name, char* lpName, DWORD* lpcch)
{
    // The capacity passed in counts the terminator, the length given back does not: "Logging"
    // needs 8 chars and sets *lpcch to 7, whether it fitted or not. A retry therefore needs room
    // for one char more than the number returned.
    if (*lpcch < name.size() + 1)
    {
        *lpcch = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies the key that names leads to, with everything below it, into tree. The copy belongs to the
// caller and stays usable after the read has ended. When the key is missing, tree is left as it
// was.
LONG Snapshot(const ZpRegKey& key, const std::vector<std::string>& names, CHiveKey& tree)
{
    return ReadKey(key,
                   [&](const CHiveKey& k) -> LONG
                   {
                       const CHiveKey* sub = k.Find(names, names.size());
                       if (!sub)
                           return ERROR_FILE_NOT_FOUND;
                       tree = *sub;
                       return ERROR_SUCCESS;
                   });
}

LONG Merge(const ZpRegKey& key, const CHiveKey& tree)
{
    return WriteKey(key,
                    [&](CHiveKey& k, bool& changed) -> LONG
                    {
                        k.MergeFrom(tree);
                        // Set without comparing, so merging a tree that is already there counts as
                        // a change as well.
                        changed = true;
                        return ERROR_SUCCESS;
                    });
}

// Finds the parent of the last name of path below key; null when some key on the way is missing.
CHiveKey* FindParent(CHiveKey& key, const std::vector<std::string>& path)
{
    // path must not be empty, or size() - 1 would wrap round to a huge count. For a single name
    // the count is 0 and the parent is key itself.
    return key.Find(path, path.size() - 1);
}

// Walks names down from k, adding each key's name as the hive stores it to stored; ERROR_FILE_NOT_FOUND at
// the first one missing.
LONG FindSubKeys(const CHiveKey& k, const std::vector<std::string>& names, std::vector<std::string>& stored)
{
    const CHiveKey* sub = &k;
    for (const auto& name : names)
    {
        sub = sub->FindSubKey(name);
        if (!sub)
            return ERROR_FILE_NOT_FOUND;
        // The handle then carries the hive's spelling whatever the caller typed: opening
        // "SOFTWARE\kestrow" where the hive has "Software\Kestrow" records the latter.
        stored.push_back(sub->Name());
    }
    return ERROR_SUCCESS;
}
} // namespace

// Reads the hive once to see that the whole path exists, then gives out a handle holding just the
// names. Once phkResult itself has been checked, a failure leaves it null, so no old handle is
// left there to be used by mistake.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            if (!phkResult)
                return ERROR_INVALID_PARAMETER;
            *phkResult = nullptr;
            const KeyPtr key = Resolve(hKey);
            if (!key)
                return ERROR_INVALID_HANDLE;
            std::vector<std::string> names;
            if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                return rc;
            // Opens the handle's own key again, possibly with other rights, without reading the
            // hive. The root flag goes along, so that a root whose path is missing still reads as
            // empty through the new handle.
            if (names.empty())
            {
                *phkResult = NewHandle(*key, key->path, samDesired, key->root);
                return ERROR_SUCCESS;
            }
            std::vector<std::string> stored;
            const LONG rc =
                ReadKey(*key, [&](const CHiveKey& k) -> LONG { return FindSubKeys(k, names, stored); });
            if (rc != ERROR_SUCCESS)
                return rc;
            *phkResult = NewHandle(*key, Joined(key->path, stored), samDesired, false);
            return ERROR_SUCCESS;
        });
}

// Works in two steps: a plain read that settles the common case of an existing key, and a write
// only when some part of the path is missing. The write repeats the whole walk, since the hive may
// have changed between the two.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD, char*, DWORD dwOptions, REGSAM samDesired,
                    const SECURITY_ATTRIBUTES*, PHKEY phkResult, DWORD* lpdwDisposition)
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            if (!phkResult)
                return ERROR_INVALID_PARAMETER;
            *phkResult = nullptr;
            // A volatile key would have to vanish at shutdown, but keys here go to the hive file,
            // so the option is refused rather than ignored.
            if (dwOptions & REG_OPTION_VOLATILE)
                return ERROR_INVALID_PARAMETER;
            const KeyPtr key = Resolve(hKey);
            if (!key)
                return ERROR_INVALID_HANDLE;
            std::vector<std::string> names;
            if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                return rc;

            // Most calls find the key already there: look first, without the hive's lock and without a write.
            std::vector<std::string> stored;
            LONG rc = ReadKey(*key,
                              [&](const CHiveKey& k) -> LONG
                              {
                                  if (key->root && &k == &EmptyKey() && !key->path.empty())
                                      return ERROR_FILE_NOT_FOUND; // the root's own path is missing
                                  return FindSubKeys(k, names, stored);
                              });
            DWORD disposition = REG_OPENED_EXISTING_KEY;
            // Only a missing key leads on to the write. Other errors, such as ERROR_KEY_DELETED
            // for a handle whose own key has gone, are returned below.
            if (rc == ERROR_FILE_NOT_FOUND)
            {
                // Asked only when something has to be created, so a handle without this right can
                // still open existing keys through this call.
                if (!Allowed(*key, KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
                // The read may have left the part it found. With "A\B\C" and only A present,
                // stored holds "A"; without clearing it the write would add A, B and C, and the
                // handle would name A\A\B\C.
                stored.clear();
                rc = WriteKey(*key,
                              [&](CHiveKey& k, bool& changed) -> LONG
                              {
                                  CHiveKey* sub = &k;
                                  bool any = false;
                                  for (const auto& name : names)
                                  {
                                      bool created = false;
                                      sub = &sub->FindOrAddSubKey(name, &created);
                                      any = any || created;
                                      stored.push_back(sub->Name());
                                  }
                                  // changed may be true already, when WriteKey had to create the
                                  // root's path; that must not be lost, and it too counts as a new
                                  // key in the disposition.
                                  changed = changed || any;
                                  // Another writer may have made it between our look and the lock.
                                  disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
                                  return ERROR_SUCCESS;
                              });
            }
            if (rc != ERROR_SUCCESS)
                return rc;
            if (lpdwDisposition)
                *lpdwDisposition = disposition;
            *phkResult = NewHandle(*key, Joined(key->path, stored), samDesired, names.empty() && key->root);
            return ERROR_SUCCESS;
        });
}

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       // A buffer of unknown size can't be filled. CopyData relies on this check.
                       if (lpData && !lpcbData)
                           return ERROR_INVALID_PARAMETER;
                       if (!Allowed(*key, KEY_QUERY_VALUE))
                           return ERROR_ACCESS_DENIED;
                       // A null name and "" both mean the key's default value.
                       const std::string_view name = lpValueName ? lpValueName : "";
                       return ReadKey(*key,
                                      [&](const CHiveKey& k) -> LONG
                                      {
                                          const CHiveValue* value = k.FindValue(name);
                                          return value ? CopyData(*value, lpType, lpData, lpcbData)
                                                       : ERROR_FILE_NOT_FOUND;
                                      });
                   });
}

LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       const std::string_view name = lpValueName ? lpValueName : "";
                       // A null lpData is fine as long as cbData is 0, and stores an empty value.
                       if ((!lpData && cbData) || name.size() > ZP_REG_MAX_VALUE_NAME)
                           return ERROR_INVALID_PARAMETER;
                       if (!Allowed(*key, KEY_SET_VALUE))
                           return ERROR_ACCESS_DENIED;
                       // Copied before WriteKey, so the caller's buffer is not read under the
                       // hive's lock.
                       std::vector<BYTE> data(lpData, lpData + cbData);
                       return WriteKey(*key,
                                       [&](CHiveKey& k, bool& changed) -> LONG
                                       {
                                           const CHiveValue* old = k.FindValue(name);
                                           // Setting what is already there leaves changed alone
                                           // and so spares a rewrite of the file. Type and bytes
                                           // must both match; a string with its terminator differs
                                           // from the same string without.
                                           if (old && old->type == dwType && old->data == data)
                                               return ERROR_SUCCESS;
                                           k.SetValue(name, dwType, std::move(data));
                                           changed = true;
                                           return ERROR_SUCCESS;
                                       });
                   });
}

// dwIndex is a position in the subkey list as this call finds it. Since every call reads the hive
// afresh, a key added or deleted between two calls can make a loop miss or repeat a name.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                  DWORD* lpcchClass, FILETIME*)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!lpName || !lpcchName)
                           return ERROR_INVALID_PARAMETER;
                       if (!Allowed(*key, KEY_ENUMERATE_SUB_KEYS))
                           return ERROR_ACCESS_DENIED;
                       return ReadKey(*key,
                                      [&](const CHiveKey& k) -> LONG
                                      {
                                          if (dwIndex >= k.SubKeys().size())
                                              return ERROR_NO_MORE_ITEMS;
                                          // Hives store no class names, so the class is reported
                                          // as an empty string of length 0.
                                          if (lpClass && lpcchClass && *lpcchClass)
                                              lpClass[0] = '\0';
                                          if (lpcchClass)
                                              *lpcchClass = 0;
                                          return CopyName(k.SubKeys()[dwIndex]->Name(), lpName, lpcchName);
                                      });
                   });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                  BYTE* lpData, DWORD* lpcbData)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
                           return ERROR_INVALID_PARAMETER;
                       if (!Allowed(*key, KEY_QUERY_VALUE))
                           return ERROR_ACCESS_DENIED;
                       return ReadKey(*key,
                                      [&](const CHiveKey& k) -> LONG
                                      {
                                          if (dwIndex >= k.Values().size())
                                              return ERROR_NO_MORE_ITEMS;
                                          const CHiveValue& value = k.Values()[dwIndex];
                                          // The name goes first and sets *lpcchValueName even if
                                          // the data then doesn't fit. After ERROR_MORE_DATA a
                                          // caller has to set both sizes again before it retries,
                                          // since either may have been overwritten.
                                          if (const LONG rc =
                                                  CopyName(value.name, lpValueName, lpcchValueName);
                                              rc != ERROR_SUCCESS)
                                              return rc;
                                          return CopyData(value, lpType, lpData, lpcbData);
                                      });
                   });
}

// Gathers the counts and greatest lengths in one read, so they all describe the same state of the
// hive. Each output may be null and is then skipped.
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys,
                     DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                     DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor,
                     FILETIME*)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!Allowed(*key, KEY_QUERY_VALUE))
                           return ERROR_ACCESS_DENIED;
                       return ReadKey(
                           *key,
                           [&](const CHiveKey& k) -> LONG
                           {
                               // Name lengths are without the terminator, so a buffer for CopyName
                               // needs one char more. Data lengths are the stored bytes, including
                               // a string's terminator if it was stored. All three stay 0 for an
                               // empty key.
                               DWORD maxSub = 0, maxName = 0, maxData = 0;
                               for (const auto& sub : k.SubKeys())
                                   maxSub = std::max(maxSub, static_cast<DWORD>(sub->Name().size()));
                               for (const auto& value : k.Values())
                               {
                                   maxName = std::max(maxName, static_cast<DWORD>(value.name.size()));
                                   maxData = std::max(maxData, static_cast<DWORD>(value.data.size()));
                               }
                               if (lpClass && lpcchClass && *lpcchClass)
                                   lpClass[0] = '\0';
                               if (lpcchClass)
                                   *lpcchClass = 0;
                               if (lpcSubKeys)
                                   *lpcSubKeys = static_cast<DWORD>(k.SubKeys().size());
                               if (lpcbMaxSubKeyLen)
                                   *lpcbMaxSubKeyLen = maxSub;
                               if (lpcbMaxClassLen)
                                   *lpcbMaxClassLen = 0;
                               if (lpcValues)
                                   *lpcValues = static_cast<DWORD>(k.Values().size());
                               if (lpcbMaxValueNameLen)
                                   *lpcbMaxValueNameLen = maxName;
                               if (lpcbMaxValueLen)
                                   *lpcbMaxValueLen = maxData;
                               if (lpcbSecurityDescriptor)
                                   *lpcbSecurityDescriptor = 0;
                               return ERROR_SUCCESS;
                           });
                   });
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!Allowed(*key, KEY_SET_VALUE))
                           return ERROR_ACCESS_DENIED;
                       const std::string_view name = lpValueName ? lpValueName : "";
                       // Looking first spares the hive's lock and a rewrite when there is nothing to delete.
                       const LONG found =
                           ReadKey(*key,
                                   [&](const CHiveKey& k) -> LONG
                                   { return k.FindValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
                       if (found != ERROR_SUCCESS)
                           return found;
                       return WriteKey(*key,
                                       [&](CHiveKey& k, bool& changed) -> LONG
                                       {
                                           // The look above ran without the hive's lock, so
                                           // another writer may have deleted the value since.
                                           if (!k.DeleteValue(name))
                                               return ERROR_FILE_NOT_FOUND;
                                           changed = true;
                                           return ERROR_SUCCESS;
                                       });
                   });
}

// Deletes a single key with its values but refuses one that has subkeys; RegDeleteTree is the call
// for those. Finding, checking and deleting happen within one WriteKey, so no other writer can add
// a subkey in between.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       std::vector<std::string> names;
                       if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                           return rc;
                       // The handle's own key can't be deleted this way, and FindParent needs at
                       // least one name.
                       if (names.empty())
                           return ERROR_INVALID_PARAMETER;
                       return WriteKey(*key,
                                       [&](CHiveKey& k, bool& changed) -> LONG
                                       {
                                           CHiveKey* parent = FindParent(k, names);
                                           CHiveKey* victim =
                                               parent ? parent->FindSubKey(names.back()) : nullptr;
                                           if (!victim)
                                               return ERROR_FILE_NOT_FOUND;
                                           // victim points into the tree owned by parent, so it
                                           // must not be used after DeleteSubKey below.
                                           if (!victim->SubKeys().empty())
                                               return ERROR_ACCESS_DENIED;
                                           parent->DeleteSubKey(names.back());
                                           changed = true;
                                           return ERROR_SUCCESS;
                                       });
                   });
}

LONG RegDeleteTree(HKEY hKey, const char* lpSubKey)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       std::vector<std::string> names;
                       if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                           return rc;
                       return WriteKey(*key,
                                       [&](CHiveKey& k, bool& changed) -> LONG
                                       {
                                           // Without names the key itself stays and only its
                                           // content goes, which keeps the handle usable. This has
                                           // to come before FindParent, which can't take an empty
                                           // path.
                                           if (names.empty())
                                           {
                                               // Must be worked out before Clear(), after which
                                               // both lists are empty. The old value of changed is
                                               // kept because WriteKey may have created the root's
                                               // path.
                                               changed =
                                                   changed || !k.SubKeys().empty() || !k.Values().empty();
                                               k.Clear();
                                               return ERROR_SUCCESS;
                                           }
                                           CHiveKey* parent = FindParent(k, names);
                                           if (!parent || !parent->DeleteSubKey(names.back()))
                                               return ERROR_FILE_NOT_FOUND;
                                           changed = true;
                                           return ERROR_SUCCESS;
                                       });
                   });
}

// Runs as a read of the source followed by a write to the destination, never both at once. What
// the destination already holds is merged with, not replaced as a whole.
LONG RegCopyTree(HKEY hKeySrc, const char* lpSubKey, HKEY hKeyDest)
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            const KeyPtr source = Resolve(hKeySrc);
            const KeyPtr dest = Resolve(hKeyDest);
            if (!source || !dest)
                return ERROR_INVALID_HANDLE;
            // Both handles are checked before anything is read, so a destination that can't be
            // written costs no copy.
            if (!Allowed(*source, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS) ||
                !Allowed(*dest, KEY_CREATE_SUB_KEY | KEY_SET_VALUE))
                return ERROR_ACCESS_DENIED;
            std::vector<std::string> names;
            if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                return rc;
            // A snapshot first: the destination may lie inside the source, or in another hive.
            CHiveKey snapshot;
            LONG rc = Snapshot(*source, names, snapshot);
            if (rc != ERROR_SUCCESS)
                return rc;
            return Merge(*dest, snapshot);
        });
}

// The reading half of RegCopyTree on its own: the caller gets the tree instead of having it merged
// into another key. It needs the same rights on the source.
LONG zp::reg::SnapshotTree(HKEY hKey, const char* lpSubKey, CHiveKey& tree)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!Allowed(*key, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS))
                           return ERROR_ACCESS_DENIED;
                       std::vector<std::string> names;
                       if (const LONG rc = SplitPath(lpSubKey, names); rc != ERROR_SUCCESS)
                           return rc;
                       return Snapshot(*key, names, tree);
                   });
}

// The writing half of RegCopyTree, for a tree the caller already has. Keys and values that tree
// doesn't mention stay.
LONG zp::reg::MergeTree(HKEY hKey, const CHiveKey& tree)
{
    return WithKey(hKey,
                   [&](const KeyPtr& key) -> LONG
                   {
                       if (!Allowed(*key, KEY_CREATE_SUB_KEY | KEY_SET_VALUE))
                           return ERROR_ACCESS_DENIED;
                       return Merge(*key, tree);
                   });
}

// Has nothing to write, as WriteKey hands each change to the hive within the call that made it.
// Only the handle is checked.
LONG RegFlushKey(HKEY hKey)
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            return Resolve(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
        });
}

LONG RegCloseKey(HKEY hKey)
{
    return Guarded(
        [&]() -> LONG
        {
            t_lastError.clear();
            const auto v = reinterpret_cast<std::uintptr_t>(hKey);
            // The predefined roots are not in g_handles, so closing one succeeds and changes
            // nothing.
            if (v >= 0x80000000u && v <= 0x80000002u)
                return ERROR_SUCCESS;
            // Declared outside the locked block so that the key, if this was its last owner, is
            // destroyed after g_handlesMutex is released. A call still using the key holds a
            // shared_ptr of its own and finishes normally.
            std::shared_ptr<ZpRegKey> doomed;
            {
                std::lock_guard guard(g_handlesMutex);
                const auto it = g_handles.find(hKey);
                if (it == g_handles.end())
                    return ERROR_INVALID_HANDLE;
                doomed = std::move(it->second);
                g_handles.erase(it);
            }
            return ERROR_SUCCESS;
        });
}

// The pointer leads into this thread's t_lastError, so it is good only until the thread's next
// Reg* call, which clears or replaces the text. Copy it to keep it. An empty string means that the
// last call left no text beyond its error number.
const char* RegLastErrorText()
{
    return t_lastError.c_str();
}
