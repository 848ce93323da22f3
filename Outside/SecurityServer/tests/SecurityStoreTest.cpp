// Logins, permission checks and the life of a session in the security store: every login code, the group
// mask and bit 0, expiry after missed pings, code 30 after a kick-off, and the quality of tokens.
#include "SecurityFixture.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"
#include "Outside/SecurityServer/SecurityRecords.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zp::security::testing
{
namespace
{
unsigned ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 01000u;
}

// The stored hash of an account, read from the database.
std::string StoredHash(const std::filesystem::path& path, const std::string& user)
{
    std::shared_ptr<zp::objectstore::Database> db;
    EXPECT_HR(S_OK, zp::objectstore::Database::Open(path, zp::objectstore::OpenMode::ReadOnly, db));
    std::string hash;
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("test_read_hash"),
                                    zp::objectstore::TransactionKind::ReadOnly,
                                    [&](zp::objectstore::Transaction& tx)
                                    {
                                        for (CSecUser* u : tx.Select(zp::objectstore::Query<CSecUser>()))
                                            if (u->m_strUserName == user)
                                                hash = u->m_strPasswordHash;
                                    });
    return hash;
}
struct LoginCase
{
    const char* name;
    const char* user;
    const char* password;
    const char* version; // null: the old interface
    std::int32_t code;
};

// Boundaries: the right password in any letter case, a wrong one, an unknown and a malformed name, the
// account without a password yet, a disabled account, the old interface, the central server's "v2.7", the
// versions just outside the served range.
TEST_F(SecurityFixture, LoginAnswersEveryCode)
{
    const std::int32_t admin = Admin();
    AddUser(admin, "olive", kAdminGroupId);
    UserInfo off;
    off.m_strUserName = "dora";
    off.m_nGroupId = kAdminGroupId;
    off.m_lAccessEnabled = 0;
    ASSERT_EQ(CALL_OK, m_store->AddUser(admin, off));
    ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, "dora", "userpass", HashCost::Minimal, nullptr));

    const LoginCase cases[] = {
        {"right password", "admin", "adminpass", "v2.7", CALL_OK},
        {"capitals fold to the same user", "Admin", "adminpass", "v2.7", CALL_OK},
        {"old interface", "admin", "adminpass", nullptr, CALL_OK},
        {"oldest served client", "admin", "adminpass", "v2.5", CALL_OK},
        {"wrong password", "admin", "nope", "v2.7", CALL_NO_PERMISSION},
        {"empty password", "admin", "", "v2.7", CALL_NO_PERMISSION},
        {"no such user", "nobody", "x", "v2.7", CALL_NO_USER_EXISTS},
        {"underscore in the name", "ad_min", "adminpass", "v2.7", CALL_NO_USER_EXISTS},
        {"empty name", "", "adminpass", "v2.7", CALL_NO_USER_EXISTS},
        {"account without a password", "zpserver", "", "v2.7", CALL_NO_PERMISSION},
        {"disabled account", "dora", "userpass", "v2.7", CALL_ACCOUNT_DISABLED},
        {"client too old", "admin", "adminpass", "v2.4", CALL_VERSION_MISMATCH},
        {"client too new", "admin", "adminpass", "v3.0", CALL_VERSION_MISMATCH},
        {"version not of the form", "admin", "adminpass", "2.7", CALL_VERSION_MISMATCH},
        {"version of 16 bytes", "admin", "adminpass", "v2.0000000000007", CALL_OK},
        {"version of 17 bytes", "admin", "adminpass", "v2.00000000000007", CALL_VERSION_MISMATCH},
    };
    for (const LoginCase& c : cases)
    {
        std::string serverVersion;
        std::int32_t token = -1;
        const std::string version = c.version ? c.version : "";
        const std::int32_t code =
            m_store->Login(c.user, c.password, c.version ? &version : nullptr, serverVersion, token);
        EXPECT_EQ(c.code, code) << c.name << ": " << ReturnCodeName(code);
        EXPECT_EQ(c.code == CALL_OK, token != 0) << c.name;
        EXPECT_EQ(std::string(kSecurityServerVersion), serverVersion) << c.name;
    }
}

// The mask of the user's group decides each bit; bit 0 holds for every live session; an unknown token and a
// value that is not one privilege bit are refused.
TEST_F(SecurityFixture, PermissionFollowsTheGroupMask)
{
    const std::int32_t admin = Admin();
    const std::int32_t viewers = AddGroup(admin, "Viewers", PRIV_LAUNCH_MONITORING | PRIV_VIEW_EVENT_LOG);
    AddUser(admin, "vera", viewers);
    const std::int32_t vera = Login("vera", "userpass");

    struct Row
    {
        const char* name;
        std::int32_t token;
        std::int32_t bit;
        std::int32_t granted;
        std::int32_t code;
    } rows[] = {
        {"session only", vera, 0, 1, CALL_OK},
        {"bit in the mask", vera, PRIV_LAUNCH_MONITORING, 1, CALL_OK},
        {"other bit in the mask", vera, PRIV_VIEW_EVENT_LOG, 1, CALL_OK},
        {"bit not in the mask", vera, PRIV_ADMINISTER, 0, CALL_NO_PERMISSION},
        {"two bits at once", vera, PRIV_LAUNCH_MONITORING | PRIV_VIEW_EVENT_LOG, 0, CALL_NO_PERMISSION},
        {"beyond the last bit", admin, 32768, 0, CALL_NO_PERMISSION},
        {"administrator, last bit", admin, PRIV_BACKUP, 1, CALL_OK},
        {"unknown token", 12345, 0, 0, CALL_NO_PERMISSION},
        {"token zero", 0, 0, 0, CALL_NO_PERMISSION},
    };
    for (const Row& r : rows)
    {
        std::int32_t granted = -1;
        EXPECT_EQ(r.code, m_store->CheckPermission(r.token, r.bit, granted)) << r.name;
        EXPECT_EQ(r.granted, granted) << r.name;
    }

    // A changed mask counts at the next check.
    GroupInfo g;
    g.m_strName = "Viewers";
    g.m_lMask = PRIV_ADMINISTER;
    ASSERT_EQ(CALL_OK, m_store->UpdateGroup(admin, viewers, g));
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(vera, PRIV_ADMINISTER, granted));
    EXPECT_EQ(1, granted);
}

// A session lives while it is used or pinged within the time-out; after that it answers 30 to every call.
TEST_F(SecurityFixture, SessionExpiresAfterMissedPings)
{
    const std::int32_t kept = Admin();
    const std::int32_t left = Admin();
    std::int32_t granted = 0;
    for (int i = 0; i < 5; ++i)
    {
        Advance(std::chrono::seconds(120));
        const std::int32_t tokens[] = {kept};
        m_store->Touch(tokens);
    }
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(kept, 0, granted));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(left, 0, granted));
    EXPECT_EQ(0, granted);
    SessionInfo info;
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->GetSessionInfo(left, info));
    std::vector<UserInfo> users;
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->GetUserList(left, users));
    // Pinging an ended session does not bring it back.
    const std::int32_t tokens[] = {left};
    m_store->Touch(tokens);
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(left, 0, granted));
    EXPECT_EQ(1u, m_store->LiveSessionCount());
}

// The central server's session has no time-out, but ends with its login object like any other.
TEST_F(SecurityFixture, ServiceSessionLastsWhileItsLoginObjectLives)
{
    ASSERT_EQ(CALL_OK,
              CSecurityStore::SetPassword(m_path, kServiceUserName, "servicepw", HashCost::Minimal, nullptr));
    const std::int32_t server = Login(kServiceUserName, "servicepw");
    const std::int32_t person = Admin();
    Advance(std::chrono::hours(5));
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(server, PRIV_CLEAR_ALARMS, granted));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(person, 0, granted));
    const std::int32_t tokens[] = {server};
    m_store->EndSessions(tokens);
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(server, 0, granted));
}

// The central server's account may do what the server does on its own: a new card's ports are added with
// the add right and the plan right, each asked on its own.
TEST_F(SecurityFixture, ServiceAccountMayAddACardsPorts)
{
    ASSERT_EQ(CALL_OK,
              CSecurityStore::SetPassword(m_path, kServiceUserName, "servicepw", HashCost::Minimal, nullptr));
    const std::int32_t server = Login(kServiceUserName, "servicepw");
    for (const std::int32_t bit : {PRIV_ADD_DELETE_ELEMENTS, PRIV_EDIT_PLAN})
    {
        std::int32_t granted = 0;
        EXPECT_EQ(CALL_OK, m_store->CheckPermission(server, bit, granted)) << bit;
        EXPECT_EQ(1, granted) << bit;
    }
}

// A database made before the central server's group held the plan right gets it at the next start of the
// site, once; a group whose add right an administrator took away is left as it is.
TEST_F(SecurityFixture, OldServiceGroupIsGivenThePlanRightOnce)
{
    constexpr std::int32_t kOldMask = PRIV_ADD_DELETE_ELEMENTS | PRIV_ADMINISTER | PRIV_EDIT_BROADCAST |
                                      PRIV_CLEAR_ALARMS | PRIV_MODIFY_ELEMENTS | PRIV_CONFIGURE_ALARMS |
                                      PRIV_VIEW_EVENT_LOG;
    struct Row
    {
        const char* name;
        std::int32_t before;
        bool mended;
        std::int32_t after;
    } rows[] = {
        {"old default", kOldMask, true, kOldMask | PRIV_EDIT_PLAN},
        {"add right taken away", PRIV_VIEW_EVENT_LOG, false, PRIV_VIEW_EVENT_LOG},
        {"current default", kOldMask | PRIV_EDIT_PLAN, false, kOldMask | PRIV_EDIT_PLAN},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        GroupInfo g;
        g.m_strName = "Central Server";
        g.m_lMask = r.before;
        ASSERT_EQ(CALL_OK, m_store->UpdateGroup(Admin(), kServiceGroupId, g));
        m_store.reset();
        bool mended = !r.mended;
        std::string error;
        ASSERT_HR(S_OK, CSecurityStore::MendServiceGroup(m_path, mended, &error)) << error;
        EXPECT_EQ(r.mended, mended);
        ASSERT_HR(S_OK, CSecurityStore::MendServiceGroup(m_path, mended, &error)) << error;
        EXPECT_FALSE(mended) << "a second mend";
        Reopen();
        ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, kServiceUserName, "servicepw",
                                                       HashCost::Minimal, nullptr));
        const std::int32_t server = Login(kServiceUserName, "servicepw");
        for (const std::int32_t bit : {PRIV_ADD_DELETE_ELEMENTS, PRIV_EDIT_PLAN, PRIV_VIEW_EVENT_LOG})
        {
            std::int32_t granted = -1;
            (void)m_store->CheckPermission(server, bit, granted);
            EXPECT_EQ((r.after & bit) != 0 ? 1 : 0, granted) << bit;
        }
    }
}

// Exactly at the time-out the session still lives; one second later it has ended.
TEST_F(SecurityFixture, SessionTimeOutBoundary)
{
    const std::int32_t t = Admin();
    std::int32_t granted = 0;
    Advance(std::chrono::seconds(360));
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(t, 0, granted));
    Advance(std::chrono::seconds(361));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(t, 0, granted));
}

// Kick-off ends the named session (code 30 from then on), refuses one's own, and with disable keeps the
// account from logging in again.
TEST_F(SecurityFixture, KickOffEndsTheSession)
{
    const std::int32_t admin = Admin();
    AddUser(admin, "kim", kAdminGroupId);
    const std::int32_t kim = Login("kim", "userpass");
    std::vector<SessionInfo> sessions;
    ASSERT_EQ(CALL_OK, m_store->GetLoggedInUsers(admin, sessions));
    ASSERT_EQ(2u, sessions.size());
    std::int32_t kimId = 0, ownId = 0;
    for (const auto& s : sessions)
    {
        EXPECT_NE(kim, s.m_lSessionId);
        EXPECT_NE(admin, s.m_lSessionId);
        (s.m_strUserName == "kim" ? kimId : ownId) = s.m_lSessionId;
        EXPECT_EQ("v2.7", s.m_strClientVersion);
        EXPECT_EQ("Administrators", s.m_strGroupName);
    }
    EXPECT_EQ(CALL_CANNOT_KICK_SELF, m_store->KickOffUser(admin, ownId, 0));
    EXPECT_EQ(CALL_OK, m_store->KickOffUser(admin, kimId, 1));
    std::int32_t granted = 1;
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(kim, 0, granted));
    EXPECT_EQ(0, granted);
    EXPECT_EQ(CALL_NO_LOGIN_EXISTS, m_store->KickOffUser(admin, kimId, 0));
    std::int32_t code = 0;
    Login("kim", "userpass", &code);
    EXPECT_EQ(CALL_ACCOUNT_DISABLED, code);
    // The administrator's own session is untouched.
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(admin, PRIV_ADMINISTER, granted));
}

// Kick-off without disable leaves the account able to log in; the system user cannot be disabled.
TEST_F(SecurityFixture, KickOffWithoutDisableAndSystemUser)
{
    const std::int32_t first = Admin();
    const std::int32_t second = Admin();
    std::vector<SessionInfo> sessions;
    ASSERT_EQ(CALL_OK, m_store->GetLoggedInUsers(first, sessions));
    std::int32_t secondId = 0;
    SessionInfo own;
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(first, own));
    for (const auto& s : sessions)
        if (s.m_lSessionId != own.m_lSessionId)
            secondId = s.m_lSessionId;
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->KickOffUser(first, secondId, 1));
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(second, 0, granted)) << "a refused kick-off ends nothing";
    EXPECT_EQ(CALL_OK, m_store->KickOffUser(first, secondId, 0));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(second, 0, granted));
    Admin();
}

// Tokens are non-zero, distinct among many logins, and every bit varies: nothing sequential or guessable.
TEST_F(SecurityFixture, TokensAreDistinctAndUnpredictable)
{
    std::set<std::int32_t> seen;
    std::uint32_t ones = 0, zeros = 0;
    std::set<std::int64_t> steps;
    std::int32_t previous = 0;
    for (int i = 0; i < 400; ++i)
    {
        const std::int32_t t = Admin();
        ASSERT_NE(0, t);
        EXPECT_TRUE(seen.insert(t).second) << "token repeated";
        ones |= static_cast<std::uint32_t>(t);
        zeros |= ~static_cast<std::uint32_t>(t);
        if (i)
            steps.insert(static_cast<std::int64_t>(t) - previous);
        previous = t;
    }
    EXPECT_EQ(0xFFFFFFFFu, ones);
    EXPECT_EQ(0xFFFFFFFFu, zeros);
    EXPECT_GT(steps.size(), 390u) << "tokens follow a pattern";
    EXPECT_EQ(400u, m_store->LiveSessionCount());
}

// The session's own details, for the snapshot servers' user lookup.
TEST_F(SecurityFixture, SessionInfoNamesTheUser)
{
    const std::int32_t t = Admin();
    SessionInfo info;
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(t, info));
    EXPECT_EQ("admin", info.m_strUserName);
    EXPECT_EQ("System Administrator", info.m_strFullName);
    EXPECT_EQ("Administrators", info.m_strGroupName);
    EXPECT_EQ(kAdminGroupId, info.m_nGroupId);
    EXPECT_EQ("v2.7", info.m_strClientVersion);
}

// Passwords are stored only as slow hashes: the file holds neither the password nor anything unsalted.
TEST_F(SecurityFixture, PasswordsAreStoredHashed)
{
    ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, kServiceUserName, "s3cretvalue", HashCost::Minimal,
                                                   nullptr));
    m_store.reset();
    std::string bytes;
    for (const char* suffix : {"", "-wal"})
    {
        std::ifstream in(m_path.string() + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(std::string::npos, bytes.find("s3cretvalue"));
    EXPECT_NE(std::string::npos, bytes.find("$argon2id$"));
    Reopen();
    Login(kServiceUserName, "s3cretvalue");
    EXPECT_EQ(CALL_NO_USER_EXISTS,
              CSecurityStore::SetPassword(m_path, "ghost", "ghostpass", HashCost::Minimal, nullptr));
    std::string error;
    EXPECT_EQ(CALL_IGNORED,
              CSecurityStore::SetPassword(m_path, kServiceUserName, "", HashCost::Minimal, &error));
    EXPECT_NE(std::string::npos, error.find("at least 8 characters")) << "the refusal says why: " << error;
}
// A version text that is not a short plain text is no version the server serves: one holding a NUL (which
// once cut it to "v2.7"), and one of 500 KB (which once went into the logged-in list as it came).
TEST_F(SecurityFixture, VersionTextsThatAreNoVersion)
{
    for (const std::string& version :
         {std::string("v2.7\0junk", 9), std::string("v2.7") + std::string(500000, 'x')})
    {
        std::string serverVersion;
        std::int32_t token = -1;
        EXPECT_EQ(CALL_VERSION_MISMATCH, m_store->Login("admin", "adminpass", &version, serverVersion, token))
            << version.size() << " bytes";
        EXPECT_EQ(0, token);
    }
}

// The database and its journal files are private (0600) whatever the umask; a database that others may read
// is refused at open with a text naming the file and its mode; the administrator command's init makes it
// private again, and it opens.
TEST_F(SecurityFixture, DatabaseIsPrivate)
{
    EXPECT_EQ(0600u, ModeOf(m_path.string()));
    EXPECT_EQ(0600u, ModeOf(m_path.string() + "-wal"));
    EXPECT_EQ(0600u, ModeOf(m_path.string() + "-shm"));
    m_store.reset();
    for (const char* suffix : {"", "-wal"})
    {
        ASSERT_EQ(0, ::chmod((m_path.string() + suffix).c_str(), 0664));
        std::unique_ptr<CSecurityStore> refused;
        std::string error;
        EXPECT_HR(E_ACCESSDENIED, CSecurityStore::Open(m_path, SecurityOptions{}, refused, &error)) << suffix;
        EXPECT_FALSE(refused);
        EXPECT_NE(std::string::npos, error.find(m_path.string() + suffix)) << error;
        EXPECT_NE(std::string::npos, error.find("0664")) << error;
        error.clear();
        EXPECT_EQ(CALL_NO_DATABASE_EXISTS, CSecurityStore::SetPassword(m_path, kSystemUserName, "otherpass",
                                                                       HashCost::Minimal, &error));
        EXPECT_NE(std::string::npos, error.find("0664")) << error;
        std::vector<std::string> changed;
        ASSERT_HR(S_OK, CSecurityStore::MakePrivate(m_path, changed, &error));
        EXPECT_EQ(std::vector<std::string>{m_path.string() + suffix}, changed);
        EXPECT_EQ(0600u, ModeOf(m_path.string() + suffix));
    }
    Reopen();
    Login(kSystemUserName, "adminpass");
}

// An account without a password costs a login one hash like any other (against a dummy hash), so that the
// time does not tell which accounts have none.
TEST_F(SecurityFixture, AccountWithoutPasswordStillHashes)
{
    const long long before = HashesRun();
    std::int32_t code = 0;
    Login(kServiceUserName, "anything1", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    EXPECT_EQ(before + 1, HashesRun());
    Login(kSystemUserName, "wrongpass", &code);
    EXPECT_EQ(before + 2, HashesRun());
}

// The test cost works only in test builds (this one); a hash of a lower cost than the server's is made again
// at the next successful login, and not at a failed one.
TEST_F(SecurityFixture, LowCostHashUpgradedAtLogin)
{
    EXPECT_TRUE(TestHashCostAllowed());
    EXPECT_EQ(HashCost::Minimal, EffectiveCost(HashCost::Minimal));
    const std::string cheap = StoredHash(m_path, kSystemUserName);
    ASSERT_TRUE(HashBelowCost(cheap, HashCost::Interactive)) << cheap;
    EXPECT_FALSE(HashBelowCost(cheap, HashCost::Minimal));
    m_store.reset();
    SecurityOptions production;
    production.m_cost = HashCost::Interactive;
    ASSERT_HR(S_OK, CSecurityStore::Open(m_path, production, m_store, nullptr));
    std::int32_t code = 0;
    Login(kSystemUserName, "wrongpass", &code);
    EXPECT_EQ(cheap, StoredHash(m_path, kSystemUserName)) << "a failed login changes nothing";
    Login(kSystemUserName, "adminpass");
    const std::string strong = StoredHash(m_path, kSystemUserName);
    EXPECT_NE(cheap, strong);
    EXPECT_FALSE(HashBelowCost(strong, HashCost::Interactive)) << strong;
    EXPECT_NE(std::string::npos, strong.find("$m=65536,")) << strong;
    Login(kSystemUserName, "adminpass");
    EXPECT_EQ(strong, StoredHash(m_path, kSystemUserName)) << "made once";
}
} // namespace
} // namespace zp::security::testing
