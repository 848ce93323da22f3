// The scripted security server of the side-server and client tests: serves SecurityLogin,
// SecurityPermissionCheck, SecuritySession, SecurityAdmin and (where the site's manifest line lists it)
// SecurityQuery under their class ids and answers from the table
// a test writes to <site>/security-script.txt (read again whenever the file changes), one line each:
//
//   check TOKEN BIT GRANTED CODE [DELAY_MS [HRESULT]]   CheckPermission's answer (BIT * for any bit); the
//                                                     answer waits DELAY_MS and returns HRESULT (hex or
//                                                     decimal)
//   user TOKEN NAME [DELAY_MS]                        GetSessionInfo's user name (code 0), else code 1;
//                                                     the answer waits DELAY_MS
//   hidden USER UID...                                GetHiddenQNBsForUser's units of that user (and
//                                                     IsQNBHiddenForUser's)
//   hiddendelay MS                                    IsQNBHiddenForUser waits MS before it answers
//   login USER TOKEN CODE [VERSION]                   AuthenticateLogin(Ex)'s answer for the user, whatever
//                                                     the password: the token, the code and (ILoginEx) the
//                                                     server's version text (default "v2.7")
//   loginex 0                                         SecurityLogin objects made from now on serve ILogin
//                                                     alone (the default serves ILoginEx and ILogin)
//   userrow USER FULLNAME GROUP                       a row of SecurityQuery's GetUserList ("-": an empty
//                                                     text), in the table's order
//   grouprow ID NAME                                  a row of GetGroupList, in the table's order
//   getuser CODE                                      GetUser's code for every user (default 6); code 0
//                                                     answers the user's row
//   usercall METHOD CODE                              the code of SecurityAdmin's AddUser, UpdateUser,
//                                                     DeleteUser or ResetPassword (default 0); a DeleteUser
//                                                     answered 0 removes the user's row until the table
//                                                     changes
//
// A user the login lines do not name answers token 0 and code 6. SecurityLogin objects also answer
// IZephrinPingSS (counted as "Ping" lines). SecurityQuery answers from the user and group rows.
//
// A token and bit the table does not name answer granted 0 and code 1. Every call is appended to
// <site>/security-calls.txt ("CheckPermission 101 16"). Test code only.
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"
#include "Remote/VariantWire.h"

#include "ZPSecurity.h"

#include <Ice/Ice.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace helper::sideserver_security
{
namespace
{
using namespace zp::remote;
namespace S = Zephrin::Security;

// The result of one check line. The defaults serve twice: as the whole answer for a token and bit
// no line matches, and for trailing words a line leaves out, since a read past the end of the line
// leaves its variable as it was.
struct CheckAnswer
{
    int granted = 0;
    int code = CALL_NO_PERMISSION;
    int delayMs = 0;
    int hr = S_OK;
};

// The table behind every servant here. The servants keep no state of their own: they record the
// call, ask this class for an answer and send it. Each lookup takes m_mutex, calls Reload and
// returns a copy, so a changed script counts from the next call on and callers can sleep or loop
// over a result without the lock. The mutex is not recursive, so a public method must not call
// another one while it holds the lock.
class CScript
{
public:
    explicit CScript(std::string site) : m_site(std::move(site)) {}

    // Tries the exact bit first and the any-bit entry second. With "check 101 * 1 0" and "check
    // 101 16 0 1", bit 16 gets granted 0 and code 1, while bit 17 gets granted 1 and code 0,
    // whichever line comes first.
    CheckAnswer Check(int token, int bit)
    {
        std::lock_guard lock(m_mutex);
        Reload();
        if (auto it = m_checks.find({token, bit}); it != m_checks.end())
            return it->second;
        if (auto it = m_checks.find({token, -1}); it != m_checks.end())
            return it->second;
        return {};
    }
    // Sets delayMs in both cases, to 0 for a token without a user line. The empty name is how
    // CSession recognises such a token.
    std::string User(int token, int& delayMs)
    {
        std::lock_guard lock(m_mutex);
        Reload();
        auto it = m_users.find(token);
        delayMs = it == m_users.end() ? 0 : it->second.second;
        return it == m_users.end() ? std::string() : it->second.first;
    }
    std::vector<int> Hidden(const std::string& user)
    {
        std::lock_guard lock(m_mutex);
        Reload();
        auto it = m_hidden.find(user);
        return it == m_hidden.end() ? std::vector<int>() : it->second;
    }
    // Its defaults are the answer for a user without a login line; the version also stays as it is
    // here when a login line ends after the code.
    struct LoginAnswer
    {
        int token = 0;
        int code = CALL_NO_USER_EXISTS;
        std::string version = "v2.7";
    };
    LoginAnswer Login(const std::string& user)
    {
        std::lock_guard lock(m_mutex);
        Reload();
        auto it = m_logins.find(user);
        return it == m_logins.end() ? LoginAnswer{} : it->second;
    }
    // Asked by MakeLogin each time an object is made, so a change of the loginex line leaves the
    // objects already made with the interfaces they have.
    bool LoginEx()
    {
        std::lock_guard lock(m_mutex);
        Reload();
        return m_bLoginEx;
    }
    int HiddenDelay()
    {
        std::lock_guard lock(m_mutex);
        Reload();
        return m_hiddenDelayMs;
    }
    struct UserRow
    {
        std::string user, fullName, group;
    };
    std::vector<UserRow> UserRows()
    {
        std::lock_guard lock(m_mutex);
        Reload();
        return m_userRows;
    }
    std::vector<std::pair<int, std::string>> GroupRows()
    {
        std::lock_guard lock(m_mutex);
        Reload();
        return m_groupRows;
    }
    int GetUserCode()
    {
        std::lock_guard lock(m_mutex);
        Reload();
        return m_getUserCode;
    }
    // Looks up the scripted code by method name; a method without a usercall line succeeds. The
    // names passed here must match the METHOD word of the script exactly.
    int UserCall(const std::string& method, const std::string& user)
    {
        std::lock_guard lock(m_mutex);
        Reload();
        auto it = m_userCalls.find(method);
        const int code = it == m_userCalls.end() ? CALL_OK : it->second;
        // Removes the row from memory alone; the script file stays as it is, so its stamp still
        // matches and Reload does not bring the row back until the test writes the file again. A
        // DeleteUser scripted to fail leaves the rows untouched.
        if (method == "DeleteUser" && code == CALL_OK)
            std::erase_if(m_userRows, [&](const UserRow& r) { return r.user == user; });
        return code;
    }
    // The temporary stream is closed at the end of the statement, so the line has been handed to
    // the file before the servant goes on to its answer. The lock keeps lines of parallel calls
    // from mixing. Writing here does not touch the script file and so causes no reload.
    void Record(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        std::ofstream(m_site + "/security-calls.txt", std::ios::app) << line << "\n";
    }

private:
    // Brings the table up to date with the script file. The caller must hold m_mutex, because the
    // members are cleared and refilled in place.
    void Reload()
    {
        const std::string file = m_site + "/security-script.txt";
        struct stat st
        {
        };
        // Without a script file the table stays as it is: the defaults before the first load, or
        // the last table loaded if the file has gone since.
        if (::stat(file.c_str(), &st) != 0)
            return;
        // The nanoseconds and the size tell apart two writes within the same second, and the inode
        // notices a file that was replaced by renaming another over it.
        const auto stamp = std::make_tuple(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino);
        if (stamp == m_stamp)
            return;
        // The stamp was taken before the file is opened, so a write that comes after it gives a
        // different stamp and is picked up by the next call.
        m_stamp = stamp;
        // Everything goes back to its default before reading, so a line the test has removed loses
        // its effect. A new member filled from the script needs its reset here too.
        m_checks.clear();
        m_users.clear();
        m_hidden.clear();
        m_hiddenDelayMs = 0;
        m_logins.clear();
        m_bLoginEx = true;
        m_userRows.clear();
        m_groupRows.clear();
        m_getUserCode = CALL_NO_USER_EXISTS;
        m_userCalls.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "check")
            {
                int token = 0;
                std::string bit, hr;
                CheckAnswer answer;
                words >> token >> bit >> answer.granted >> answer.code >> answer.delayMs >> hr;
                // Base 0 accepts hex with 0x as well as decimal. The unsigned parse is needed for
                // failure codes: 0x80004005 is 2147500037, too large for an int, and the cast
                // turns it into -2147467259, the same 32 bits as an HRESULT.
                if (!hr.empty())
                    answer.hr = static_cast<int>(std::stoul(hr, nullptr, 0));
                // The any-bit entry is stored under bit -1, the key Check falls back to. A later
                // line for the same token and bit replaces the earlier one.
                m_checks[{token, bit == "*" ? -1 : std::atoi(bit.c_str())}] = answer;
            }
            else if (kind == "user")
            {
                int token = 0;
                std::string name;
                int delayMs = 0;
                words >> token >> name >> delayMs;
                m_users[token] = {name, delayMs};
            }
            else if (kind == "login")
            {
                std::string user;
                LoginAnswer answer;
                words >> user >> answer.token >> answer.code;
                // Assigned only when the word is there, so that a line without it keeps the
                // default version instead of an empty text.
                if (std::string version; words >> version)
                    answer.version = version;
                m_logins[user] = answer;
            }
            else if (kind == "loginex")
            {
                int on = 1;
                words >> on;
                m_bLoginEx = on != 0;
            }
            else if (kind == "userrow")
            {
                UserRow row;
                words >> row.user >> row.fullName >> row.group;
                // Words are split at white space, so an empty text cannot be written as such; "-"
                // stands for it in each of the three columns. For the same reason a full name in
                // the script is a single word.
                for (std::string* text : {&row.user, &row.fullName, &row.group})
                    if (*text == "-")
                        text->clear();
                m_userRows.push_back(row);
            }
            else if (kind == "grouprow")
            {
                int id = 0;
                std::string name;
                words >> id >> name;
                m_groupRows.emplace_back(id, name);
            }
            else if (kind == "getuser")
                words >> m_getUserCode;
            else if (kind == "usercall")
            {
                std::string method;
                int code = 0;
                words >> method >> code;
                m_userCalls[method] = code;
            }
            else if (kind == "hiddendelay")
                words >> m_hiddenDelayMs;
            else if (kind == "hidden")
            {
                std::string user;
                words >> user;
                // Reads numbers until the line ends or a word is not a number. Units are appended,
                // so "hidden anna 3" and "hidden anna 5" together hide 3 and 5, unlike login or
                // user lines, where the last one wins.
                for (int uid; words >> uid;)
                    m_hidden[user].push_back(uid);
            }
        }
    }

    std::string m_site;
    // Guards all members below and also the appends to the calls file.
    std::mutex m_mutex;
    // Stamp of the script last loaded, in the order Reload builds it: seconds, nanoseconds, size,
    // inode. It starts as all zeros, which no ordinary file matches, so the first call that finds
    // the file loads it.
    std::tuple<long, long, long, unsigned long> m_stamp{};
    // Keyed by token and bit, with bit -1 for a line that gave "*".
    std::map<std::pair<int, int>, CheckAnswer> m_checks;
    // Token to user name and the delay in milliseconds of the answer.
    std::map<int, std::pair<std::string, int>> m_users;
    std::map<std::string, std::vector<int>> m_hidden;
    int m_hiddenDelayMs = 0;
    std::map<std::string, LoginAnswer> m_logins;
    bool m_bLoginEx = true;
    std::vector<UserRow> m_userRows;
    std::vector<std::pair<int, std::string>> m_groupRows;
    int m_getUserCode = CALL_NO_USER_EXISTS;
    std::map<std::string, int> m_userCalls;
};

// Points at the CScript on Main's stack. The servants and the Make functions use it without a null
// check, so it must be set before the classes are registered and stay valid as long as calls can
// arrive.
CScript* g_script = nullptr;

class CCheck final : public S::ICheckPermission
{
public:
    void CheckPermissionAsync(int token, int bit, std::function<void(int, int, int)> response,
                              std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        // Recorded before the wait, so a test can see in the calls file that a delayed check has
        // arrived while its answer is still outstanding.
        g_script->Record("CheckPermission " + std::to_string(token) + " " + std::to_string(bit));
        // The answer is fixed before the wait; a script change during the delay does not alter it.
        // Check has released the lock by then, so the sleep holds up this call's thread but not
        // lookups made by others.
        const CheckAnswer answer = g_script->Check(token, bit);
        if (answer.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
        response(answer.hr, answer.granted, answer.code);
    }
};

class CLogin final : public S::ILogin
{
public:
    // The password parameter is left unnamed: it is neither compared nor written to the calls
    // file.
    void AuthenticateLoginAsync(std::string user, std::string, std::function<void(int, int, int)> response,
                                std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        g_script->Record("AuthenticateLogin " + user);
        const auto answer = g_script->Login(user);
        response(S_OK, answer.token, answer.code);
    }
};

class CLoginEx final : public S::ILoginEx
{
public:
    void AuthenticateLoginExAsync(std::string user, std::string, std::string clientVersion,
                                  std::function<void(int, const std::string&, int, int)> response,
                                  std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        // The client's version is recorded for the test to look at but plays no part in the
        // answer, which depends on the user alone.
        g_script->Record("AuthenticateLoginEx " + user + " " + clientVersion);
        const auto answer = g_script->Login(user);
        response(S_OK, answer.version, answer.token, answer.code);
    }
};

class CPing final : public S::IZephrinPingSS
{
public:
    int Ping(const Ice::Current&) override
    {
        g_script->Record("Ping");
        return S_OK;
    }
};

class CSession final : public S::ISecuritySession
{
public:
    void GetSessionInfoAsync(int token,
                             std::function<void(int, const std::string&, const std::string&,
                                                const std::string&, short, const std::string&, int)>
                                 response,
                             std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        g_script->Record("GetSessionInfo " + std::to_string(token));
        int delayMs = 0;
        const std::string user = g_script->User(token, delayMs);
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // A token without a user still returns S_OK; the refusal is in the last argument, the
        // code. For a known token the scripted name fills the first two texts.
        response(S_OK, user, user, user.empty() ? "" : "Test", 1, "v2.7",
                 user.empty() ? CALL_NO_PERMISSION : CALL_OK);
    }
};

using Code = std::function<void(int, int)>;
using Failure = std::function<void(std::exception_ptr)>;

// Answers from the usercall lines where the script covers a method. The password and group methods
// outside it return E_NOTIMPL with CALL_NO_PERMISSION directly, without asking the table.
class CAdmin final : public S::ISecurityAdmin
{
public:
    void AddUserAsync(int, std::string user, std::string, std::string, std::string, std::string, int,
                      short groupId, Code r, Failure, const Ice::Current&) override
    {
        g_script->Record("AddUser " + user + " " + std::to_string(groupId));
        // Success here adds no row: what the user list shows comes from the userrow lines, so a
        // test that expects the new user has to write one.
        r(S_OK, g_script->UserCall("AddUser", user));
    }
    void ChangePasswordAsync(int, std::string, std::string, Code r, Failure, const Ice::Current&) override
    {
        r(E_NOTIMPL, CALL_NO_PERMISSION);
    }
    void UpdateUserAsync(int, std::string loadedUser, std::string, std::string, std::string, std::string,
                         std::string, int, short, Code r, Failure, const Ice::Current&) override
    {
        // Records the name the user was loaded under, which is the first text argument; the
        // remaining texts are ignored and no row changes.
        g_script->Record("UpdateUser " + loadedUser);
        r(S_OK, g_script->UserCall("UpdateUser", loadedUser));
    }
    void DeleteUserAsync(int, std::string user, Code r, Failure, const Ice::Current&) override
    {
        g_script->Record("DeleteUser " + user);
        r(S_OK, g_script->UserCall("DeleteUser", user));
    }
    void ResetPasswordAsync(int, std::string user, Code r, Failure, const Ice::Current&) override
    {
        g_script->Record("ResetPassword " + user);
        r(S_OK, g_script->UserCall("ResetPassword", user));
    }
    void AddGroupAsync(int, std::string, std::string, int, int, std::shared_ptr<Zephrin::Types::Variant>,
                       std::shared_ptr<Zephrin::Types::Variant>, Code r, Failure,
                       const Ice::Current&) override
    {
        r(E_NOTIMPL, CALL_NO_PERMISSION);
    }
    void UpdateGroupAsync(int, short, std::string, std::string, int, int,
                          std::shared_ptr<Zephrin::Types::Variant>, std::shared_ptr<Zephrin::Types::Variant>,
                          Code r, Failure, const Ice::Current&) override
    {
        r(E_NOTIMPL, CALL_NO_PERMISSION);
    }
    void DeleteGroupAsync(int, short, Code r, Failure, const Ice::Current&) override
    {
        r(E_NOTIMPL, CALL_NO_PERMISSION);
    }
    void GetHiddenQNBsForUserAsync(
        int token, std::string user,
        std::function<void(int, const std::shared_ptr<Zephrin::Types::Variant>&, int)> r, Failure,
        const Ice::Current&) override
    {
        g_script->Record("GetHiddenQNBsForUser " + std::to_string(token) + " " + user);
        const std::vector<int> uids = g_script->Hidden(user);
        VARIANT v;
        VariantInit(&v);
        // A user without hidden units gets an empty VARIANT, not an array of length 0.
        if (!uids.empty())
        {
            v.vt = VT_ARRAY | VT_I4;
            // A one-dimensional array with lower bound 0, so three units sit at indexes 0 to 2.
            v.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(uids.size()));
            for (LONG i = 0; i < static_cast<LONG>(uids.size()); ++i)
                (void)SafeArrayPutElement(v.parray, &i, &uids[static_cast<size_t>(i)]);
        }
        std::shared_ptr<Zephrin::Types::Variant> wire;
        // The conversion must come before VariantClear, which destroys the array. Its result is
        // passed on as the call's HRESULT.
        const HRESULT hr = VariantToWire(v, wire);
        (void)VariantClear(&v);
        r(hr, wire, CALL_OK);
    }
    void QNBRemovedAsync(int token, int, int uid, Code r, Failure, const Ice::Current&) override
    {
        // The call is only recorded; the units listed by the hidden lines stay as they are.
        g_script->Record("QNBRemoved " + std::to_string(token) + " " + std::to_string(uid));
        r(S_OK, CALL_OK);
    }
    void IsQNBHiddenForUserAsync(int token, std::string user, int uid, Code r, Failure,
                                 const Ice::Current&) override
    {
        g_script->Record("IsQNBHiddenForUser " + std::to_string(token) + " " + user);
        // The list of units is read after the wait, so unlike CheckPermission a script changed
        // during the delay already counts for this answer.
        if (const int delay = g_script->HiddenDelay(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        bool hidden = false;
        for (int h : g_script->Hidden(user))
            hidden = hidden || h == uid;
        r(S_OK, hidden ? CALL_QNB_HIDDEN : CALL_OK);
    }
};

// A [row][column] array of VARIANTs (an empty VARIANT without rows), as the real server answers its lists.
std::shared_ptr<Zephrin::Types::Variant> ScriptTable(const std::vector<std::vector<VARIANT>>& rows,
                                                     ULONG columns)
{
    VARIANT v;
    VariantInit(&v);
    if (!rows.empty())
    {
        // Rows are the first dimension and columns the second, both from 0. Two users with five
        // columns give bounds of 2 and 5, and the last cell is at {1, 4}. Each row must hold at
        // least as many cells as columns says, because the loop indexes them without a check.
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows.size()), 0}, {columns, 0}};
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (LONG row = 0; row < static_cast<LONG>(rows.size()); ++row)
            for (LONG column = 0; column < static_cast<LONG>(columns); ++column)
            {
                LONG index[2] = {row, column};
                VARIANT cell = rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
                (void)SafeArrayPutElement(v.parray, index, &cell);
            }
    }
    // SafeArrayPutElement stored copies, so the cells' own strings have to be freed here. The
    // function thereby takes over what the cells own: clearing the local copy frees the BSTR the
    // caller's row still points to, and the caller must not use or clear its rows afterwards.
    for (const auto& row : rows)
        for (VARIANT cell : row)
            (void)VariantClear(&cell);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    (void)VariantToWire(v, wire);
    (void)VariantClear(&v);
    return wire;
}

// The caller owns the returned BSTR; here it is handed to ScriptTable, which frees it. Because the
// length is passed, an empty text becomes an empty BSTR and not a null one.
VARIANT ScriptText(const std::string& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

// Any type other than VT_I2 is stored through lVal, so vt must be VT_I2 or a 32-bit integer type
// such as VT_I4.
VARIANT ScriptNumber(VARTYPE vt, int value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<SHORT>(value);
    else
        v.lVal = value;
    return v;
}

class CQuery final : public S::ISecurityQuery
{
public:
    void GetUserAsync(int, std::string user,
                      std::function<void(int, const std::string&, const std::string&, const std::string&, int,
                                         const std::string&, int)>
                          r,
                      Failure, const Ice::Current&) override
    {
        g_script->Record("GetUser " + user);
        const int code = g_script->GetUserCode();
        // Rows are searched only when the scripted code is CALL_OK, and the first match answers.
        // The loop runs over a copy, without the lock.
        for (const auto& row : g_script->UserRows())
            if (code == CALL_OK && row.user == user)
            {
                r(S_OK, row.fullName, "", "", 1, row.group, CALL_OK);
                return;
            }
        // With "getuser 0" and no row for the user, the code becomes CALL_NO_USER_EXISTS, so
        // success is not reported without data. That also covers a user whose row DeleteUser has
        // removed. Any other scripted code is passed on unchanged for every user.
        r(S_OK, "", "", "", 0, "", code == CALL_OK ? CALL_NO_USER_EXISTS : code);
    }
    void GetUserListAsync(int,
                          std::function<void(int, const std::shared_ptr<Zephrin::Types::Variant>&, int)> r,
                          Failure, const Ice::Current&) override
    {
        g_script->Record("GetUserList");
        std::vector<std::vector<VARIANT>> rows;
        for (const auto& row : g_script->UserRows())
            rows.push_back({ScriptText(row.user), ScriptText(row.fullName), ScriptText(""),
                            ScriptNumber(VT_I4, 1), ScriptText(row.group)});
        // The 5 must match the number of cells pushed per row above; the empty third text and the
        // 1 are fixed fillers that keep the group in the fifth column.
        r(S_OK, ScriptTable(rows, 5), CALL_OK);
    }
    void GetGroupAsync(int, short,
                       std::function<void(int, const std::string&, const std::string&, int, int,
                                          const std::shared_ptr<Zephrin::Types::Variant>&,
                                          const std::shared_ptr<Zephrin::Types::Variant>&, int)>
                           r,
                       Failure, const Ice::Current&) override
    {
        r(E_NOTIMPL, "", "", 0, 0, ScriptTable({}, 0), ScriptTable({}, 0), CALL_NO_PERMISSION);
    }
    void GetGroupListAsync(int,
                           std::function<void(int, const std::shared_ptr<Zephrin::Types::Variant>&, int)> r,
                           Failure, const Ice::Current&) override
    {
        g_script->Record("GetGroupList");
        std::vector<std::vector<VARIANT>> rows;
        // The id goes out as VT_I2, the same 16-bit width as the short group ids in the calls of
        // CAdmin.
        for (const auto& [id, name] : g_script->GroupRows())
            rows.push_back({ScriptNumber(VT_I2, id), ScriptText(name), ScriptText("")});
        r(S_OK, ScriptTable(rows, 3), CALL_OK);
    }
};

// Factory for one object: each facet is stored under the interface name a client asks for. New
// servants per object are cheap and share everything through g_script.
HRESULT MakeQuery(CObjectFacets& made)
{
    made.facets["ISecurityQuery"] = std::make_shared<CQuery>();
    made.facets["IZephrinPingSS"] = std::make_shared<CPing>();
    return S_OK;
}

HRESULT MakeLogin(CObjectFacets& made)
{
    made.facets["ILogin"] = std::make_shared<CLogin>();
    // The choice is made per object at its creation. ILogin is present in both cases, so a client
    // can be tested against a server that lacks ILoginEx.
    if (g_script->LoginEx())
        made.facets["ILoginEx"] = std::make_shared<CLoginEx>();
    made.facets["IZephrinPingSS"] = std::make_shared<CPing>();
    return S_OK;
}
HRESULT MakeCheck(CObjectFacets& made)
{
    made.facets["ICheckPermission"] = std::make_shared<CCheck>();
    return S_OK;
}
HRESULT MakeSession(CObjectFacets& made)
{
    made.facets["ISecuritySession"] = std::make_shared<CSession>();
    return S_OK;
}
HRESULT MakeAdmin(CObjectFacets& made)
{
    made.facets["ISecurityAdmin"] = std::make_shared<CAdmin>();
    return S_OK;
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (const HRESULT hr = CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                      ProcessRole::Server);
        FAILED(hr))
    {
        std::fprintf(stderr, "scripted security server: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    // The setting is read after Initialize, which was given the command line. Without it the
    // script and calls files are looked for in the working directory.
    CScript script(CRemoteRuntime::Setting("Zephrin.Site", "."));
    // Has to come before the registrations below, since a creation request may run MakeLogin,
    // which uses the pointer at once.
    g_script = &script;
    (void)CoRegisterClassObject(CLSID_SecurityLogin, MakeLogin, nullptr);
    (void)CoRegisterClassObject(CLSID_SecurityPermissionCheck, MakeCheck, nullptr);
    (void)CoRegisterClassObject(CLSID_SecuritySession, MakeSession, nullptr);
    (void)CoRegisterClassObject(CLSID_SecurityAdmin, MakeAdmin, nullptr);
    (void)CoRegisterClassObject(CLSID_SecurityQuery, MakeQuery, nullptr);
    // The classes are registered before this call and served during it. The script object lives on
    // this stack frame, so it outlasts both the serving and Uninitialize.
    RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::sideserver_security
