// The element managers' test fixture.
#include "ElementManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "ObjectStore/FaultInjection.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"

#include <cstdlib>
#include <type_traits>

namespace zp::server::testing
{
namespace
{
// The process's settings and database live as long as the process.
zp::testing::ScratchDir& ProcessDir()
{
    static zp::testing::ScratchDir dir;
    return dir;
}
} // namespace

HRESULT CPermissionFake::Answer(LONG token, DWORD bit, int& granted, int& code)
{
    if (m_missing)
        return E_UNEXPECTED;
    m_asked.emplace_back(token, bit);
    granted = 0;
    code = CALL_NO_PERMISSION;
    if (m_loggedOff.count(token))
        code = CALL_USER_NOT_LOGGED;
    else if (m_all.count(token) || m_grants.count({token, bit}))
    {
        granted = 1;
        code = CALL_OK;
    }
    return S_OK;
}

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
    const HRESULT init = server_globals_init();
    ASSERT_TRUE(init == S_OK || init == ZPS_E_ALREADY_INITIALIZED) << HResultText(init);
    ASSERT_STREQ(DatabasePath().c_str(), get_database_name());

    StandInLog::Reset();
    ASSERT_HR(S_OK, initialize_central_database(DatabasePath(), 1));
    ASSERT_HR(S_OK, open_database(DatabasePath(), false, m_db));
    set_element_hierarchy(m_hierarchy);
    set_permission_query([this](LONG token, DWORD bit, int& granted, int& code)
                         { return m_rights.Answer(token, bit, granted, code); });
    set_logged_off_flag(false);
    set_backup_lock(BackupLockKind::Ports, {});
    set_backup_lock(BackupLockKind::Cards, {});
}

void ElementManagerTest::TearDown()
{
    zp::objectstore::FaultInjection::Disarm();
    set_permission_query(nullptr);
    set_element_hierarchy(nullptr);
    if (m_db)
        close_database(m_db);
    EXPECT_EQ(0, zp::remote::SynchronousCallsOnApartment());
}

template <class T> LONG ElementManagerTest::Add(LONG parent, LONG position, bool connected)
{
    LONG uid = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "add_element",
                        [&](Transaction& tx)
                        {
                            T* e = nullptr;
                            if constexpr (std::is_same_v<T, CStandInUnit>)
                                e = tx.New<T>(DatabasePath());
                            else
                                e = tx.New<T>(DatabasePath(), position);
                            if (parent)
                            {
                                e->m_statusWord = ZPS_S_VIA_PARENT;
                                e->m_parentConnected = connected ? 1 : 0;
                            }
                            uid = e->get_uid();
                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                        }));
    if (parent)
        m_hierarchy->Add(uid, parent);
    return uid;
}

LONG ElementManagerTest::AddUnit()
{
    return Add<CStandInUnit>(0, 0, true);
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
                                     ASSERT_NE(nullptr, e) << uid;
                                     body(tx, *e);
                                 });
}
} // namespace zp::server::testing
