// The servants of the security server's interfaces: argument conversion between the wire form and the store.
#include "Outside/SecurityServer/SecurityObjects.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityStore.h"

#include "ZPSecurity.h"

#include <Ice/Ice.h>

#include <chrono>
#include <mutex>

namespace zp::security
{
namespace
{
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;
using VariantPtr = std::shared_ptr<Variant>;

constexpr short VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_VARIANT = 12, VT_ARRAY = 0x2000;

VariantPtr Text(const std::string& s)
{
    auto v = std::make_shared<Variant>();
    v->vt = VT_BSTR;
    v->text = s;
    return v;
}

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
    CTable(int rows, int cols) : m_rows(rows), m_cols(cols), m_cells(static_cast<size_t>(rows * cols)) {}
    void Set(int row, int col, VariantPtr v) { m_cells[static_cast<size_t>(row + col * m_rows)] = std::move(v); }
    VariantPtr Finish()
    {
        auto v = std::make_shared<Variant>();
        v->vt = VT_ARRAY | VT_VARIANT;
        v->bounds = {{m_rows, 0}, {m_cols, 0}};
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
    if (code != CALL_OK)
        return std::make_shared<Variant>();
    CTable table(static_cast<int>(list.size()), cols);
    for (int r = 0; r < static_cast<int>(list.size()); ++r)
    {
        const std::vector<VariantPtr> cells = row(list[static_cast<size_t>(r)]);
        for (int c = 0; c < cols; ++c)
            table.Set(r, c, cells[static_cast<size_t>(c)]);
    }
    return table.Finish();
}

// A 2-D SAFEARRAY of BSTRs [row][column].
VariantPtr TextTable(const std::vector<std::vector<std::string>>& rows, int cols)
{
    auto v = std::make_shared<Variant>();
    const int n = static_cast<int>(rows.size());
    v->vt = VT_ARRAY | VT_BSTR;
    v->bounds = {{n, 0}, {cols, 0}};
    v->texts.resize(static_cast<size_t>(n * cols));
    v->nullTexts.assign(static_cast<size_t>(n * cols), false);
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
    v->integers.assign(units.begin(), units.end());
    return v;
}

// The hidden units as callers send them: empty, or a 1-D array whose type word is VT_ARRAY alone or with
// VT_I4. false for anything else (a 2-D array, texts).
bool ReadUnits(const VariantPtr& v, std::vector<std::int32_t>& units)
{
    units.clear();
    if (!v || v->vt == VT_EMPTY)
        return true;
    if ((v->vt & VT_ARRAY) == 0 || ((v->vt & ~VT_ARRAY) != VT_I4 && (v->vt & ~VT_ARRAY) != VT_EMPTY) ||
        v->bounds.size() > 1)
        return false;
    for (std::int64_t n : v->integers)
        units.push_back(static_cast<std::int32_t>(n));
    return true;
}

// What one object of a class shares between its facets: the store and the sessions its logins made (its
// pings keep them alive).
struct CObjectState
{
    std::shared_ptr<CSecurityStore> store;
    std::mutex mutex;
    std::vector<std::int32_t> tokens;
};
using StatePtr = std::shared_ptr<CObjectState>;

class CPing final : public S::IZephrinPingSS
{
public:
    explicit CPing(StatePtr s) : m_s(std::move(s)) {}
    int Ping(const Ice::Current&) override
    {
        std::vector<std::int32_t> tokens;
        {
            std::lock_guard lock(m_s->mutex);
            tokens = m_s->tokens;
        }
        if (m_s->store && !tokens.empty())
            m_s->store->Touch(tokens);
        return S_OK;
    }

private:
    StatePtr m_s;
};

class CLoginBase
{
protected:
    explicit CLoginBase(StatePtr s) : m_s(std::move(s)) {}
    int Login(const std::string& user, const std::string& password, const std::string* version,
              std::string& serverVersion, int& token, int& code)
    {
        token = 0;
        serverVersion = kSecurityServerVersion;
        if (!m_s->store)
        {
            code = CALL_NO_DATABASE_EXISTS;
            return S_OK;
        }
        code = m_s->store->Login(user, password, version, serverVersion, token);
        if (code == CALL_OK)
        {
            std::lock_guard lock(m_s->mutex);
            m_s->tokens.push_back(token);
        }
        return S_OK;
    }
    StatePtr m_s;
};

class CLogin final : public S::ILogin, CLoginBase
{
public:
    explicit CLogin(StatePtr s) : CLoginBase(std::move(s)) {}
    int AuthenticateLogin(std::string user, std::string password, int& token, int& code, const Ice::Current&) override
    {
        std::string ignored;
        return Login(user, password, nullptr, ignored, token, code);
    }
};

class CLoginEx final : public S::ILoginEx, CLoginBase
{
public:
    explicit CLoginEx(StatePtr s) : CLoginBase(std::move(s)) {}
    int AuthenticateLoginEx(std::string user, std::string password, std::string clientVersion,
                            std::string& serverVersion, int& token, int& code, const Ice::Current&) override
    {
        return Login(user, password, &clientVersion, serverVersion, token, code);
    }
};

class CCheckPermission final : public S::ICheckPermission
{
public:
    explicit CCheckPermission(StatePtr s) : m_s(std::move(s)) {}
    int CheckPermission(int token, int bit, int& granted, int& code, const Ice::Current&) override
    {
        granted = 0;
        code = m_s->store ? m_s->store->CheckPermission(token, bit, granted) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }

private:
    StatePtr m_s;
};

class CSession final : public S::ISecuritySession
{
public:
    explicit CSession(StatePtr s) : m_s(std::move(s)) {}
    int GetSessionInfo(int token, std::string& userName, std::string& fullName, std::string& groupName,
                       short& groupId, std::string& clientVersion, int& code, const Ice::Current&) override
    {
        SessionInfo info;
        code = m_s->store ? m_s->store->GetSessionInfo(token, info) : CALL_NO_DATABASE_EXISTS;
        userName = info.m_strUserName;
        fullName = info.m_strFullName;
        groupName = info.m_strGroupName;
        groupId = static_cast<short>(info.m_nGroupId);
        clientVersion = info.m_strClientVersion;
        return S_OK;
    }

private:
    StatePtr m_s;
};

class CQuery final : public S::ISecurityQuery
{
public:
    explicit CQuery(StatePtr s) : m_s(std::move(s)) {}
    int GetUser(int token, std::string user, std::string& fullName, std::string& notes, std::string& email,
                int& accessEnabled, std::string& groupName, int& code, const Ice::Current&) override
    {
        UserInfo info;
        info.m_lAccessEnabled = 0;
        code = m_s->store ? m_s->store->GetUser(token, user, info) : CALL_NO_DATABASE_EXISTS;
        fullName = info.m_strFullName;
        notes = info.m_strNotes;
        email = info.m_strEmail;
        accessEnabled = info.m_lAccessEnabled;
        groupName = info.m_strGroupName;
        return S_OK;
    }
    int GetUserList(int token, VariantPtr& users, int& code, const Ice::Current&) override
    {
        std::vector<UserInfo> list;
        code = m_s->store ? m_s->store->GetUserList(token, list) : CALL_NO_DATABASE_EXISTS;
        users = ListTable(code, list, 5,
                          [](const UserInfo& u) -> std::vector<VariantPtr>
                          {
                              return {Text(u.m_strUserName), Text(u.m_strFullName), Text(u.m_strEmail),
                                      Integer(VT_I4, u.m_lAccessEnabled), Text(u.m_strGroupName)};
                          });
        return S_OK;
    }
    int GetGroup(int token, short groupId, std::string& name, std::string& description, int& mask,
                 int& passThrough, VariantPtr& users, VariantPtr& hiddenUnits, int& code, const Ice::Current&) override
    {
        GroupInfo group;
        group.m_lPassThrough = 0;
        std::vector<GroupUser> members;
        code = m_s->store ? m_s->store->GetGroup(token, groupId, group, members) : CALL_NO_DATABASE_EXISTS;
        name = group.m_strName;
        description = group.m_strDescription;
        mask = group.m_lMask;
        passThrough = group.m_lPassThrough;
        std::vector<std::vector<std::string>> rows;
        for (const GroupUser& m : members)
            rows.push_back({m.m_strFullName, m.m_strUserName, m.m_strStatus});
        users = rows.empty() ? std::make_shared<Variant>() : TextTable(rows, 3);
        hiddenUnits = UnitArray(group.m_hiddenUnits);
        return S_OK;
    }
    int GetGroupList(int token, VariantPtr& groups, int& code, const Ice::Current&) override
    {
        std::vector<GroupInfo> list;
        code = m_s->store ? m_s->store->GetGroupList(token, list) : CALL_NO_DATABASE_EXISTS;
        groups = ListTable(code, list, 3,
                           [](const GroupInfo& g) -> std::vector<VariantPtr>
                           {
                               return {Integer(VT_I2, g.m_nGroupId), Text(g.m_strName),
                                       Text(g.m_strDescription)};
                           });
        return S_OK;
    }

private:
    StatePtr m_s;
};

class CQueryEx final : public S::ISecurityQueryEx
{
public:
    explicit CQueryEx(StatePtr s) : m_s(std::move(s)) {}
    int GetLoggedInUsers(int token, VariantPtr& sessions, int& code, const Ice::Current&) override
    {
        std::vector<SessionInfo> list;
        code = m_s->store ? m_s->store->GetLoggedInUsers(token, list) : CALL_NO_DATABASE_EXISTS;
        sessions = ListTable(code, list, 5,
                             [](const SessionInfo& s) -> std::vector<VariantPtr>
                             {
                                 return {Text(s.m_strFullName), Text(s.m_strUserName), Text(s.m_strGroupName),
                                         Integer(VT_I4, s.m_lSessionId), Text(s.m_strClientVersion)};
                             });
        return S_OK;
    }

private:
    StatePtr m_s;
};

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

class CAdmin final : public S::ISecurityAdmin
{
public:
    explicit CAdmin(StatePtr s) : m_s(std::move(s)) {}
    int AddUser(int token, std::string user, std::string fullName, std::string, std::string notes,
                std::string email, int accessEnabled, short groupId, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->AddUser(token, MakeUser(user, fullName, notes, email, accessEnabled, groupId))
                       : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int ChangePassword(int token, std::string oldPassword, std::string newPassword, int& code,
                       const Ice::Current&) override
    {
        code = Store() ? Store()->ChangePassword(token, oldPassword, newPassword) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int UpdateUser(int token, std::string loadedUser, std::string user, std::string fullName, std::string,
                   std::string notes, std::string email, int accessEnabled, short groupId, int& code,
                   const Ice::Current&) override
    {
        code = Store() ? Store()->UpdateUser(token, loadedUser,
                                             MakeUser(user, fullName, notes, email, accessEnabled, groupId))
                       : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int DeleteUser(int token, std::string user, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->DeleteUser(token, user) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int ResetPassword(int token, std::string user, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->ResetPassword(token, user) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int AddGroup(int token, std::string name, std::string description, int mask, int passThrough, VariantPtr,
                 VariantPtr hiddenUnits, int& code, const Ice::Current&) override
    {
        GroupInfo g{0, name, description, mask, passThrough, {}};
        if (!ReadUnits(hiddenUnits, g.m_hiddenUnits))
            code = CALL_IGNORED;
        else
            code = Store() ? Store()->AddGroup(token, g) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int UpdateGroup(int token, short groupId, std::string name, std::string description, int mask, int passThrough,
                    VariantPtr, VariantPtr hiddenUnits, int& code, const Ice::Current&) override
    {
        GroupInfo g{groupId, name, description, mask, passThrough, {}};
        if (!ReadUnits(hiddenUnits, g.m_hiddenUnits))
            code = CALL_IGNORED;
        else
            code = Store() ? Store()->UpdateGroup(token, groupId, g) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int DeleteGroup(int token, short groupId, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->DeleteGroup(token, groupId) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int GetHiddenQNBsForUser(int token, std::string user, VariantPtr& hiddenUnits, int& code,
                             const Ice::Current&) override
    {
        std::vector<std::int32_t> units;
        code = Store() ? Store()->GetHiddenUnits(token, user, units) : CALL_NO_DATABASE_EXISTS;
        hiddenUnits = UnitArray(units);
        return S_OK;
    }
    int QNBRemoved(int token, int, int qnbUID, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->QNBRemoved(token, qnbUID) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }
    int IsQNBHiddenForUser(int token, std::string user, int qnbUID, int& code, const Ice::Current&) override
    {
        code = Store() ? Store()->IsQNBHiddenForUser(token, user, qnbUID) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }

private:
    CSecurityStore* Store() const { return m_s->store.get(); }
    StatePtr m_s;
};

class CAdminEx final : public S::ISecurityAdminEx
{
public:
    explicit CAdminEx(StatePtr s) : m_s(std::move(s)) {}
    int KickOffUser(int token, int sessionId, int disable, int& code, const Ice::Current&) override
    {
        code = m_s->store ? m_s->store->KickOffUser(token, sessionId, disable) : CALL_NO_DATABASE_EXISTS;
        return S_OK;
    }

private:
    StatePtr m_s;
};

class CServerDateTime final : public S::IServerDateTime
{
public:
    int GetServerTime(double& now, const Ice::Current&) override
    {
        using namespace std::chrono;
        const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
        now = 25569.0 + seconds / 86400.0; // 1 January 1970 is OLE day 25569
        return S_OK;
    }
};
} // namespace

HRESULT MakeSecurityObject(REFCLSID clsid, const std::shared_ptr<CSecurityStore>& store,
                           zp::remote::CObjectFacets& made)
{
    auto state = std::make_shared<CObjectState>();
    state->store = store;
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
    f["IZephrinPingSS"] = std::make_shared<CPing>(state);
    // A login object's sessions end with it: the client logged out, exited or lost its connection.
    made.destroyed = [state]
    {
        std::vector<std::int32_t> tokens;
        {
            std::lock_guard lock(state->mutex);
            tokens.swap(state->tokens);
        }
        if (state->store && !tokens.empty())
            state->store->EndSessions(tokens);
    };
    return S_OK;
}

HRESULT RegisterSecurityClasses(std::shared_ptr<CSecurityStore> store)
{
    for (const CLSID& clsid : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck, CLSID_SecuritySession,
                               CLSID_SecurityQuery, CLSID_SecurityAdmin, CLSID_SecurityServerDateTime})
    {
        const HRESULT hr = zp::remote::CoRegisterClassObject(
            clsid, [clsid, store](zp::remote::CObjectFacets& made) { return MakeSecurityObject(clsid, store, made); },
            nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace zp::security
