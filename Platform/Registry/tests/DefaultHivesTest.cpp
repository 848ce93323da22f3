// The default hives a new site gets: every setting the programs read is there, pointing into the site,
// also for a site path that the hive text must escape; an existing site keeps its own settings.
#include "RegTestSupport.h"

#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zp::reg::testing
{
namespace
{
// Returns the raw status of std::system, not an exit code: on Linux a script that exits with 1
// gives 256. Callers should therefore only compare it with 0.
int InstallHives(const std::filesystem::path& site)
{
    // The single quotes keep the shell from acting on the spaces, double quotes, backslash, & and
    // | in the site path; a path holding a single quote would break the command. The version
    // assignment holds for this one command and does not stay in the test's environment.
    const std::string command = std::string("ZP_PRODUCT_VERSION=9.8 '") + ZP_SOURCE_DIR +
                                "/deploy/registry/install-hives' '" + site.string() + "' '" + ZP_REG_TOOL +
                                "' >/dev/null";
    return std::system(command.c_str());
}
} // namespace

class DefaultHivesTest : public RegistryTest
{
protected:
    // The base set-up must run first, because the site path is built from m_dir. With the three
    // per-file variables cleared, ZP_SITE is the one set here to lead the registry calls to the
    // installed files.
    void SetUp() override
    {
        RegistryTest::SetUp();
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_REG_HKCU");
        ::unsetenv("ZP_SECRETS");
        // The last component reads a site "with" \odd& |chars on disk. Its quotes and backslash
        // are characters that hive text has to escape. The directory is only named here, not
        // created.
        m_site = m_dir / "a site \"with\" \\odd& |chars";
        ::setenv("ZP_SITE", m_site.c_str(), 1);
    }
    // The environment belongs to the whole process, so a ZP_SITE left behind would reach the tests
    // that run after this one.
    void TearDown() override
    {
        ::unsetenv("ZP_SITE");
        RegistryTest::TearDown();
    }
    std::filesystem::path m_site;
};

TEST_F(DefaultHivesTest, SettingsPointIntoTheSite)
{
    ASSERT_EQ(0, InstallHives(m_site));
    const std::string site = m_site.string();
    // The expected text is a std::string because most rows are joined to the site path at run
    // time. Rows spell the same key in different case, so the lookups must ignore case too.
    struct Case
    {
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        {"Software\\Kestrow\\YD\\Server", "database", site + "/databases/ZPdatabase.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPEventDatabase", site + "/databases/ZPEvent.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPPimbrookelDatabase", site + "/databases/ZPPimbrookel.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPAlarmDatabase", site + "/databases/ZPAlarm.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPNotificationDatabase", site + "/databases/ZPNotification.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPHobrinDatabase", site + "/databases/ZPHobrin.db"},
        {"Software\\Kestrow\\YD\\Server", "ZPSecurityDatabase", site + "/databases/ZPSecurity.db"},
        {"Software\\Kestrow\\YD\\Server", "SCBackupImageDir", site + "/backup"},
        {"Software\\Kestrow\\YD\\Server", "ZephrinServerDir", site},
        {"software\\kestrow\\yd\\server", "FirmwareDir", site + "/firmware"},
        {"Software\\Kestrow\\YD\\Server", "ServerIPAddress", "127.0.0.1"},
        {"Software\\Kestrow\\YD\\Server", "Version", "9.8"},
        {"SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir", site + "/Client/"},
        {"SOFTWARE\\Kestrow\\YD\\Client", "TemplateDir", site + "/templates/"},
    };
    for (const auto& c : cases)
    {
        CRegistryKey key;
        ASSERT_REG(ERROR_SUCCESS, CRegistryKey::Open(HKEY_LOCAL_MACHINE, c.key, KEY_READ, key)) << c.value;
        // The comparison is exact, so an escape left in the path fails the row. A wrong value lets
        // the other rows run, while a key that does not open ends the test.
        EXPECT_EQ(c.expected, key.ReadString(c.value)) << c.value;
    }
    CRegistryKey server, info, user;
    ASSERT_REG(ERROR_SUCCESS,
               CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_READ, server));
    EXPECT_EQ(0u, server.ReadDword("Logging"));
    EXPECT_EQ(0u, server.ReadDword("Severity_Level_Action"));
    CRegistryKey device;
    ASSERT_REG(ERROR_SUCCESS,
               CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Device", KEY_READ, device));
    EXPECT_EQ(11111u, device.ReadDword("PortMapperPort"));
    EXPECT_REG(
        ERROR_SUCCESS,
        CRegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client\\ServerInfo", KEY_READ, info));
    EXPECT_REG(ERROR_SUCCESS, CRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Kestrow", KEY_READ, user));

    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat((m_site / "registry" / "secrets").c_str(), &st));
    // The mask drops the file type bits: a regular file with mode 0100600 compares as 0600.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::vector<std::string> names;
    // Success with no names shows that the fresh secrets file loads and starts out empty.
    EXPECT_REG(ERROR_SUCCESS, CSecretStore().Names(names));
    EXPECT_TRUE(names.empty());
}

// The central server's version comes from the build: without it (or with no major.minor) nothing is made.
TEST_F(DefaultHivesTest, WithoutTheProductVersionNoHiveIsMade)
{
    // Each prefix ends in a space because the script path follows directly. The cases are no
    // assignment, a number without a minor part, and a major.minor with trailing text, whose
    // quotes keep the semicolon inside the value.
    for (const char* version : {"", "ZP_PRODUCT_VERSION=2 ", "ZP_PRODUCT_VERSION='2.7; x' "})
    {
        SCOPED_TRACE(version);
        const std::string command = std::string(version) + "'" + ZP_SOURCE_DIR +
                                    "/deploy/registry/install-hives' '" + m_site.string() + "' 2>/dev/null";
        EXPECT_NE(0, std::system(command.c_str()));
        EXPECT_FALSE(std::filesystem::exists(m_site / "registry" / "HKLM.hive"));
    }
}

TEST_F(DefaultHivesTest, ExistingSiteKeepsItsSettings)
{
    ASSERT_EQ(0, InstallHives(m_site));
    CRegistryKey server;
    ASSERT_REG(ERROR_SUCCESS,
               CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, server));
    // The installed value is 0, so writing 1 makes a return to the defaults visible in the file's
    // bytes.
    ASSERT_REG(ERROR_SUCCESS, server.WriteDword("Logging", 1));
    const std::string before = ReadFileBytes(m_site / "registry" / "HKLM.hive");
    // The second run has to succeed as well as leave the hive byte for byte the same.
    ASSERT_EQ(0, InstallHives(m_site));
    EXPECT_EQ(before, ReadFileBytes(m_site / "registry" / "HKLM.hive"));
}
} // namespace zp::reg::testing
