// The central server's small-tree case of the side servers' stand-in tests, run against the real Pimbrook:
// the same site (security server, Brenmarsh, the stand-ins of the other side servers), with the hierarchy
// model's manifest line naming Pimbrook instead of its stand-in, and a real login's token.
#include "BrenmarshSite.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "PIMBROOKLib.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace P = Zephrin::Pimbrook;
using zp::remote::Modal;

std::string Manifest()
{
    const std::string standIn = " zp_side_standin mta ";
    return "Lathmere" + standIn + StringFromGUID(CLSID_LogEvent) + "\n" + "Sedgefall" + standIn +
           StringFromGUID(CLSID_AlarmManager) + "\n" + "Pimbrook Pimbrook sta " +
           StringFromGUID(CLSID_Pimbrookel) + "\n" + "Nettleby" + standIn +
           StringFromGUID(CLSID_MessageServer) + "\n";
}

class PimbrookCentralTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_site = std::make_unique<CBrenmarshSite>(true, Manifest());
        ASSERT_TRUE(m_site->Ready()) << "site in " << m_site->Path();
        // Runs before the test creates an object, so the database is there when the server is
        // first needed. The empty standard input keeps the program from waiting for the test's
        // terminal.
        const auto made =
            zp::remote::test::RunCommand("'" ZP_PIMBROOK_BIN_DIR "/Pimbrook' -DBINIT </dev/null");
        ASSERT_EQ(0, made.status) << made.output;
        // Static, so that the pointers handed to the runtime stay valid after SetUp returns.
        static char arg0[] = "PimbrookCentralTest";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, zp::remote::CRemoteRuntime::Initialize(argc, argv,
                                                               zp::remote::ApartmentModel::MultiThreaded,
                                                               nullptr, zp::remote::ProcessRole::Client));
    }
    void TearDown() override
    {
        // The reverse of SetUp: objects are let go while the runtime is still up, and the runtime
        // ends before the site. GoogleTest calls TearDown even after a failed assertion in SetUp,
        // so the runtime may not have been started.
        m_objects.clear();
        if (zp::remote::CRemoteRuntime::IsInitialized())
            zp::remote::CRemoteRuntime::Uninitialize();
        m_site.reset();
    }

    // Creates a new object at each call and keeps it in m_objects until TearDown. The interface
    // was asked for by name, so the unchecked cast makes no further call to test the type. A
    // missing interface gives null.
    template <class Prx> std::shared_ptr<Prx> MakeAs(REFCLSID clsid, const std::string& iid)
    {
        zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        EXPECT_HR(S_OK, zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object)) << iid;
        if (object)
            m_objects.push_back(object);
        return qi.itf ? Ice::uncheckedCast<Prx>(qi.itf) : nullptr;
    }

    int Login()
    {
        auto login = MakeAs<Zephrin::Security::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx");
        std::string version;
        int token = 0, code = -1;
        EXPECT_HR(S_OK, Modal(
                            [&] {
                                return login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version,
                                                                  token, code);
                            }));
        EXPECT_EQ(0, code);
        return token;
    }

    std::unique_ptr<CBrenmarshSite> m_site;
    std::vector<std::shared_ptr<zp::remote::CRemoteObject>> m_objects;
};

TEST_F(PimbrookCentralTest, TheHierarchyKeepsASmallTree)
{
    const int t = Login();
    // Two separate objects of one class: what is added through the second is read through the
    // first, so the tree has to live outside either object.
    auto tree = MakeAs<P::IHierarchyPrx>(CLSID_Pimbrookel, "IHierarchy");
    auto update = MakeAs<P::IHierarchyUpdatePrx>(CLSID_Pimbrookel, "IHierarchyUpdate");
    ASSERT_TRUE(tree && update);
    // The second argument is the item and the third its parent: 10 and 20 go under 0, and 11 under
    // 10. Item 0 is accepted as a parent without having been added.
    EXPECT_HR(S_OK, Modal([&] { return update->Add(t, 10, 0, 1, 0, 1, 0, 1, 0, 0, "QNB 10"); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Add(t, 20, 0, 1, 0, 1, 0, 1, 0, 0, "QNB 20"); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Add(t, 11, 10, 2, 0, 1, 0, 1, 0, 0, "Card"); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042104),
              Modal([&] { return update->Add(t, 11, 10, 2, 0, 1, 0, 1, 0, 0, "x"); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042101),
              Modal([&] { return update->Add(t, 12, 99, 3, 0, 1, 0, 1, 0, 0, "x"); }));

    int uid = -1;
    EXPECT_HR(S_OK, Modal([&] { return tree->GetFirstChild(t, 0, uid); }));
    EXPECT_EQ(10, uid);
    EXPECT_HR(S_OK, Modal([&] { return tree->GetNext(t, 10, uid); }));
    EXPECT_EQ(20, uid);
    // Item 20 has neither a next sibling nor a child. Both questions answer 0x80042111, which
    // differs from the 0x80042101 of an item that does not exist.
    EXPECT_HR(static_cast<HRESULT>(0x80042111), Modal([&] { return tree->GetNext(t, 20, uid); }));
    EXPECT_HR(static_cast<HRESULT>(0x80042111), Modal([&] { return tree->GetFirstChild(t, 20, uid); }));
    EXPECT_HR(S_OK, Modal([&] { return tree->GetParent(t, 11, uid); }));
    EXPECT_EQ(10, uid);
    for (int unknown : {99, -5})
    {
        EXPECT_HR(static_cast<HRESULT>(0x80042101),
                  Modal([&] { return tree->GetFirstChild(t, unknown, uid); }));
        EXPECT_HR(static_cast<HRESULT>(0x80042101), Modal([&] { return tree->GetNext(t, unknown, uid); }));
        EXPECT_HR(static_cast<HRESULT>(0x80042101), Modal([&] { return tree->GetParent(t, unknown, uid); }));
    }
    // Item 10 still has child 11 and is refused. Deleting 11 first leaves 10 without children, so
    // it can go, and 20 becomes the first child of 0.
    EXPECT_HR(static_cast<HRESULT>(0x80042110), Modal([&] { return update->Delete(t, 10); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Delete(t, 11); }));
    EXPECT_HR(S_OK, Modal([&] { return update->Delete(t, 10); }));
    EXPECT_HR(S_OK, Modal([&] { return tree->GetFirstChild(t, 0, uid); }));
    EXPECT_EQ(20, uid);
}
} // namespace
} // namespace zp::server::test
