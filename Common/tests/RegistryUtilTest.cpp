// CRegistryUtil: string and DWORD values read and written as the client's dialogs keep them.
#include "Common/RegistryUtil.h"

#include "ScratchHives.h"

#include <string>

namespace
{
class RegistryUtilTest : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        m_key = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\Test");
    }
    void TearDown() override
    {
        RegCloseKey(m_key);
        ScratchHivesTest::TearDown();
    }
    HKEY m_key = nullptr;
};

struct StoredString
{
    const char* name;
    DWORD type;
    std::string bytes;
    std::string expected;
};

// Boundaries: with and without a stored terminator, the longest value (255 bytes) with no terminator (it
// must end at its length, not run past the buffer), one byte too long, an empty value, a terminator in the
// middle, an expandable string, and values that are not strings.
TEST_F(RegistryUtilTest, ReadStringEndsAtStoredLength)
{
    const std::string longest(255, 'x');
    const StoredString cases[] = {
        {"without terminator", REG_SZ, "C:/zephrin/", "C:/zephrin/"},
        {"with terminator", REG_SZ, std::string("C:/zephrin/\0", 12), "C:/zephrin/"},
        {"255 bytes, no terminator", REG_SZ, longest, longest},
        {"254 bytes and terminator", REG_SZ, std::string(254, 'y') + '\0', std::string(254, 'y')},
        {"256 bytes is too long", REG_SZ, std::string(256, 'z'), ""},
        {"empty", REG_SZ, "", ""},
        {"terminator in the middle", REG_SZ, std::string("ab\0cd", 5), "ab"},
        {"expandable string", REG_EXPAND_SZ, "$HOME/x", "$HOME/x"},
        {"dword is not a string", REG_DWORD, std::string("\x41\x42\x43\x44", 4), ""},
        {"binary is not a string", REG_BINARY, "abc", ""},
    };
    for (const StoredString& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetValue(m_key, c.name, c.type, c.bytes);
        EXPECT_EQ(c.expected, CRegistryUtil::ReadString(m_key, c.name));
    }
    EXPECT_EQ("", CRegistryUtil::ReadString(m_key, "missing"));
}

// WriteString stores the text's bytes as REG_SZ without a terminating zero, and ReadString reads it back.
TEST_F(RegistryUtilTest, WriteStringStoresNoTerminator)
{
    ASSERT_EQ(TRUE, CRegistryUtil::WriteString(m_key, "Sound", "alarm.wav"));
    DWORD type = REG_NONE;
    DWORD size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(m_key, "Sound", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(9u, size);
    EXPECT_EQ("alarm.wav", CRegistryUtil::ReadString(m_key, "Sound"));
}

// DWORDs: written and read back, 0 for a missing value or one that is not 4 bytes long.
TEST_F(RegistryUtilTest, Dwords)
{
    ASSERT_EQ(TRUE, CRegistryUtil::WriteDword(m_key, "Column0", 0xDEADBEEF));
    EXPECT_EQ(0xDEADBEEFu, CRegistryUtil::ReadDword(m_key, "Column0"));
    EXPECT_EQ(0u, CRegistryUtil::ReadDword(m_key, "missing"));
    SetValue(m_key, "short", REG_BINARY, "ab");
    EXPECT_EQ(0u, CRegistryUtil::ReadDword(m_key, "short"));
    SetValue(m_key, "long", REG_SZ, "12345678");
    EXPECT_EQ(0u, CRegistryUtil::ReadDword(m_key, "long"));
}

// Writes through a key opened for reading only fail with FALSE.
TEST_F(RegistryUtilTest, WritesReportFailure)
{
    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kestrow\\Test", 0, KEY_READ, &readOnly));
    EXPECT_EQ(FALSE, CRegistryUtil::WriteString(readOnly, "Sound", "x"));
    EXPECT_EQ(FALSE, CRegistryUtil::WriteDword(readOnly, "Column0", 1));
    RegCloseKey(readOnly);
}

// A machine-wide string: found, missing value, missing key.
TEST_F(RegistryUtilTest, LocalMachineString)
{
    HKEY client = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client");
    SetValue(client, "TemplateDir", REG_SZ, "/srv/templates/");
    RegCloseKey(client);
    EXPECT_EQ("/srv/templates/", CRegistryUtil::GetLocalMachineString(
                                     HKEY_LOCAL_MACHINE, "software\\Kestrow\\YD\\client", "TemplateDir"));
    EXPECT_EQ("", CRegistryUtil::GetLocalMachineString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client",
                                                       "none"));
    EXPECT_EQ("",
              CRegistryUtil::GetLocalMachineString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", "TemplateDir"));
}
} // namespace
