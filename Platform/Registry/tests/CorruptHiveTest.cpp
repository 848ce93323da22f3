// A hive file that does not parse: every call says which file and line, and nothing replaces the file.
#include "RegTestSupport.h"

#include <filesystem>
#include <string>

namespace zp::reg::testing
{
namespace
{
struct CorruptCase
{
    const char* name;
    const char* text;
    int line;
    const char* reason; // part of the message
};

// One row per kind of damage a hand edit or a torn copy leaves.
const CorruptCase kCases[] = {
    {"unknown type", "[Software]\n\"a\"=dword:1\n\"b\"=text:\"x\"\n", 3, "unknown value type"},
    {"string without closing quote", "[Software]\n\"a\"=sz:\"abc\n", 2, "missing closing quote"},
    {"value before any section", "\"a\"=dword:1\n[Software]\n", 1, "before the first [key]"},
    {"value named twice", "[Software]\n\"Logging\"=dword:1\n; note\n\"LOGGING\"=dword:0\n", 4,
     "appears twice"},
    {"bad hex byte", "[Software]\n\"b\"=hex:01,2g\n", 2, "hexadecimal"},
    {"dword too long", "[Software]\n\"d\"=dword:123456789\n", 2, "1 to 8"},
    {"empty key name", "[Software]\n[Software\\\\X]\n", 2, "empty key name"},
    {"section not closed", "[Software\n", 1, "closing ']'"},
    {"unknown escape", "[Software]\n\"a\"=sz:\"c:\\q\"\n", 2, "unknown escape"},
    {"stray text", "[Software]\nLogging=1\n", 2, "expected a [key] section"},
    {"torn line at the end", "[Software]\n\"database\"=sz:\"/srv/da", 2, "missing closing quote"},
};
} // namespace

using CorruptHiveTest = RegistryTest;

TEST_F(CorruptHiveTest, ClearErrorAndFileUntouched)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Hklm(), c.text);
        const std::string where = Hklm().string() + ":" + std::to_string(c.line) + ":";

        HKEY key = nullptr;
        EXPECT_REG(ERROR_BADDB, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key));
        const std::string text = RegLastErrorText();
        EXPECT_NE(std::string::npos, text.find(where)) << text;
        EXPECT_NE(std::string::npos, text.find(c.reason)) << text;

        // Writes of every kind are refused and leave the bytes as they were.
        EXPECT_REG(ERROR_BADDB, RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr));
        const BYTE one[4] = {1, 0, 0, 0};
        EXPECT_REG(ERROR_BADDB, RegSetValueEx(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, one, 4));
        EXPECT_REG(ERROR_BADDB, RegDeleteTree(HKEY_LOCAL_MACHINE, "Software"));
        EXPECT_EQ(c.text, ReadFileBytes(Hklm()));
    }
}

// Once mended by hand, the hive is used again without a restart.
TEST_F(CorruptHiveTest, MendedFileIsReadAgain)
{
    WriteFileBytes(Hklm(), "[Software]\n\"a\"=dword:xyz\n");
    HKEY key = nullptr;
    EXPECT_REG(ERROR_BADDB, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key));
    WriteFileBytes(Hklm(), "[Software]\n\"a\"=dword:00000002\n");
    ASSERT_REG(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key));
    DWORD value = 0, size = 4;
    EXPECT_REG(ERROR_SUCCESS,
               RegQueryValueEx(key, "a", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(2u, value);
    RegCloseKey(key);
}
} // namespace zp::reg::testing
