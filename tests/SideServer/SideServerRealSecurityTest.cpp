// The frame's permission checks against ZPSecurity itself: a login's token is granted, a bit its group lacks
// is refused, and a session that ended answers CALL_USER_NOT_LOGGED under the frame's and the snapshot
// catalogue's rules (the alarm and hierarchy servers' rule only refuses).
#include "SideServerSite.h"
#include "SideTestIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "SideServerTest.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <chrono>
#include <memory>
#include <string>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
namespace S = Zephrin::Security;
namespace ST = Zephrin::SideTest;

class SideServerRealSecurityTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site =
            new CSideServerSite("SideTest zp_sideserver_minimal sta " + StringFromGUID(CLSID_SideTest) + "\n",
                                {"Zephrin.IdleExit=5"}, CSideServerSite::Security::Real);
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        ASSERT_HR(S_OK, CSideServerSite::StartClient("SideServerRealSecurityTest"));
    }
    static void TearDownTestSuite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }

    // Logs in; the session lives as long as the login object.
    static int Login(const std::string& user, const std::string& password,
                     std::shared_ptr<CRemoteObject>& object)
    {
        RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
        EXPECT_HR(S_OK, CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &object));
        int token = 0, code = -1;
        if (qi.itf)
        {
            EXPECT_HR(S_OK, Ice::uncheckedCast<S::ILoginPrx>(qi.itf)->AuthenticateLogin(user, password, token,
                                                                                        code));
        }
        EXPECT_EQ(CALL_OK, code);
        return token;
    }

    static int CheckRight(const std::shared_ptr<ST::ISideTestPrx>& side, int token, int bit, int rule)
    {
        int result = -1;
        EXPECT_HR(S_OK, side->CheckRight(token, bit, rule, result));
        return result;
    }

    static CSideServerSite* s_site;
};
CSideServerSite* SideServerRealSecurityTest::s_site = nullptr;

TEST_F(SideServerRealSecurityTest, LoginsMissingBitsAndEndedSessions)
{
    RemoteQI qi{"ISideTest", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    ASSERT_HR(S_OK, CreateInstanceEx(CLSID_SideTest, {}, 1, &qi, &object));
    auto side = Ice::uncheckedCast<ST::ISideTestPrx>(qi.itf);

    std::shared_ptr<CRemoteObject> adminLogin, serverLogin;
    const int admin = Login("admin", CSideServerSite::kAdminPassword, adminLogin);
    const int server = Login("zpserver", CSideServerSite::kServerPassword, serverLogin);
    for (int rule : {kRuleFrame, kRuleGrantedOnly, kRuleSnapshot})
    {
        EXPECT_EQ(CALL_OK, CheckRight(side, admin, PRIV_LAUNCH_MONITORING, rule));
        EXPECT_EQ(CALL_OK, CheckRight(side, server, PRIV_ADMINISTER, rule));
        EXPECT_EQ(CALL_NO_PERMISSION, CheckRight(side, server, PRIV_LAUNCH_MONITORING, rule))
            << "a missing bit";
        EXPECT_EQ(CALL_NO_PERMISSION, CheckRight(side, 12345 + rule, PRIV_SESSION_VALID, rule))
            << "an unknown token";
    }
    // The same unknown token again: answered at once as not logged in, without asking the security server.
    EXPECT_EQ(CALL_USER_NOT_LOGGED, CheckRight(side, 12345 + kRuleFrame, PRIV_SESSION_VALID, kRuleFrame));
    int result = -1;
    ASSERT_HR(S_OK, side->AddRow(admin, "no database", result));
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, result) << "the session check passed; the site has no such database";

    // The login object released: the session ends, and its token answers 30.
    adminLogin.reset();
    EXPECT_TRUE(zp::remote::test::WaitFor(
        [&] { return CheckRight(side, admin, PRIV_SESSION_VALID, kRuleFrame) == CALL_USER_NOT_LOGGED; },
        10s));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, CheckRight(side, admin, PRIV_LAUNCH_MONITORING, kRuleSnapshot));
    EXPECT_EQ(CALL_NO_PERMISSION, CheckRight(side, admin, PRIV_LAUNCH_MONITORING, kRuleGrantedOnly));
    EXPECT_EQ(CALL_OK, CheckRight(side, server, PRIV_ADMINISTER, kRuleFrame))
        << "the other session is untouched";
}
} // namespace
} // namespace zp::server::test
