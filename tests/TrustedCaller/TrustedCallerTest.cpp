// The trusted-caller check across processes, in a site of the test's own (TLS with the site's authority):
// a server's own thread passes both forms; a client with the site's client certificate passes neither; a
// client with the site's backup-client certificate passes the second form only.
#include "TestSite.h"

#include "TrustedCallerIds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
using zp::remote::test::CTestSite;
using zp::remote::test::RunCommand;

class TrustedCallerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new CTestSite("TrustedProbe zp_trustedcaller_testserver sta " +
                                   StringFromGUID(zp::server::test::CLSID_TrustedCallerProbe) + "\n",
                               {"Zephrin.IdleExit=5"}, "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_site && s_site->Started()); }

    // What the client answers for the method, with the site's settings file `config` (its certificate).
    static std::string Call(const char* config, const char* method)
    {
        const std::string site = s_site->Path().string();
        const auto result =
            RunCommand("ZP_SITE='" + site + "' '" ZP_BIN_DIR "/zp_trustedcaller_testclient' " +
                       "--Zephrin.SiteConfig='" + site + "/icegrid/" + config + "' " + method);
        EXPECT_EQ(0, result.status) << result.output;
        // The answer is the line of eight hex digits; warnings on the error output may come around it.
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.size() == 8 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
                return line;
        return "no answer: " + result.output;
    }

    static CTestSite* s_site;
};
CTestSite* TrustedCallerTest::s_site = nullptr;

constexpr const char* kAccessDenied = "80070005";
constexpr const char* kOk = "00000000";

TEST_F(TrustedCallerTest, OwnThreadPassesBothForms)
{
    EXPECT_EQ(kOk, Call("client.cfg", "own-thread"));
    EXPECT_EQ(kOk, Call("client.cfg", "own-thread-backup"));
}

TEST_F(TrustedCallerTest, RemoteCallersPassOnlyAsTheFormSays)
{
    struct Case
    {
        const char* config;
        const char* method;
        const char* expected;
    };
    const Case cases[] = {
        {"client.cfg", "own", kAccessDenied},
        {"client.cfg", "backup", kAccessDenied},
        {"backup-client.cfg", "own", kAccessDenied},
        {"backup-client.cfg", "backup", kOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Call(c.config, c.method)) << c.config << " " << c.method;
}
} // namespace
