// CSecurityStore: the users, groups and sessions of the security server. Accounts and groups are kept in the
// security database (one object database) and mirrored in memory; sessions live only in memory, so that the
// permission check, the hottest call of the system, never touches the database.
//
// A session:
//   live (Login: random token and session id) --no activity for the session time-out----> ended (expired)
//                                              --KickOffUser-------------------------------^
//                                              --its login object is released (EndSessions)-^
// Activity is any call carrying the token and every ping of the login object that made it (Touch). The
// central server's service account is exempt from the time-out: its session lasts as long as its login object
// (which the remoting layer also frees when the central server's connection is lost), so that a quiet system
// does not log its own server out. An ended token answers CALL_USER_NOT_LOGGED (30) for a day (the latest
// 100,000 ended tokens); an unknown token answers CALL_NO_PERMISSION.
//
// Rules the store keeps whatever the client does: at least one enabled account (other than the service
// account) whose group holds "Administer Zephrin" (bit 4) always remains; the database initialisation's
// accounts (the system user and the central server's service account) can be neither deleted nor disabled;
// the administrator group (id 1) cannot be deleted.
//
// The database and its journal files are private to the server's user (0600): they hold every hash. Open
// refuses a database that others may read or write.
//
// Every method is thread-safe. m_mutex guards the maps: CheckPermission and the queries share it, every
// change holds it alone for its whole transaction. Login hashes outside the lock.
#pragma once

#include "Com/HResult.h"
#include "Outside/SecurityServer/PasswordHash.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zp::objectstore
{
class Database;
}

namespace zp::security
{
using Clock = std::chrono::steady_clock;

struct SecurityOptions
{
    HashCost m_cost = HashCost::Interactive;
    std::chrono::seconds m_sessionTimeout{360}; // three missed pings of 120 s
    int m_maxGroups = 100;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); }; // tests step time
};

struct UserInfo
{
    std::string m_strUserName;
    std::string m_strFullName;
    std::string m_strNotes;
    std::string m_strEmail;
    std::int32_t m_lAccessEnabled = 1;
    std::int32_t m_nGroupId = 0;
    std::string m_strGroupName; // answers only
    std::int32_t m_lKind = 0;
};

struct GroupInfo
{
    std::int32_t m_nGroupId = 0;
    std::string m_strName;
    std::string m_strDescription;
    std::int32_t m_lMask = 0;
    std::int32_t m_lPassThrough = 1;
    std::vector<std::int32_t> m_hiddenUnits;
};

struct GroupUser
{
    std::string m_strFullName;
    std::string m_strUserName;
    std::string m_strStatus; // "Logged In", "Enabled" or "Disabled"
};

struct SessionInfo
{
    std::string m_strUserName;
    std::string m_strFullName;
    std::string m_strGroupName;
    std::int32_t m_nGroupId = 0;
    std::string m_strClientVersion;
    std::int32_t m_lSessionId = 0; // the opaque id of GetLoggedInUsers and KickOffUser
};

// The database initialisation's accounts and groups.
inline constexpr const char* kSystemUserName = "admin";
inline constexpr const char* kServiceUserName = "zpserver";
inline constexpr std::int32_t kAdminGroupId = 1;
inline constexpr std::int32_t kServiceGroupId = 2;

// Limits of what the store keeps, in characters (UTF-8 code points). The e-mail address is the user dialog's
// field; the others bound names and free texts alike. Longer input answers CALL_IGNORED and changes nothing.
inline constexpr std::size_t kMaxNameLength = 255;  // user names, full names, group names, e-mail addresses
inline constexpr std::size_t kMaxTextLength = 1024; // notes, group descriptions
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxVersionBytes = 16; // the client's version text ("v2.7")
inline constexpr unsigned kDatabaseMode = 0600;

class CSecurityStore
{
public:
    // DBINIT: a fresh database at path (mode 0600, replacing any file) with the administrator group, the
    // central server's group, the system user and the service account, none of them with a password.
    // Failures, with a text: the database layer's HRESULT, E_FAIL when writing the records fails.
    [[nodiscard]] static HRESULT InitializeDatabase(const std::filesystem::path& path, std::string* error);
    // S_OK when the database and its journal files (those that exist) are private: no right for group or
    // others. E_ACCESSDENIED with a text naming the file and its mode otherwise.
    [[nodiscard]] static HRESULT CheckPrivate(const std::filesystem::path& path, std::string* error);
    // Takes group's and others' rights away from the database and its journal files (a site made before they
    // were private); changed names the files it changed. E_ACCESSDENIED with a text when a file's mode cannot
    // be changed.
    // A database made before the central server's group held the plan right (which a new card's ports need):
    // the right is added to that group when it still holds the add right it was made with; mended says
    // whether it was. The database layer's HRESULT with a text on failure.
    [[nodiscard]] static HRESULT MendServiceGroup(const std::filesystem::path& path, bool& mended,
                                                  std::string* error);
    [[nodiscard]] static HRESULT MakePrivate(const std::filesystem::path& path,
                                             std::vector<std::string>& changed, std::string* error);
    // Opens the database and loads accounts and groups. Failures, each with a text: E_ACCESSDENIED when a
    // file is not private (CheckPrivate), the database layer's HRESULT, E_FAIL when the cryptographic library
    // cannot start or the file is no security database, E_OUTOFMEMORY when the dummy hash cannot be made.
    [[nodiscard]] static HRESULT Open(const std::filesystem::path& path, const SecurityOptions& options,
                                      std::unique_ptr<CSecurityStore>& out, std::string* error);
    // The administrator command: sets an account's password in the database at path (the server need not
    // run; a running one reads the hash at the next login). CALL_OK, CALL_NO_USER_EXISTS, CALL_IGNORED (a
    // password shorter than kMinPasswordLength), CALL_NO_DATABASE_EXISTS (missing, not private or not
    // readable) or CALL_MISC_OSTORE_ERROR (hashing or writing failed); every failure but
    // CALL_NO_USER_EXISTS with a text.
    static std::int32_t SetPassword(const std::filesystem::path& path, const std::string& user,
                                    const std::string& password, HashCost cost, std::string* error);

    ~CSecurityStore();
    CSecurityStore(const CSecurityStore&) = delete;
    CSecurityStore& operator=(const CSecurityStore&) = delete;

    // clientVersion null: the old interface, without a version exchange. serverVersion gets the server's
    // text. Runs one slow hash (two when the stored hash is of a lower cost and is made again): call it where
    // hashing is bounded. An account without a password is compared with a dummy hash, so that the time
    // does not tell it.
    std::int32_t Login(const std::string& user, const std::string& password, const std::string* clientVersion,
                       std::string& serverVersion, std::int32_t& token);
    std::int32_t CheckPermission(std::int32_t token, std::int32_t bit, std::int32_t& granted);
    // Keeps these sessions alive (a ping of the object that made them).
    void Touch(std::span<const std::int32_t> tokens);
    // Ends these sessions (their login object was released).
    void EndSessions(std::span<const std::int32_t> tokens);
    std::int32_t GetSessionInfo(std::int32_t token, SessionInfo& info);

    std::int32_t GetUser(std::int32_t token, const std::string& user, UserInfo& info);
    std::int32_t GetUserList(std::int32_t token, std::vector<UserInfo>& users);
    std::int32_t GetGroup(std::int32_t token, std::int32_t groupId, GroupInfo& group,
                          std::vector<GroupUser>& users);
    std::int32_t GetGroupList(std::int32_t token, std::vector<GroupInfo>& groups);
    std::int32_t GetLoggedInUsers(std::int32_t token, std::vector<SessionInfo>& sessions);

    std::int32_t AddUser(std::int32_t token, const UserInfo& user);
    std::int32_t ChangePassword(std::int32_t token, const std::string& oldPassword,
                                const std::string& newPassword);
    std::int32_t UpdateUser(std::int32_t token, const std::string& loadedUser, const UserInfo& user);
    std::int32_t DeleteUser(std::int32_t token, const std::string& user);
    std::int32_t ResetPassword(std::int32_t token, const std::string& user);
    // The administrator's password for an account: 15 for a too short password or the service account,
    // otherwise hashed (one slow hash: call it where hashing is bounded) and every session of the account
    // ended, the caller's own too.
    std::int32_t SetUserPassword(std::int32_t token, const std::string& user, const std::string& password);
    std::int32_t AddGroup(std::int32_t token, const GroupInfo& group);
    std::int32_t UpdateGroup(std::int32_t token, std::int32_t groupId, const GroupInfo& group);
    std::int32_t DeleteGroup(std::int32_t token, std::int32_t groupId);
    std::int32_t GetHiddenUnits(std::int32_t token, const std::string& user,
                                std::vector<std::int32_t>& units);
    std::int32_t QNBRemoved(std::int32_t token, std::int32_t qnbUID);
    std::int32_t IsQNBHiddenForUser(std::int32_t token, const std::string& user, std::int32_t qnbUID);
    std::int32_t KickOffUser(std::int32_t token, std::int32_t sessionId, std::int32_t disable);

    // How many sessions are live (tests and diagnostics).
    std::size_t LiveSessionCount();
    // True when the token was never handed out or was forgotten: neither live nor recently ended.
    bool IsUnknownToken(std::int32_t token);
    // Whether an account of that (lower-case) name exists.
    bool HasUser(const std::string& user);

    // The login throttle's failures in a row that outlive the server (LoginThrottle.h keys): stored, or
    // removed when failures is 0; loaded, those whose last failure is not older than maxAge (older ones
    // are removed). Times in seconds since 1970 (UTC). A database error is logged and otherwise ignored.
    struct ThrottleRecord
    {
        std::string key;
        int failures = 0;
        double lastFailure = 0;
    };
    void SaveThrottle(const ThrottleRecord& record);
    std::vector<ThrottleRecord> LoadThrottle(double now, double maxAge);
    // The user of a live session, or empty (for log lines).
    std::string SessionUserName(std::int32_t token);

    // True when the name is a valid account name: lower case letters and digits, not empty.
    static bool IsValidUserName(const std::string& name);
    // True when the password has fewer than kMinPasswordLength characters, or nothing but blanks (spaces,
    // tabs, line breaks), which a guesser tries first.
    static bool IsTooShortPassword(const std::string& password);

private:
    struct Session
    {
        std::int32_t m_lSessionId = 0;
        std::string m_strUserName;
        std::string m_strClientVersion;
        bool m_bPinned = false; // the service account: no time-out
        std::atomic<Clock::rep> m_lastSeen{0};
    };
    struct Group
    {
        GroupInfo m_info;
    };

    CSecurityStore(std::shared_ptr<zp::objectstore::Database> db, const SecurityOptions& options);
    [[nodiscard]] HRESULT Load(std::string* error);

    // The caller's session, or the code that refuses it. Shared or exclusive lock held; touches the session.
    std::int32_t Authorize(std::int32_t token, std::int32_t bit, const Session** session = nullptr);
    // Authorize for user and group administration: bit 4, and never from the service account's sessions
    // (it keeps its right for what the central server does, not for managing accounts).
    std::int32_t AuthorizeAdministration(std::int32_t token, const Session** session = nullptr);
    // Ends every session of the user but `keep` (exclusive lock held).
    void EndUserSessions(const std::string& user, std::int32_t keep, Clock::time_point now);
    bool IsExpired(const Session& s, Clock::time_point now) const;
    // Ends expired sessions (exclusive lock held).
    void Sweep(Clock::time_point now);
    void EndSession(std::int32_t token, Clock::time_point now);
    bool UserLoggedIn(const std::string& user, Clock::time_point now) const;
    std::int32_t GroupMask(std::int32_t groupId) const;
    std::string GroupName(std::int32_t groupId) const;
    // How many enabled accounts hold bit 4 with these users and groups.
    static int CountAdministrators(const std::map<std::string, UserInfo>& users,
                                   const std::map<std::int32_t, Group>& groups);
    const Group* FindGroupByName(const std::string& name, std::int32_t except) const;

    std::shared_ptr<zp::objectstore::Database> m_db;
    SecurityOptions m_options;
    std::string m_dummyHash; // compared against when an account has no password

    mutable std::shared_mutex m_mutex;
    std::map<std::string, UserInfo> m_users;                     // by user name
    std::map<std::int32_t, Group> m_groups;                      // by id
    std::unordered_map<std::int32_t, Session> m_sessions;        // by token
    std::unordered_map<std::int32_t, Clock::time_point> m_ended; // ended tokens, when they ended
};
} // namespace zp::security
