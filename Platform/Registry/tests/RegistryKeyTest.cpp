// CRegistryKey: optional reads that end strings at their terminator or length, and writes of each type.
#include "RegTestSupport.h"

#include "Registry/RegistryKey.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp::reg::testing
{
using RegistryKeyTest = RegistryTest;

// Sizes are asked of RegQueryValueEx directly because ReadString drops the terminator and so
// cannot show whether one was stored.
TEST_F(RegistryKeyTest, ReadsWhatWasWritten)
{
    CRegistryKey key;
    ASSERT_REG(ERROR_SUCCESS, CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\Kestrow\\App\\Settings",
                                                   KEY_ALL_ACCESS, key));
    ASSERT_REG(ERROR_SUCCESS, key.WriteString("Bare", "no terminator", false));
    ASSERT_REG(ERROR_SUCCESS, key.WriteString("Ended", "terminated"));
    ASSERT_REG(ERROR_SUCCESS, key.WriteString("Empty", ""));
    ASSERT_REG(ERROR_SUCCESS, key.WriteDword("Count", 0xFFFFFFFFu));
    // The zero in the middle shows that binary data is not cut at a null byte as a string would
    // be.
    ASSERT_REG(ERROR_SUCCESS, key.WriteBinary("Blob", {1, 0, 2}));

    // "no terminator" is 13 characters stored bare; "terminated" is 10 plus its null, so 11.
    DWORD size = 0;
    ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key.Handle(), "Bare", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(13u, size);
    ASSERT_REG(ERROR_SUCCESS, RegQueryValueEx(key.Handle(), "Ended", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(11u, size);

    // Lookup ignores case, while ValueNames below gives the names as first spelled, in the order
    // written.
    EXPECT_EQ("no terminator", key.ReadString("bare"));
    EXPECT_EQ("terminated", key.ReadString("ENDED"));
    EXPECT_EQ("", key.ReadString("Empty"));
    EXPECT_EQ(0xFFFFFFFFu, key.ReadDword("Count"));
    EXPECT_EQ((std::vector<BYTE>{1, 0, 2}), key.ReadBinary("Blob"));
    EXPECT_EQ((std::vector<std::string>{"Bare", "Ended", "Empty", "Count", "Blob"}), key.ValueNames());
}

// Missing values and values of another type read as nothing; nothing is made up.
TEST_F(RegistryKeyTest, MissingOrOtherTypeIsNullopt)
{
    CRegistryKey key;
    ASSERT_REG(ERROR_SUCCESS, CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\K", KEY_ALL_ACCESS, key));
    // The text would parse as a number, so the nullopt from ReadDword below shows that no
    // conversion is tried.
    ASSERT_REG(ERROR_SUCCESS, key.WriteString("Text", "5"));
    // The type is right but two bytes cannot fill a DWORD, so the length has to be checked as well
    // as the type.
    ASSERT_REG(ERROR_SUCCESS, key.WriteBinary("Short", {1, 2}, REG_DWORD));
    EXPECT_EQ(std::nullopt, key.ReadString("Missing"));
    EXPECT_EQ(std::nullopt, key.ReadDword("Missing"));
    EXPECT_EQ(std::nullopt, key.ReadDword("Text"));
    EXPECT_EQ(std::nullopt, key.ReadDword("Short"));

    // A failed Open leaves the key closed, and reads on a closed key give nullopt or an empty
    // list.
    CRegistryKey absent;
    EXPECT_REG(ERROR_FILE_NOT_FOUND,
               CRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Nope", KEY_READ, absent));
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_EQ(std::nullopt, absent.ReadString("x"));
    EXPECT_TRUE(absent.SubKeyNames().empty());

    CRegistryKey moved = std::move(key);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ("5", moved.ReadString("Text"));
}
} // namespace zp::reg::testing
