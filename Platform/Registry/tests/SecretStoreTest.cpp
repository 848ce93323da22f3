// The secrets store: values round-trip, the file stays owner-only, a file others can reach is refused,
// and no error text carries a value.
// A find of fuzz/FuzzSecretStore.cpp becomes a case here (the file's content that shows it) and its input a
// file of fuzz/corpus/secrets, which CTest replays.
#include "RegTestSupport.h"

#include "Registry/SecretStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace zp::reg::testing
{
namespace
{
constexpr const char* kPassword = "s3cr\"et\\ pa55\nword-XYZZY";

mode_t ModeOf(const std::filesystem::path& p)
{
    struct stat st
    {
    };
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
} // namespace

using SecretStoreTest = RegistryTest;

TEST_F(SecretStoreTest, SetAndGetKeepFileOwnerOnly)
{
    const mode_t oldMask = ::umask(0); // even with a permissive umask
    CSecretStore store;
    EXPECT_EQ(Secrets().string(), store.Path());
    ASSERT_REG(ERROR_SUCCESS, store.Set("ClientAccount", "zpclient"));
    ASSERT_REG(ERROR_SUCCESS, store.Set("ClientPassword", kPassword));
    ASSERT_REG(ERROR_SUCCESS, store.Set("FtpPassword", ""));
    ASSERT_REG(ERROR_SUCCESS, store.Set("clientaccount", "renamed-not")); // replaces, keeps the name
    ::umask(oldMask);
    EXPECT_EQ(0600u, ModeOf(Secrets()));

    std::string value;
    ASSERT_REG(ERROR_SUCCESS, store.Get("CLIENTPASSWORD", value));
    EXPECT_EQ(kPassword, value);
    ASSERT_REG(ERROR_SUCCESS, store.Get("FtpPassword", value));
    EXPECT_EQ("", value);
    std::vector<std::string> names;
    ASSERT_REG(ERROR_SUCCESS, store.Names(names));
    EXPECT_EQ((std::vector<std::string>{"ClientAccount", "ClientPassword", "FtpPassword"}), names);
    EXPECT_REG(ERROR_FILE_NOT_FOUND, store.Get("ServiceAccount", value));
    EXPECT_REG(ERROR_INVALID_PARAMETER, store.Set("", "x"));
}

// A file that anyone but its owner may read or write is refused for reading and for writing, untouched,
// and the message says how to mend it without showing a value.
TEST_F(SecretStoreTest, RefusesFileOthersCanReach)
{
    CSecretStore store;
    ASSERT_REG(ERROR_SUCCESS, store.Set("ClientPassword", kPassword));
    const std::string before = ReadFileBytes(Secrets());
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0660})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, ::chmod(Secrets().c_str(), mode));
        std::string value;
        EXPECT_REG(ERROR_ACCESS_DENIED, store.Get("ClientPassword", value));
        EXPECT_TRUE(value.empty());
        EXPECT_NE(std::string::npos, store.ErrorText().find(Secrets().string()));
        EXPECT_NE(std::string::npos, store.ErrorText().find("chmod 600"));
        EXPECT_EQ(std::string::npos, store.ErrorText().find("XYZZY"));
        EXPECT_REG(ERROR_ACCESS_DENIED, store.Set("Other", "x"));
        EXPECT_EQ(before, ReadFileBytes(Secrets()));
    }
}

// Other ways a file can be wrong: a malformed line (named by number, not shown), a symbolic link, a file
// of another user.
TEST_F(SecretStoreTest, RefusesMalformedLinkedOrForeignFiles)
{
    WriteFileBytes(Secrets(), "\"ok\"=\"1\"\n\"ClientPassword\"=XYZZY-unquoted\n");
    ::chmod(Secrets().c_str(), 0600);
    CSecretStore store;
    std::string value;
    EXPECT_REG(ERROR_BADDB, store.Get("ok", value));
    EXPECT_NE(std::string::npos, store.ErrorText().find(Secrets().string() + ":2:"));
    EXPECT_EQ(std::string::npos, store.ErrorText().find("XYZZY"));

    const auto real = m_dir / "real";
    WriteFileBytes(real, "\"a\"=\"b\"\n");
    ::chmod(real.c_str(), 0600);
    std::filesystem::remove(Secrets());
    std::filesystem::create_symlink(real, Secrets());
    EXPECT_REG(ERROR_ACCESS_DENIED, store.Get("a", value));
    EXPECT_NE(std::string::npos, store.ErrorText().find("symbolic link"));

    if (::geteuid() == 0)
    {
        std::filesystem::remove(Secrets());
        WriteFileBytes(Secrets(), "\"a\"=\"b\"\n");
        ::chmod(Secrets().c_str(), 0600);
        ASSERT_EQ(0, ::chown(Secrets().c_str(), 65534, 65534));
        EXPECT_REG(ERROR_ACCESS_DENIED, store.Get("a", value));
        EXPECT_NE(std::string::npos, store.ErrorText().find("belongs to uid 65534"));
    }
}
} // namespace zp::reg::testing
