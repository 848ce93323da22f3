// The servants in process, without a network: the facets each class has, the wire forms they read, a server
// without its database, and a login object whose release ends its sessions.
#include "Outside/SecurityServer/SecurityObjects.h"

#include "Outside/SecurityServer/SecurityGuard.h"

#include "SecurityFixture.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp::security::testing
{
namespace
{
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;

// A login through the servant, waiting for its answer (the guard answers from its own threads).
int LoginThrough(S::ILogin& login, const std::string& user, const std::string& password, int& token)
{
    // The promise keeps the answer whether it is set before or after get_future() is called. The
    // callback refers to it on this stack frame, and the blocking get() keeps the frame in place
    // until the value is there.
    std::promise<std::pair<int, int>> answer;
    login.AuthenticateLoginAsync(
        user, password,
        [&answer](int, int t, int code) {
            // The first int of the answer is dropped, so callers judge a login by its code and
            // token alone.
            answer.set_value({t, code});
        },
        nullptr, Ice::Current());
    const auto [t, code] = answer.get_future().get();
    token = t;
    return code;
}

// A missing name and a servant of another type both give null, so the name and T must belong
// together.
template <class T> std::shared_ptr<T> Facet(zp::remote::CObjectFacets& made, const char* name)
{
    auto it = made.facets.find(name);
    return it == made.facets.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
}

// Each class has its interfaces and the ping; an unknown class id is refused.
TEST(SecurityObjects, FacetsPerClass)
{
    struct Row
    {
        const char* name;
        CLSID clsid;
        // The order within a row is free, as both sides are sorted before they are compared.
        std::vector<std::string> facets;
    } rows[] = {
        {"login", CLSID_SecurityLogin, {"ILogin", "ILoginEx", "IZephrinPingSS"}},
        {"permission", CLSID_SecurityPermissionCheck, {"ICheckPermission", "IZephrinPingSS"}},
        {"session", CLSID_SecuritySession, {"ISecuritySession", "IZephrinPingSS"}},
        {"query", CLSID_SecurityQuery, {"ISecurityQuery", "ISecurityQueryEx", "IZephrinPingSS"}},
        {"admin", CLSID_SecurityAdmin, {"ISecurityAdmin", "ISecurityAdminEx", "IZephrinPingSS"}},
        {"clock", CLSID_SecurityServerDateTime, {"IServerDateTime", "IZephrinPingSS"}},
    };
    for (const Row& r : rows)
    {
        // A fresh holder for each row keeps the facets of one class from counting for the next.
        zp::remote::CObjectFacets made;
        // The guard is null here: a class gives out its facets even when there is no store behind
        // it.
        ASSERT_HR(S_OK, MakeSecurityObject(r.clsid, nullptr, made)) << r.name;
        std::vector<std::string> names;
        for (const auto& [name, servant] : made.facets)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        auto expected = r.facets;
        std::sort(expected.begin(), expected.end());
        // Comparing whole lists catches an extra facet as well as a missing one.
        EXPECT_EQ(expected, names) << r.name;
    }
    zp::remote::CObjectFacets none;
    EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
              MakeSecurityObject(MakeGuid("{00000000-0000-0000-0000-00000000ABCD}"), nullptr, none));
}

// Without its database the server still answers, with CALL_NO_DATABASE_EXISTS and nothing granted.
TEST(SecurityObjects, NoDatabaseAnswersCode2)
{
    zp::remote::CObjectFacets login, check;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, nullptr, login));
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityPermissionCheck, nullptr, check));
    std::string version;
    // None of the expected values is -1, so a callback that never runs fails the checks below.
    int token = -1, code = -1, granted = -1, hr = -1;
    // The results are read right after the call without a promise, so with a null guard the answer
    // has to come before the call returns.
    Facet<S::ILoginEx>(login, "ILoginEx")
        ->AuthenticateLoginExAsync(
            "admin", "x", "v2.7",
            [&](int h, const std::string& v, int t, int c)
            {
                hr = h;
                version = v;
                token = t;
                code = c;
            },
            nullptr, Ice::Current());
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, code);
    EXPECT_EQ(0, token);
    // hr still holds S_OK and code still holds the expected value from the login. Resetting hr is
    // what shows that the second callback ran.
    hr = -1;
    // Bit 0 asks only for a live session, the least a caller can ask for, and even that is not
    // granted here.
    Facet<S::ICheckPermission>(check, "ICheckPermission")
        ->CheckPermissionAsync(
            1, 0,
            [&](int h, int g, int c)
            {
                hr = h;
                granted = g;
                code = c;
            },
            nullptr, Ice::Current());
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, code);
    EXPECT_EQ(0, granted);
}

// The hidden units arrive as the empty VARIANT or a 1-D array of I4 (type word VT_ARRAY alone or with VT_I4);
// anything else is refused and stores nothing.
TEST_F(SecurityFixture, HiddenUnitsWireForms)
{
    // The guard shares ownership of the store, so it moves out of the fixture. m_store is null
    // from here on, and the test reaches the store through this pointer.
    std::shared_ptr<CSecurityStore> store(std::move(m_store));
    // The lambda is called at once so that the token can be const. It uses EXPECT_EQ because the
    // ASSERT macros return without a value and cannot stand in a function that returns one.
    const std::int32_t admin = [&]
    {
        std::string v;
        std::int32_t t = 0;
        const std::string client = "v2.7";
        EXPECT_EQ(CALL_OK, store->Login("admin", "adminpass", &client, v, t));
        return t;
    }();
    auto guard = std::make_shared<CSecurityGuard>(store);
    zp::remote::CObjectFacets made;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityAdmin, guard, made));
    auto adminItf = Facet<S::ISecurityAdmin>(made, "ISecurityAdmin");
    // Type word, bounds and elements are set independently, so a row can make them contradict each
    // other. The first number of a bound is its element count: {3, 0} with one element claims two
    // that are not there.
    auto make = [](short vt, std::vector<Zephrin::Types::SafeArrayBound> bounds, std::vector<long long> ints)
    {
        auto v = std::make_shared<Variant>();
        v->vt = vt;
        v->bounds = std::move(bounds);
        v->integers.assign(ints.begin(), ints.end());
        return v;
    };
    // The range rows sit one step outside: 4294967296 is 2^32 and needs 33 bits, and -2147483649
    // is one below the smallest 32-bit integer. The 7 beside the first of them is valid, so one
    // bad element refuses the whole array.
    struct Row
    {
        const char* name;
        std::shared_ptr<Variant> units;
        int code;
    } rows[] = {
        {"empty variant", std::make_shared<Variant>(), CALL_OK},
        {"VT_ARRAY alone", make(0x2000, {{2, 0}}, {1, 2}), CALL_OK},
        {"VT_ARRAY | VT_I4", make(0x2003, {{1, 0}}, {3}), CALL_OK},
        {"two dimensions", make(0x2003, {{1, 0}, {1, 0}}, {3}), CALL_IGNORED},
        {"texts", make(0x2008, {{1, 0}}, {}), CALL_IGNORED},
        {"a scalar", make(3, {}, {5}), CALL_IGNORED},
        {"above 32 bits", make(0x2003, {{2, 0}}, {7, 4294967296LL}), CALL_IGNORED},
        {"below 32 bits", make(0x2003, {{1, 0}}, {-2147483649LL}), CALL_IGNORED},
        {"a count above its elements", make(0x2003, {{3, 0}}, {1}), CALL_IGNORED},
        {"a count below its elements", make(0x2003, {{1, 0}}, {1, 2}), CALL_IGNORED},
        {"no bound but elements", make(0x2003, {}, {1}), CALL_IGNORED},
    };
    int n = 0;
    for (const Row& r : rows)
    {
        int code = -1, hr = -1;
        // Each row gets its own name, G0, G1 and so on, so no row can be refused because an
        // earlier one took the name. Refused rows use up a number too.
        adminItf->AddGroupAsync(
            admin, "G" + std::to_string(n++), "", 0, 1, nullptr, r.units,
            [&](int h, int c)
            {
                hr = h;
                code = c;
            },
            nullptr, Ice::Current());
        // A refusal travels in the code only; the call itself still succeeds with S_OK.
        EXPECT_HR(S_OK, hr) << r.name;
        EXPECT_EQ(r.code, code) << r.name;
    }
    std::vector<GroupInfo> groups;
    ASSERT_EQ(CALL_OK, store->GetGroupList(admin, groups));
    // The eight refused rows must leave no group behind, not even one without its hidden units.
    EXPECT_EQ(5u, groups.size()) << "two made at DBINIT, three accepted";
    // A uid above 2^31 comes as its unsigned value and is kept as its bit pattern.
    int code = -1;
    // The last group is updated under its own name, so only the hidden units matter. 4294967295 is
    // 0xFFFFFFFF, which reads as -1 in a signed 32-bit integer; it is the direct neighbour of the
    // refused 4294967296.
    adminItf->UpdateGroupAsync(
        admin, static_cast<short>(groups.back().m_nGroupId), groups.back().m_strName, "", 0, 1, nullptr,
        make(0x2003, {{1, 0}}, {4294967295LL}), [&](int, int c) { code = c; }, nullptr, Ice::Current());
    EXPECT_EQ(CALL_OK, code);
    GroupInfo group;
    std::vector<GroupUser> members;
    ASSERT_EQ(CALL_OK, store->GetGroup(admin, groups.back().m_nGroupId, group, members));
    EXPECT_EQ(std::vector<std::int32_t>{-1}, group.m_hiddenUnits) << "the uid's bit pattern";
}

// Releasing a login object ends the sessions it made; the other login object's session lives on.
TEST_F(SecurityFixture, LoginObjectReleaseEndsItsSessions)
{
    std::shared_ptr<CSecurityStore> store(std::move(m_store));
    auto guard = std::make_shared<CSecurityGuard>(store);
    // Both login objects share one guard and one store, so only the object that made a session can
    // tell the two sessions apart.
    zp::remote::CObjectFacets first, second;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, guard, first));
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, guard, second));
    int a = 0, b = 0;
    // Both logins use the same account, which shows that the release goes by object and not by
    // user.
    ASSERT_EQ(CALL_OK, LoginThrough(*Facet<S::ILogin>(first, "ILogin"), "admin", "adminpass", a));
    ASSERT_EQ(CALL_OK, LoginThrough(*Facet<S::ILogin>(second, "ILogin"), "admin", "adminpass", b));
    ASSERT_TRUE(first.destroyed);
    // The check follows directly, so the sessions must have ended by the time destroyed() returns.
    first.destroyed();
    std::int32_t granted = 0;
    // Bit 0 needs no privilege, so the code depends on the session alone.
    EXPECT_EQ(CALL_USER_NOT_LOGGED, store->CheckPermission(a, 0, granted));
    EXPECT_EQ(CALL_OK, store->CheckPermission(b, 0, granted));
    // The ping of the living object keeps its session past the time-out.
    for (int i = 0; i < 4; ++i)
    {
        // Four steps of 120 seconds make 480, past the 360 seconds an idle session lasts, while
        // each single gap stays well inside it.
        Advance(std::chrono::seconds(120));
        // The ping carries no token; the servant itself has to know which sessions its login
        // object made.
        EXPECT_HR(S_OK, Facet<S::IZephrinPingSS>(second, "IZephrinPingSS")->Ping(Ice::Current()));
    }
    EXPECT_EQ(CALL_OK, store->CheckPermission(b, 0, granted));
}
} // namespace
} // namespace zp::security::testing
