// User and group administration in the security store: every code the callers word, the rule that the last
// administrator stays, group deletion taking its users with it, and the hidden control units.
#include "SecurityFixture.h"

#include <algorithm>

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
    return std::any_of(users.begin(), users.end(), [&](const UserInfo& u) { return u.m_strUserName == name; });
}

// Adding users: the codes for an existing name, an unknown group, a malformed name, a caller without the
// right and a caller whose session ended.
TEST_F(SecurityFixture, AddUserCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    const std::int32_t pat = Login("pat", "pw");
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

// Changing one's own password needs only the session and the right old password; a reset account's old
// password is the empty text; an empty new password is refused.
TEST_F(SecurityFixture, ChangeAndResetPassword)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain, "first");
    const std::int32_t pat = Login("pat", "first");
    EXPECT_EQ(CALL_NO_PERMISSION, m_store->ChangePassword(pat, "wrong", "second"));
    EXPECT_EQ(CALL_IGNORED, m_store->ChangePassword(pat, "first", ""));
    EXPECT_EQ(CALL_OK, m_store->ChangePassword(pat, "first", "second"));
    std::int32_t code = 0;
    Login("pat", "first", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    Login("pat", "second");

    EXPECT_EQ(CALL_NO_PERMISSION, m_store->ResetPassword(pat, "pat")) << "needs bit 4";
    EXPECT_EQ(CALL_NO_USER_EXISTS, m_store->ResetPassword(admin, "ghost"));
    EXPECT_EQ(CALL_OK, m_store->ResetPassword(admin, "pat"));
    Login("pat", "second", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code);
    Login("pat", "", &code);
    EXPECT_EQ(CALL_NO_PERMISSION, code) << "no usable password after a reset";
    EXPECT_EQ(CALL_OK, m_store->ChangePassword(pat, "", "third"));
    Login("pat", "third");
}

// Updating users: renaming, the refusals for a logged-in user, the system user and unknown names; one's own
// details can be edited while logged in.
TEST_F(SecurityFixture, UpdateUserCodes)
{
    const std::int32_t admin = Admin();
    const std::int32_t plain = AddGroup(admin, "Plain", PRIV_LAUNCH_MONITORING);
    AddUser(admin, "pat", plain);
    AddUser(admin, "lou", plain);
    Login("lou", "pw");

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
    Login("patrick", "pw");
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
    Login("lou", "pw");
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
    const std::int32_t ann = Login("ann", "pw");
    // With ann an administrator too, the administrator group may lose the right ...
    EXPECT_EQ(CALL_OK, m_store->UpdateGroup(admin, kAdminGroupId, Group("Administrators", PRIV_LAUNCH_MONITORING)));
    // ... and ann is now the last one (the service account does not count).
    EXPECT_EQ(CALL_CANNOT_DELETE_LAST_ADMIN, m_store->DeleteUser(ann, "ann"));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateUser(ann, "ann", User("ann", ops, 0)));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateUser(ann, "ann", User("ann", plain)));
    EXPECT_EQ(CALL_CANNOT_DISABLE_LAST_ADMIN, m_store->UpdateGroup(ann, ops, Group("Ops", PRIV_BACKUP)));
    EXPECT_EQ(CALL_CANNOT_DELETE_ADMIN, m_store->DeleteGroup(ann, ops));
    const std::int32_t annAgain = Login("ann", "pw");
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
    const std::int32_t bob = Login("bob", "pw");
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
    const auto field = std::find_if(groups.begin(), groups.end(), [](const GroupInfo& x) { return x.m_strName == "Field"; });
    ASSERT_NE(groups.end(), field);
    EXPECT_EQ((std::vector<std::int32_t>{5, 7, 9}), field->m_hiddenUnits);
    AddUser(admin, "fay", field->m_nGroupId);
    const std::int32_t fay = Login("fay", "pw");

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
    const std::int32_t pat = Login("pat", "pw");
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
