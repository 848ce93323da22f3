// The element manager in this process on a central database of the test's own: the session count from two
// threads, the system controller's label, the element lookup (also the manager frame's), a loaded element
// let go, the process's globals with a second manager, and a site without its database.
#include "ManagedUnit.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace zp::server::testing
{
ZP_REGISTER_PERSISTENT(CManagedUnit)

namespace
{
class ElementManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_dir / "secrets").c_str(), 1);
        NameDatabase(Name());
        ASSERT_HR(S_OK, initialize_central_database(Name(), 1));
        ASSERT_HR(S_OK, open_database(Name(), false, m_db));
        CManagedUnit::s_destroyed = 0;
        CManagedUnit::s_deleted = 0;
    }
    void TearDown() override
    {
        close_database(m_db);
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_SECRETS");
    }
    void NameDatabase(const std::string& path)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kDatabaseValue, path));
    }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }

    // A new unit filed in the collection, with its location; its UID.
    LONG AddUnit(const std::string& location)
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_element",
                            [&](Transaction& tx)
                            {
                                auto* unit = tx.New<CManagedUnit>(Name());
                                unit->m_general.m_location = os_CString(location);
                                uid = unit->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, unit);
                            }));
        return uid;
    }

    zp::testing::ScratchDir m_dir;
    DatabasePtr m_db;
};

// Two threads open and close sessions at once: nothing is lost, and closing more than were opened leaves 0,
// so that one new session counts again.
TEST_F(ElementManagerTest, SessionCountFromTwoThreadsNeverBelowZero)
{
    ElementManager manager(0);
    EXPECT_EQ(0, manager.has_data_connections());
    manager.remove_data_connection();
    EXPECT_EQ(0, manager.has_data_connections());

    constexpr int kEach = 20000;
    const auto both = [&](auto work)
    {
        std::thread a(work);
        std::thread b(work);
        a.join();
        b.join();
    };
    both(
        [&]
        {
            for (int i = 0; i < kEach; ++i)
                manager.add_data_connection();
        });
    EXPECT_EQ(1, manager.has_data_connections());
    // Both close what they opened.
    both(
        [&]
        {
            for (int i = 0; i < kEach; ++i)
                manager.remove_data_connection();
        });
    EXPECT_EQ(0, manager.has_data_connections());
    manager.add_data_connection();
    both(
        [&]
        {
            for (int i = 0; i < kEach - 1; ++i)
                manager.add_data_connection();
        });
    both(
        [&]
        {
            for (int i = 0; i < kEach - 1; ++i)
                manager.remove_data_connection();
        });
    EXPECT_EQ(1, manager.has_data_connections());
    manager.remove_data_connection();
    EXPECT_EQ(0, manager.has_data_connections());
    // Far more closes than opens, from both threads: 0, and one open counts again.
    both(
        [&]
        {
            for (int i = 0; i < kEach; ++i)
                manager.remove_data_connection();
        });
    manager.add_data_connection();
    EXPECT_EQ(1, manager.has_data_connections());
    // The manager frame asks the process's manager.
    EXPECT_EQ(1, get_data_connection_count());
}

// "System Controller" is stored for UID 0 at every start, over whatever was there.
TEST_F(ElementManagerTest, TheSystemControllerLabelIsStoredForUidZero)
{
    {
        ElementManager manager(0);
        EXPECT_EQ(kSystemControllerLabel, manager.labels().get_element(0));
        manager.labels().insert_element(0, "renamed");
    }
    LabelCollection reader(true);
    EXPECT_EQ("renamed", reader.get_element(0));
    ElementManager again(0);
    EXPECT_EQ("System Controller", reader.get_element(0));
    EXPECT_EQ("", reader.get_element(1));
}

// find_element joins the caller's transaction on the same file; the manager frame's lookup is the process
// manager's; unknown UIDs and a destroyed manager give null.
TEST_F(ElementManagerTest, FindElementByUid)
{
    const LONG first = AddUnit("first");
    const LONG second = AddUnit("second");
    auto manager = std::make_unique<ElementManager>(0);
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "lookup",
                                          [&](Transaction& tx)
                                          {
                                              CNetworkElement* e = manager->find_element(second);
                                              ASSERT_NE(nullptr, e);
                                              EXPECT_EQ(second, e->get_uid());
                                              EXPECT_EQ("second", e->m_general.m_location.str());
                                              EXPECT_EQ(find_element(tx, second), e); // the caller's object
                                              EXPECT_EQ(e, zp::server::find_element(second));
                                              CNetworkElement* found = nullptr;
                                              EXPECT_HR(S_OK, lookup_element(first, {}, found));
                                              ASSERT_NE(nullptr, found);
                                              EXPECT_EQ("first", found->m_general.m_location.str());
                                              EXPECT_EQ(nullptr, manager->find_element(second + 1));
                                              EXPECT_EQ(nullptr, manager->find_element(0));
                                          }));
    manager.reset();
    EXPECT_EQ(nullptr, get_element_manager());
    EXPECT_EQ(nullptr, zp::server::find_element(first));
    EXPECT_EQ(0, get_data_connection_count());
}

// A loaded element let go (its transaction ended) is destroyed in memory only: it stays stored with its
// values, and its removal code does not run.
TEST_F(ElementManagerTest, LettingALoadedElementGoDeletesNothing)
{
    const LONG uid = AddUnit("kept");
    ElementManager manager(0);
    CManagedUnit::s_destroyed = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "load",
                                          [&](Transaction&)
                                          {
                                              CNetworkElement* e = manager.find_element(uid);
                                              ASSERT_NE(nullptr, e);
                                              EXPECT_EQ(ELEMENT_QNB, e->get_type());
                                          }));
    EXPECT_GE(CManagedUnit::s_destroyed, 1) << "the loaded element was let go";
    EXPECT_EQ(0, CManagedUnit::s_deleted);
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [&](Transaction&)
                                        {
                                            CNetworkElement* e = manager.find_element(uid);
                                            ASSERT_NE(nullptr, e);
                                            EXPECT_EQ("kept", e->m_general.m_location.str());
                                        }));
    // Only the persistent delete removes it, with its removal code.
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "remove",
                                          [&](Transaction& tx) { tx.Delete(manager.find_element(uid)); }));
    EXPECT_EQ(1, CManagedUnit::s_deleted);
    EXPECT_HR(S_OK,
              ZP_READ_TRANSACTION(*m_db, "check",
                                  [&](Transaction&) { EXPECT_EQ(nullptr, manager.find_element(uid)); }));
}

// A second manager has collections and a cache of its own; the process's stay the first one's, also after
// the second is destroyed.
TEST_F(ElementManagerTest, ASecondManagerLeavesTheProcessGlobalsToTheFirst)
{
    ElementManager first(0);
    ASSERT_EQ(&first, get_element_manager());
    ASSERT_EQ(&first.labels(), get_label_collection());
    ASSERT_EQ(&first.interface_cache(), get_interface_cache());
    {
        ElementManager second(0);
        EXPECT_NE(&first.labels(), &second.labels());
        EXPECT_NE(&first.interface_cache(), &second.interface_cache());
        EXPECT_EQ(&first, get_element_manager());
        EXPECT_EQ(&first.labels(), get_label_collection());
        EXPECT_EQ(&first.interface_cache(), get_interface_cache());
    }
    EXPECT_EQ(&first, get_element_manager());
    EXPECT_EQ(&first.labels(), get_label_collection());
    EXPECT_EQ(&first.interface_cache(), get_interface_cache());
    EXPECT_EQ(kSystemControllerLabel, get_label_collection()->get_element(0));
}

// Without the remote run time the hierarchy model is unavailable: both interfaces stay null.
TEST_F(ElementManagerTest, WithoutTheHierarchyModelItsInterfacesAreNull)
{
    ElementManager manager(0);
    EXPECT_EQ(nullptr, manager.get_hierarchy_update());
}

// A site whose central database is missing: the manager runs with empty collections and makes no file.
TEST_F(ElementManagerTest, WithoutTheDatabaseTheCollectionsStayEmpty)
{
    const auto missing = m_dir / "none" / "ZPdatabase.db";
    NameDatabase(missing.string());
    {
        ElementManager manager(0);
        EXPECT_FALSE(manager.collection().is_open());
        EXPECT_FALSE(manager.labels().is_open());
        EXPECT_EQ(nullptr, manager.find_element(1));
        EXPECT_EQ("", manager.labels().get_element(0));
        manager.add_data_connection();
        EXPECT_EQ(1, manager.has_data_connections());
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(nullptr, get_element_manager());
    EXPECT_EQ(nullptr, get_label_collection());
    EXPECT_EQ(nullptr, get_interface_cache());
}
} // namespace
} // namespace zp::server::testing
