// The Reg* calls as the system's code uses them: lookups without regard to case, values that round-trip
// with their type and stored length, the buffer protocol, stored order, deletes, copies and handle rules.
#include "RegTestSupport.h"

#include "Registry/HiveKey.h"
#include "Registry/HiveText.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zp::reg::testing
{
namespace
{
// A literal turned into a string_view ends at its first zero byte, while a view with an explicit
// length keeps such bytes: string_view("abc\0", 4) gives four bytes, the last one zero.
std::vector<BYTE> Bytes(std::string_view s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// Creates the key or opens it if it exists; the caller owns the handle and closes it. The check is
// an EXPECT because the ASSERT macros return without a value and so cannot be used in a function
// that returns one.
HKEY CreateKey(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_REG(ERROR_SUCCESS, RegCreateKeyEx(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr));
    return key;
}

// The result is handed back unchecked, so that callers can also test for a refusal. An empty
// vector passes length 0, possibly with a null data pointer.
LONG SetBytes(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    return RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Counts the index up until a call fails. Any error ends the list, not just ERROR_NO_MORE_ITEMS,
// so an unusable handle looks the same as a key without subkeys.
std::vector<std::string> SubKeyNames(HKEY key)
{
    std::vector<std::string> names;
    // Large enough for any key name these tests create: RefusesBadKeyNames expects a name of 256
    // bytes to be refused.
    char buf[300];
    for (DWORD i = 0;; ++i)
    {
        // The length is both input and output: it goes in as the buffer size and comes back as the
        // name's length, so it must be set again on each pass.
        DWORD len = sizeof buf;
        if (RegEnumKeyEx(key, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(buf, len);
    }
}

// The hive as the file holds it, parsed afresh (not through this process's cache).
CHiveKey ParseFile(const std::filesystem::path& file)
{
    CHiveKey root;
    CHiveTextError error;
    EXPECT_TRUE(CHiveText::Parse(ReadFileBytes(file), root, error)) << error.line << ": " << error.message;
    return root;
}
} // namespace

using RegistryApiTest = RegistryTest;

// Keys and values are found under any spelling of their names; enumeration gives them as first written.
TEST_F(RegistryApiTest, LookupIgnoresCaseAndKeepsNamesAsWritten)
{
    HKEY server = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(server, "ZephrinServerDir", REG_SZ, Bytes("/site\0")));
    HKEY umlaut = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Ärger\\Ωmega");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(umlaut, "Größe", REG_DWORD, {1, 0, 0, 0}));

    struct Case
    {
        const char* name;
        const char* key;
        const char* value;
    } cases[] = {
        {"as written", "Software\\Kestrow\\YD\\Server", "ZephrinServerDir"},
        {"lower case", "software\\kestrow\\yd\\server", "zephrinserverdir"},
        {"upper case", "SOFTWARE\\KESTROW\\YD\\SERVER", "ZEPHRINSERVERDIR"},
        {"trailing backslash", "Software\\Kestrow\\YD\\Server\\", "ZephrinServerDir"},
        {"latin-1 and greek letters", "SOFTWARE\\äRGER\\ωMEGA", "GRÖßE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        ASSERT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.key, 0, KEY_READ, &key));
        // Asking for the size alone is enough to show that the value is found under this spelling.
        DWORD size = 0;
        EXPECT_REG(ERROR_SUCCESS, RegQueryValueEx(key, c.value, nullptr, nullptr, nullptr, &size));
        RegCloseKey(key);
    }

    // A write under another spelling replaces the value and keeps the first spelling.
    ASSERT_REG(ERROR_SUCCESS, SetBytes(server, "ZEPHRINSERVERDIR", REG_SZ, Bytes("/other\0")));
    char name[100];
    DWORD len = sizeof name;
    ASSERT_REG(ERROR_SUCCESS, RegEnumValue(server, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("ZephrinServerDir", std::string(name, len));
    // The previous call left the length of the name in len, so the full buffer size is restored.
    len = sizeof name;
    // Nothing at index 1 means that the write under the other spelling replaced the value instead
    // of adding a second one.
    EXPECT_REG(ERROR_NO_MORE_ITEMS, RegEnumValue(server, 1, name, &len, nullptr, nullptr, nullptr, nullptr));
    HKEY software = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE");
    // "Kestrow" comes first because its path was created first; neither the spelling used to open
    // the parent nor the lookups above change the stored names.
    EXPECT_EQ((std::vector<std::string>{"Kestrow", "Ärger"}), SubKeyNames(software));
    RegCloseKey(software);
    RegCloseKey(server);
    RegCloseKey(umlaut);
}

// Every type and length comes back as stored, from this process and from the file.
// Boundaries: terminator kept or not, empty data, zero bytes inside, odd sizes for fixed-size types.
TEST_F(RegistryApiTest, ValuesRoundTripWithTypeAndLength)
{
    struct Case
    {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Odd lengths matter because the hive text has short forms for dword and qword that hold only
    // full-size data. The last row has a type number with no name of its own, which must survive
    // as well.
    const std::vector<Case> cases = {
        {"sz with terminator", REG_SZ, Bytes(std::string_view("abc\0", 4))},
        {"sz without terminator", REG_SZ, Bytes("abc")},
        {"empty sz", REG_SZ, {}},
        {"empty sz with terminator", REG_SZ, {0}},
        {"sz with quotes, backslash, line end, tab", REG_SZ, Bytes("a\"b\\c\nd\te\r")},
        {"utf-8 sz", REG_SZ, Bytes("Zähler \xE2\x82\xAC")},
        {"sz with bytes that are not utf-8", REG_SZ, {0xFF, 0xC3, 'x', 0x80}},
        {"expand_sz", REG_EXPAND_SZ, Bytes(std::string_view("%ZP_SITE%/x\0", 12))},
        {"multi_sz", REG_MULTI_SZ, Bytes(std::string_view("a\0bc\0\0", 6))},
        {"dword", REG_DWORD, {0x2A, 0, 0, 0x80}},
        {"dword of three bytes", REG_DWORD, {1, 2, 3}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"binary", REG_BINARY, {0, 0xFF, 0x80, '"', '\\', '\n'}},
        {"empty binary", REG_BINARY, {}},
        {"type without a name", 0x1234, {9, 8}},
    };
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Types");
    // All values are stored before any is read, so each one must also survive the later rewrites
    // of the hive.
    for (const auto& c : cases)
        ASSERT_REG(ERROR_SUCCESS, SetBytes(key, c.name, c.type, c.data)) << c.name;

    // The parsed tree is kept in a local variable because fileKey points into it.
    const CHiveKey fromFile = ParseFile(Hklm());
    const CHiveKey* fileKey = fromFile.FindSubKey("Software")->FindSubKey("Types");
    ASSERT_NE(nullptr, fileKey);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<DWORD>(c.data.size());
        DWORD type = 0, got = 0;
        ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &got)); // size only
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(size, got);

        // The buffer has four bytes more than the value, filled with 0xEE, but the call is told
        // only the stored length. Byte buf[size] must therefore keep its filling; for empty data
        // that is buf[0].
        std::vector<BYTE> buf(size + 4, 0xEE);
        got = size;
        ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key, c.name, nullptr, &type, buf.data(), &got));
        EXPECT_EQ(size, got);
        EXPECT_EQ(c.data, std::vector<BYTE>(buf.begin(), buf.begin() + size));
        EXPECT_EQ(0xEE, buf[size]) << "wrote past the stored length";

        // An empty value has no smaller buffer to try, and size - 1 would wrap around to the
        // largest DWORD.
        if (size > 0)
        {
            // One byte too few: for "abc" with its terminator, 3 goes in, the call reports more
            // data, and 4 comes back as the size needed.
            got = size - 1;
            EXPECT_REG(ERROR_MORE_DATA, RegQueryValueEx(key, c.name, nullptr, &type, buf.data(), &got));
            EXPECT_EQ(size, got);
        }

        const CHiveValue* stored = fileKey->FindValue(c.name);
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ(c.type, stored->type);
        EXPECT_EQ(c.data, stored->data);
    }
    RegCloseKey(key);
}

// Missing keys and values read as missing; argument errors are told apart from them.
TEST_F(RegistryApiTest, MissingReadsAsMissing)
{
    HKEY key = nullptr;
    EXPECT_REG(ERROR_FILE_NOT_FOUND,
               RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nothing", 0, KEY_READ, &key));
    // The failed open must leave the caller's null handle as it was.
    EXPECT_EQ(nullptr, key);
    key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Some");
    DWORD size = 10;
    BYTE buf[10];
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegQueryValueEx(key, "absent", nullptr, nullptr, buf, &size));
    // A null name asks for the default value, which has not been set yet at this point.
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegQueryValueEx(key, nullptr, nullptr, nullptr, buf, &size));
    // A buffer without a size is an argument error even though the value is also missing, so the
    // arguments have to be checked before the lookup result is reported.
    EXPECT_REG(ERROR_INVALID_PARAMETER, RegQueryValueEx(key, "absent", nullptr, nullptr, buf, nullptr));
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteValue(key, "absent"));

    // The default value is the one without a name, whether named by null or by "".
    ASSERT_REG(ERROR_SUCCESS, SetBytes(key, nullptr, REG_SZ, Bytes("dflt")));
    DWORD type = 0;
    // The failed queries above also had access to size, so it is set again to the 10 bytes of buf;
    // the call then returns 4, the length of "dflt".
    size = sizeof buf;
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueEx(key, "", nullptr, &type, buf, &size));
    EXPECT_EQ(4u, size);
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, nullptr)); // type only
    EXPECT_EQ(REG_SZ, type);
    RegCloseKey(key);
}

// Subkeys and values enumerate in the order they were stored, also after a delete and a re-read.
TEST_F(RegistryApiTest, SubkeysInStoredOrder)
{
    HKEY parent = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\Aldmoor");
    for (const char* name : {"v2.4", "All Versions", "v2.3", "Settings"})
        RegCloseKey(CreateKey(parent, name));
    EXPECT_EQ((std::vector<std::string>{"v2.4", "All Versions", "v2.3", "Settings"}), SubKeyNames(parent));

    // The key is deleted under another spelling and created anew, which moves it from second place
    // to the end: its old position is not remembered.
    ASSERT_REG(ERROR_SUCCESS, RegDeleteKey(parent, "all versions"));
    RegCloseKey(CreateKey(parent, "All Versions"));
    const std::vector<std::string> expected{"v2.4", "v2.3", "Settings", "All Versions"};
    EXPECT_EQ(expected, SubKeyNames(parent));

    // The order is checked in the file as well, since a process that starts later knows only what
    // is written there.
    const CHiveKey fromFile = ParseFile(Hkcu());
    std::vector<std::string> stored;
    for (const auto& sub :
         fromFile.FindSubKey("Software")->FindSubKey("Kestrow")->FindSubKey("Aldmoor")->SubKeys())
        stored.push_back(sub->Name());
    EXPECT_EQ(expected, stored);

    // values starts at 9 so that the 0 expected below can only come from the call.
    DWORD subKeys = 0, maxSub = 0, values = 9;
    ASSERT_REG(ERROR_SUCCESS, RegQueryInfoKey(parent, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, subKeys);
    // The longest name counts without a terminator: the four names have 4, 4, 8 and 12 characters.
    EXPECT_EQ(12u, maxSub); // "All Versions"
    EXPECT_EQ(0u, values);

    // Five bytes hold "v2.4" and its terminator exactly, while "All Versions" at index 3 would
    // need 13.
    char small[5];
    DWORD len = sizeof small;
    EXPECT_REG(ERROR_MORE_DATA, RegEnumKeyEx(parent, 3, small, &len, nullptr, nullptr, nullptr, nullptr));
    // The length is restored after the failed call, because it is an output too.
    len = sizeof small;
    EXPECT_REG(ERROR_SUCCESS, RegEnumKeyEx(parent, 0, small, &len, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("v2.4", small);
    // With four subkeys the last valid index is 3.
    EXPECT_REG(ERROR_NO_MORE_ITEMS, RegEnumKeyEx(parent, 4, small, &len, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(parent);
}

// RegDeleteKey takes only leaf keys; RegDeleteTree takes everything; handles of deleted keys say so.
TEST_F(RegistryApiTest, DeleteKeysAndTrees)
{
    HKEY top = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Top");
    // Creating a path also creates the keys on the way, so "Mid" now exists with "Leaf" below it.
    HKEY leaf = CreateKey(top, "Mid\\Leaf");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(leaf, "v", REG_DWORD, {1, 0, 0, 0}));
    ASSERT_REG(ERROR_SUCCESS, SetBytes(top, "own", REG_DWORD, {1, 0, 0, 0}));

    // "Mid" still has a subkey, so the delete is refused and "Leaf" stays for the steps below.
    EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteKey(top, "Mid"));
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteKey(top, "Mid\\Nope"));
    // An empty name would mean the key of the handle itself, which RegDeleteKey does not accept.
    EXPECT_REG(ERROR_INVALID_PARAMETER, RegDeleteKey(top, ""));
    EXPECT_REG(ERROR_SUCCESS, RegDeleteKey(top, "MID\\LEAF"));
    DWORD size = 0;
    // leaf is still an open handle, but its key is gone: reads and writes must report that and
    // must not bring the key back.
    EXPECT_REG(ERROR_KEY_DELETED, RegQueryValueEx(leaf, "v", nullptr, nullptr, nullptr, &size));
    EXPECT_REG(ERROR_KEY_DELETED, SetBytes(leaf, "v", REG_DWORD, {2, 0, 0, 0}));

    // "Mid" outlived the delete of its leaf and now gets two levels, so that RegDeleteTree has to
    // go deeper than direct subkeys.
    RegCloseKey(CreateKey(top, "Mid\\A\\B"));
    EXPECT_REG(ERROR_SUCCESS, RegDeleteTree(top, "Mid"));
    EXPECT_TRUE(SubKeyNames(top).empty());
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteTree(top, "Mid"));

    RegCloseKey(CreateKey(top, "X"));
    EXPECT_REG(ERROR_SUCCESS, RegDeleteTree(top, nullptr)); // empties the key, keeps it
    EXPECT_TRUE(SubKeyNames(top).empty());
    // Emptying a key removes its values along with its subkeys.
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegQueryValueEx(top, "own", nullptr, nullptr, nullptr, &size));
    HKEY again = nullptr;
    EXPECT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Top", 0, KEY_READ, &again));
    RegCloseKey(again);
    // The handle of a deleted key is still closed like the others.
    RegCloseKey(leaf);
    RegCloseKey(top);
}

// A recursive copy brings every subkey and value with names, types, bytes and order; values of the
// destination that the source lacks stay; a copy into the source's own subtree copies the tree as it was.
TEST_F(RegistryApiTest, CopyTreeIsRecursive)
{
    HKEY src = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\App\\v2.4");
    HKEY a = CreateKey(src, "ListCtrl\\Columns");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(a, "Column0", REG_DWORD, {100, 0, 0, 0}));
    ASSERT_REG(ERROR_SUCCESS, SetBytes(a, "Title", REG_SZ, Bytes("Alarms")));
    RegCloseKey(CreateKey(src, "Empty"));
    // src has values at its top level and in a nested key, plus an empty subkey, so that a copy
    // which skips a level or drops keys without values is noticed.
    ASSERT_REG(ERROR_SUCCESS, SetBytes(src, "Blob", REG_BINARY, {0, 1, 2}));
    ASSERT_REG(ERROR_SUCCESS, SetBytes(src, "Shared", REG_SZ, Bytes(std::string_view("new\0", 4))));

    HKEY dst = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\App\\All Versions");
    // "Shared" exists on both sides with different data and length, "Keep" only here: the first
    // must be replaced and the second must stay.
    ASSERT_REG(ERROR_SUCCESS, SetBytes(dst, "Shared", REG_SZ, Bytes("old")));
    ASSERT_REG(ERROR_SUCCESS, SetBytes(dst, "Keep", REG_DWORD, {7, 0, 0, 0}));

    ASSERT_REG(ERROR_SUCCESS, RegCopyTree(src, nullptr, dst));
    // The result is read from the file, and the pointers below lead into root, which must live as
    // long as they are used.
    CHiveKey root = ParseFile(Hkcu());
    const CHiveKey* app = root.FindSubKey("Software")->FindSubKey("Kestrow")->FindSubKey("App");
    const CHiveKey* copied = app->FindSubKey("All Versions");
    const CHiveKey* original = app->FindSubKey("v2.4");
    ASSERT_NE(nullptr, copied);
    // Both subtrees are formatted under the same heading "x", so the texts are equal only if
    // names, types, data and order below it are equal.
    EXPECT_EQ(CHiveText::Format(*original->FindSubKey("ListCtrl"), "x", false),
              CHiveText::Format(*copied->FindSubKey("ListCtrl"), "x", false));
    EXPECT_NE(nullptr, copied->FindSubKey("Empty"));
    EXPECT_EQ(Bytes(std::string_view("new\0", 4)), copied->FindValue("Shared")->data);
    EXPECT_NE(nullptr, copied->FindValue("Keep"));
    EXPECT_EQ((std::vector<BYTE>{0, 1, 2}), copied->FindValue("Blob")->data);
    // The two values are "Blob" and "Shared"; "Keep" must not have travelled back into the source.
    EXPECT_EQ(2u, original->Values().size()) << "the source changed";

    // Into its own subtree: the copy holds the source as it was before the copy, once.
    HKEY inner = CreateKey(src, "Empty\\Inner");
    // "Empty\\Inner" is already part of the source when the copy starts, still without content.
    // The copy must therefore hold one empty "Empty\\Inner" below inner, and nothing further down.
    ASSERT_REG(ERROR_SUCCESS, RegCopyTree(src, nullptr, inner));
    HKEY nested = nullptr;
    EXPECT_REG(ERROR_SUCCESS, RegOpenKeyEx(inner, "Empty\\Inner", 0, KEY_READ, &nested));
    HKEY tooDeep = nullptr;
    // This key could exist only if the copy had gone on to copy its own output.
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyEx(nested, "Empty\\Inner", 0, KEY_READ, &tooDeep));
    RegCloseKey(nested);

    // Across hives, and from a named subkey.
    HKEY machine = CreateKey(HKEY_LOCAL_MACHINE, "Software\\FromUser");
    ASSERT_REG(ERROR_SUCCESS,
               RegCopyTree(HKEY_CURRENT_USER, "Software\\Kestrow\\App\\v2.4\\ListCtrl", machine));
    // The contents of the named key land directly in the destination: "Columns" is there, with no
    // "ListCtrl" above it.
    EXPECT_EQ((std::vector<std::string>{"Columns"}), SubKeyNames(machine));
    EXPECT_REG(ERROR_FILE_NOT_FOUND, RegCopyTree(HKEY_CURRENT_USER, "Software\\Nope", machine));
    for (HKEY k : {src, a, dst, inner, machine})
        RegCloseKey(k);
}

// A handle does only what it was opened for; closed and made-up handles are refused, not used.
TEST_F(RegistryApiTest, HandlesAndAccessRights)
{
    // RegOpenKeyEx does not create keys, so the key has to exist before the two handles are
    // opened.
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Rights"));
    HKEY reader = nullptr, writer = nullptr;
    ASSERT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_READ, &reader));
    ASSERT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Rights", 0, KEY_WRITE, &writer));
    EXPECT_REG(ERROR_ACCESS_DENIED, SetBytes(reader, "v", REG_DWORD, {1, 0, 0, 0}));
    // "v" does not exist yet, so the missing right must be reported ahead of the missing value.
    EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteValue(reader, "v"));
    HKEY sub = nullptr;
    EXPECT_REG(ERROR_ACCESS_DENIED,
               RegCreateKeyEx(reader, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
    EXPECT_REG(ERROR_SUCCESS, SetBytes(writer, "v", REG_DWORD, {1, 0, 0, 0}));
    DWORD size = 0;
    // Write access does not include reading: the same value that writer has just set is refused to
    // it and given to reader.
    EXPECT_REG(ERROR_ACCESS_DENIED, RegQueryValueEx(writer, "v", nullptr, nullptr, nullptr, &size));
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueEx(reader, "v", nullptr, nullptr, nullptr, &size));

    EXPECT_REG(ERROR_SUCCESS, RegCloseKey(reader));
    // A second close of the same handle must be recognised as such, and so must any later use of
    // it.
    EXPECT_REG(ERROR_INVALID_HANDLE, RegCloseKey(reader));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegQueryValueEx(reader, "v", nullptr, nullptr, nullptr, &size));
    // The address of a local variable serves as a handle that no Reg* call gave out. It has to be
    // rejected without being treated as a key.
    int notAKey = 0;
    EXPECT_REG(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(&notAKey)));
    EXPECT_REG(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE)); // the roots need no closing
    RegCloseKey(writer);
}

// Names the hive text cannot hold, and volatile keys, are refused rather than stored wrongly.
TEST_F(RegistryApiTest, RefusesBadKeyNames)
{
    // One byte above the longest name allowed; the limit applies to a single name, not to the
    // whole path.
    const std::string tooLong(256, 'k');
    struct Case
    {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty name inside", "Software\\\\X"},
        {"leading backslash", "\\Software"},
        {"line end in a name", "Software\\A\nB"},
        {"name of 256 bytes", "Software\\" + tooLong},
    };
    for (const auto& c : cases)
    {
        HKEY key = nullptr;
        EXPECT_REG(ERROR_INVALID_PARAMETER, RegCreateKeyEx(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0,
                                                           KEY_ALL_ACCESS, nullptr, &key, nullptr))
            << c.name;
    }
    HKEY key = nullptr;
    EXPECT_REG(ERROR_INVALID_PARAMETER,
               RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\V", 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The scratch folder starts without a hive and every call above is refused, so a file here
    // could only come from a refused call. A successful create added to this test would make the
    // check meaningless.
    EXPECT_FALSE(std::filesystem::exists(Hklm())) << "a refused call wrote the hive";
}

// The roots: HKCR is HKLM\Software\Classes, HKCU its own file, RegCreateKeyEx tells new from existing;
// "Software" is there in a fresh hive, as on every machine.
TEST_F(RegistryApiTest, PredefinedRoots)
{
    // No hive file exists yet, so "Software" must be offered without one, even to a handle with
    // write access.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        HKEY software = nullptr;
        EXPECT_REG(ERROR_SUCCESS, RegOpenKeyEx(root, "Software", 0, KEY_READ | KEY_WRITE, &software));
        RegCloseKey(software);
    }
    // This has to stay ahead of the first write to HKCU further down, which creates the file.
    EXPECT_FALSE(std::filesystem::exists(Hkcu())) << "opening wrote the hive";

    HKEY clsid = nullptr;
    DWORD disposition = 0;
    ASSERT_REG(ERROR_SUCCESS,
               RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &clsid, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(clsid);
    // The same key is reached by its full path in lower case. "Opened existing" shows that
    // HKEY_CLASSES_ROOT leads into the HKLM hive instead of having a store of its own.
    ASSERT_REG(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\classes\\clsid", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &clsid, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ((std::vector<std::string>{"{E1E1F603-5464-11D1-B74D-00A0C909E2DC}"}), SubKeyNames(clsid));
    RegCloseKey(clsid);

    HKEY user = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(user, "OnlyForMe", REG_DWORD, {1, 0, 0, 0}));
    RegCloseKey(user);
    EXPECT_NE(std::string::npos, ReadFileBytes(Hkcu()).find("OnlyForMe"));
    // The HKLM hive was already written by the class key above, so this searches real content and
    // not a missing file.
    EXPECT_EQ(std::string::npos, ReadFileBytes(Hklm()).find("OnlyForMe"));
}

// Without a site every key reads as missing and a write says what to set.
TEST_F(RegistryApiTest, NoSiteReadsMissingAndWritesExplain)
{
    ::unsetenv("ZP_REG_HKLM");
    // SetUp has already cleared ZP_SITE, so without ZP_REG_HKLM nothing tells where the HKLM hive
    // is.
    HKEY key = nullptr;
    EXPECT_REG(ERROR_FILE_NOT_FOUND,
               RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kestrow", 0, KEY_READ, &key));
    EXPECT_REG(ERROR_PATH_NOT_FOUND, RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kestrow", 0, nullptr, 0,
                                                    KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The text belongs to the most recent failure, so it is read before any other registry call.
    EXPECT_NE(std::string::npos, std::string(RegLastErrorText()).find("ZP_SITE"));

    ::setenv("ZP_SITE", m_dir.path().c_str(), 1);
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, "Software\\InSite"));
    // With only the site known, the hive goes into its registry folder, which nothing in this test
    // creates beforehand. TearDown does not clear ZP_SITE, so the test does that itself.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "registry" / "HKLM.hive"));
    ::unsetenv("ZP_SITE");
}

// A change made to the file by someone else (a person with an editor, another process) is seen at once.
TEST_F(RegistryApiTest, SeesChangesMadeToTheFile)
{
    // The handle stays open while the whole file is replaced, so it must find its key again in the
    // new text.
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Edited");
    ASSERT_REG(ERROR_SUCCESS, SetBytes(key, "Logging", REG_DWORD, {0, 0, 0, 0}));
    WriteFileBytes(Hklm(),
                   "; edited by hand\n[Software\\Edited]\n\"Logging\"=dword:1\n\"Added\"=sz:\"yes\"\n");
    BYTE data[4] = {};
    DWORD size = sizeof data;
    ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key, "logging", nullptr, nullptr, data, &size));
    // dword:1 is stored with the lowest byte first, as 1, 0, 0, 0.
    EXPECT_EQ(1, data[0]);
    // The size is set back to four bytes, enough for the three of "yes".
    size = sizeof data;
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueEx(key, "Added", nullptr, nullptr, data, &size));
    RegCloseKey(key);
}
} // namespace zp::reg::testing
