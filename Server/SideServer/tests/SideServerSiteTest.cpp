// Where a side server finds its site and its database: ZP_SITE from Zephrin.Site (directly, in an
// --Ice.Config file or in the file Zephrin.SiteConfig names), the database path by its two reading rules, and
// the computer name.
#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/Ping.h"
#include "Server/SideServer/SideServerFrame.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace zp::server
{
namespace
{
// Runs the lookups of the site and the database path against settings that belong to the test
// alone. SetUp clears ZP_SITE and points ZP_REG_HKLM at a file in the scratch directory, the tests
// write settings files or registry values there and read them back through the server's functions,
// and TearDown puts the environment back. The environment is shared by the whole process, so these
// tests must not run side by side in threads.
class SideServerSiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* site = std::getenv("ZP_SITE");
        // Copied before unsetenv, because the pointer getenv gave may not outlive a change to the
        // environment. A ZP_SITE that was set but empty is stored like one that was absent, so
        // TearDown leaves both unset.
        m_savedSite = site ? site : "";
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (m_dir.path() / "HKLM.hive").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZP_REG_HKLM");
        if (!m_savedSite.empty())
            ::setenv("ZP_SITE", m_savedSite.c_str(), 1);
        else
            ::unsetenv("ZP_SITE");
    }
    static void SetValue(const std::string& name, const std::string& text)
    {
        zp::reg::CRegistryKey key;
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString(name, text));
    }

    zp::testing::ScratchDir m_dir;
    std::string m_savedSite;
};

TEST_F(SideServerSiteTest, TheSiteComesFromTheSettingsFileTheNodeNames)
{
    const auto siteConfig = m_dir.path() / "site.cfg";
    const auto serverConfig = m_dir.path() / "server.cfg";
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before they are read.
    std::ofstream(siteConfig) << "Zephrin.Site=/srv/zp-site\n";
    std::ofstream(serverConfig) << "Zephrin.SiteConfig=" << siteConfig.string() << "\n";
    const std::string config = "--Ice.Config=" + serverConfig.string();
    const char* argv[] = {"/srv/dbinit/Server", config.c_str()};
    EXPECT_EQ("/srv/zp-site", AdoptSiteFromArguments(2, argv));
    ASSERT_NE(nullptr, std::getenv("ZP_SITE"));
    EXPECT_STREQ("/srv/zp-site", std::getenv("ZP_SITE"));

    // A site the process was given stays.
    const char* direct[] = {"Server", "--Zephrin.Site=/other"};
    // The return value is the site the arguments name, which need not be the one in force: the
    // variable keeps its earlier value.
    EXPECT_EQ("/other", AdoptSiteFromArguments(2, direct));
    EXPECT_STREQ("/srv/zp-site", std::getenv("ZP_SITE"));
}

TEST_F(SideServerSiteTest, NoSettingsLeaveTheEnvironmentAlone)
{
    const char* argv[] = {"Server", "-RegServer"};
    EXPECT_EQ("", AdoptSiteFromArguments(2, argv));
    EXPECT_EQ(nullptr, std::getenv("ZP_SITE"));
}

TEST_F(SideServerSiteTest, TheDatabasePathByItsReadingRules)
{
    // The same two objects are asked throughout, so any difference between them comes from the
    // rule and not from when they were made.
    CDatabasePath once("ZPEventDatabase", DatabasePathRule::ReadOnce);
    CDatabasePath each("ZPHobrinDatabase", DatabasePathRule::ReadEachTime);
    EXPECT_EQ("", once.Get()) << "no value: an empty path";
    EXPECT_EQ("", each.Get());
    SetValue("ZPEventDatabase", "/db/event.db");
    SetValue("ZPHobrinDatabase", "/db/hobrin.db");
    EXPECT_EQ("/db/event.db", once.Get()) << "an empty result is read again";
    EXPECT_EQ("/db/hobrin.db", each.Get());
    SetValue("ZPEventDatabase", "/db/moved.db");
    SetValue("ZPHobrinDatabase", "/db/moved.db");
    EXPECT_EQ("/db/event.db", once.Get()) << "kept for the life of the process";
    EXPECT_EQ("/db/moved.db", each.Get());
    // The slash and 259 letters make 260 characters, which leaves no room for a terminating null
    // in 260. With 258 letters the path has 259 characters and just fits.
    SetValue("ZPHobrinDatabase", "/" + std::string(259, 'x'));
    EXPECT_EQ("", each.Get()) << "longer than the servers' buffer of 260";
    SetValue("ZPHobrinDatabase", "/" + std::string(258, 'x'));
    EXPECT_EQ(259u, each.Get().size());
}

TEST(SideServerComputerNameTest, TheHostNameUpToItsFirstDotInFifteenCharacters)
{
    char host[256] = {};
    // The last byte is held back and stays zero, since gethostname need not terminate a name it
    // cuts short.
    ASSERT_EQ(0, ::gethostname(host, sizeof host - 1));
    const std::string name = ComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(std::string::npos, name.find('.'));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // name is a prefix of the host name.
    EXPECT_EQ(0u, std::string(host).rfind(name, 0)) << host;
}
} // namespace
} // namespace zp::server
