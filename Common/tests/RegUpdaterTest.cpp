// CRegUpdater: which older version key is carried over into "All Versions", and that a copied tree arrives
// with the same structure, names, types and bytes.
#include "Common/RegUpdater.h"

#include "ScratchHives.h"

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr const char* kAppKeyPath = "Software\\Kestrow\\Aldmoor";

class CTestRegUpdater : public CRegUpdater
{
public:
    using CRegUpdater::CRegUpdater;
    BOOL IsKnownVersionKey(const std::string& keyName) const override { return keyName == "v2.2"; }
};

struct Value
{
    std::string name;
    DWORD type;
    std::string bytes;
    bool operator==(const Value&) const = default;
};

// A key with its values and subkeys, in stored order.
struct Tree
{
    std::string name;
    std::vector<Value> values;
    std::vector<Tree> subkeys;
    bool operator==(const Tree&) const = default;
};

void WriteTree(HKEY parent, const Tree& tree)
{
    HKEY key = ScratchHivesTest::CreateKey(parent, tree.name);
    for (const Value& v : tree.values)
        ScratchHivesTest::SetValue(key, v.name, v.type, v.bytes);
    for (const Tree& sub : tree.subkeys)
        WriteTree(key, sub);
    RegCloseKey(key);
}

// Reads a key back; a missing key reads as a tree named "<missing>".
Tree ReadTree(HKEY parent, const std::string& name)
{
    Tree tree{name, {}, {}};
    HKEY key = nullptr;
    if (RegOpenKeyEx(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return Tree{"<missing>", {}, {}};
    std::vector<char> nameBuffer(ZP_REG_MAX_VALUE_NAME + 1);
    for (DWORD i = 0;; ++i)
    {
        DWORD length = static_cast<DWORD>(nameBuffer.size());
        DWORD type = 0, size = 0;
        if (RegEnumValue(key, i, nameBuffer.data(), &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        const std::string valueName(nameBuffer.data(), length);
        std::string bytes(size, '\0');
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, valueName.c_str(), nullptr, &type,
                                                 reinterpret_cast<BYTE*>(bytes.data()), &size));
        tree.values.push_back({valueName, type, bytes});
    }
    for (DWORD i = 0;; ++i)
    {
        char subkey[ZP_REG_MAX_KEY_NAME + 1];
        DWORD length = sizeof subkey;
        if (RegEnumKeyEx(key, i, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        tree.subkeys.push_back(ReadTree(key, std::string(subkey, length)));
    }
    RegCloseKey(key);
    return tree;
}

Tree Renamed(Tree tree, const std::string& name)
{
    tree.name = name;
    return tree;
}

Tree Marked(const std::string& name)
{
    return Tree{name, {{"From", REG_SZ, name}}, {}};
}

class RegUpdaterTest : public ScratchHivesTest
{
};

struct ChoiceCase
{
    const char* name;
    std::vector<Tree> subkeys; // of the application key, in this order
    const char* expectedSource;
    bool expectCopy;
};

// Boundaries: both older keys in either order, "All Versions" before and after an older key, no subkeys,
// only unknown names ("v2.2", a differently cased "V2.4"), and one older key alone.
TEST_F(RegUpdaterTest, ChoosesTheSourceVersionKey)
{
    const ChoiceCase cases[] = {
        {"v2.3 then v2.4", {Marked("v2.3"), Marked("v2.4")}, "v2.4", true},
        {"v2.4 then v2.3", {Marked("v2.4"), Marked("v2.3")}, "v2.4", true},
        {"only v2.3", {Marked("v2.3")}, "v2.3", true},
        {"v2.3 and All Versions", {Marked("v2.3"), Marked("All Versions")}, "All Versions", false},
        {"All Versions then v2.4", {Marked("All Versions"), Marked("v2.4")}, "All Versions", false},
        {"no subkeys", {}, "All Versions", false},
        {"only v2.2", {Marked("v2.2")}, "All Versions", false},
        {"names compared exactly", {Marked("V2.4"), Marked("v2.40")}, "All Versions", false},
    };
    for (const ChoiceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegDeleteTree(HKEY_CURRENT_USER, "Software"); // fresh for each case; missing at first
        HKEY app = CreateKey(HKEY_CURRENT_USER, kAppKeyPath);
        for (const Tree& sub : c.subkeys)
            WriteTree(app, sub);
        const Tree before = ReadTree(HKEY_CURRENT_USER, kAppKeyPath);

        CTestRegUpdater updater("Kestrow", "Aldmoor\\All Versions");
        ASSERT_TRUE(updater.IsOpen());
        EXPECT_EQ(c.expectedSource, updater.GetSourceKeyName());
        EXPECT_EQ(TRUE, updater.Update());

        const Tree target = ReadTree(app, "All Versions");
        if (c.expectCopy)
        {
            EXPECT_EQ(Renamed(Marked(c.expectedSource), "All Versions"), target);
            // The source stays as it was.
            EXPECT_EQ(Marked(c.expectedSource), ReadTree(app, c.expectedSource));
        }
        else
        {
            EXPECT_EQ(before, ReadTree(HKEY_CURRENT_USER, kAppKeyPath));
        }
        RegCloseKey(app);
    }
}

// A profile name without a backslash, or ending in one, leaves the updater closed: Update is FALSE.
TEST_F(RegUpdaterTest, BadProfileNameStaysClosed)
{
    for (const char* profile : {"Aldmoor", "Aldmoor\\"})
    {
        SCOPED_TRACE(profile);
        CTestRegUpdater updater("Kestrow", profile);
        EXPECT_FALSE(updater.IsOpen());
        EXPECT_EQ(FALSE, updater.Update());
        EXPECT_EQ(FALSE, updater.CopyKey("v2.4", "All Versions"));
    }
    CTestRegUpdater empty("", "");
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_EQ(FALSE, empty.Update());
}

// A nested tree with values of several types (strings with and without terminator, DWORD, empty and
// non-empty binary, multi-string, a value name longer than a key name may be) arrives whole; the next
// start has nothing to do.
TEST_F(RegUpdaterTest, CopiesNestedTreeExactly)
{
    const std::string longName(300, 'n');
    const Tree source{
        "v2.4",
        {{"Layout", REG_SZ, "grid"},
         {"Sound", REG_SZ, std::string("beep.wav\0", 9)},
         {"Units", REG_DWORD, std::string("\x02\x00\x00\x00", 4)},
         {"Empty", REG_BINARY, ""},
         {"Blob", REG_BINARY, std::string("\x00\xff\x10", 3)},
         {"Servers", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
         {longName, REG_SZ, "long"}},
        {Tree{"Alarm List",
              {{"Column0", REG_DWORD, std::string("\x50\x00\x00\x00", 4)}},
              {Tree{"Sort", {{"SortColumn", REG_DWORD, std::string("\x01\x00\x00\x00", 4)}}, {}}}},
         Tree{"Event Log", {}, {Tree{"Filter", {{"Types", REG_SZ, "all"}}, {}}}}}};
    HKEY app = CreateKey(HKEY_CURRENT_USER, kAppKeyPath);
    WriteTree(app, Marked("v2.3"));
    WriteTree(app, source);

    {
        CTestRegUpdater updater("Kestrow", "Aldmoor\\All Versions");
        ASSERT_EQ("v2.4", updater.GetSourceKeyName());
        EXPECT_EQ(TRUE, updater.Update());
    }
    EXPECT_EQ(Renamed(source, "All Versions"), ReadTree(app, "All Versions"));
    EXPECT_EQ(source, ReadTree(app, "v2.4"));

    CTestRegUpdater again("Kestrow", "Aldmoor\\All Versions");
    EXPECT_EQ("All Versions", again.GetSourceKeyName());
    EXPECT_EQ(TRUE, again.Update());
    EXPECT_EQ(Renamed(source, "All Versions"), ReadTree(app, "All Versions"));
    RegCloseKey(app);
}

// The updater creates the keys of its application on a fresh hive; CopyKey from a missing source fails,
// CopyValue into a missing destination fails, and neither creates anything.
TEST_F(RegUpdaterTest, FreshHiveAndMissingKeys)
{
    CTestRegUpdater updater("Kestrow", "Aldmoor\\All Versions");
    ASSERT_TRUE(updater.IsOpen());
    EXPECT_EQ(TRUE, updater.Update());
    EXPECT_EQ((Tree{kAppKeyPath, {}, {}}), ReadTree(HKEY_CURRENT_USER, kAppKeyPath));

    EXPECT_EQ(FALSE, updater.CopyKey("v2.4", "All Versions"));
    HKEY app = CreateKey(HKEY_CURRENT_USER, kAppKeyPath);
    WriteTree(app, Marked("v2.3"));
    EXPECT_EQ(FALSE, updater.CopyValue("v2.3", "Nowhere", "From"));
    EXPECT_EQ(FALSE, updater.CopyValue("v2.3", "v2.3", "Missing"));
    EXPECT_EQ((Tree{"<missing>", {}, {}}), ReadTree(app, "Nowhere"));
    RegCloseKey(app);
}
} // namespace
