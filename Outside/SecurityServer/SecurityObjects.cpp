// The servants of the security server's interfaces: argument conversion between the wire form and the store.
#include "Outside/SecurityServer/SecurityObjects.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityGuard.h"
#include "Outside/SecurityServer/SecurityStore.h"

#include "ZPSecurity.h"

#include <Ice/Current.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zp::security
{
namespace
{
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;
using VariantPtr = std::shared_ptr<Variant>;

// VT_ARRAY is a flag bit that is combined with an element type: 0x2000 with VT_VARIANT gives
// 0x200C, with VT_BSTR 0x2008, with VT_I4 0x2003. Code that reads a type word must mask the flag
// off before it compares the element type.
constexpr short VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_VARIANT = 12, VT_ARRAY = 0x2000;

// Makes a new Variant on each call, so no two cells of a table share one.
VariantPtr Text(const std::string& s)
{
    auto v = std::make_shared<Variant>();
    v->vt = VT_BSTR;
    v->text = s;
    return v;
}

// The number is kept in the wide field whatever vt says and is not checked against it, so the
// caller must pass a type word that the value fits.
VariantPtr Integer(short vt, std::int64_t n)
{
    auto v = std::make_shared<Variant>();
    v->vt = vt;
    v->integer = n;
    return v;
}

// A 2-D SAFEARRAY of VARIANTs indexed [row][column], first dimension fastest as the wire form keeps it.
class CTable
{
public:
    // The size is fixed here and the cells start as null pointers. Set may then fill them in any
    // order or leave some out.
    CTable(int rows, int cols) : m_rows(rows), m_cols(cols), m_cells(static_cast<size_t>(rows * cols)) {}
    void Set(int row, int col, VariantPtr v)
    {
        // The row index runs fastest: in a table of 3 rows, row 1 of column 2 lands in cell 1 + 2
        // * 3 = 7. Indexes are not checked, so row and col must lie within the sizes given to the
        // constructor.
        m_cells[static_cast<size_t>(row + col * m_rows)] = std::move(v);
    }
    VariantPtr Finish()
    {
        auto v = std::make_shared<Variant>();
        v->vt = VT_ARRAY | VT_VARIANT;
        // One bound per dimension, rows before columns, each an element count with the lower bound
        // 0. The order must agree with the index formula in Set, or a reader would transpose the
        // table.
        v->bounds = {{m_rows, 0}, {m_cols, 0}};
        // A cell that was never set becomes an empty VARIANT here, so the array handed out holds
        // no null pointers.
        for (auto& cell : m_cells)
            v->variants.push_back(cell ? cell : std::make_shared<Variant>());
        return v;
    }

private:
    int m_rows, m_cols;
    std::vector<VariantPtr> m_cells;
};

// The table of a list, one row per item with the cells row gives; the empty VARIANT when code is not CALL_OK.
template <class Item, class Row>
VariantPtr ListTable(std::int32_t code, const std::vector<Item>& list, int cols, Row row)
{
    // Tells a refused call from an empty list: a refusal gives the empty VARIANT, while CALL_OK
    // with no items still gives a table, with the bounds 0 and cols.
    if (code != CALL_OK)
        return std::make_shared<Variant>();
    CTable table(static_cast<int>(list.size()), cols);
    for (int r = 0; r < static_cast<int>(list.size()); ++r)
    {
        // The callback makes one whole row at a time and must return at least cols cells, in
        // column order. Nothing checks the count before the cells are indexed below.
        const std::vector<VariantPtr> cells = row(list[static_cast<size_t>(r)]);
        for (int c = 0; c < cols; ++c)
            table.Set(r, c, cells[static_cast<size_t>(c)]);
    }
    return table.Finish();
}

// A 2-D SAFEARRAY of BSTRs [row][column].
VariantPtr TextTable(const std::vector<std::vector<std::string>>& rows, int cols)
{
    // Unlike CTable, the strings sit directly in one flat array instead of in a Variant per cell.
    // Each inner row must have at least cols strings.
    auto v = std::make_shared<Variant>();
    const int n = static_cast<int>(rows.size());
    v->vt = VT_ARRAY | VT_BSTR;
    v->bounds = {{n, 0}, {cols, 0}};
    v->texts.resize(static_cast<size_t>(n * cols));
    // One flag per cell, kept the same length as texts. All are false, so an empty string travels
    // as an empty text and not as a null one.
    v->nullTexts.assign(static_cast<size_t>(n * cols), false);
    // Same layout as CTable, first dimension fastest: with n = 2 rows, the cell at row 1, column 2
    // is texts[1 + 2 * 2] = texts[5].
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            v->texts[static_cast<size_t>(r + c * n)] = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
    return v;
}

// A 1-D VT_I4 array, or the empty VARIANT when there is nothing.
VariantPtr UnitArray(const std::vector<std::int32_t>& units)
{
    auto v = std::make_shared<Variant>();
    if (units.empty())
        return v;
    v->vt = VT_ARRAY | VT_I4;
    v->bounds = {{static_cast<int>(units.size()), 0}};
    // The ids are widened with their sign, so a unit id above 0x7FFFFFFF, held here as a negative
    // number, goes out negative. ReadUnits accepts that form when a client sends the list back.
    v->integers.assign(units.begin(), units.end());
    return v;
}

// The hidden units as callers send them: empty, or a 1-D array whose type word is VT_ARRAY alone or with
// VT_I4 and whose bound counts its elements. false for anything else (a 2-D array, texts, a count that
// differs from the elements, a value that does not fit in 32 bits). Unit ids are
// unsigned on the units; either form of a 32-bit value is taken, as its bit pattern.
bool ReadUnits(const VariantPtr& v, std::vector<std::int32_t>& units)
{
    // Clearing first means that a rejected array leaves no units from an earlier use of the
    // vector. Callers should still go by the return value, because an empty list is also a valid
    // result.
    units.clear();
    if (!v || v->vt == VT_EMPTY)
        return true;
    // The flag is masked off to look at the element type: 0x2003 and 0x2000 pass, 0x2008 (texts)
    // fails, and a plain 3 fails because it has no array flag. More than one bound means more than
    // one dimension and is refused as well.
    if ((v->vt & VT_ARRAY) == 0 || ((v->vt & ~VT_ARRAY) != VT_I4 && (v->vt & ~VT_ARRAY) != VT_EMPTY) ||
        v->bounds.size() > 1)
        return false;
    // The bound says how many units came: a count that differs from the elements is no array the client
    // made (a null array has no bound and no elements).
    const std::size_t declared =
        v->bounds.empty() ? 0 : static_cast<std::size_t>(std::max(0, v->bounds[0].cElements));
    // A negative count needs its own test. The clamp above turns -1 into 0, which would otherwise
    // match an array without elements and be accepted.
    if ((!v->bounds.empty() && v->bounds[0].cElements < 0) || declared != v->integers.size())
        return false;
    for (std::int64_t n : v->integers)
    {
        // The accepted range covers signed and unsigned 32-bit values together, from -2147483648
        // to 4294967295. Anything outside it would lose bits in the cast below and could name a
        // different unit.
        if (n < INT32_MIN || n > static_cast<std::int64_t>(UINT32_MAX))
        {
            // Units read before the bad value are dropped, so the caller gets the whole list or
            // nothing.
            units.clear();
            return false;
        }
        // Going through the unsigned type keeps the bit pattern: 4294967295 and -1 both end up as
        // -1, so the two spellings of one id compare equal in the store's 32-bit form.
        units.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
    }
    return true;
}

// A user name from the wire as a log line may show it.
std::string LoggedName(const std::string& user)
{
    // Works on a lowercased copy, so Bob and BOB read the same in the log. A name that fails the
    // store's check or exceeds kMaxNameLength is replaced by a fixed text, which keeps arbitrary
    // client input out of the log line.
    std::string name = user;
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values, which a byte above 127 has where char is signed.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return CSecurityStore::IsValidUserName(name) && name.size() <= kMaxNameLength ? name
                                                                                  : "(an invalid user name)";
}

// What one object of a class shares between its facets: the guard (and through it the store) and the
// sessions its logins made (its pings keep them alive).
struct CObjectState
{
    // May be null, when the object was made after the guard had gone. Store() then gives null too,
    // and the servants answer CALL_NO_DATABASE_EXISTS. It is set before the facets are made and
    // does not change afterwards, so it is read without the mutex.
    std::shared_ptr<CSecurityGuard> guard;
    // Guards tokens only. Logins add to the list from the guard's callback while pings and the
    // object's release read it.
    std::mutex mutex;
    // Grows by one with each successful login and is emptied only when the object is released. It
    // may therefore still name sessions that the store has ended in the meantime.
    std::vector<std::int32_t> tokens;
    CSecurityStore* Store() const { return guard ? guard->Store() : nullptr; }
};
using StatePtr = std::shared_ptr<CObjectState>;

// Keeps alive the sessions made by the login facets of the same object, through the shared state.
// On an object of another class the token list stays empty and a ping only returns S_OK.
class CPing final : public S::IZephrinPingSS
{
public:
    explicit CPing(StatePtr s) : m_s(std::move(s)) {}
    int Ping(const Ice::Current&) override
    {
        // The list is copied under the lock and the store is called after the lock is released, so
        // a login that finishes meanwhile does not wait for the store's work.
        std::vector<std::int32_t> tokens;
        {
            std::lock_guard lock(m_s->mutex);
            tokens = m_s->tokens;
        }
        if (m_s->Store() && !tokens.empty())
            m_s->Store()->Touch(tokens);
        return S_OK;
    }

private:
    StatePtr m_s;
};

// The base of every servant that answers calls carrying a token.
class CServantBase
{
protected:
    explicit CServantBase(StatePtr s) : m_s(std::move(s)) {}
    CSecurityStore* Store() const { return m_s->Store(); }
    // Answers now, or as the guard decides for unknown tokens.
    void Answer(const Ice::Current& current, int token, int code, std::function<void()> answer)
    {
        // The guard may run the answer later, so the function passed in must own what it uses.
        // That is why the servants capture their results by value. Without a guard the answer runs
        // at once on the calling thread.
        if (m_s->guard)
            m_s->guard->AnswerTokenCall(current, token, code, std::move(answer));
        else
            answer();
    }
    // The session's user before an administrative call changes anything (the call may end the session).
    std::string Actor(int token) const { return Store() ? Store()->SessionUserName(token) : std::string(); }
    // The code is logged with the action, so refused calls leave a line as well as successful
    // ones. Without a guard nothing is written.
    void Audit(const Ice::Current& current, const std::string& actor, const std::string& what, int code)
    {
        if (m_s->guard)
            m_s->guard->Audit(CSecurityGuard::PeerAddress(current), actor, what, code);
    }
    StatePtr m_s;
};

// The common path of both login interfaces. It hands the password check to the guard, records the
// new session in the object's state and then reports through done, which each interface turns into
// its own response.
class CLoginBase : protected CServantBase
{
protected:
    explicit CLoginBase(StatePtr s) : CServantBase(std::move(s)) {}
    // version is null for the interface that carries no client version. done may run after this
    // method has returned, and gets the token 0 when no session is left to use.
    void Login(const std::string& user, const std::string& password, const std::string* version,
               const Ice::Current& current, std::function<void(int code, int token)> done)
    {
        // Both conditions come down to a missing guard or store. The refusal is reported through
        // done like any other outcome, so the client still gets a response.
        if (!Store() || !m_s->guard)
        {
            done(CALL_NO_DATABASE_EXISTS, 0);
            return;
        }
        // A weak pointer, so a login that is still waiting does not keep a released object's state
        // alive. Failing to lock it later is how the callback learns that the object is gone.
        std::weak_ptr<CObjectState> state = m_s;
        CSecurityStore* store = Store(); // the guard's: it outlives the guard's work
        m_s->guard->Login(current, user, password, version,
                          [state, store, done = std::move(done)](std::int32_t code, std::int32_t token)
                          {
                              if (code == CALL_OK)
                              {
                                  auto s = state.lock();
                                  if (!s)
                                  {
                                      // The login object was released while the login waited: its
                                      // session ends with it.
                                      const std::int32_t tokens[] = {token};
                                      // The token was never added to any object's list, so nothing
                                      // else here would end this session. It has to be ended
                                      // before the login is reported as failed.
                                      store->EndSessions(tokens);
                                      done(CALL_NO_LOGIN_EXISTS, 0);
                                      return;
                                  }
                                  // The token is recorded before done sends it, so the session
                                  // already belongs to the object when the client learns of it.
                                  // The lock is released at the end of this block, before done
                                  // runs.
                                  std::lock_guard lock(s->mutex);
                                  s->tokens.push_back(token);
                              }
                              done(code, token);
                          });
    }
};

class CLogin final : public S::ILogin, CLoginBase
{
public:
    explicit CLogin(StatePtr s) : CLoginBase(std::move(s)) {}
    void AuthenticateLoginAsync(std::string user, std::string password,
                                std::function<void(int, int, int)> response,
                                std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        // The wire order is result, token, code, while done receives the code first. The result is
        // S_OK even for a refused login; the outcome is in the code alone.
        Login(user, password, nullptr, current,
              [response](int code, int token) { response(S_OK, token, code); });
    }
};

class CLoginEx final : public S::ILoginEx, CLoginBase
{
public:
    explicit CLoginEx(StatePtr s) : CLoginBase(std::move(s)) {}
    void AuthenticateLoginExAsync(std::string user, std::string password, std::string clientVersion,
                                  std::function<void(int, const std::string&, int, int)> response,
                                  std::function<void(std::exception_ptr)>,
                                  const Ice::Current& current) override
    {
        // The same path as the plain login, with the client's version passed along. The server's
        // version goes back with a refusal too, so a client can compare versions even when it did
        // not get in.
        Login(user, password, &clientVersion, current,
              [response](int code, int token) { response(S_OK, kSecurityServerVersion, token, code); });
    }
};

class CCheckPermission final : public S::ICheckPermission, CServantBase
{
public:
    explicit CCheckPermission(StatePtr s) : CServantBase(std::move(s)) {}
    void CheckPermissionAsync(int token, int bit, std::function<void(int, int, int)> response,
                              std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        // Starts at zero and is sent only with CALL_OK, so a client that ignores the code still
        // sees no permission after a refusal.
        std::int32_t granted = 0;
        const int code = Store() ? Store()->CheckPermission(token, bit, granted) : CALL_NO_DATABASE_EXISTS;
        // The store has already been asked; only the sending is left to the guard. The servants
        // below follow the same order: ask the store, build the wire values, then pass a lambda
        // that holds copies of them.
        Answer(current, token, code,
               [response, granted, code] { response(S_OK, code == CALL_OK ? granted : 0, code); });
    }
};

class CSession final : public S::ISecuritySession, CServantBase
{
public:
    explicit CSession(StatePtr s) : CServantBase(std::move(s)) {}
    void GetSessionInfoAsync(int token,
                             std::function<void(int, const std::string&, const std::string&,
                                                const std::string&, short, const std::string&, int)>
                                 response,
                             std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        SessionInfo info;
        const int code = Store() ? Store()->GetSessionInfo(token, info) : CALL_NO_DATABASE_EXISTS;
        Answer(current, token, code,
               [response, info, code]
               {
                   // The wire field is a short, so the group id is narrowed here. After a refusal
                   // the other fields go out as the store left them, and the code tells whether
                   // they mean anything.
                   response(S_OK, info.m_strUserName, info.m_strFullName, info.m_strGroupName,
                            static_cast<short>(info.m_nGroupId), info.m_strClientVersion, code);
               });
    }
};

class CQuery final : public S::ISecurityQuery, CServantBase
{
public:
    explicit CQuery(StatePtr s) : CServantBase(std::move(s)) {}
    void GetUserAsync(int token, std::string user,
                      std::function<void(int, const std::string&, const std::string&, const std::string&, int,
                                         const std::string&, int)>
                          response,
                      std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        UserInfo info;
        // Set before the store is asked because the field is sent even when the call fails.
        // Without a store the client then reads 0, meaning no access, instead of whatever the
        // field held.
        info.m_lAccessEnabled = 0;
        const int code = Store() ? Store()->GetUser(token, user, info) : CALL_NO_DATABASE_EXISTS;
        Answer(current, token, code,
               [response, info, code]
               {
                   response(S_OK, info.m_strFullName, info.m_strNotes, info.m_strEmail, info.m_lAccessEnabled,
                            info.m_strGroupName, code);
               });
    }
    void GetUserListAsync(int token, std::function<void(int, const VariantPtr&, int)> response,
                          std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        std::vector<UserInfo> list;
        const int code = Store() ? Store()->GetUserList(token, list) : CALL_NO_DATABASE_EXISTS;
        // The client finds the columns by position: user name, full name, e-mail, access flag,
        // group name. A change of order or count must be made in the lambda, in the column count 5
        // and in the clients together.
        VariantPtr users =
            ListTable(code, list, 5,
                      [](const UserInfo& u) -> std::vector<VariantPtr>
                      {
                          return {Text(u.m_strUserName), Text(u.m_strFullName), Text(u.m_strEmail),
                                  Integer(VT_I4, u.m_lAccessEnabled), Text(u.m_strGroupName)};
                      });
        Answer(current, token, code, [response, users, code] { response(S_OK, users, code); });
    }
    void GetGroupAsync(int token, short groupId,
                       std::function<void(int, const std::string&, const std::string&, int, int,
                                          const VariantPtr&, const VariantPtr&, int)>
                           response,
                       std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        GroupInfo group;
        // Sent back even after a refusal, so it needs a defined value, as the access flag does in
        // GetUserAsync.
        group.m_lPassThrough = 0;
        std::vector<GroupUser> members;
        const int code =
            Store() ? Store()->GetGroup(token, groupId, group, members) : CALL_NO_DATABASE_EXISTS;
        std::vector<std::vector<std::string>> rows;
        // The column order is full name, user name, status, so the full name comes first here,
        // unlike in the user list.
        for (const GroupUser& m : members)
            rows.push_back({m.m_strFullName, m.m_strUserName, m.m_strStatus});
        // A group without members gives the empty VARIANT, not a table with zero rows as the list
        // calls do. The choice follows the rows and not the code, so a refusal that returns no
        // members looks the same.
        VariantPtr users = rows.empty() ? std::make_shared<Variant>() : TextTable(rows, 3);
        VariantPtr hidden = UnitArray(group.m_hiddenUnits);
        Answer(current, token, code,
               [response, group, users, hidden, code]
               {
                   response(S_OK, group.m_strName, group.m_strDescription, group.m_lMask,
                            group.m_lPassThrough, users, hidden, code);
               });
    }
    void GetGroupListAsync(int token, std::function<void(int, const VariantPtr&, int)> response,
                           std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        std::vector<GroupInfo> list;
        const int code = Store() ? Store()->GetGroupList(token, list) : CALL_NO_DATABASE_EXISTS;
        VariantPtr groups =
            ListTable(code, list, 3,
                      [](const GroupInfo& g) -> std::vector<VariantPtr> {
                          // VT_I2 matches the short in which the other calls take and return a
                          // group id.
                          return {Integer(VT_I2, g.m_nGroupId), Text(g.m_strName), Text(g.m_strDescription)};
                      });
        Answer(current, token, code, [response, groups, code] { response(S_OK, groups, code); });
    }
};

class CQueryEx final : public S::ISecurityQueryEx, CServantBase
{
public:
    explicit CQueryEx(StatePtr s) : CServantBase(std::move(s)) {}
    void GetLoggedInUsersAsync(int token, std::function<void(int, const VariantPtr&, int)> response,
                               std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        std::vector<SessionInfo> list;
        const int code = Store() ? Store()->GetLoggedInUsers(token, list) : CALL_NO_DATABASE_EXISTS;
        // This list starts with the full name and then the user name, the reverse of the user
        // list. The session id in the fourth column is an identifier of its own field and not the
        // token, which is not sent.
        VariantPtr sessions =
            ListTable(code, list, 5,
                      [](const SessionInfo& s) -> std::vector<VariantPtr>
                      {
                          return {Text(s.m_strFullName), Text(s.m_strUserName), Text(s.m_strGroupName),
                                  Integer(VT_I4, s.m_lSessionId), Text(s.m_strClientVersion)};
                      });
        Answer(current, token, code, [response, sessions, code] { response(S_OK, sessions, code); });
    }
};

// Only the group id is filled in; the group's name is left as UserInfo makes it, since callers
// choose the group by its id.
UserInfo MakeUser(const std::string& user, const std::string& fullName, const std::string& notes,
                  const std::string& email, int accessEnabled, short groupId)
{
    UserInfo u;
    u.m_strUserName = user;
    u.m_strFullName = fullName;
    u.m_strNotes = notes;
    u.m_strEmail = email;
    u.m_lAccessEnabled = accessEnabled;
    u.m_nGroupId = groupId;
    return u;
}

using CodeResponse = std::function<void(int, int)>;

// Most changes here run in a fixed order: read the actor, let the store check the token and act,
// audit the result, then answer. The audit comes before the answer, so the line is handed over
// before the client hears of the change.
class CAdmin final : public S::ISecurityAdmin, CServantBase
{
public:
    explicit CAdmin(StatePtr s) : CServantBase(std::move(s)) {}
    void AddUserAsync(int token, std::string user, std::string fullName, std::string, std::string notes,
                      std::string email, int accessEnabled, short groupId, CodeResponse response,
                      std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code =
            Store() ? Store()->AddUser(token, MakeUser(user, fullName, notes, email, accessEnabled, groupId))
                    : CALL_NO_DATABASE_EXISTS;
        // The blanks around the name are cut off before the check, so a name sent as " Bob " is
        // logged as bob if it passes.
        Audit(current, actor, "adding the user " + LoggedName(Trimmed(user)), code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void ChangePasswordAsync(int token, std::string oldPassword, std::string newPassword,
                             CodeResponse response, std::function<void(std::exception_ptr)>,
                             const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        // An empty actor means that the token names no session. Refusing on this path keeps
        // callers without a session from filling the hash pool. It writes no audit line, and the
        // answer goes through the guard's handling of unknown tokens.
        if (!Store() || actor.empty() || !m_s->guard)
        {
            // No session: answered without hashing, with the code of the refusal.
            const int code =
                Store() ? Store()->ChangePassword(token, oldPassword, newPassword) : CALL_NO_DATABASE_EXISTS;
            Answer(current, token, code, [response, code] { response(S_OK, code); });
            return;
        }
        // Two hashes (the old password's check and the new one's): on the hash pool. The guard outlives its
        // work.
        CSecurityGuard* guard = m_s->guard.get();
        // Taken now because the job runs after this call may have returned, when the reference to
        // current can no longer be used. The job carries the address as a string instead.
        const std::string peer = CSecurityGuard::PeerAddress(current);
        guard->Hash(
            [guard, peer, token, actor, oldPassword = std::move(oldPassword),
             newPassword = std::move(newPassword), response]
            {
                // The token goes to the store again when the job runs, because the session may
                // have ended while the job waited. The code from this moment is the one that
                // counts and is audited.
                const int code = guard->Store()->ChangePassword(token, oldPassword, newPassword);
                guard->Audit(peer, actor, "password change of " + actor + " (its other sessions end)", code);
                // Answered directly and not through Answer: the token had a session when the job
                // was queued, so this is not the unknown-token case.
                response(S_OK, code);
            });
    }
    void UpdateUserAsync(int token, std::string loadedUser, std::string user, std::string fullName,
                         std::string, std::string notes, std::string email, int accessEnabled, short groupId,
                         CodeResponse response, std::function<void(std::exception_ptr)>,
                         const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code =
            Store() ? Store()->UpdateUser(token, loadedUser,
                                          MakeUser(user, fullName, notes, email, accessEnabled, groupId))
                    : CALL_NO_DATABASE_EXISTS;
        // The line names the user as it was loaded, so after a rename it shows the earlier name.
        // Any accessEnabled other than 0 is written as enabled.
        Audit(current, actor,
              "updating the user " + LoggedName(loadedUser) + " (access " +
                  (accessEnabled ? "enabled" : "disabled") + ", group " + std::to_string(groupId) + ")",
              code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void DeleteUserAsync(int token, std::string user, CodeResponse response,
                         std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code = Store() ? Store()->DeleteUser(token, user) : CALL_NO_DATABASE_EXISTS;
        Audit(current, actor, "deleting the user " + LoggedName(user), code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void ResetPasswordAsync(int token, std::string user, CodeResponse response,
                            std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code = Store() ? Store()->ResetPassword(token, user) : CALL_NO_DATABASE_EXISTS;
        Audit(current, actor, "password reset of " + LoggedName(user) + " (its sessions end)", code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void AddGroupAsync(int token, std::string name, std::string description, int mask, int passThrough,
                       VariantPtr, VariantPtr hiddenUnits, CodeResponse response,
                       std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        GroupInfo g{0, name, description, mask, passThrough, {}};
        // The answer if ReadUnits rejects the hidden units. The store is then not called and
        // nothing changes, but the attempt is still audited.
        int code = CALL_IGNORED;
        if (ReadUnits(hiddenUnits, g.m_hiddenUnits))
            code = Store() ? Store()->AddGroup(token, g) : CALL_NO_DATABASE_EXISTS;
        Audit(current, actor, "adding a group with the permissions " + std::to_string(mask), code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void UpdateGroupAsync(int token, short groupId, std::string name, std::string description, int mask,
                          int passThrough, VariantPtr, VariantPtr hiddenUnits, CodeResponse response,
                          std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        // The id is given both in the record and as an argument to the store, and the two must be
        // the same group. As in AddGroupAsync, the initializer follows the member order of
        // GroupInfo, with the hidden units filled in afterwards.
        GroupInfo g{groupId, name, description, mask, passThrough, {}};
        int code = CALL_IGNORED;
        if (ReadUnits(hiddenUnits, g.m_hiddenUnits))
            code = Store() ? Store()->UpdateGroup(token, groupId, g) : CALL_NO_DATABASE_EXISTS;
        Audit(current, actor,
              "updating the group " + std::to_string(groupId) + " (permissions " + std::to_string(mask) + ")",
              code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void DeleteGroupAsync(int token, short groupId, CodeResponse response,
                          std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code = Store() ? Store()->DeleteGroup(token, groupId) : CALL_NO_DATABASE_EXISTS;
        Audit(current, actor, "deleting the group " + std::to_string(groupId) + " and its users", code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void GetHiddenQNBsForUserAsync(int token, std::string user,
                                   std::function<void(int, const VariantPtr&, int)> response,
                                   std::function<void(std::exception_ptr)>,
                                   const Ice::Current& current) override
    {
        std::vector<std::int32_t> units;
        const int code = Store() ? Store()->GetHiddenUnits(token, user, units) : CALL_NO_DATABASE_EXISTS;
        // No hidden units and a refusal that returns none both give the empty VARIANT, so the
        // client must look at the code to tell them apart.
        VariantPtr hidden = UnitArray(units);
        Answer(current, token, code, [response, hidden, code] { response(S_OK, hidden, code); });
    }
    void QNBRemovedAsync(int token, int, int qnbUID, CodeResponse response,
                         std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        // Neither this call nor the hidden-unit queries around it read the actor or write an audit
        // line.
        const int code = Store() ? Store()->QNBRemoved(token, qnbUID) : CALL_NO_DATABASE_EXISTS;
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void IsQNBHiddenForUserAsync(int token, std::string user, int qnbUID, CodeResponse response,
                                 std::function<void(std::exception_ptr)>,
                                 const Ice::Current& current) override
    {
        // The response has no separate yes or no, so the answer to the question travels in the
        // code itself.
        const int code = Store() ? Store()->IsQNBHiddenForUser(token, user, qnbUID) : CALL_NO_DATABASE_EXISTS;
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }

private:
    static std::string Trimmed(const std::string& s)
    {
        // For " ab " first is 1 and last is 2, so substr takes 2 characters from position 1. A
        // string of blanks alone has no first position, and without the test below substr would
        // throw std::out_of_range.
        const auto first = s.find_first_not_of(" \t\r\n\v\f");
        const auto last = s.find_last_not_of(" \t\r\n\v\f");
        return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    }
};

class CAdminEx final : public S::ISecurityAdminEx, CServantBase
{
public:
    explicit CAdminEx(StatePtr s) : CServantBase(std::move(s)) {}
    void KickOffUserAsync(int token, int sessionId, int disable, CodeResponse response,
                          std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        const int code = Store() ? Store()->KickOffUser(token, sessionId, disable) : CALL_NO_DATABASE_EXISTS;
        // Any disable other than 0 selects the first text. The same value is passed unchanged to
        // the store, which decides what it does.
        Audit(current, actor, disable ? "kick-off with disable of a session" : "kick-off of a session", code);
        Answer(current, token, code, [response, code] { response(S_OK, code); });
    }
    void SetPasswordAsync(int token, std::string user, std::string password, CodeResponse response,
                          std::function<void(std::exception_ptr)>, const Ice::Current& current) override
    {
        const std::string actor = Actor(token);
        // The same split as in ChangePasswordAsync: only a caller with a session may put a hash on
        // the pool. Whether that session may set another user's password is left to the store,
        // both here and in the job.
        if (!Store() || actor.empty() || !m_s->guard)
        {
            // No session: answered without hashing, with the code of the refusal.
            const int code =
                Store() ? Store()->SetUserPassword(token, user, password) : CALL_NO_DATABASE_EXISTS;
            Answer(current, token, code, [response, code] { response(S_OK, code); });
            return;
        }
        // One slow hash: on the hash pool, as a password change. The guard outlives its work.
        CSecurityGuard* guard = m_s->guard.get();
        const std::string peer = CSecurityGuard::PeerAddress(current);
        // user and password are moved into the job, so they must not be used in this method after
        // this point. The refusal path above has already returned and still had them whole.
        guard->Hash(
            [guard, peer, token, actor, user = std::move(user), password = std::move(password), response]
            {
                const int code = guard->Store()->SetUserPassword(token, user, password);
                guard->Audit(peer, actor, "password set of " + LoggedName(user) + " (its sessions end)",
                             code);
                response(S_OK, code);
            });
    }
};

// Needs no token, guard or store, so it is the one servant built without the shared state and it
// answers even when there is no database.
class CServerDateTime final : public S::IServerDateTime
{
public:
    int GetServerTime(double& now, const Ice::Current&) override
    {
        using namespace std::chrono;
        const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
        // Days are the whole part and the time of day is the fraction: 43200 seconds after the
        // epoch give 25569 + 0.5 = 25569.5, noon on 1 January 1970. The clock counts in UTC, so
        // the result is UTC and not local time.
        now = 25569.0 + seconds / 86400.0; // 1 January 1970 is OLE day 25569
        return S_OK;
    }
};
} // namespace

HRESULT MakeSecurityObject(REFCLSID clsid, const std::shared_ptr<CSecurityGuard>& guard,
                           zp::remote::CObjectFacets& made)
{
    // One state for all facets of the object. This is what lets a ping on one facet extend the
    // sessions made through the login facets. A null guard is accepted, and the object then
    // answers that no database exists.
    auto state = std::make_shared<CObjectState>();
    state->guard = guard;
    auto& f = made.facets;
    if (clsid == CLSID_SecurityLogin)
    {
        f["ILogin"] = std::make_shared<CLogin>(state);
        f["ILoginEx"] = std::make_shared<CLoginEx>(state);
    }
    else if (clsid == CLSID_SecurityPermissionCheck)
        f["ICheckPermission"] = std::make_shared<CCheckPermission>(state);
    else if (clsid == CLSID_SecuritySession)
        f["ISecuritySession"] = std::make_shared<CSession>(state);
    else if (clsid == CLSID_SecurityQuery)
    {
        f["ISecurityQuery"] = std::make_shared<CQuery>(state);
        f["ISecurityQueryEx"] = std::make_shared<CQueryEx>(state);
    }
    else if (clsid == CLSID_SecurityAdmin)
    {
        f["ISecurityAdmin"] = std::make_shared<CAdmin>(state);
        f["ISecurityAdminEx"] = std::make_shared<CAdminEx>(state);
    }
    else if (clsid == CLSID_SecurityServerDateTime)
        f["IServerDateTime"] = std::make_shared<CServerDateTime>();
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    // Added after the class is known, so every class gets the ping facet and an unknown class id
    // returns with nothing added.
    f["IZephrinPingSS"] = std::make_shared<CPing>(state);
    // A login object's sessions end with it: the client logged out, exited or lost its connection.
    made.destroyed = [state]
    {
        std::vector<std::int32_t> tokens;
        {
            std::lock_guard lock(state->mutex);
            // Swapping takes the tokens and leaves the list empty under the lock, so a second run
            // would find nothing to end. The store is called after the lock is released, as in
            // Ping.
            tokens.swap(state->tokens);
        }
        if (state->Store() && !tokens.empty())
            state->Store()->EndSessions(tokens);
    };
    return S_OK;
}

HRESULT RegisterSecurityClasses(std::shared_ptr<CSecurityGuard> guard)
{
    // A class needs an entry here as well as a branch in MakeSecurityObject. Without the entry it
    // cannot be created, and without the branch creation fails with CLASS_E_CLASSNOTAVAILABLE.
    for (const CLSID& clsid : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck, CLSID_SecuritySession,
                               CLSID_SecurityQuery, CLSID_SecurityAdmin, CLSID_SecurityServerDateTime})
    {
        // The factory locks the weak pointer anew for each object. An object made while the guard
        // lives shares its ownership; one made later gets a null guard.
        const HRESULT hr = zp::remote::CoRegisterClassObject(
            clsid,
            // Weak: the server's main keeps the guard and ends its threads after the run.
            [clsid, weak = std::weak_ptr<CSecurityGuard>(guard)](zp::remote::CObjectFacets& made)
            { return MakeSecurityObject(clsid, weak.lock(), made); },
            nullptr);
        // Stops at the first failure and returns its code. Classes registered before it are not
        // withdrawn here, so the caller must treat the failure as one of the whole registration.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace zp::security
