// The servants in process, without a network: the facets each class has, the wire forms they read, a server
// without its database, and a login object whose release ends its sessions.
#include "Outside/SecurityServer/SecurityObjects.h"

#include "SecurityFixture.h"
#include "ZPSecurity.h"

#include <Ice/Ice.h>

#include <algorithm>

namespace zp::security::testing
{
namespace
{
namespace S = Zephrin::Security;
using Zephrin::Types::Variant;

template <class T>
std::shared_ptr<T> Facet(zp::remote::CObjectFacets& made, const char* name)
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
        zp::remote::CObjectFacets made;
        ASSERT_HR(S_OK, MakeSecurityObject(r.clsid, nullptr, made)) << r.name;
        std::vector<std::string> names;
        for (const auto& [name, servant] : made.facets)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        auto expected = r.facets;
        std::sort(expected.begin(), expected.end());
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
    int token = -1, code = -1, granted = -1;
    EXPECT_HR(S_OK, Facet<S::ILoginEx>(login, "ILoginEx")->AuthenticateLoginEx("admin", "x", "v2.7", version, token,
                                                                                code, Ice::Current()));
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, code);
    EXPECT_EQ(0, token);
    EXPECT_HR(S_OK, Facet<S::ICheckPermission>(check, "ICheckPermission")->CheckPermission(1, 0, granted, code, Ice::Current()));
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, code);
    EXPECT_EQ(0, granted);
}

// The hidden units arrive as the empty VARIANT or a 1-D array of I4 (type word VT_ARRAY alone or with VT_I4);
// anything else is refused and stores nothing.
TEST_F(SecurityFixture, HiddenUnitsWireForms)
{
    std::shared_ptr<CSecurityStore> store(std::move(m_store));
    const std::int32_t admin = [&]
    {
        std::string v;
        std::int32_t t = 0;
        const std::string client = "v2.7";
        EXPECT_EQ(CALL_OK, store->Login("admin", "adminpw", &client, v, t));
        return t;
    }();
    zp::remote::CObjectFacets made;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityAdmin, store, made));
    auto adminItf = Facet<S::ISecurityAdmin>(made, "ISecurityAdmin");
    auto make = [](short vt, std::vector<Zephrin::Types::SafeArrayBound> bounds, std::vector<long long> ints)
    {
        auto v = std::make_shared<Variant>();
        v->vt = vt;
        v->bounds = std::move(bounds);
        v->integers.assign(ints.begin(), ints.end());
        return v;
    };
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
    };
    int n = 0;
    for (const Row& r : rows)
    {
        int code = -1;
        EXPECT_HR(S_OK, adminItf->AddGroup(admin, "G" + std::to_string(n++), "", 0, 1, nullptr, r.units, code,
                                           Ice::Current()));
        EXPECT_EQ(r.code, code) << r.name;
    }
    std::vector<GroupInfo> groups;
    ASSERT_EQ(CALL_OK, store->GetGroupList(admin, groups));
    EXPECT_EQ(5u, groups.size()) << "two made at DBINIT, three accepted";
}

// Releasing a login object ends the sessions it made; the other login object's session lives on.
TEST_F(SecurityFixture, LoginObjectReleaseEndsItsSessions)
{
    std::shared_ptr<CSecurityStore> store(std::move(m_store));
    zp::remote::CObjectFacets first, second;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, store, first));
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, store, second));
    int a = 0, b = 0, code = -1;
    ASSERT_HR(S_OK, Facet<S::ILogin>(first, "ILogin")->AuthenticateLogin("admin", "adminpw", a, code, Ice::Current()));
    ASSERT_EQ(CALL_OK, code);
    ASSERT_HR(S_OK, Facet<S::ILogin>(second, "ILogin")->AuthenticateLogin("admin", "adminpw", b, code, Ice::Current()));
    ASSERT_EQ(CALL_OK, code);
    ASSERT_TRUE(first.destroyed);
    first.destroyed();
    std::int32_t granted = 0;
    EXPECT_EQ(CALL_USER_NOT_LOGGED, store->CheckPermission(a, 0, granted));
    EXPECT_EQ(CALL_OK, store->CheckPermission(b, 0, granted));
    // The ping of the living object keeps its session past the time-out.
    for (int i = 0; i < 4; ++i)
    {
        Advance(std::chrono::seconds(120));
        EXPECT_HR(S_OK, Facet<S::IZephrinPingSS>(second, "IZephrinPingSS")->Ping(Ice::Current()));
    }
    EXPECT_EQ(CALL_OK, store->CheckPermission(b, 0, granted));
}
} // namespace
} // namespace zp::security::testing
