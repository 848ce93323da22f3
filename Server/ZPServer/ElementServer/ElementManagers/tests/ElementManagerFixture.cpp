// The element managers' test fixture.
#include "ElementManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "ObjectStore/FaultInjection.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <cstdlib>

namespace zp::server::testing
{
namespace
{
// The process's settings and database live as long as the process.
zp::testing::ScratchDir& ProcessDir()
{
    // Built on the first call and kept until the process exits, so the hive file and the database
    // path stay the same from test to test. SetUp relies on this: from the second test on, the
    // server globals are already initialised and must still name this database.
    static zp::testing::ScratchDir dir;
    return dir;
}

// The process's remoting run time: the test's main thread is its single-threaded apartment, which runs the
// calls of the objects served here while a frame waits in its modal call.
class CRemoteEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Made before Initialize, which gets only a raw pointer to it; m_loop keeps the ownership.
        m_loop = std::make_unique<zp::remote::CMessageLoop>();
        static char arg0[] = "ElementManagerFixture";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.81.1";
        static char arg2[] = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP, asked for
        // The closing nullptr ends the array and is not counted in argc, which is 3 for the three
        // arguments.
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        int argc = 3;
        ASSERT_HR(S_OK, zp::remote::CRemoteRuntime::Initialize(
                            argc, argv, zp::remote::ApartmentModel::SingleThreaded, m_loop.get(),
                            zp::remote::ProcessRole::Server));
        zp::remote::CRemoteRuntime::ActivateAdapter();
    }
    void TearDown() override
    {
        // The run time goes down before the loop it was given is destroyed.
        zp::remote::CRemoteRuntime::Uninitialize();
        m_loop.reset();
    }

private:
    std::unique_ptr<zp::remote::CMessageLoop> m_loop;
};
// The initialiser runs the registration before main, so SetUp precedes the first test. googletest
// takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_remote =
    ::testing::AddGlobalTestEnvironment(new CRemoteEnvironment);

// The security server's permission check as the fake answers it.
class CPermissionServant final : public Zephrin::Security::ICheckPermission
{
public:
    // Keeps a reference, so the fake must outlive the served object; TearDown withdraws the object
    // while the fixture's m_rights still exists.
    explicit CPermissionServant(CPermissionFake& fake) : m_fake(fake) {}
    void CheckPermissionAsync(int token, int bit, std::function<void(int, int, int)> response,
                              std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        int granted = 0;
        int code = -1;
        const HRESULT hr = m_fake.Answer(token, static_cast<DWORD>(bit), granted, code);
        // The answer is given before this method returns. A refusal also goes this way, in granted
        // and code, and the exception callback is left unused.
        response(hr, granted, code);
    }

private:
    CPermissionFake& m_fake;
};
} // namespace

HRESULT CPermissionFake::Answer(LONG token, DWORD bit, int& granted, int& code)
{
    // Recorded before the decision, so refused queries count in Asked and Calls too.
    m_asked.emplace_back(token, bit);
    granted = 0;
    code = CALL_NO_PERMISSION;
    // Tested first, so a logged-off mark outweighs grants: a token given GrantAll and then
    // MarkLoggedOff gets granted 0 and CALL_USER_NOT_LOGGED.
    if (m_loggedOff.count(token))
        code = CALL_USER_NOT_LOGGED;
    else if (m_all.count(token) || m_grants.count({token, bit}))
    {
        granted = 1;
        code = CALL_OK;
    }
    return S_OK;
}

// Constructor and destructor are defined here because the header only forward-declares
// CServerInterfaceCache, and destroying the unique_ptr members needs the complete type.
ElementManagerTest::ElementManagerTest() = default;
ElementManagerTest::~ElementManagerTest() = default;

std::string ElementManagerTest::DatabasePath()
{
    return (ProcessDir() / "ZPdatabase.db").string();
}

void ElementManagerTest::SetUp()
{
    ::unsetenv("ZP_SITE");
    ::setenv("ZP_REG_HKLM", (ProcessDir() / "HKLM.hive").c_str(), 1);
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kDatabaseValue, DatabasePath()));
    // Runs after the database value is written to the registry, since the globals take the name
    // from there. The already-initialised answer is normal for later tests in one process.
    const HRESULT init = server_globals_init();
    ASSERT_TRUE(init == S_OK || init == ZPS_E_ALREADY_INITIALIZED) << HResultText(init);
    ASSERT_STREQ(DatabasePath().c_str(), get_database_name());

    StandInLog::Reset();
    ASSERT_HR(S_OK, initialize_central_database(DatabasePath(), 1));
    ASSERT_HR(S_OK, open_database(DatabasePath(), false, m_db));
    set_element_hierarchy(m_hierarchy);
    ASSERT_TRUE(zp::remote::CRemoteRuntime::IsInitialized());
    zp::remote::CObjectFacets fake;
    fake.facets["ICheckPermission"] = std::make_shared<CPermissionServant>(m_rights);
    m_permissionObject = zp::remote::ExportObject(std::move(fake));
    ASSERT_NE(nullptr, m_permissionObject);
    // The facet name asked for here must match the key under which the servant was filed above.
    m_withRights = std::make_unique<CServerInterfaceCache>(
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
            {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")}});
    m_withoutRights = std::make_unique<CServerInterfaceCache>(
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{});
    set_interface_cache(m_withRights.get());
    // Both caches exist already, so SetMissing only switches the process's pointer between them.
    // The callback captures this fixture and is held by its own member, so it cannot outlive it.
    m_rights.OnMissing([this](bool missing)
                       { set_interface_cache(missing ? m_withoutRights.get() : m_withRights.get()); });
    // This flag and the two locks belong to the process, so a value set by an earlier test would
    // otherwise carry over.
    set_logged_off_flag(false);
    set_backup_lock(BackupLockKind::Ports, {});
    set_backup_lock(BackupLockKind::Cards, {});
}

void ElementManagerTest::TearDown()
{
    // Disarmed first, so that a fault left armed by the test cannot strike the clean-up below.
    zp::objectstore::FaultInjection::Disarm();
    // The process holds a plain pointer to one of the two caches, so it is cleared before they are
    // destroyed.
    set_interface_cache(nullptr);
    m_withRights.reset();
    m_withoutRights.reset();
    // googletest runs TearDown even when SetUp stopped at a fatal assertion, so this object and
    // the database may not have been made.
    if (m_permissionObject)
        zp::remote::UnexportObject(m_permissionObject);
    m_permissionObject = nullptr;
    set_element_hierarchy(nullptr);
    if (m_db)
        close_database(m_db);
    EXPECT_EQ(0, zp::remote::SynchronousCallsOnApartment());
}

// Can be defined in this file because only AddCard and AddPort below instantiate it. A parent of 0
// files a root: no status word is set and no hierarchy entry is made.
template <class T> LONG ElementManagerTest::Add(LONG parent, LONG position, bool connected)
{
    LONG uid = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "add_element",
                        [&](Transaction& tx)
                        {
                            T* e = tx.New<T>(DatabasePath(), position);
                            if (parent)
                            {
                                e->m_statusWord = ZPS_S_VIA_PARENT;
                                // With connected false the status still refers to the parent, but
                                // the mark is 0, so only the mark tells the two cases apart.
                                e->m_parentConnected = connected ? 1 : 0;
                            }
                            uid = e->get_uid();
                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                        }));
    if (parent)
        m_hierarchy->Add(uid, parent);
    return uid;
}

LONG ElementManagerTest::AddUnit(const std::string& address)
{
    LONG uid = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "add_unit",
                        [&](Transaction& tx)
                        {
                            auto* unit = tx.New<CQNB>(DatabasePath());
                            unit->set_ip_address(address);
                            unit->m_hardware.set_firmware_revision(kUnitFirmware);
                            // Marked started: no keeper thread is begun for it.
                            unit->m_keeperStarted = 1;
                            uid = unit->get_uid();
                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, unit);
                        }));
    // The connection table is separate from the database and keyed by uid, so the mark is set once
    // the transaction has yielded the uid. Tests store 0 here to play a disconnected unit.
    store_connection_state(uid, 1);
    return uid;
}

LONG ElementManagerTest::AddCard(LONG unit, LONG slot, bool connected)
{
    return Add<CStandInCard>(unit, slot, connected);
}

LONG ElementManagerTest::AddPort(LONG card, LONG number, bool connected)
{
    return Add<CStandInPort>(card, number, connected);
}

HRESULT ElementManagerTest::With(LONG uid, const std::function<void(Transaction&, CNetworkElement&)>& body)
{
    return ZP_UPDATE_TRANSACTION(*m_db, "with",
                                 [&](Transaction& tx)
                                 {
                                     CNetworkElement* e = find_element(tx, uid);
                                     // A fatal assertion returns from the lambda only: for an
                                     // unknown uid the body is skipped and the test is marked
                                     // failed, but the caller goes on.
                                     ASSERT_NE(nullptr, e) << uid;
                                     body(tx, *e);
                                 });
}
} // namespace zp::server::testing
