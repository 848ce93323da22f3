// An administrator's password for an account through the SecurityAdmin servant (answered from the hash
// pool): the refusals, the replaced hash, the sessions that end and the log line without the password.
#include "Outside/SecurityServer/SecurityGuard.h"
#include "Outside/SecurityServer/SecurityObjects.h"

#include "Log/Log.h"
#include "SecurityFixture.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace zp::security::testing
{
namespace
{
namespace S = Zephrin::Security;
using namespace std::chrono_literals;

// Gives each test the accounts bob and pat in a group with the monitoring right only, a service
// account that can log in, and the store behind a guard and an admin servant. Tests change
// passwords through the servant but log in and check sessions directly on the store, so they see
// the stored result and not just the servant's answer.
class SecuritySetPassword : public SecurityFixture
{
protected:
    void SetUp() override
    {
        SecurityFixture::SetUp();
        // The accounts are made while the fixture still owns the store; after the move below,
        // tests log in with LoginShared.
        const std::int32_t admin = Admin();
        m_plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
        AddUser(admin, "bob", m_plain, "bobfirst");
        AddUser(admin, "pat", m_plain, "patfirst");
        // The service account starts without a password and could not log in, so it is given one
        // here.
        ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, kServiceUserName, "servicepw",
                                                       HashCost::Minimal, nullptr));
        m_shared = std::shared_ptr<CSecurityStore>(std::move(m_store));
        m_store.reset();
        m_guard = std::make_shared<CSecurityGuard>(m_shared);
        zp::remote::CObjectFacets made;
        ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityAdmin, m_guard, made));
        // Keeps the servants alive after the local holder is gone; a test that wants the store
        // closed has to clear this map as well.
        m_facets = made.facets;
        m_adminEx = std::dynamic_pointer_cast<S::ISecurityAdminEx>(made.facets.at("ISecurityAdminEx"));
        ASSERT_TRUE(m_adminEx);
    }

    // Without a code pointer the login must succeed, or the test fails. With one, the code is
    // handed to the caller, for logins that are meant to fail.
    std::int32_t LoginShared(const std::string& user, const std::string& password,
                             std::int32_t* code = nullptr)
    {
        std::string version;
        std::int32_t token = 0;
        const std::string client = "v2.7";
        const std::int32_t c = m_shared->Login(user, password, &client, version, token);
        if (code)
            *code = c;
        else
            EXPECT_EQ(CALL_OK, c) << ReturnCodeName(c) << " for " << user;
        return token;
    }

    int SetPassword(std::int32_t token, const std::string& user, const std::string& password)
    {
        // The callback runs on another thread and refers to this promise, so the function may not
        // return before the answer is set; get() sees to that.
        std::promise<int> answer;
        m_adminEx->SetPasswordAsync(
            token, user, password, [&answer](int, int code) { answer.set_value(code); }, nullptr,
            Ice::Current());
        auto f = answer.get_future();
        // An answer that takes longer than 60 seconds is reported as a failure here.
        EXPECT_EQ(std::future_status::ready, f.wait_for(60s));
        return f.get();
    }

    // Asks for bit 0, which every live session has, so the code tells whether the session lives,
    // whatever the group's mask.
    std::int32_t Valid(std::int32_t token)
    {
        std::int32_t granted = 0;
        return m_shared->CheckPermission(token, 0, granted);
    }

    std::int32_t m_plain = 0;
    std::shared_ptr<CSecurityStore> m_shared;
    std::shared_ptr<CSecurityGuard> m_guard;
    std::map<std::string, std::shared_ptr<Ice::Object>> m_facets;
    std::shared_ptr<S::ISecurityAdminEx> m_adminEx;
};

// Every refusal changes nothing: bob's password and session stay.
TEST_F(SecuritySetPassword, Refusals)
{
    const std::int32_t admin = LoginShared("admin", "adminpass");
    // pat's session is live, so his refusal comes from the missing right and not from the token.
    const std::int32_t pat = LoginShared("pat", "patfirst");
    const std::int32_t server = LoginShared(kServiceUserName, "servicepw");
    const std::int32_t bob = LoginShared("bob", "bobfirst");
    // "eightchr" has just the eight characters required, so rows that use it are refused for
    // another reason. "seven77" is one short, and the blanks are long enough but refused for what
    // they are. The service account is refused both as caller and as target, with different codes.
    struct Row
    {
        const char* name;
        std::int32_t token;
        const char* user;
        const char* password;
        int code;
    } rows[] = {
        {"without bit 4", pat, "bob", "eightchr", CALL_NO_PERMISSION},
        {"the service account's session", server, "bob", "eightchr", CALL_NO_PERMISSION},
        {"unknown user", admin, "ghost", "eightchr", CALL_NO_USER_EXISTS},
        {"empty password", admin, "bob", "", CALL_IGNORED},
        {"7 characters", admin, "bob", "seven77", CALL_IGNORED},
        {"blanks only", admin, "bob", "          ", CALL_IGNORED},
        {"the service account as the target", admin, "zpserver", "eightchr", CALL_IGNORED},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.code, SetPassword(r.token, r.user, r.password)) << r.name;
    // The live session and the login with the old password are checked separately, as either could
    // change without the other.
    EXPECT_EQ(CALL_OK, Valid(bob));
    LoginShared("bob", "bobfirst");
    LoginShared(kServiceUserName, "servicepw");
}

// Eight characters: the old hash replaced, every session of bob ended, the caller's session alive; the
// password appears in no log line and not in the database file.
TEST_F(SecuritySetPassword, ReplacesHashAndEndsSessions)
{
    const std::int32_t admin = LoginShared("admin", "adminpass");
    const std::int32_t bob = LoginShared("bob", "bobfirst");
    // A second session of the same account shows that all of them end, not just the newest or the
    // first.
    const std::int32_t bobElsewhere = LoginShared("bob", "bobfirst");
    zp::log::CCapture capture;
    // The capital letter is deliberate: the name folds to bob, and the log line below carries the
    // folded form.
    ASSERT_EQ(CALL_OK, SetPassword(admin, "Bob", "eight-pw"));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Valid(bob));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Valid(bobElsewhere));
    EXPECT_EQ(CALL_OK, Valid(admin)) << "the caller's session lives";
    std::int32_t code = 0;
    LoginShared("bob", "bobfirst", &code);
    // This code means a wrong password; an account that had been lost would give
    // CALL_NO_USER_EXISTS.
    EXPECT_EQ(CALL_NO_PERMISSION, code) << "the old hash is gone";
    LoginShared("bob", "eight-pw");
    EXPECT_EQ(1u, capture.Count({"info", "password set of bob (its sessions end) by admin from", "done"}));
    // The capture is still running during the login with the new password, so that login may not
    // log it either.
    EXPECT_EQ(0u, capture.Count({"eight-pw"}));
    // Servants, guard and store are all let go so that none of them keeps the database open while
    // its file is read.
    m_guard.reset();
    m_facets.clear();
    m_adminEx.reset();
    m_shared.reset();
    std::ifstream file(m_path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be read gives an empty string, in which the search below would find
    // nothing and pass without proving anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, bytes.find("eight-pw"));
}

// An administrator who sets his own password ends his own session too, as every session of the account.
TEST_F(SecuritySetPassword, OwnPasswordEndsOwnSession)
{
    const std::int32_t admin = LoginShared("admin", "adminpass");
    // The caller still gets CALL_OK, although the change ends the very session that asked for it.
    ASSERT_EQ(CALL_OK, SetPassword(admin, "admin", "new-admin-pw"));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Valid(admin));
    LoginShared("admin", "new-admin-pw");
}
} // namespace
} // namespace zp::security::testing
