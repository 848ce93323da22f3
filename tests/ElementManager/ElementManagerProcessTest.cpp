// The element manager across processes: Brenmarsh -DBINIT over an existing file and where the file cannot be
// made; the label "System Controller" that the running server stores for UID 0, read by a read-only
// collection in this process; and the hierarchy model's interfaces against the side servers' stand-in (the
// manager's IHierarchyUpdate, the element tree read through the interface cache with the server's token).
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManager/HierarchyModelTree.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "PIMBROOKLib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using zp::remote::Modal;
namespace P = Zephrin::Pimbrook;

std::string DatabasePath()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) != ERROR_SUCCESS)
        return {};
    return key.ReadString(kDatabaseValue).value_or("");
}

bool NameDatabase(const std::string& path)
{
    zp::reg::CRegistryKey key;
    return zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) ==
               ERROR_SUCCESS &&
           key.WriteString(kDatabaseValue, path) == ERROR_SUCCESS;
}

// The roots of the initialisation that the database holds, and its UID counter (-1 when missing).
struct Roots
{
    int count = 0;
    std::int64_t uid = -1;
    bool extra = false; // the test's own root "leftover"
    LONG elements = -1;
};
Roots RootsOf(const std::string& path)
{
    Roots roots;
    DatabasePtr db;
    if (FAILED(open_database(path, true, db)))
        return roots;
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(
                        *db, "check",
                        [&](Transaction& tx)
                        {
                            for (const char* root : {"elementLabels", "networkElements", "UID", "alarmSetups",
                                                     "timeConverted", "broadcastDefault"})
                                roots.count += tx.FindRoot(root) ? 1 : 0;
                            roots.uid = tx.RootInteger("UID").value_or(-1);
                            roots.extra = tx.FindRoot("leftover");
                            if (auto* e = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
                                roots.elements = static_cast<LONG>(e->Cardinality());
                        }));
    close_database(db);
    return roots;
}

// The node with the security server, the side servers' stand-ins and Brenmarsh (not started).
class ElementManagerTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        m_tree = MakeAs<P::IHierarchyPrx>(CLSID_Pimbrookel, "IHierarchy");
        m_control = Control(CLSID_Pimbrookel);
        ASSERT_TRUE(m_tree && m_control) << "the hierarchy model's stand-in";
    }
    // The calls of the hierarchy stand-in, one "operation args" text each.
    std::vector<std::string> HierarchyCalls()
    {
        std::vector<std::string> calls;
        for (const auto& call : m_control->Calls())
            calls.push_back(call.operation + " " + call.args);
        return calls;
    }

    std::shared_ptr<P::IHierarchyPrx> m_tree;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_control;
};

// Over a database in use: a fresh file with mode 0664 (whatever the umask) and every root, and nothing of
// the old one.
TEST_F(ElementManagerTest, DbinitSwitchReplacesAnExistingFile)
{
    const std::string db = DatabasePath();
    ASSERT_FALSE(db.empty());
    std::filesystem::create_directories(std::filesystem::path(db).parent_path());
    ASSERT_HR(S_OK, initialize_central_database(db, 1));
    {
        DatabasePtr old;
        ASSERT_HR(S_OK, open_database(db, false, old));
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*old, "old",
                                              [](Transaction& tx)
                                              {
                                                  tx.SetRoot("UID", std::int64_t{41});
                                                  tx.CreateRoot("leftover");
                                              }));
        close_database(old);
    }
    ASSERT_EQ(0, ::chmod(db.c_str(), 0600));

    const auto run = zp::remote::test::RunCommand("umask 077; " + Quoted(kBrenmarsh) + " -DBINIT </dev/null");
    EXPECT_EQ(0, run.status) << run.output;
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(db.c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
    const Roots roots = RootsOf(db);
    EXPECT_EQ(6, roots.count);
    EXPECT_EQ(0, roots.uid);
    EXPECT_FALSE(roots.extra);
    EXPECT_EQ(0, roots.elements);
}

// Where the file cannot be made: exit status 1 and the message, and no file.
TEST_F(ElementManagerTest, DbinitSwitchWhereTheFileCannotBeMade)
{
    const auto notAFolder = m_site->Path() / "notAFolder";
    {
        std::FILE* f = std::fopen(notAFolder.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
    }
    std::vector<std::filesystem::path> places{notAFolder / "ZPdatabase.db"};
    // A folder without write permission stops everybody but root.
    if (::geteuid() != 0)
    {
        const auto readOnly = m_site->Path() / "readOnly";
        std::filesystem::create_directories(readOnly);
        ASSERT_EQ(0, ::chmod(readOnly.c_str(), 0555));
        places.push_back(readOnly / "ZPdatabase.db");
    }
    for (const auto& place : places)
    {
        SCOPED_TRACE(place);
        ASSERT_TRUE(NameDatabase(place.string()));
        const auto run = RunBrenmarsh({"-DBINIT"});
        EXPECT_EQ(1, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("/DBINIT Error: Sorry-unable to create database"))
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(place));
    }
}

// The server (built by the site's DBINIT) stores "System Controller" for UID 0 when its element manager is
// built; a read-only collection here reads it while the server runs. The manager goes at the shutdown,
// before the globals.
TEST_F(ElementManagerTest, TheServerStoresTheSystemControllerLabelForOtherProcesses)
{
    const auto init = RunBrenmarsh({"-DBINIT"});
    ASSERT_EQ(0, init.status) << init.output;
    {
        LabelCollection before(true);
        ASSERT_TRUE(before.is_open());
        EXPECT_EQ("", before.get_element(0));
    }
    ASSERT_TRUE(Server("start", "Brenmarsh"));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->LogHasInOrder({"start: serving"}); }, 30s))
        << m_site->Log();
    EXPECT_TRUE(m_site->LogHasInOrder(
        {"start: message filter registered", "start: element manager built", "start: serving"}))
        << m_site->Log();

    LabelCollection reader(true);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ("System Controller", reader.get_element(0));
    EXPECT_EQ("", reader.get_element(1));

    const int pid = m_site->ServerPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually([&] { return !zp::remote::test::ProcessExists(pid); }, 20s));
    EXPECT_TRUE(m_site->LogHasInOrder({"shutdown: message loop ended", "shutdown: element manager destroyed",
                                       "shutdown: globals cleaned up", "shutdown: done"}))
        << m_site->Log();
    EXPECT_EQ("System Controller", reader.get_element(0));
}

// The element tree read from the model through slot 4, with the token given: parents, first children and
// siblings as the model answers them; without a cache the cache's failure.
TEST_F(ElementManagerTest, TheHierarchyModelTreeAsksTheModelWithTheToken)
{
    for (const auto& [uid, parent] : {std::pair{10, 0}, {11, 10}, {12, 10}, {13, 11}})
        ASSERT_EQ(0, m_control->HierarchyAdd(uid, parent)) << uid;
    CHierarchyModelTree tree(77);
    LONG out = -1;
    EXPECT_HR(E_UNEXPECTED, tree.GetParent(11, out));
    EXPECT_EQ(-1, out);

    CServerInterfaceCache cache;
    set_interface_cache(&cache);
    m_control->ClearCalls();
    EXPECT_HR(S_OK, tree.GetParent(13, out));
    EXPECT_EQ(11, out);
    EXPECT_HR(S_OK, tree.GetFirstChild(10, out));
    EXPECT_EQ(11, out);
    EXPECT_HR(S_OK, tree.GetNext(11, out));
    EXPECT_EQ(12, out);
    out = -1;
    EXPECT_HR(ZPH_E_NO_CHILD, tree.GetNext(12, out));
    EXPECT_HR(ZPH_E_NO_CHILD, tree.GetFirstChild(12, out));
    EXPECT_HR(static_cast<HRESULT>(0x80042101), tree.GetParent(99, out));
    EXPECT_EQ(-1, out);
    const auto calls = HierarchyCalls();
    ASSERT_EQ(6u, calls.size());
    for (const auto& call : calls)
        EXPECT_NE(std::string::npos, call.find("token=77")) << call;
    EXPECT_EQ(0u, calls[0].find("GetParent")) << calls[0];
    set_interface_cache(nullptr);
}

// The manager's IHierarchyUpdate reaches the model, and the caller's pointer keeps working after the
// manager has gone.
TEST_F(ElementManagerTest, TheManagerHandsOutTheModelsHierarchyUpdate)
{
    const std::string db = DatabasePath();
    std::filesystem::create_directories(std::filesystem::path(db).parent_path());
    ASSERT_HR(S_OK, initialize_central_database(db, 1));
    std::shared_ptr<P::IHierarchyUpdatePrx> update;
    {
        ElementManager manager(0);
        EXPECT_EQ(&manager, get_element_manager());
        update = manager.get_hierarchy_update();
        ASSERT_NE(nullptr, update);
        EXPECT_HR(S_OK, Modal([&] { return update->Add(5, 20, 0, 1, 0, 1, 0, 1, 0, 0, "QNB 20"); }));
        EXPECT_EQ("System Controller", manager.labels().get_element(0));
    }
    EXPECT_EQ(nullptr, get_element_manager());
    EXPECT_HR(S_OK, Modal([&] { return update->Add(5, 21, 20, 2, 0, 1, 0, 1, 0, 0, "Card"); }));
    int child = 0;
    EXPECT_HR(S_OK, Modal([&] { return m_tree->GetFirstChild(5, 20, child); }));
    EXPECT_EQ(21, child);
}
} // namespace
} // namespace zp::server::test
