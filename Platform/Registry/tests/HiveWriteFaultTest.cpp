// Writes that fail at each step of replacing the file, one step per run (N = 1, 2, ... until a run ends
// without the fault firing): each call ends in success or ERROR_CANTWRITE, the file is always whole,
// holds the old data or the new, and no temporary file is left behind.
#include "RegTestSupport.h"

#include "Registry/FileFaults.h"
#include "Registry/HiveKey.h"
#include "Registry/HiveText.h"
#include "Registry/SecretStore.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::reg::testing
{
namespace
{
// The comparison adds 1 for a name that contains ".tmp." at any position. Only dir itself is
// scanned, not its subfolders.
std::size_t LeftoverTemporaries(const std::filesystem::path& dir)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        n += entry.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
}

// Parses the file itself, so the result does not depend on what this process has cached. A missing
// key, a missing value or a length other than four bytes gives 0xDEAD, which cannot be mistaken
// for data: a found value returns just its first byte, at most 255.
DWORD StoredValue(const std::filesystem::path& file)
{
    CHiveKey root;
    CHiveTextError error;
    EXPECT_TRUE(CHiveText::Parse(ReadFileBytes(file), root, error)) << error.line << ": " << error.message;
    const CHiveKey* key = root.FindSubKey("Software");
    const CHiveValue* value = key ? key->FindValue("v") : nullptr;
    if (!value || value->data.size() != 4)
        return 0xDEAD;
    return DWORD(value->data[0]);
}
} // namespace

using HiveWriteFaultTest = RegistryTest;

TEST_F(HiveWriteFaultTest, FailedWriteLeavesOldHiveWhole)
{
    HKEY key = nullptr;
    ASSERT_REG(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const DWORD first = 1;
    ASSERT_REG(ERROR_SUCCESS,
               RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&first), 4));
    DWORD expected = first;
    int n = 1;
    // expected moves on only when a write succeeds, and that also ends the loop. If the fault
    // fires in rounds 1 to 5 but not in round 6, the failed rounds each try to replace 1 with 2
    // and must leave 1; round 6 stores 2 and n stays 6.
    for (; n < 20; ++n)
    {
        SCOPED_TRACE("failing step " + std::to_string(n));
        const DWORD next = expected + 1;
        CFileFaults::FailStep(n, EIO);
        const LONG rc = RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), 4);
        const bool fired = CFileFaults::Fired();
        // Fired() is read before this reset, and the reset comes before the checks, so that they
        // read without a fault armed.
        CFileFaults::FailStep(0, 0);
        if (fired)
        {
            EXPECT_REG(ERROR_CANTWRITE, rc);
            EXPECT_NE(std::string::npos, std::string(RegLastErrorText()).find(Hklm().string()));
        }
        else
        {
            EXPECT_REG(ERROR_SUCCESS, rc);
            expected = next;
        }
        EXPECT_EQ(expected, StoredValue(Hklm()));
        EXPECT_EQ(0u, LeftoverTemporaries(m_dir.path()));
        // The same handle must agree with the file: a cache updated ahead of a failed replacement
        // would show next here.
        DWORD seen = 0, size = 4;
        ASSERT_REG(ERROR_SUCCESS,
                   RegQueryValueEx(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&seen), &size));
        EXPECT_EQ(expected, seen) << "this process believes a write that failed";
        if (!fired)
            break;
    }
    // n passes 4 only after the fault fired in each of rounds 1 to 4.
    EXPECT_GT(n, 4) << "fewer steps than expected: the shim does not reach every step";
    RegCloseKey(key);
}

TEST_F(HiveWriteFaultTest, FailedSecretWriteLeavesOldStoreWhole)
{
    CSecretStore store;
    ASSERT_REG(ERROR_SUCCESS, store.Set("ClientPassword", "old"));
    for (int n = 1; n < 20; ++n)
    {
        SCOPED_TRACE("failing step " + std::to_string(n));
        CFileFaults::FailStep(n, EIO);
        const LONG rc = store.Set("ClientPassword", "new");
        const bool fired = CFileFaults::Fired();
        CFileFaults::FailStep(0, 0);
        std::string value;
        ASSERT_REG(ERROR_SUCCESS, store.Get("ClientPassword", value));
        EXPECT_EQ(fired ? "old" : "new", value);
        EXPECT_EQ(0u, LeftoverTemporaries(m_dir.path()));
        if (!fired)
        {
            EXPECT_REG(ERROR_SUCCESS, rc);
            break;
        }
        EXPECT_REG(ERROR_CANTWRITE, rc);
        // With no fault set, the store must still take a write after a failed one; the next round
        // then starts from "old".
        ASSERT_REG(ERROR_SUCCESS, store.Set("ClientPassword", "old"));
    }
}
} // namespace zp::reg::testing
