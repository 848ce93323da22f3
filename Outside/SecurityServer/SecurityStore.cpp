// The users, groups and sessions of the security server.
#include "Outside/SecurityServer/SecurityStore.h"

#include "Log/Log.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityRecords.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <compare>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <sstream>
#include <type_traits>
#include <utility>

namespace zp::security
{
// Keeps the accounts, groups and login sessions and decides what a token may do. Open checks the
// file modes and loads groups and users into memory maps, while password hashes stay in the
// database; Login turns a name and a password into a token, which the queries and administration
// calls pass through Authorize or AuthorizeAdministration. Reads hold m_mutex shared.
// Administrative changes hold it exclusively, are checked first, then written to the database, and
// reach the maps only when that worked. Password hashing is slow and runs without the lock, so
// what it relied on is checked again afterwards.
ZP_REGISTER_PERSISTENT(CSecUser)
ZP_REGISTER_PERSISTENT(CSecGroup)
ZP_REGISTER_PERSISTENT(CSecThrottle)

namespace os = zp::objectstore;

namespace
{
constexpr int kSchemaVersion = 1;
// Root made in the same change as the first groups and accounts; Load refuses a database that
// lacks it.
constexpr const char* kInitializedRoot = "SecurityInitialized";
// How long an ended token is remembered, so that its holder hears CALL_USER_NOT_LOGGED and not
// CALL_NO_PERMISSION, the answer for an unknown token.
constexpr auto kEndedKept = std::chrono::hours(24);
// Upper bound on the remembered ended tokens; above it Sweep drops the oldest first.
constexpr std::size_t kEndedLimit = 100000;

constexpr const char* kLogArea = "security";

// Characters of a UTF-8 text (bytes that do not continue a sequence).
std::size_t Characters(const std::string& text)
{
    // Continuation bytes have the top bits 10 and are skipped: the two bytes C3 A9 of one accented
    // letter count as 1. The text is not checked to be valid UTF-8.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The limits count characters, not bytes, so a name with accented letters may take more than
// kMaxNameLength bytes. AddUser and UpdateUser answer CALL_IGNORED when this fails.
bool UserFitsLimits(const UserInfo& u)
{
    return Characters(u.m_strUserName) <= kMaxNameLength && Characters(u.m_strFullName) <= kMaxNameLength &&
           Characters(u.m_strEmail) <= kMaxNameLength && Characters(u.m_strNotes) <= kMaxTextLength;
}

// The number of hidden units is not limited here. AddGroup and UpdateGroup ask after StoredForm,
// so blanks around the name do not count.
bool GroupFitsLimits(const GroupInfo& g)
{
    return Characters(g.m_strName) <= kMaxNameLength && Characters(g.m_strDescription) <= kMaxTextLength;
}

// The files of a database: itself and the journal files SQLite keeps beside it.
std::vector<std::string> DatabaseFiles(const std::filesystem::path& path)
{
    // For a.db the list is a.db, a.db-wal, a.db-shm and a.db-journal. CheckPrivate and MakePrivate
    // walk the same list, because the side files can hold pages of the database, password hashes
    // included.
    std::vector<std::string> files;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        files.push_back(path.string() + suffix);
    return files;
}

// The mask drops the file type bits that st_mode carries too: 0100644 becomes the text 0644.
std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Each byte passes through unsigned char because tolower is undefined for negative values other
// than EOF. It works byte by byte, so in the C locale only A to Z change.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The units 7 and 12 become "7 12". No units give an empty text, which SplitUnits reads back as an
// empty list.
std::string JoinUnits(const std::vector<std::int32_t>& units)
{
    std::string text;
    for (std::int32_t uid : units)
    {
        if (!text.empty())
            text += ' ';
        text += std::to_string(uid);
    }
    return text;
}

// The reverse of JoinUnits. Reading stops at the first thing that is not a number, and what came
// before it is kept.
std::vector<std::int32_t> SplitUnits(const std::string& text)
{
    std::vector<std::int32_t> units;
    std::istringstream in(text);
    for (long long uid; in >> uid;)
        units.push_back(static_cast<std::int32_t>(uid));
    return units;
}

// One hidden unit once, in the order first given.
std::vector<std::int32_t> Unique(const std::vector<std::int32_t>& units)
{
    // The units 5, 3, 5 give 5, 3. Each unit is searched for in the whole result, so the cost
    // grows with the square of the list's length.
    std::vector<std::int32_t> out;
    for (std::int32_t uid : units)
        if (std::find(out.begin(), out.end(), uid) == out.end())
            out.push_back(uid);
    return out;
}

// Clearing the lowest set bit leaves 0 just when one bit was set: 8 & 7 is 0, but 12 & 11 is 8.
// Authorize needs this, since a value with several bits would pass its mask test when the group
// holds just one of them.
bool IsSingleBit(std::int32_t bit)
{
    return bit > 0 && bit <= 16384 && (bit & (bit - 1)) == 0;
}

// The name is compared exactly and records hold it in lower case, so the caller folds it first.
// The record is used only inside the transaction body that asked for it; null means there is none.
CSecUser* FindUserRecord(os::Transaction& tx, const std::string& name)
{
    auto found = tx.Select(os::Query<CSecUser>().Where(os::Member(&CSecUser::m_strUserName) == name));
    return found.empty() ? nullptr : found.front();
}

CSecGroup* FindGroupRecord(os::Transaction& tx, std::int32_t id)
{
    auto found = tx.Select(os::Query<CSecGroup>().Where(os::Member(&CSecGroup::m_nGroupId) == id));
    return found.empty() ? nullptr : found.front();
}

// The password hash and the kind are left alone on purpose: an update must not wipe the password
// or turn a protected account into an ordinary one. A new record keeps its defaults, no password
// and kind 0, Ordinary.
void CopyToRecord(const UserInfo& u, CSecUser& r)
{
    r.m_strUserName = u.m_strUserName;
    r.m_strFullName = u.m_strFullName;
    r.m_strNotes = u.m_strNotes;
    r.m_strEmail = u.m_strEmail;
    r.m_lAccessEnabled = u.m_lAccessEnabled ? 1 : 0;
    r.m_nGroupId = u.m_nGroupId;
}

// The mask and the units are copied as they stand, so AddGroup and UpdateGroup pass the group
// through StoredForm first.
void CopyToRecord(const GroupInfo& g, CSecGroup& r)
{
    r.m_nGroupId = g.m_nGroupId;
    r.m_strName = g.m_strName;
    r.m_strDescription = g.m_strDescription;
    r.m_lMask = g.m_lMask;
    r.m_lPassThrough = g.m_lPassThrough;
    r.m_strHiddenUnits = JoinUnits(g.m_hiddenUnits);
}

// A text of blanks only gives an empty string, which the name checks of the callers then refuse.
std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

// A group as the store keeps it: the name trimmed, only known privileges, each hidden unit once.
GroupInfo StoredForm(const GroupInfo& in)
{
    GroupInfo group = in;
    group.m_strName = Trim(group.m_strName);
    // Unknown bits are dropped without an error, so a later GetGroup may show a smaller mask than
    // the caller sent.
    group.m_lMask &= kAllPrivileges;
    group.m_hiddenUnits = Unique(group.m_hiddenUnits);
    return group;
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// Runs one database change; CALL_MISC_OSTORE_ERROR (with a log line naming the database) when it fails.
std::int32_t Write(os::Database& db, const os::TransactionLabel& label,
                   const std::function<void(os::Transaction&)>& body)
{
    // Only a DatabaseError becomes a code; any other exception passes on to the caller. The memory
    // maps are changed only after CALL_OK, so that they and the database stay alike.
    try
    {
        os::RunTransaction(db, label, os::TransactionKind::Update, body);
        return CALL_OK;
    }
    catch (const os::DatabaseError& e)
    {
        // The message goes in as an argument and not as the format, since it may contain a percent
        // sign.
        zp::log::Write(zp::log::Level::Error, kLogArea, "%s", e.what());
        return CALL_MISC_OSTORE_ERROR;
    }
}

// Copies info over the record find gives, in one change; missing when the database no longer holds it.
template <class Info, class Find>
std::int32_t WriteOver(os::Database& db, const os::TransactionLabel& label, Find find, const Info& info,
                       std::int32_t missing)
{
    // Set inside the transaction, so that a record that is gone can be told from a write that
    // failed.
    bool found = false;
    const std::int32_t written = Write(db, label,
                                       [&](os::Transaction& tx)
                                       {
                                           // The type depends on find, and with info it picks the
                                           // matching CopyToRecord. On null the transaction ends
                                           // without a change.
                                           auto* r = find(tx);
                                           found = r != nullptr;
                                           if (r)
                                               CopyToRecord(info, *r);
                                       });
    // The failure comes first, because found may be true although nothing was kept.
    if (written != CALL_OK)
        return written;
    return found ? CALL_OK : missing;
}
} // namespace

// Upper case fails, so callers fold the name first: "Ann1" is refused, "ann1" passes. The empty
// name needs its own test because all_of is true for an empty range.
bool CSecurityStore::IsValidUserName(const std::string& name)
{
    return !name.empty() &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// True also for a long text made of blanks only. The length is in characters, so accented letters
// do not count double.
bool CSecurityStore::IsTooShortPassword(const std::string& password)
{
    return Characters(password) < kMinPasswordLength ||
           password.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Makes a new database with the two groups and the two accounts the system starts from. Neither
// account gets a password hash, so Login refuses both until a password is set.
HRESULT CSecurityStore::InitializeDatabase(const std::filesystem::path& path, std::string* error)
{
    try
    {
        std::shared_ptr<os::Database> db;
        std::string text;
        HRESULT hr = os::Database::Create(path, kSchemaVersion, db, {}, kDatabaseMode, &text);
        if (FAILED(hr))
        {
            if (error)
                *error = text;
            return hr;
        }
        // Groups, accounts and the marker root go into one transaction, so that the root stands
        // only where the accounts were written with it.
        os::RunTransaction(*db, ZP_TX_LABEL("security_dbinit"), os::TransactionKind::Update,
                           [](os::Transaction& tx)
                           {
                               auto* admins = tx.New<CSecGroup>();
                               admins->m_nGroupId = kAdminGroupId;
                               admins->m_strName = "Administrators";
                               admins->m_strDescription = "Every privilege of the system";
                               admins->m_lMask = kAllPrivileges;
                               auto* service = tx.New<CSecGroup>();
                               service->m_nGroupId = kServiceGroupId;
                               service->m_strName = "Central Server";
                               service->m_strDescription = "The central server's own account";
                               // The server's own calls include a new card's AddJBNPort, which asks
                               // for the plan right beside the add right.
                               service->m_lMask = PRIV_ADD_DELETE_ELEMENTS | PRIV_ADMINISTER |
                                                  PRIV_EDIT_BROADCAST | PRIV_CLEAR_ALARMS |
                                                  PRIV_MODIFY_ELEMENTS | PRIV_CONFIGURE_ALARMS |
                                                  PRIV_EDIT_PLAN | PRIV_VIEW_EVENT_LOG;
                               auto* system = tx.New<CSecUser>();
                               system->m_strUserName = kSystemUserName;
                               system->m_strFullName = "System Administrator";
                               system->m_nGroupId = kAdminGroupId;
                               // The kind is what protects the account later: DeleteUser,
                               // UpdateUser, DeleteGroup and KickOffUser look at it and not at the
                               // name.
                               system->m_lKind = static_cast<std::int32_t>(AccountKind::SystemUser);
                               auto* server = tx.New<CSecUser>();
                               server->m_strUserName = kServiceUserName;
                               server->m_strFullName = "Central Server";
                               server->m_nGroupId = kServiceGroupId;
                               server->m_lKind = static_cast<std::int32_t>(AccountKind::ServiceAccount);
                               tx.CreateRoot(kInitializedRoot);
                           });
        db->Close();
        return S_OK;
    }
    catch (const os::DatabaseError& e)
    {
        if (error)
            *error = e.what();
        return E_FAIL;
    }
}

// Refuses the database when group or others have any permission on one of its files: mode 0640
// leaves 040 under the mask 077 and fails, 0600 leaves 0 and passes. Open and SetPassword ask this
// before they open the database.
HRESULT CSecurityStore::CheckPrivate(const std::filesystem::path& path, std::string* error)
{
    for (const std::string& file : DatabaseFiles(path))
    {
        struct stat st
        {
        };
        if (::stat(file.c_str(), &st) != 0)
            continue; // a journal file that does not exist now; the database itself is looked for by Open
        if ((st.st_mode & 077) != 0)
        {
            if (error)
                *error = file + " may be read or written by others (mode " + ModeText(st.st_mode) +
                         "); it holds the password hashes and must be private (0600): run zp-security init";
            return E_ACCESSDENIED;
        }
    }
    return S_OK;
}

// Takes every permission from group and others and keeps the owner's: 0644 becomes 0600. If one
// file fails, those before it stay changed and are listed in changed.
HRESULT CSecurityStore::MakePrivate(const std::filesystem::path& path, std::vector<std::string>& changed,
                                    std::string* error)
{
    changed.clear();
    for (const std::string& file : DatabaseFiles(path))
    {
        struct stat st
        {
        };
        // Files that do not exist or are private already are passed over, so a second run changes
        // and lists nothing.
        if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
            continue;
        if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
        {
            // Saved at once, since building the message may overwrite errno.
            const int err = errno;
            if (error)
                *error = file + ": cannot make it private: " + std::strerror(err);
            return E_ACCESSDENIED;
        }
        changed.push_back(file);
    }
    return S_OK;
}

// Adds PRIV_EDIT_PLAN to the central server's group when it holds PRIV_ADD_DELETE_ELEMENTS without
// it, because the server's own calls need both together. A group without the add right is left as
// it is, and a second run finds nothing to mend.
HRESULT CSecurityStore::MendServiceGroup(const std::filesystem::path& path, bool& mended, std::string* error)
{
    mended = false;
    std::shared_ptr<os::Database> db;
    std::string text;
    const HRESULT hr = os::Database::Open(path, os::OpenMode::Update, db, {}, &text);
    if (FAILED(hr))
    {
        if (error)
            *error = text;
        return hr;
    }
    try
    {
        os::RunTransaction(*db, ZP_TX_LABEL("security_mend_service_group"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               // Reset inside the body as well, so that a repeated run would not
                               // report the result of an earlier one.
                               mended = false;
                               CSecGroup* service = FindGroupRecord(tx, kServiceGroupId);
                               if (service && (service->m_lMask & PRIV_ADD_DELETE_ELEMENTS) != 0 &&
                                   (service->m_lMask & PRIV_EDIT_PLAN) == 0)
                               {
                                   service->m_lMask |= PRIV_EDIT_PLAN;
                                   mended = true;
                               }
                           });
        db->Close();
        return S_OK;
    }
    catch (const os::DatabaseError& e)
    {
        if (error)
            *error = e.what();
        // The body may have set the flag before the transaction failed, and a change that was not
        // kept must not be reported.
        mended = false;
        return E_FAIL;
    }
}

// The maps start empty; Open calls Load before it hands the store out.
CSecurityStore::CSecurityStore(std::shared_ptr<os::Database> db, const SecurityOptions& options)
    : m_db(std::move(db)), m_options(options)
{
}

CSecurityStore::~CSecurityStore() = default;

// The order matters: the cryptographic library before any hashing, the file modes before the
// database is opened, then the load and the dummy hash. out is set last, so a failed call leaves
// it untouched and no half-loaded store gets out.
HRESULT CSecurityStore::Open(const std::filesystem::path& path, const SecurityOptions& options,
                             std::unique_ptr<CSecurityStore>& out, std::string* error)
{
    if (!InitializeCrypto())
    {
        if (error)
            *error = "the cryptographic library could not start";
        return E_FAIL;
    }
    HRESULT hr = CheckPrivate(path, error);
    if (FAILED(hr))
        return hr;
    std::shared_ptr<os::Database> db;
    std::string text;
    hr = os::Database::Open(path, os::OpenMode::Update, db, {}, &text);
    if (FAILED(hr))
    {
        if (error)
            *error = text;
        return hr;
    }
    std::unique_ptr<CSecurityStore> store(new CSecurityStore(db, options));
    hr = store->Load(error);
    if (FAILED(hr))
        return hr;
    // A hash of a random text at the server's cost: what a login with an account without password costs.
    store->m_dummyHash =
        HashPassword(std::to_string(RandomNonZero32()) + std::to_string(RandomNonZero32()), options.m_cost);
    // Without this hash, a login to an account that has no password would be answered faster than
    // a wrong password.
    if (store->m_dummyHash.empty())
    {
        if (error)
            *error = "the dummy password hash could not be made (out of memory)";
        return E_OUTOFMEMORY;
    }
    out = std::move(store);
    return S_OK;
}

// Fills the maps from the database. Password hashes are left there and read in a transaction when
// one is needed. No lock is taken, because Open calls this before anyone else has the store.
HRESULT CSecurityStore::Load(std::string* error)
{
    try
    {
        bool initialized = false;
        os::RunTransaction(*m_db, ZP_TX_LABEL("security_load"), os::TransactionKind::ReadOnly,
                           [&](os::Transaction& tx)
                           {
                               // Cleared inside the body, so that a repeated run starts afresh.
                               m_users.clear();
                               m_groups.clear();
                               initialized = tx.FindRoot(kInitializedRoot);
                               if (!initialized)
                                   return;
                               for (CSecGroup* g : tx.Select(os::Query<CSecGroup>()))
                               {
                                   GroupInfo info{g->m_nGroupId,       g->m_strName,
                                                  g->m_strDescription, g->m_lMask,
                                                  g->m_lPassThrough,   SplitUnits(g->m_strHiddenUnits)};
                                   m_groups[g->m_nGroupId] = Group{info};
                               }
                               // The group's name stays empty here. The queries fill it from
                               // m_groups in the copy they return, so a renamed group shows its
                               // new name for all its members.
                               for (CSecUser* u : tx.Select(os::Query<CSecUser>()))
                                   m_users[u->m_strUserName] = UserInfo{u->m_strUserName,
                                                                        u->m_strFullName,
                                                                        u->m_strNotes,
                                                                        u->m_strEmail,
                                                                        u->m_lAccessEnabled,
                                                                        u->m_nGroupId,
                                                                        {},
                                                                        u->m_lKind};
                           });
        if (!initialized)
        {
            if (error)
                *error = m_db->path() + " is not a security database (run ZPSecurity -DBINIT)";
            return E_FAIL;
        }
        return S_OK;
    }
    catch (const os::DatabaseError& e)
    {
        if (error)
            *error = e.what();
        return E_FAIL;
    }
}

// Sets a password directly in the file, without a session. A running server takes it up at the
// next login, since Login reads the hash from the database. The name is looked up as given, so it
// must be in lower case already.
std::int32_t CSecurityStore::SetPassword(const std::filesystem::path& path, const std::string& user,
                                         const std::string& password, HashCost cost, std::string* error)
{
    if (IsTooShortPassword(password))
    {
        if (error)
            *error = "a password needs at least " + std::to_string(kMinPasswordLength) + " characters";
        return CALL_IGNORED;
    }
    std::shared_ptr<os::Database> db;
    std::string text;
    // One text serves both calls, so error holds the reason of whichever failed. A file that
    // others may read is answered with the same code as a missing database.
    if (FAILED(CheckPrivate(path, &text)) ||
        FAILED(os::Database::Open(path, os::OpenMode::Update, db, {}, &text)))
    {
        if (error)
            *error = text;
        return CALL_NO_DATABASE_EXISTS;
    }
    // Hashed before the transaction starts, so that the slow work does not keep the database busy.
    const std::string hash = HashPassword(password, cost);
    if (hash.empty())
    {
        if (error)
            *error = "the password hash could not be made (out of memory)";
        return CALL_MISC_OSTORE_ERROR;
    }
    bool found = false;
    try
    {
        os::RunTransaction(*db, ZP_TX_LABEL("security_passwd"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               CSecUser* u = FindUserRecord(tx, user);
                               found = u != nullptr;
                               if (u)
                                   u->m_strPasswordHash = hash;
                           });
    }
    catch (const os::DatabaseError& e)
    {
        if (error)
            *error = e.what();
        return CALL_MISC_OSTORE_ERROR;
    }
    // An unknown account does not make the transaction fail; it ends without a change and only the
    // code tells.
    return found ? CALL_OK : CALL_NO_USER_EXISTS;
}

// --- sessions ---------------------------------------------------------------------------------------------

bool CSecurityStore::IsExpired(const Session& s, Clock::time_point now) const
{
    // Login pins the sessions of the service account. They do not time out and end only when
    // something ends them, such as KickOffUser.
    if (s.m_bPinned)
        return false;
    // The last use is kept as the clock's raw tick count in an atomic, so that requests holding
    // only the shared lock can renew it.
    const Clock::time_point last{Clock::duration(s.m_lastSeen.load(std::memory_order_relaxed))};
    // Strictly greater: with a timeout of 600 seconds, a session last used exactly 600 seconds ago
    // is still alive.
    return now - last > m_options.m_sessionTimeout;
}

// Needs the exclusive lock. A token without a session is not noted as ended, so made-up tokens do
// not fill m_ended.
void CSecurityStore::EndSession(std::int32_t token, Clock::time_point now)
{
    if (m_sessions.erase(token))
        m_ended[token] = now;
}

// Moves timed-out sessions to m_ended and trims that map; needs the exclusive lock. It runs at
// logins, so between them expired sessions stay in m_sessions and code that wants live ones must
// ask IsExpired.
void CSecurityStore::Sweep(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
    {
        if (IsExpired(it->second, now))
        {
            // Noted before the erase, which destroys the key. The time is that of the sweep and
            // not of the timeout, so the 24 hours count from here.
            m_ended[it->first] = now;
            it = m_sessions.erase(it);
        }
        else
            ++it;
    }
    for (auto it = m_ended.begin(); it != m_ended.end();)
        it = now - it->second > kEndedKept ? m_ended.erase(it) : std::next(it);
    // Each turn searches the whole map for the oldest entry, a cost that arises only above the
    // limit.
    while (m_ended.size() > kEndedLimit)
    {
        auto oldest = std::min_element(m_ended.begin(), m_ended.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        m_ended.erase(oldest);
    }
}

// Needs m_mutex, for which shared is enough: the one thing written is the atomic time of last use.
// A live token is renewed even when the right is then refused. The session handed back points into
// m_sessions and may be used only while the lock is held.
std::int32_t CSecurityStore::Authorize(std::int32_t token, std::int32_t bit, const Session** session)
{
    const Clock::time_point now = m_options.m_now();
    auto it = m_sessions.find(token);
    // Once Sweep has forgotten an ended token, the answer for it changes to CALL_NO_PERMISSION.
    if (it == m_sessions.end())
        return m_ended.count(token) ? CALL_USER_NOT_LOGGED : CALL_NO_PERMISSION;
    Session& s = it->second;
    // The expired session is not removed here, because the caller may hold the lock only shared;
    // Sweep does that.
    if (IsExpired(s, now))
        return CALL_USER_NOT_LOGGED;
    s.m_lastSeen.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    if (session)
        *session = &s;
    if (bit == PRIV_SESSION_VALID)
        return CALL_OK;
    auto user = m_users.find(s.m_strUserName);
    // The right is looked up in the user's group at every call, so a changed mask counts at once
    // for sessions already open. With a mask of 12, bit 4 is granted and bit 1 is not.
    if (user == m_users.end() || !IsSingleBit(bit) || (GroupMask(user->second.m_nGroupId) & bit) == 0)
        return CALL_NO_PERMISSION;
    return CALL_OK;
}

// Asks for more than PRIV_ADMINISTER: the service account holds that right too, but must not
// change users and groups. So the queries accept its token, while the calls that use this gate
// refuse it.
std::int32_t CSecurityStore::AuthorizeAdministration(std::int32_t token, const Session** session)
{
    const Session* s = nullptr;
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER, &s);
    if (code != CALL_OK)
        return code;
    auto user = m_users.find(s->m_strUserName);
    if (user == m_users.end() ||
        user->second.m_lKind == static_cast<std::int32_t>(AccountKind::ServiceAccount))
        return CALL_NO_PERMISSION;
    if (session)
        *session = s;
    return CALL_OK;
}

// Ends the user's sessions except the one with the token keep. A keep of 0 spares none, since
// Login gives out only tokens other than 0. The tokens are gathered first because EndSession
// erases from the map walked here.
void CSecurityStore::EndUserSessions(const std::string& user, std::int32_t keep, Clock::time_point now)
{
    std::vector<std::int32_t> tokens;
    for (const auto& [t, s] : m_sessions)
        if (s.m_strUserName == user && t != keep)
            tokens.push_back(t);
    for (std::int32_t t : tokens)
        EndSession(t, now);
}

// A session that timed out but was not swept yet does not count, so it cannot block a change to
// its account.
bool CSecurityStore::UserLoggedIn(const std::string& user, Clock::time_point now) const
{
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [&](const auto& entry)
                       { return entry.second.m_strUserName == user && !IsExpired(entry.second, now); });
}

// An unknown group gives 0, so an account whose group is missing has no rights.
std::int32_t CSecurityStore::GroupMask(std::int32_t groupId) const
{
    auto it = m_groups.find(groupId);
    return it == m_groups.end() ? 0 : it->second.m_info.m_lMask;
}

std::string CSecurityStore::GroupName(std::int32_t groupId) const
{
    auto it = m_groups.find(groupId);
    return it == m_groups.end() ? std::string() : it->second.m_info.m_strName;
}

// Counts the enabled accounts whose group holds PRIV_ADMINISTER. It takes the maps as arguments so
// that a change can be tried on copies: callers build the state as it would be and refuse when the
// count is 0.
int CSecurityStore::CountAdministrators(const std::map<std::string, UserInfo>& users,
                                        const std::map<std::int32_t, Group>& groups)
{
    int n = 0;
    for (const auto& [name, u] : users)
    {
        auto g = groups.find(u.m_nGroupId);
        // The central server's service account holds the right for its own calls; it is nobody's way in.
        if (u.m_lAccessEnabled && u.m_lKind != static_cast<std::int32_t>(AccountKind::ServiceAccount) &&
            g != groups.end() && (g->second.m_info.m_lMask & PRIV_ADMINISTER))
            ++n;
    }
    return n;
}

// except is the group being updated, which may keep its own name or change only its case. AddGroup
// numbers groups from 1 and passes 0, to compare with all of them.
const CSecurityStore::Group* CSecurityStore::FindGroupByName(const std::string& name,
                                                             std::int32_t except) const
{
    for (const auto& [id, g] : m_groups)
        if (id != except && SameNameNoCase(g.m_info.m_strName, name))
            return &g;
    return nullptr;
}

// Checks the version, then the account in memory, then the password against the database without
// the lock, and at last makes the session under the exclusive lock. token stays 0 on every
// failure. serverVersion is filled first, so that a client refused for its version still learns
// the server's.
std::int32_t CSecurityStore::Login(const std::string& userIn, const std::string& password,
                                   const std::string* clientVersion, std::string& serverVersion,
                                   std::int32_t& token)
{
    token = 0;
    serverVersion = kSecurityServerVersion;
    // A null version skips the check, and the session then records an empty one.
    if (clientVersion)
    {
        // A version is a short text; longer ones, and ones that hide a NUL, are no version the server serves.
        if (clientVersion->size() > kMaxVersionBytes || clientVersion->find('\0') != std::string::npos)
            return CALL_VERSION_MISMATCH;
        int major = 0, minor = 0;
        char end = 0;
        // The last %c must find nothing, so exactly two items have to be read: "v2.6" gives 2 and
        // passes, "v2.6b" gives 3 and "v2" gives 1. Only 2.5 to 2.7 are served.
        if (std::sscanf(clientVersion->c_str(), "v%d.%d%c", &major, &minor, &end) != 2 || major != 2 ||
            minor < 5 || minor > 7)
            return CALL_VERSION_MISMATCH;
    }
    // Folded but not trimmed, so a name with a blank in front fails the next check.
    const std::string user = Lower(userIn);
    if (!IsValidUserName(user) || user.size() > kMaxNameLength)
        return CALL_NO_USER_EXISTS;
    {
        // Held for this block only, so that the database read and the password check do not make
        // others wait.
        std::shared_lock lock(m_mutex);
        auto it = m_users.find(user);
        if (it == m_users.end())
            return CALL_NO_USER_EXISTS;
        if (!it->second.m_lAccessEnabled)
            return CALL_ACCOUNT_DISABLED;
    }
    // The hash is read from the database at every login, so that the administrator command's change counts
    // at once; the slow comparison runs without the lock.
    std::string hash;
    bool found = false;
    try
    {
        os::RunTransaction(*m_db, ZP_TX_LABEL("security_login"), os::TransactionKind::ReadOnly,
                           [&](os::Transaction& tx)
                           {
                               CSecUser* u = FindUserRecord(tx, user);
                               found = u != nullptr;
                               if (u)
                                   hash = u->m_strPasswordHash;
                           });
    }
    catch (const os::DatabaseError& e)
    {
        zp::log::Write(zp::log::Level::Error, kLogArea, "%s", e.what());
        return CALL_MISC_OSTORE_ERROR;
    }
    // The account was in memory a moment ago, but the database has no record of it.
    if (!found)
        return CALL_NO_USER_EXISTS;
    if (hash.empty())
    {
        (void)VerifyPassword(password, m_dummyHash); // the same time as a wrong password
        return CALL_NO_PERMISSION;
    }
    if (!VerifyPassword(password, hash))
        return CALL_NO_PERMISSION;
    if (HashBelowCost(hash, m_options.m_cost))
    {
        // Made at a lower cost (a test build's, or an older default): made again at the server's now that
        // the password is known, unless it changed meanwhile.
        const std::string stronger = HashPassword(password, m_options.m_cost);
        // An empty result means that the hash could not be made; the login goes on with the old
        // one, which was verified.
        if (!stronger.empty())
        {
            const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_upgrade_hash"),
                                               [&](os::Transaction& tx)
                                               {
                                                   CSecUser* u = FindUserRecord(tx, user);
                                                   // Only the hash just verified is replaced. A
                                                   // password set by someone else since then has
                                                   // another hash and stays.
                                                   if (u && u->m_strPasswordHash == hash)
                                                       u->m_strPasswordHash = stronger;
                                               });
            if (written == CALL_OK)
                zp::log::Write(zp::log::Level::Info, kLogArea,
                               "the password hash of %s was made again at the server's cost", user.c_str());
        }
    }

    // Exclusive from here on, because Sweep and the new session change the maps.
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = m_options.m_now();
    Sweep(now);
    // Looked up a second time, since the account may have been deleted or disabled while the
    // password was being checked.
    auto it = m_users.find(user);
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    if (!it->second.m_lAccessEnabled)
        return CALL_ACCOUNT_DISABLED;
    // Tokens and session ids are drawn from one set of numbers: a value is taken when it is a live
    // token, a remembered ended token or the id of a session. So an id shown in a list cannot be
    // somebody's token, and a remembered ended token does not come back to life.
    auto taken = [&](std::int32_t v)
    {
        if (m_sessions.count(v) || m_ended.count(v))
            return true;
        return std::any_of(m_sessions.begin(), m_sessions.end(),
                           [&](const auto& e) { return e.second.m_lSessionId == v; });
    };
    std::int32_t t = RandomNonZero32();
    while (taken(t))
        t = RandomNonZero32();
    std::int32_t id = RandomNonZero32();
    // The new token is not in m_sessions yet, so taken cannot see it and it is compared here.
    while (id == t || taken(id))
        id = RandomNonZero32();
    // The entry is made in place and then filled, because a Session holds an atomic and cannot be
    // copied in.
    Session& s = m_sessions[t];
    s.m_lSessionId = id;
    s.m_strUserName = user;
    s.m_strClientVersion = clientVersion ? *clientVersion : std::string();
    s.m_bPinned = it->second.m_lKind == static_cast<std::int32_t>(AccountKind::ServiceAccount);
    s.m_lastSeen.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    token = t;
    return CALL_OK;
}

// granted is 1 only together with CALL_OK. Asking counts as use of a live session, even when the
// answer is no.
std::int32_t CSecurityStore::CheckPermission(std::int32_t token, std::int32_t bit, std::int32_t& granted)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, bit);
    granted = code == CALL_OK ? 1 : 0;
    return code;
}

// Renews many sessions under one lock, for which shared is enough. Unknown and expired tokens are
// passed over, so a session that timed out is not revived.
void CSecurityStore::Touch(std::span<const std::int32_t> tokens)
{
    std::shared_lock lock(m_mutex);
    const Clock::time_point now = m_options.m_now();
    for (std::int32_t token : tokens)
    {
        auto it = m_sessions.find(token);
        if (it != m_sessions.end() && !IsExpired(it->second, now))
            it->second.m_lastSeen.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
}

// The whole batch goes under one exclusive lock. Its tokens are remembered as ended, so later
// calls with them get CALL_USER_NOT_LOGGED.
void CSecurityStore::EndSessions(std::span<const std::int32_t> tokens)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = m_options.m_now();
    for (std::int32_t token : tokens)
        EndSession(token, now);
}

std::int32_t CSecurityStore::GetSessionInfo(std::int32_t token, SessionInfo& info)
{
    std::shared_lock lock(m_mutex);
    const Session* s = nullptr;
    const std::int32_t code = Authorize(token, PRIV_SESSION_VALID, &s);
    if (code != CALL_OK)
        return code;
    auto u = m_users.find(s->m_strUserName);
    // Cleared first, so that nothing from an earlier use of info remains when the account is not
    // found.
    info = SessionInfo{};
    info.m_strUserName = s->m_strUserName;
    info.m_strClientVersion = s->m_strClientVersion;
    info.m_lSessionId = s->m_lSessionId;
    if (u != m_users.end())
    {
        info.m_strFullName = u->second.m_strFullName;
        info.m_nGroupId = u->second.m_nGroupId;
        info.m_strGroupName = GroupName(u->second.m_nGroupId);
    }
    return CALL_OK;
}

// False also for a session that expired but was not swept yet. It does not renew the session.
bool CSecurityStore::IsUnknownToken(std::int32_t token)
{
    std::shared_lock lock(m_mutex);
    return !m_sessions.count(token) && !m_ended.count(token);
}

// Adds, changes or removes the one record of the key; 0 failures or fewer remove it, so that a
// cleared account or address leaves nothing behind. A failed write is logged by Write and not
// reported to the caller. The maps are not touched, so no lock is taken.
void CSecurityStore::SaveThrottle(const ThrottleRecord& record)
{
    (void)Write(*m_db, ZP_TX_LABEL("security_throttle"),
                [&](os::Transaction& tx)
                {
                    auto found = tx.Select(
                        os::Query<CSecThrottle>().Where(os::Member(&CSecThrottle::m_strKey) == record.key));
                    CSecThrottle* r = found.empty() ? nullptr : found.front();
                    if (record.failures <= 0)
                    {
                        if (r)
                            tx.Delete(r);
                        return;
                    }
                    if (!r)
                        r = tx.New<CSecThrottle>();
                    r->m_strKey = record.key;
                    r->m_lFailures = record.failures;
                    r->m_dLastFailure = record.lastFailure;
                });
}

// Gives the records still in force and deletes the others, which is why a load runs as an update.
// With now at 1000 and maxAge at 600, a last failure at 300 is 700 seconds old and goes, while one
// at 400 is exactly 600 old and stays.
std::vector<CSecurityStore::ThrottleRecord> CSecurityStore::LoadThrottle(double now, double maxAge)
{
    std::vector<ThrottleRecord> records;
    (void)Write(*m_db, ZP_TX_LABEL("security_throttle_load"),
                [&](os::Transaction& tx)
                {
                    records.clear();
                    for (CSecThrottle* r : tx.Select(os::Query<CSecThrottle>()))
                    {
                        if (now - r->m_dLastFailure > maxAge || r->m_lFailures <= 0)
                            tx.Delete(r);
                        else
                            records.push_back({r->m_strKey, r->m_lFailures, r->m_dLastFailure});
                    }
                });
    return records;
}

// The name must be in lower case, like the keys of m_users.
bool CSecurityStore::HasUser(const std::string& user)
{
    std::shared_lock lock(m_mutex);
    return m_users.count(user) != 0;
}

// Empty when the token has no session. Expiry is not asked about, so a session waiting for the
// sweep still gives its name, and the last use is not renewed.
std::string CSecurityStore::SessionUserName(std::int32_t token)
{
    std::shared_lock lock(m_mutex);
    auto it = m_sessions.find(token);
    return it == m_sessions.end() ? std::string() : it->second.m_strUserName;
}

// Counted one by one, because the size of the map includes sessions that expired since the last
// login swept it.
std::size_t CSecurityStore::LiveSessionCount()
{
    std::shared_lock lock(m_mutex);
    const Clock::time_point now = m_options.m_now();
    return static_cast<std::size_t>(std::count_if(m_sessions.begin(), m_sessions.end(),
                                                  [&](const auto& e) { return !IsExpired(e.second, now); }));
}

// --- queries ----------------------------------------------------------------------------------------------

std::int32_t CSecurityStore::GetUser(std::int32_t token, const std::string& user, UserInfo& info)
{
    std::shared_lock lock(m_mutex);
    const Session* s = nullptr;
    std::int32_t code = Authorize(token, PRIV_SESSION_VALID, &s);
    if (code != CALL_OK)
        return code;
    // One's own account needs only the session; any other needs the administration right.
    if (s->m_strUserName != Lower(user) && (code = Authorize(token, PRIV_ADMINISTER)) != CALL_OK)
        return code;
    auto it = m_users.find(Lower(user));
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    // Copied while the lock is held; the group's name is filled into the copy only.
    info = it->second;
    info.m_strGroupName = GroupName(info.m_nGroupId);
    return CALL_OK;
}

// The list comes in the order of the names, since m_users is a std::map. Without the right, users
// stays as the caller passed it.
std::int32_t CSecurityStore::GetUserList(std::int32_t token, std::vector<UserInfo>& users)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER);
    if (code != CALL_OK)
        return code;
    users.clear();
    for (const auto& [name, u] : m_users)
    {
        users.push_back(u);
        users.back().m_strGroupName = GroupName(u.m_nGroupId);
    }
    return CALL_OK;
}

std::int32_t CSecurityStore::GetGroup(std::int32_t token, std::int32_t groupId, GroupInfo& group,
                                      std::vector<GroupUser>& users)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER);
    if (code != CALL_OK)
        return code;
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return CALL_NO_GROUP_EXISTS;
    group = it->second.m_info;
    users.clear();
    const Clock::time_point now = m_options.m_now();
    // A live session is looked at first, so "Enabled" and "Disabled" appear only for members who
    // are not logged in.
    for (const auto& [name, u] : m_users)
        if (u.m_nGroupId == groupId)
            users.push_back(GroupUser{u.m_strFullName, name,
                                      UserLoggedIn(name, now) ? "Logged In"
                                      : u.m_lAccessEnabled    ? "Enabled"
                                                              : "Disabled"});
    return CALL_OK;
}

// Gives the groups without their members, which GetGroup adds for a single group.
std::int32_t CSecurityStore::GetGroupList(std::int32_t token, std::vector<GroupInfo>& groups)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER);
    if (code != CALL_OK)
        return code;
    groups.clear();
    for (const auto& [id, g] : m_groups)
        groups.push_back(g.m_info);
    return CALL_OK;
}

std::int32_t CSecurityStore::GetLoggedInUsers(std::int32_t token, std::vector<SessionInfo>& sessions)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER);
    if (code != CALL_OK)
        return code;
    sessions.clear();
    const Clock::time_point now = m_options.m_now();
    for (const auto& [t, s] : m_sessions)
    {
        // Left out but not erased, since only the shared lock is held.
        if (IsExpired(s, now))
            continue;
        SessionInfo info;
        info.m_strUserName = s.m_strUserName;
        info.m_strClientVersion = s.m_strClientVersion;
        // The list gives out the session id and not the token, because whoever has the token can
        // act as that user. KickOffUser takes this id.
        info.m_lSessionId = s.m_lSessionId;
        if (auto u = m_users.find(s.m_strUserName); u != m_users.end())
        {
            info.m_strFullName = u->second.m_strFullName;
            info.m_nGroupId = u->second.m_nGroupId;
            info.m_strGroupName = GroupName(u->second.m_nGroupId);
        }
        sessions.push_back(std::move(info));
    }
    // The sessions are not kept by name. Several sessions of one user end up side by side, in no
    // fixed order among themselves.
    std::sort(sessions.begin(), sessions.end(),
              [](const SessionInfo& a, const SessionInfo& b) { return a.m_strUserName < b.m_strUserName; });
    return CALL_OK;
}

// --- administration ---------------------------------------------------------------------------------------

std::int32_t CSecurityStore::AddUser(std::int32_t token, const UserInfo& userIn)
{
    // Held from the checks to the change of the map, so two calls cannot both find the same name
    // free.
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    UserInfo user = userIn;
    user.m_strUserName = Lower(Trim(user.m_strUserName));
    user.m_lAccessEnabled = user.m_lAccessEnabled ? 1 : 0;
    // Whatever kind the caller sends is ignored; the protected accounts come from
    // InitializeDatabase alone.
    user.m_lKind = static_cast<std::int32_t>(AccountKind::Ordinary);
    if (!IsValidUserName(user.m_strUserName) || !UserFitsLimits(user))
        return CALL_IGNORED;
    if (m_users.count(user.m_strUserName))
        return CALL_USER_ALREADY_EXISTS;
    if (!m_groups.count(user.m_nGroupId))
        return CALL_NO_GROUP_EXISTS;
    // The new record has no password, so the account cannot log in before SetUserPassword or
    // SetPassword has given it one.
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_add_user"),
                                       [&](os::Transaction& tx) { CopyToRecord(user, *tx.New<CSecUser>()); });
    if (written == CALL_OK)
        m_users[user.m_strUserName] = user;
    return written;
}

// A user's own change, proved by the old password. The lock is taken twice: shared to find whose
// session it is, and exclusively for the write. The database read and both slow hash computations
// lie between, without it.
std::int32_t CSecurityStore::ChangePassword(std::int32_t token, const std::string& oldPassword,
                                            const std::string& newPassword)
{
    std::string user;
    {
        std::shared_lock lock(m_mutex);
        const Session* s = nullptr;
        const std::int32_t code = Authorize(token, PRIV_SESSION_VALID, &s);
        if (code != CALL_OK)
            return code;
        user = s->m_strUserName;
    }
    if (IsTooShortPassword(newPassword))
        return CALL_IGNORED;
    std::string hash;
    try
    {
        os::RunTransaction(*m_db, ZP_TX_LABEL("security_old_password"), os::TransactionKind::ReadOnly,
                           [&](os::Transaction& tx)
                           {
                               if (CSecUser* u = FindUserRecord(tx, user))
                                   hash = u->m_strPasswordHash;
                           });
    }
    catch (const os::DatabaseError& e)
    {
        zp::log::Write(zp::log::Level::Error, kLogArea, "%s", e.what());
        return CALL_MISC_OSTORE_ERROR;
    }
    // An account without a password (new or reset) gets one only from the administrator command: a session
    // that outlived the reset must not choose it.
    if (hash.empty() || !VerifyPassword(oldPassword, hash))
        return CALL_NO_PERMISSION;
    const std::string newHash = HashPassword(newPassword, m_options.m_cost);
    if (newHash.empty())
        return CALL_MISC_OSTORE_ERROR;
    std::unique_lock lock(m_mutex);
    bool found = false;
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_change_password"),
                                       [&](os::Transaction& tx)
                                       {
                                           CSecUser* u = FindUserRecord(tx, user);
                                           // Compared with the hash that the old password was
                                           // checked against, so a reset or another change made in
                                           // between is not overwritten.
                                           found = u != nullptr && u->m_strPasswordHash == hash;
                                           if (found)
                                               u->m_strPasswordHash = newHash;
                                       });
    if (written != CALL_OK)
        return written;
    if (!found) // deleted, reset or changed meanwhile
        return CALL_NO_PERMISSION;
    // Whoever else held the account's old password loses the sessions it made.
    EndUserSessions(user, token, m_options.m_now());
    return CALL_OK;
}

// loadedUser is the name the account has now and userIn holds the new values; a different name in
// it renames the account. All checks come before the write, and m_users is replaced last.
std::int32_t CSecurityStore::UpdateUser(std::int32_t token, const std::string& loadedUser,
                                        const UserInfo& userIn)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    const std::string key = Lower(loadedUser);
    auto it = m_users.find(key);
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    UserInfo user = userIn;
    user.m_strUserName = Lower(Trim(user.m_strUserName));
    user.m_lAccessEnabled = user.m_lAccessEnabled ? 1 : 0;
    // Kept from the existing account, whatever the caller sends.
    user.m_lKind = it->second.m_lKind;
    if (!IsValidUserName(user.m_strUserName) || !UserFitsLimits(user))
        return CALL_IGNORED;
    if (!m_groups.count(user.m_nGroupId))
        return CALL_NO_GROUP_EXISTS;
    // Only a new name is tested for being in use, since an unchanged one would clash with its own
    // entry.
    const bool renamed = user.m_strUserName != key;
    if (renamed && m_users.count(user.m_strUserName))
        return CALL_USER_ALREADY_EXISTS;
    // The system and service accounts cannot be disabled, even when other administrators exist.
    if (it->second.m_lKind != static_cast<std::int32_t>(AccountKind::Ordinary) && !user.m_lAccessEnabled)
        return CALL_CANNOT_DISABLE_LAST_ADMIN;
    // The users as they would be after the change. The old key goes first, so that a rename leaves
    // one entry. m_users itself is not changed yet, so the iterator stays valid for the tests
    // below.
    auto after = m_users;
    after.erase(key);
    after[user.m_strUserName] = user;
    if (CountAdministrators(after, m_groups) == 0)
        return CALL_CANNOT_DISABLE_LAST_ADMIN;
    const Clock::time_point now = m_options.m_now();
    // A rename, a move to another group or a disabling would pull the ground from under an open
    // session. Full name, e-mail and notes may change while the user is logged in.
    const bool sessionAffected = renamed || user.m_nGroupId != it->second.m_nGroupId ||
                                 (it->second.m_lAccessEnabled && !user.m_lAccessEnabled);
    if (sessionAffected && UserLoggedIn(key, now))
        return CALL_USER_CURRENTLY_LOGGED;
    // The record is looked up under the old name, which is the one the database still has when
    // this is a rename.
    const std::int32_t written = WriteOver(
        *m_db, ZP_TX_LABEL("security_update_user"),
        [&](os::Transaction& tx) { return FindUserRecord(tx, key); }, user, CALL_NO_USER_EXISTS);
    if (written != CALL_OK)
        return written;
    m_users = std::move(after);
    return CALL_OK;
}

std::int32_t CSecurityStore::DeleteUser(std::int32_t token, const std::string& userIn)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    const std::string user = Lower(userIn);
    auto it = m_users.find(user);
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    if (it->second.m_lKind != static_cast<std::int32_t>(AccountKind::Ordinary))
        return CALL_CANNOT_DELETE_LAST_ADMIN;
    auto after = m_users;
    after.erase(user);
    // An ordinary administrator may go as long as another enabled one remains.
    if (CountAdministrators(after, m_groups) == 0)
        return CALL_CANNOT_DELETE_LAST_ADMIN;
    if (UserLoggedIn(user, m_options.m_now()))
        return CALL_USER_CURRENTLY_LOGGED;
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_delete_user"),
                                       [&](os::Transaction& tx)
                                       {
                                           // A record that is gone already is no error; the entry
                                           // in memory is then removed all the same.
                                           if (CSecUser* r = FindUserRecord(tx, user))
                                               tx.Delete(r);
                                       });
    if (written == CALL_OK)
        m_users = std::move(after);
    return written;
}

// An administrator's way to set a password without knowing the old one. The account is checked
// before the hash is made, so that a call bound to fail does not pay for it, and the hash is made
// without the lock so that other requests go on.
std::int32_t CSecurityStore::SetUserPassword(std::int32_t token, const std::string& userIn,
                                             const std::string& password)
{
    const std::string user = Lower(userIn);
    {
        std::shared_lock lock(m_mutex);
        const std::int32_t code = AuthorizeAdministration(token);
        if (code != CALL_OK)
            return code;
        auto it = m_users.find(user);
        if (it == m_users.end())
            return CALL_NO_USER_EXISTS;
        // The service account's password lives in the site's secrets store; a second copy would part from it.
        if (it->second.m_lKind == static_cast<std::int32_t>(AccountKind::ServiceAccount) ||
            user == kServiceUserName)
            return CALL_IGNORED;
    }
    if (IsTooShortPassword(password))
        return CALL_IGNORED;
    const std::string hash = HashPassword(password, m_options.m_cost);
    if (hash.empty())
        return CALL_MISC_OSTORE_ERROR;
    std::unique_lock lock(m_mutex);
    // Asked again: the session or the account may have gone while the hash was made.
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    bool found = false;
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_set_password"),
                                       [&](os::Transaction& tx)
                                       {
                                           CSecUser* u = FindUserRecord(tx, user);
                                           found = u != nullptr;
                                           if (found)
                                               u->m_strPasswordHash = hash;
                                       });
    if (written != CALL_OK)
        return written;
    if (!found)
        return CALL_NO_USER_EXISTS;
    // Whoever held the old password loses the sessions it made, as on a reset.
    EndUserSessions(user, 0, m_options.m_now());
    return CALL_OK;
}

// Takes the password away: with an empty hash Login refuses the account, and ChangePassword does
// too, until an administrator sets a new one.
std::int32_t CSecurityStore::ResetPassword(std::int32_t token, const std::string& userIn)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    const std::string user = Lower(userIn);
    if (!m_users.count(user))
        return CALL_NO_USER_EXISTS;
    // The accounts that can administer: enabled, not the service account, in a group holding bit 4.
    std::vector<std::string> administrators;
    // Counting over a map with this one user tells whether the account is an administrator, so the
    // rule stays in CountAdministrators. Hashes are not in memory, so whether these accounts have
    // a password is found out in the transaction below.
    for (const auto& [name, u] : m_users)
    {
        std::map<std::string, UserInfo> one{{name, u}};
        if (CountAdministrators(one, m_groups) == 1)
            administrators.push_back(name);
    }
    bool anotherCanLogIn = false;
    const std::int32_t written =
        Write(*m_db, ZP_TX_LABEL("security_reset_password"),
              [&](os::Transaction& tx)
              {
                  anotherCanLogIn = false;
                  for (const std::string& name : administrators)
                      if (name != user)
                          if (CSecUser* r = FindUserRecord(tx, name))
                              anotherCanLogIn |= !r->m_strPasswordHash.empty();
                  // Nobody could log in to administer afterwards: leave it.
                  if (!anotherCanLogIn &&
                      std::find(administrators.begin(), administrators.end(), user) != administrators.end())
                      return;
                  if (CSecUser* r = FindUserRecord(tx, user))
                      r->m_strPasswordHash.clear();
              });
    if (written != CALL_OK)
        return written;
    // The same test as in the body, which can only leave without a change; here it becomes the
    // answer. If ann and bob are the administrators and bob has no password, resetting ann is
    // refused. An account that is no administrator can be reset whatever the others have.
    if (!anotherCanLogIn &&
        std::find(administrators.begin(), administrators.end(), user) != administrators.end())
        return CALL_CANNOT_DISABLE_LAST_ADMIN;
    // Whoever held the old password loses the sessions it made, as a kick-off with disable would end them.
    EndUserSessions(user, 0, m_options.m_now());
    return CALL_OK;
}

std::int32_t CSecurityStore::AddGroup(std::int32_t token, const GroupInfo& groupIn)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    GroupInfo group = StoredForm(groupIn);
    if (group.m_strName.empty() || !GroupFitsLimits(group))
        return CALL_IGNORED;
    if (FindGroupByName(group.m_strName, 0))
        return CALL_GROUP_ALREADY_EXISTS;
    if (static_cast<int>(m_groups.size()) >= m_options.m_maxGroups)
        return CALL_TOO_MANY_GROUPS;
    // Takes the lowest free id: with 1, 2 and 4 in use the new group gets 3. The id of a deleted
    // group is therefore used again.
    std::int32_t id = 1;
    while (m_groups.count(id))
        ++id;
    // 32767 is the largest number a signed 16-bit integer holds; higher ids are not given out,
    // whatever m_maxGroups allows.
    if (id > 32767)
        return CALL_TOO_MANY_GROUPS;
    group.m_nGroupId = id;
    const std::int32_t written =
        Write(*m_db, ZP_TX_LABEL("security_add_group"),
              [&](os::Transaction& tx) { CopyToRecord(group, *tx.New<CSecGroup>()); });
    if (written == CALL_OK)
        m_groups[id] = Group{group};
    return written;
}

std::int32_t CSecurityStore::UpdateGroup(std::int32_t token, std::int32_t groupId, const GroupInfo& groupIn)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    if (!m_groups.count(groupId))
        return CALL_NO_GROUP_EXISTS;
    GroupInfo group = StoredForm(groupIn);
    // The argument decides which group is changed; an id inside groupIn is ignored.
    group.m_nGroupId = groupId;
    if (group.m_strName.empty() || !GroupFitsLimits(group))
        return CALL_IGNORED;
    if (FindGroupByName(group.m_strName, groupId))
        return CALL_GROUP_ALREADY_EXISTS;
    auto after = m_groups;
    after[groupId] = Group{group};
    // Taking PRIV_ADMINISTER from the last group that gives it to an enabled account is refused.
    // Members may be logged in meanwhile: Authorize reads the mask at each call, so their sessions
    // have the new rights at once.
    if (CountAdministrators(m_users, after) == 0)
        return CALL_CANNOT_DISABLE_LAST_ADMIN;
    const std::int32_t written = WriteOver(
        *m_db, ZP_TX_LABEL("security_update_group"),
        [&](os::Transaction& tx) { return FindGroupRecord(tx, groupId); }, group, CALL_NO_GROUP_EXISTS);
    if (written != CALL_OK)
        return written;
    m_groups = std::move(after);
    return CALL_OK;
}

// Deletes the group together with the accounts in it. It refuses when a member is a system or
// service account or is logged in, and when no administrator would be left.
std::int32_t CSecurityStore::DeleteGroup(std::int32_t token, std::int32_t groupId)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    if (!m_groups.count(groupId))
        return CALL_NO_GROUP_EXISTS;
    if (groupId == kAdminGroupId)
        return CALL_CANNOT_DELETE_ADMIN;
    // Users and groups both change, so both are copied and the count is made on the pair.
    auto afterUsers = m_users;
    std::vector<std::string> members;
    for (const auto& [name, u] : m_users)
        if (u.m_nGroupId == groupId)
        {
            if (u.m_lKind != static_cast<std::int32_t>(AccountKind::Ordinary))
                return CALL_CANNOT_DELETE_LAST_ADMIN;
            members.push_back(name);
            afterUsers.erase(name);
        }
    auto afterGroups = m_groups;
    afterGroups.erase(groupId);
    if (CountAdministrators(afterUsers, afterGroups) == 0)
        return CALL_CANNOT_DELETE_ADMIN;
    const Clock::time_point now = m_options.m_now();
    // All members are looked at before anything is deleted, so the group goes with all its
    // accounts or stays whole.
    for (const std::string& name : members)
        if (UserLoggedIn(name, now))
            return CALL_USER_CURRENTLY_LOGGED;
    // One transaction for the accounts and the group, so that no account is left pointing to a
    // group that is gone.
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_delete_group"),
                                       [&](os::Transaction& tx)
                                       {
                                           for (const std::string& name : members)
                                               if (CSecUser* r = FindUserRecord(tx, name))
                                                   tx.Delete(r);
                                           if (CSecGroup* g = FindGroupRecord(tx, groupId))
                                               tx.Delete(g);
                                       });
    if (written == CALL_OK)
    {
        m_users = std::move(afterUsers);
        m_groups = std::move(afterGroups);
    }
    return written;
}

// One's own list needs only a session, another user's needs PRIV_ADMINISTER. An account whose
// group is missing gets an empty list.
std::int32_t CSecurityStore::GetHiddenUnits(std::int32_t token, const std::string& userIn,
                                            std::vector<std::int32_t>& units)
{
    std::shared_lock lock(m_mutex);
    const Session* s = nullptr;
    std::int32_t code = Authorize(token, PRIV_SESSION_VALID, &s);
    if (code != CALL_OK)
        return code;
    const std::string user = Lower(userIn);
    if (s->m_strUserName != user && (code = Authorize(token, PRIV_ADMINISTER)) != CALL_OK)
        return code;
    auto it = m_users.find(user);
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    auto g = m_groups.find(it->second.m_nGroupId);
    units = g == m_groups.end() ? std::vector<std::int32_t>{} : g->second.m_info.m_hiddenUnits;
    return CALL_OK;
}

// Takes the uid out of every group's hidden units. It asks Authorize and not
// AuthorizeAdministration, so the central server's own account, whose group holds the add and
// delete right, may call it.
std::int32_t CSecurityStore::QNBRemoved(std::int32_t token, std::int32_t qnbUID)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADD_DELETE_ELEMENTS);
    if (code != CALL_OK)
        return code;
    auto after = m_groups;
    std::vector<std::int32_t> changed;
    for (auto& [id, g] : after)
    {
        auto& units = g.m_info.m_hiddenUnits;
        // remove moves the kept uids forward and returns their new end: taking 5 out of 3, 5, 8
        // leaves 3, 8 to keep. When that end is units.end(), the uid was not in the list.
        const auto end = std::remove(units.begin(), units.end(), qnbUID);
        if (end != units.end())
        {
            units.erase(end, units.end());
            changed.push_back(id);
        }
    }
    // No group hid the unit, so the database is not written at all.
    if (changed.empty())
        return CALL_OK;
    const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_qnb_removed"),
                                       [&](os::Transaction& tx)
                                       {
                                           // Only the groups whose list changed are written, and
                                           // only that field of their records.
                                           for (std::int32_t id : changed)
                                               if (CSecGroup* r = FindGroupRecord(tx, id))
                                                   r->m_strHiddenUnits =
                                                       JoinUnits(after[id].m_info.m_hiddenUnits);
                                       });
    if (written == CALL_OK)
        m_groups = std::move(after);
    return written;
}

// CALL_QNB_HIDDEN is an answer and not a failure; CALL_OK means the unit is visible, also when the
// group is missing. Unlike GetHiddenUnits, this needs PRIV_ADMINISTER even for one's own account.
std::int32_t CSecurityStore::IsQNBHiddenForUser(std::int32_t token, const std::string& userIn,
                                                std::int32_t qnbUID)
{
    std::shared_lock lock(m_mutex);
    const std::int32_t code = Authorize(token, PRIV_ADMINISTER);
    if (code != CALL_OK)
        return code;
    auto it = m_users.find(Lower(userIn));
    if (it == m_users.end())
        return CALL_NO_USER_EXISTS;
    auto g = m_groups.find(it->second.m_nGroupId);
    if (g == m_groups.end())
        return CALL_OK;
    const auto& units = g->second.m_info.m_hiddenUnits;
    return std::find(units.begin(), units.end(), qnbUID) != units.end() ? CALL_QNB_HIDDEN : CALL_OK;
}

// sessionId is the id from GetLoggedInUsers and not a token. Without disable only that session
// ends; with it the account is switched off as well and loses all its sessions.
std::int32_t CSecurityStore::KickOffUser(std::int32_t token, std::int32_t sessionId, std::int32_t disable)
{
    std::unique_lock lock(m_mutex);
    const std::int32_t code = AuthorizeAdministration(token);
    if (code != CALL_OK)
        return code;
    const Clock::time_point now = m_options.m_now();
    auto target = std::find_if(m_sessions.begin(), m_sessions.end(),
                               [&](const auto& e)
                               { return e.second.m_lSessionId == sessionId && !IsExpired(e.second, now); });
    if (target == m_sessions.end())
        return CALL_NO_LOGIN_EXISTS;
    // The key is the token, so this spares just the session that makes the call; another session
    // of the same account can be ended.
    if (target->first == token)
        return CALL_CANNOT_KICK_SELF;
    // A copy, because ending the session destroys the entry that holds the name, while
    // EndUserSessions still compares with it.
    const std::string user = target->second.m_strUserName;
    if (disable)
    {
        auto u = m_users.find(user);
        // When the account is no longer known there is nothing to disable, and the single session
        // is ended below.
        if (u != m_users.end())
        {
            if (u->second.m_lKind != static_cast<std::int32_t>(AccountKind::Ordinary))
                return CALL_CANNOT_DISABLE_LAST_ADMIN;
            auto after = m_users;
            after[user].m_lAccessEnabled = 0;
            if (CountAdministrators(after, m_groups) == 0)
                return CALL_CANNOT_DISABLE_LAST_ADMIN;
            const std::int32_t written = Write(*m_db, ZP_TX_LABEL("security_kick_disable"),
                                               [&](os::Transaction& tx)
                                               {
                                                   if (CSecUser* r = FindUserRecord(tx, user))
                                                       r->m_lAccessEnabled = 0;
                                               });
            if (written != CALL_OK)
                return written;
            // Changed under the same lock as the sessions that end next. A login still checking
            // its password finds the account disabled when it looks again under the lock.
            m_users = std::move(after);
            // A disabled account keeps no session at all.
            EndUserSessions(user, 0, now);
            return CALL_OK;
        }
    }
    EndSession(target->first, now);
    return CALL_OK;
}
} // namespace zp::security
