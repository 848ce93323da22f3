// What a newcomer meets first: the site a program finds when it is not told (SiteFolder.h), and the admin
// password read back with zp-reg secret get.
#include "RegTestSupport.h"

#include "Registry/SiteFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::reg::testing
{
namespace
{
namespace fs = std::filesystem;

using NewcomerRoadSecretGet = RegistryTest;

// The value as it was set, one line on standard output, nothing on standard error.
TEST_F(NewcomerRoadSecretGet, PrintsTheValueOnStandardOutput)
{
    ASSERT_EQ(0, RunZpReg({"secret", "set", "SecurityAdminPassword"}, "pw-XYZZY\n").status);
    const ToolResult got = RunZpReg({"secret", "get", "SecurityAdminPassword"});
    EXPECT_EQ(0, got.status) << got.err;
    EXPECT_EQ("pw-XYZZY\n", got.out);
    EXPECT_EQ("", got.err);
}

// A missing name, a store of another user and a value on the command line are refused, and no value leaks.
TEST_F(NewcomerRoadSecretGet, RefusesWhatItMayNotRead)
{
    ASSERT_EQ(0, RunZpReg({"secret", "set", "SecurityAdminPassword"}, "pw-XYZZY\n").status);
    const ToolResult missing = RunZpReg({"secret", "get", "Nothing"});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("", missing.out);
    EXPECT_NE(std::string::npos, missing.err.find("no secret named \"Nothing\"")) << missing.err;

    const ToolResult extra = RunZpReg({"secret", "get", "SecurityAdminPassword", "more"});
    EXPECT_EQ(1, extra.status);
    EXPECT_EQ("", extra.out);

    // Not the reader's store: even a reader who could open the file is refused.
    ASSERT_EQ(0, ::chown(Secrets().c_str(), 65534, 65534));
    const ToolResult foreign = RunZpReg({"secret", "get", "SecurityAdminPassword"});
    EXPECT_EQ(1, foreign.status);
    EXPECT_EQ("", foreign.out);
    EXPECT_EQ(std::string::npos, foreign.err.find("XYZZY"));
    EXPECT_NE(std::string::npos, foreign.err.find("belongs to uid 65534")) << foreign.err;
}

// A checkout's layout: the program in <top>/build/bin, the site in <top>/run, or a build directory kept
// elsewhere that records the checkout.
TEST(NewcomerRoadSiteRule, AProgramFindsTheSiteOfItsCheckout)
{
    zp::testing::ScratchDir dir;
    const fs::path top = dir.path() / "checkout";
    const fs::path away = dir.path() / "elsewhere";
    fs::create_directories(top / "build" / "bin");
    fs::create_directories(away / "build" / "bin");
    fs::create_directories(dir.path() / "bare" / "bin");
    const std::string program = (top / "build" / "bin" / "Wendle").string();
    const std::string awayProgram = (away / "build" / "bin" / "Wendle").string();

    struct Case
    {
        const char* what;
        bool siteBeside;
        bool recorded;
        const std::string& program;
        std::string site;
    };
    const Case cases[] = {
        {"no run/ anywhere", false, false, program, ""},
        {"run/ beside build/", true, false, program, (top / "run").string()},
        {"a build elsewhere, no record", true, false, awayProgram, ""},
        {"a build elsewhere that records the checkout", true, true, awayProgram, (top / "run").string()},
        {"a record of a checkout without run/", false, true, awayProgram, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(top / "run");
        fs::remove(away / "build" / "zp-checkout");
        if (c.siteBeside)
            fs::create_directories(top / "run");
        if (c.recorded)
            WriteFileBytes(away / "build" / "zp-checkout", top.string() + "\n");
        EXPECT_EQ(c.site, CheckoutSiteOf(c.program));
    }
    EXPECT_EQ("", CheckoutSiteOf(""));
    EXPECT_EQ("", CheckoutSiteOf("Wendle"));
}

// ZP_SITE and --Zephrin.SiteConfig win; the rule fills ZP_SITE only when neither is given (this test program
// lives in a build directory: its own checkout decides what it finds, so only "told" is checked exactly).
TEST(NewcomerRoadSiteRule, ASiteToldWinsOverTheRule)
{
    ::setenv("ZP_SITE", "/srv/told", 1);
    char name[] = "prog";
    char* plain[] = {name, nullptr};
    EXPECT_EQ("", UseCheckoutSite(1, plain));
    EXPECT_STREQ("/srv/told", std::getenv("ZP_SITE"));

    ::unsetenv("ZP_SITE");
    char config[] = "--Zephrin.SiteConfig=/srv/told/icegrid/client.cfg";
    char* told[] = {name, config, nullptr};
    EXPECT_EQ("", UseCheckoutSite(2, told));
    EXPECT_EQ(nullptr, std::getenv("ZP_SITE"));

    const std::string found = UseCheckoutSite(1, plain);
    if (found.empty())
        EXPECT_EQ(nullptr, std::getenv("ZP_SITE"));
    else
        EXPECT_EQ(found, std::getenv("ZP_SITE"));
    ::unsetenv("ZP_SITE");
}
} // namespace
} // namespace zp::reg::testing
