// User and group administration in the security store: every code the callers word, the rule that the last
// administrator stays, group deletion taking its users with it, and the hidden control units.
#include "SecurityFixture.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"
#include "Outside/SecurityServer/SecurityRecords.h"

#include <functional>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp::security::testing
{
namespace
{
UserInfo User(const std::string& name, std::int32_t group, std::int32_t enabled = 1)
{
    UserInfo u;
    u.m_strUserName = name;
    u.m_strFullName = "Full " + name;
    u.m_nGroupId = group;
    u.m_lAccessEnabled = enabled;
    return u;
}

GroupInfo Group(const std::string& name, std::int32_t mask, std::vector<std::int32_t> hidden = {})
{
    GroupInfo g;
    g.m_strName = name;
    g.m_lMask = mask;
    g.m_hiddenUnits = std::move(hidden);
    return g;
}

bool Listed(CSecurityStore& store, std::int32_t token, const std::string& name)
{
    std::vector<UserInfo> users;
    EXPECT_EQ(CALL_OK, store.GetUserList(token, users));
    return std::any_of(users.begin(), users.end(),
                       [&](const UserInfo& u) { return u.m_strUserName == name; });
}

// Adding users: the codes for an existing name, an unknown group, a malformed name, a caller without the
// right and a caller whose session ended.
TEST_F(SecurityFixture, AddUserCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    const std::int32_t pat = Login("pat", "userpass");
    const std::int32_t ended = Admin();
    std::vector<SessionInfo> sessions;
    ASSERT_EQ(CALL_OK, m_store->GetLoggedInUsers(admin, sessions));
    SessionInfo endedInfo;
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(ended, endedInfo));
    ASSERT_EQ(CALL_OK, m_store->KickOffUser(admin, endedInfo.m_lSessionId, 0));

    struct Row
    {
        const char* name;
        std::int32_t token;
        UserInfo user;
        std::int32_t code;
    } rows[] = {
        {"new user", admin, User("newbie", plain), CALL_OK},
        {"capitals and blanks are folded", admin, User("  Second ", plain), CALL_OK},
        {"existing user", admin, User("pat", plain), CALL_USER_ALREADY_EXISTS},
        {"unknown group", admin, User("other", 77), CALL_NO_GROUP_EXISTS},
        {"underscore", admin, User("bad_name", plain), CALL_IGNORED},
        {"empty name", admin, User("", plain), CALL_IGNORED},
        {"caller without bit 4", pat, User("other", plain), CALL_NO_PERMISSION},
        {"ended session", ended, User("other", plain), CALL_USER_NOT_LOGGED},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.code, m_store->AddUser(r.token, r.user)) << r.name;
    EXPECT_TRUE(Listed(*m_store, admin, "second"));
    EXPECT_FALSE(Listed(*m_store, admin, "other"));
    // A new account has no password: it cannot log in until one is set.
    std::int32_t code = 0;
    Login("newbie", "", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
}

// Changing one's own password needs only the session and the right old password; a new password shorter
// than 8 characters is refused; a change ends the account's other sessions. A reset ends every session of
// the account and leaves it without a usable password, which ChangePassword cannot then choose (only the
// administrator command sets it): a session that outlived a reset gets code 1.
TEST_F(SecurityFixture, ChangeAndResetPassword)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain, "firstpass");
    const std::int32_t pat = Login("pat", "firstpass");
    const std::int32_t patElsewhere = Login("pat", "firstpass");
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->ChangePassword(pat, "wrong", "secondpass"));
    EXPECT_EQ(CALL_IGNORED, m_store->ChangePassword(pat, "firstpass", ""));
    EXPECT_EQ(CALL_IGNORED, m_store->ChangePassword(pat, "firstpass", "seven77")) << "7 characters";
    EXPECT_EQ(CALL_OK, m_store->ChangePassword(pat, "firstpass", "secondpass"));
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(pat, 0, granted)) << "the changing session lives on";
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(patElsewhere, 0, granted))
        << "the other one ends";
    std::int32_t code = 0;
    Login("pat", "firstpass", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    const std::int32_t patAgain = Login("pat", "secondpass");

    EXPECT_EQ(CALL_NO_PERMISSION, m_store->ResetPassword(pat, "pat")) << "needs bit 4";
    EXPECT_EQ(CALL_NO_USER_EXISTS, m_store->ResetPassword(admin, "ghost"));
    EXPECT_EQ(CALL_OK, m_store->ResetPassword(admin, "pat"));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(pat, 0, granted))
        << "a reset ends every session";
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(patAgain, 0, granted));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->ChangePassword(pat, "", "thirdpass"));
    Login("pat", "secondpass", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    Login("pat", "", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code) << "no usable password after a reset";

    // A session alive while the hash is empty (a reset racing a login): the empty old password is refused.
    ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, "pat", "fourthpass", HashCost::Minimal, nullptr));
    const std::int32_t racing = Login("pat", "fourthpass");
    {
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(m_path, zp::objectstore::OpenMode::Update, db));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("test_clear_hash"),
                                        zp::objectstore::TransactionKind::Update,
                                        [](zp::objectstore::Transaction& tx)
                                        {
                                            for (CSecUser* u : tx.Select(zp::objectstore::Query<CSecUser>()))
                                                if (u->m_strUserName == "pat")
                                                    u->m_strPasswordHash.clear();
                                        });
    }
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->ChangePassword(racing, "", "thirdpass"));
    Login("pat", "thirdpass", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
}

// The last enabled administrator who can log in cannot reset its own password into an account nobody can
// log in to (22, nothing changed); once another administrator has a password, it can, and its sessions end.
TEST_F(SecurityFixture, LastAdministratorKeepsAPassword)
{
    const std::int32_t admin = Admin();
    AddUser(admin, "olga", kAdminGroupId, "olgapass");
    ASSERT_EQ(CALL_OK, m_store->ResetPassword(admin, "olga"));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->ResetPassword(admin, "admin"))
        << "olga is an administrator without a password";
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(admin, PRIV_ADMINISTER, granted));
    Login("admin", "adminpass");
    ASSERT_EQ(CALL_OK, CSecurityStore::SetPassword(m_path, "olga", "olgapass", HashCost::Minimal, nullptr));
    EXPECT_EQ(CALL_OK, m_store->ResetPassword(admin, "admin"));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, m_store->CheckPermission(admin, 0, granted));
    std::int32_t code = 0;
    Login("admin", "adminpass", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    Login("olga", "olgapass");
}

// The central server's service account keeps its group's rights for what the central server does (the
// checks, the removal report, the hidden-unit question) but is refused every user and group administration.
TEST_F(SecurityFixture, ServiceAccountAdministersNobody)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    ASSERT_EQ(CALL_OK,
              CSecurityStore::SetPassword(m_path, kServiceUserName, "servicepw", HashCost::Minimal, nullptr));
    const std::int32_t server = Login(kServiceUserName, "servicepw");
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(server, PRIV_ADMINISTER, granted));
    EXPECT_EQ(1, granted);
    EXPECT_EQ(CALL_OK, m_store->QNBRemoved(server, 77));
    EXPECT_EQ(CALL_OK, m_store->IsQNBHiddenForUser(server, "pat", 77));

    std::vector<SessionInfo> sessions;
    ASSERT_EQ(CALL_OK, m_store->GetLoggedInUsers(admin, sessions));
    std::int32_t adminSession = 0;
    for (const auto& s : sessions)
        if (s.m_strUserName == "admin")
            adminSession = s.m_lSessionId;
    UserInfo newUser;
    newUser.m_strUserName = "sam";
    newUser.m_nGroupId = plain;
    UserInfo patInfo;
    ASSERT_EQ(CALL_OK, m_store->GetUser(admin, "pat", patInfo));
    patInfo.m_nGroupId = kAdminGroupId;
    GroupInfo everything;
    everything.m_strName = "Everything";
    everything.m_lMask = kAllPrivileges;
    GroupInfo plainUpdated = everything;
    plainUpdated.m_strName = "Plain";
    struct Row
    {
        const char* name;
        std::function<std::int32_t()> call;
    } rows[] = {
        {"create a user", [&] { return m_store->AddUser(server, newUser); }},
        {"update a user (into the administrators)",
         [&] { return m_store->UpdateUser(server, "pat", patInfo); }},
        {"delete a user", [&] { return m_store->DeleteUser(server, "pat"); }},
        {"reset a password", [&] { return m_store->ResetPassword(server, "admin"); }},
        {"create a group", [&] { return m_store->AddGroup(server, everything); }},
        {"change a group's permissions", [&] { return m_store->UpdateGroup(server, plain, plainUpdated); }},
        {"delete a group", [&] { return m_store->DeleteGroup(server, plain); }},
        {"kick off and disable", [&] { return m_store->KickOffUser(server, adminSession, 1); }},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CALL_NO_PERMISSION, r.call()) << r.name;
    GroupInfo group;
    std::vector<GroupUser> members;
    ASSERT_EQ(CALL_OK, m_store->GetGroup(admin, plain, group, members));
    EXPECT_EQ(PRIV_LAUNCH_MONITORING, group.m_lMask);
    ASSERT_EQ(1u, members.size());
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(admin, PRIV_ADMINISTER, granted));
    // The administrator still can.
    EXPECT_EQ(CALL_OK, m_store->AddUser(admin, newUser));
}

// Limits of the texts the store keeps, one row per boundary: each field at its size and one character past
// it (characters, not bytes: a two-byte letter counts once), and passwords at 7 and 8 characters.
TEST_F(SecurityFixture, TextLimits)
{
    const std::int32_t admin = Admin();
    const std::string n255(kMaxNameLength, 'n'), n256(kMaxNameLength + 1, 'n');
    const std::string t1024(kMaxTextLength, 't'), t1025(kMaxTextLength + 1, 't');
    std::string wide255;
    for (std::size_t i = 0; i < kMaxNameLength; ++i)
        wide255 += "\xC3\xA9"; // é
    struct UserRow
    {
        const char* name;
        std::string field;
        std::string UserInfo::*member;
        std::int32_t code;
    } userRows[] = {
        {"full name at 255", n255, &UserInfo::m_strFullName, CALL_OK},
        {"full name of 255 two-byte letters", wide255, &UserInfo::m_strFullName, CALL_OK},
        {"full name at 256", n256, &UserInfo::m_strFullName, CALL_IGNORED},
        {"e-mail at 255", n255, &UserInfo::m_strEmail, CALL_OK},
        {"e-mail at 256", n256, &UserInfo::m_strEmail, CALL_IGNORED},
        {"notes at 1024", t1024, &UserInfo::m_strNotes, CALL_OK},
        {"notes at 1025", t1025, &UserInfo::m_strNotes, CALL_IGNORED},
        {"user name at 256", n256, &UserInfo::m_strUserName, CALL_IGNORED},
    };
    int n = 0;
    for (const UserRow& r : userRows)
    {
        UserInfo u;
        u.m_strUserName = "limit" + std::to_string(n++);
        u.m_nGroupId = kAdminGroupId;
        u.*r.member = r.field;
        EXPECT_EQ(r.code, m_store->AddUser(admin, u)) << r.name;
        UserInfo existing;
        existing.m_strUserName = kSystemUserName;
        existing.m_nGroupId = kAdminGroupId;
        existing.*r.member = r.field;
        if (r.member != &UserInfo::m_strUserName)
        {
            EXPECT_EQ(r.code, m_store->UpdateUser(admin, kSystemUserName, existing)) << r.name << " (update)";
        }
    }
    struct GroupRow
    {
        const char* name;
        std::string groupName, description;
        std::int32_t code;
    } groupRows[] = {
        {"group name at 255", n255, "", CALL_OK},
        {"group name at 256", n256, "", CALL_IGNORED},
        {"description at 1024", "d1024", t1024, CALL_OK},
        {"description at 1025", "d1025", t1025, CALL_IGNORED},
    };
    for (const GroupRow& r : groupRows)
    {
        GroupInfo g;
        g.m_strName = r.groupName;
        g.m_strDescription = r.description;
        EXPECT_EQ(r.code, m_store->AddGroup(admin, g)) << r.name;
        g.m_strName = "Administrators";
        g.m_lMask = kAllPrivileges;
        if (!r.description.empty())
        {
            EXPECT_EQ(r.code, m_store->UpdateGroup(admin, kAdminGroupId, g)) << r.name << " (update)";
        }
    }
    EXPECT_EQ(CALL_IGNORED,
              CSecurityStore::SetPassword(m_path, kSystemUserName, "seven77", HashCost::Minimal, nullptr));
    EXPECT_EQ(CALL_OK,
              CSecurityStore::SetPassword(m_path, kSystemUserName, "eight888", HashCost::Minimal, nullptr));
    const std::int32_t again = Login(kSystemUserName, "eight888");
    EXPECT_EQ(CALL_IGNORED, m_store->ChangePassword(again, "eight888", "sevén7")) << "7 characters, 8 bytes";
    EXPECT_EQ(CALL_OK, m_store->ChangePassword(again, "eight888", "eightén8"));
}

// Updating users: renaming, the refusals for a logged-in user, the system user and unknown names; one's own
// details can be edited while logged in.
TEST_F(SecurityFixture, UpdateUserCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    AddUser(admin, "lou", plain);
    Login("lou", "userpass");

    UserInfo ownDetails = User("admin", kAdminGroupId);
    ownDetails.m_strFullName = "Chief";
    struct Row
    {
        const char* name;
        const char* loaded;
        UserInfo user;
        std::int32_t code;
    } rows[] = {
        {"rename", "pat", User("patrick", plain), CALL_OK},
        {"rename onto an existing name", "patrick", User("lou", plain), CALL_USER_ALREADY_EXISTS},
        {"unknown loaded user", "ghost", User("ghost", plain), CALL_NO_USER_EXISTS},
        {"unknown group", "patrick", User("patrick", 99), CALL_NO_GROUP_EXISTS},
        {"disable the system user", "admin", User("admin", kAdminGroupId, 0), CALL_CANNOT_DISABLE_LAST_ADMIN},
        {"disable a logged-in user", "lou", User("lou", plain, 0), CALL_USER_CURRENTLY_LOGGED},
        {"rename a logged-in user", "lou", User("louis", plain), CALL_USER_CURRENTLY_LOGGED},
        {"own details while logged in", "admin", ownDetails, CALL_OK},
        {"details of a logged-in user", "lou", User("lou", plain), CALL_OK},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.code, m_store->UpdateUser(admin, r.loaded, r.user)) << r.name;
    Login("patrick", "userpass");
    UserInfo info;
    ASSERT_EQ(CALL_OK, m_store->GetUser(admin, "admin", info));
    EXPECT_EQ("Chief", info.m_strFullName);
    EXPECT_EQ(CALL_NO_USER_EXISTS, m_store->GetUser(admin, "pat", info));
}

// Deleting users: the system-created accounts and logged-in users are refused.
TEST_F(SecurityFixture, DeleteUserCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    AddUser(admin, "lou", plain);
    Login("lou", "userpass");
    EXPECT_EQ(CALL_CANNOT_DELETE_LAST_ADMIN, m_store->DeleteUser(admin, "admin"));
    EXPECT_EQ(CALL_CANNOT_DELETE_LAST_ADMIN, m_store->DeleteUser(admin, "zpserver"));
    EXPECT_EQ(CALL_USER_CURRENTLY_LOGGED, m_store->DeleteUser(admin, "lou"));
    EXPECT_EQ(CALL_NO_USER_EXISTS, m_store->DeleteUser(admin, "ghost"));
    EXPECT_EQ(CALL_OK, m_store->DeleteUser(admin, "pat"));
    EXPECT_FALSE(Listed(*m_store, admin, "pat"));
    // The deletion is stored, not only remembered.
    Reopen();
    const std::int32_t again = Admin();
    EXPECT_FALSE(Listed(*m_store, again, "pat"));
    EXPECT_TRUE(Listed(*m_store, again, "lou"));
}

// The last enabled administrator stays, however the change is attempted: deleting, disabling, moving him to
// a group without the right, stripping the right from his group, or kicking him off with disable.
TEST_F(SecurityFixture, LastAdministratorIsProtected)
{
    const std::int32_t admin = Admin();
    const std::int32_t ops = AddGroup(admin, "Ops", PRIV_ADMINISTER);
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "ann", ops);
    const std::int32_t ann = Login("ann", "userpass");
    // With ann an administrator too, the administrator group may lose the right ...
    EXPECT_EQ(CALL_OK,
              m_store->UpdateGroup(admin, kAdminGroupId, Group("Administrators", PRIV_LAUNCH_MONITORING)));
    // ... and ann is now the last one (the service account does not count).
    EXPECT_EQ(CALL_CANNOT_DELETE_LAST_ADMIN, m_store->DeleteUser(ann, "ann"));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateUser(ann, "ann", User("ann", ops, 0)));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateUser(ann, "ann", User("ann", plain)));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateGroup(ann, ops, Group("Ops", PRIV_BACKUP)));
    EXPECT_EQ(CALL_CANNOT_DELETE_ADMIN, m_store->DeleteGroup(ann, ops));
    const std::int32_t annAgain = Login("ann", "userpass");
    SessionInfo annInfo, againInfo;
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(ann, annInfo));
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(annAgain, againInfo));
    EXPECT_EQ(CALL_CANNOT_KICK_SELF, m_store->KickOffUser(ann, annInfo.m_lSessionId, 1));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->KickOffUser(ann, againInfo.m_lSessionId, 1));
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_OK, m_store->CheckPermission(ann, PRIV_ADMINISTER, granted));
    EXPECT_EQ(1, granted);
}

// Groups: duplicate names (in any letter case), the group limit, unknown ids, and the administrator and
// service groups that cannot be deleted.
TEST_F(SecurityFixture, GroupCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t a = AddGroup(admin, "Alpha", 0);
    EXPECT_EQ(CALL_GROUP_ALREADY_EXISTS, m_store->AddGroup(admin, Group("alpha", 0)));
    EXPECT_EQ(CALL_GROUP_ALREADY_EXISTS, m_store->AddGroup(admin, Group(" Administrators ", 0)));
    EXPECT_EQ(CALL_IGNORED, m_store->AddGroup(admin, Group("   ", 0)));
    EXPECT_EQ(CALL_GROUP_ALREADY_EXISTS, m_store->UpdateGroup(admin, a, Group("Central Server", 0)));
    EXPECT_EQ(CALL_OK, m_store->UpdateGroup(admin, a, Group("ALPHA", PRIV_BACKUP)));
    EXPECT_EQ(CALL_NO_GROUP_EXISTS, m_store->UpdateGroup(admin, 42, Group("Nobody", 0)));
    EXPECT_EQ(CALL_NO_GROUP_EXISTS, m_store->DeleteGroup(admin, 42));
    AddGroup(admin, "Beta", 0);
    AddGroup(admin, "Gamma", 0); // the fixture allows five groups
    EXPECT_EQ(CALL_TOO_MANY_GROUPS, m_store->AddGroup(admin, Group("Delta", 0)));
    EXPECT_EQ(CALL_CANNOT_DELETE_ADMIN, m_store->DeleteGroup(admin, kAdminGroupId));
    EXPECT_EQ(CALL_CANNOT_DELETE_LAST_ADMIN, m_store->DeleteGroup(admin, kServiceGroupId));
    EXPECT_EQ(CALL_OK, m_store->DeleteGroup(admin, a));
    EXPECT_EQ(CALL_OK, m_store->AddGroup(admin, Group("Delta", 0))) << "a deleted group frees its place";
    GroupInfo g;
    std::vector<GroupUser> users;
    EXPECT_EQ(CALL_NO_GROUP_EXISTS, m_store->GetGroup(admin, a == 3 ? 99 : a + 100, g, users));
}

// Deleting a group deletes its users; a group with a logged-in user is kept whole.
TEST_F(SecurityFixture, DeleteGroupRemovesItsUsers)
{
    const std::int32_t admin = Admin();
    const std::int32_t crew = AddGroup(admin, "Crew", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "amy", crew);
    AddUser(admin, "bob", crew);
    const std::int32_t bob = Login("bob", "userpass");
    GroupInfo g;
    std::vector<GroupUser> users;
    ASSERT_EQ(CALL_OK, m_store->GetGroup(admin, crew, g, users));
    ASSERT_EQ(2u, users.size());
    EXPECT_EQ("amy", users[0].m_strUserName);
    EXPECT_EQ("Enabled", users[0].m_strStatus);
    EXPECT_EQ("Logged In", users[1].m_strStatus);
    EXPECT_EQ(CALL_USER_CURRENTLY_LOGGED, m_store->DeleteGroup(admin, crew));
    EXPECT_TRUE(Listed(*m_store, admin, "amy"));
    SessionInfo bobInfo;
    ASSERT_EQ(CALL_OK, m_store->GetSessionInfo(bob, bobInfo));
    ASSERT_EQ(CALL_OK, m_store->KickOffUser(admin, bobInfo.m_lSessionId, 0));
    EXPECT_EQ(CALL_OK, m_store->DeleteGroup(admin, crew));
    EXPECT_FALSE(Listed(*m_store, admin, "amy"));
    EXPECT_FALSE(Listed(*m_store, admin, "bob"));
    Reopen();
    EXPECT_FALSE(Listed(*m_store, Admin(), "amy"));
}

// Hidden control units: kept once each, asked per user, and forgotten when the central server reports a
// unit removed.
TEST_F(SecurityFixture, HiddenUnits)
{
    const std::int32_t admin = Admin();
    ASSERT_EQ(CALL_OK, m_store->AddGroup(admin, Group("Field", PRIV_LAUNCH_MONITORING, {5, 7, 5, 9})));
    std::vector<GroupInfo> groups;
    ASSERT_EQ(CALL_OK, m_store->GetGroupList(admin, groups));
    const auto field =
        std::find_if(groups.begin(), groups.end(), [](const GroupInfo& x) { return x.m_strName == "Field"; });
    ASSERT_NE(groups.end(), field);
    EXPECT_EQ((std::vector<std::int32_t>{5, 7, 9}), field->m_hiddenUnits);
    AddUser(admin, "fay", field->m_nGroupId);
    const std::int32_t fay = Login("fay", "userpass");

    EXPECT_EQ(CALL_QNB_HIDDEN, m_store->IsQNBHiddenForUser(admin, "fay", 7));
    EXPECT_EQ(CALL_OK, m_store->IsQNBHiddenForUser(admin, "fay", 8));
    EXPECT_EQ(CALL_OK, m_store->IsQNBHiddenForUser(admin, "admin", 7));
    EXPECT_EQ(CALL_NO_USER_EXISTS, m_store->IsQNBHiddenForUser(admin, "ghost", 7));
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->IsQNBHiddenForUser(fay, "fay", 7));

    std::vector<std::int32_t> units;
    EXPECT_EQ(CALL_OK, m_store->GetHiddenUnits(fay, "fay", units)) << "one's own list needs only the session";
    EXPECT_EQ((std::vector<std::int32_t>{5, 7, 9}), units);
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->GetHiddenUnits(fay, "admin", units));

    EXPECT_EQ(CALL_NO_PERMISSION, m_store->QNBRemoved(fay, 7)) << "needs bit 2";
    EXPECT_EQ(CALL_OK, m_store->QNBRemoved(admin, 7));
    EXPECT_EQ(CALL_OK, m_store->GetHiddenUnits(admin, "fay", units));
    EXPECT_EQ((std::vector<std::int32_t>{5, 9}), units);
    Reopen();
    EXPECT_EQ(CALL_OK, m_store->GetHiddenUnits(Admin(), "fay", units));
    EXPECT_EQ((std::vector<std::int32_t>{5, 9}), units);
}

// Reading accounts: one's own needs only the session, another's or the lists need bit 4.
TEST_F(SecurityFixture, QueriesNeedTheRight)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    const std::int32_t pat = Login("pat", "userpass");
    UserInfo info;
    EXPECT_EQ(CALL_OK, m_store->GetUser(pat, "pat", info));
    EXPECT_EQ("Plain", info.m_strGroupName);
    EXPECT_EQ(CALL_OK, m_store->GetUser(pat, "PAT", info));
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->GetUser(pat, "admin", info));
    std::vector<UserInfo> users;
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->GetUserList(pat, users));
    std::vector<GroupInfo> groups;
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->GetGroupList(pat, groups));
    std::vector<SessionInfo> sessions;
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->GetLoggedInUsers(pat, sessions));
    EXPECT_EQ(CALL_OK, m_store->GetUserList(admin, users));
    EXPECT_EQ(3u, users.size());
}
} // namespace
} // namespace zp::security::testing
