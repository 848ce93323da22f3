// Brenmarsh's command line as a script meets it: the real program, its exit status, what it wrote, and the
// registry and the database after each run. A switch is a whole argument; paths, unknown text and the
// run time's arguments are none, and the server then runs.
#include "BrenmarshSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using zp::reg::CRegistryKey;
using zp::remote::test::CChildProcess;

const std::string kAppIdKey = "Software\\Classes\\AppID\\{C45FD867-904A-11D2-9898-00E029058FCF}";
const std::string kExecutableKey = "Software\\Classes\\AppID\\ZPServer.EXE";
const std::string kTypeLibKey = "Software\\Classes\\TypeLib\\{13973F80-936C-11D2-856E-00E029212621}\\1.0";

bool KeyExists(const std::string& key)
{
    CRegistryKey k;
    return CRegistryKey::Open(HKEY_LOCAL_MACHINE, key, KEY_READ, k) == ERROR_SUCCESS;
}

std::optional<std::string> Value(const std::string& key, const std::string& name)
{
    CRegistryKey k;
    if (CRegistryKey::Open(HKEY_LOCAL_MACHINE, key, KEY_READ, k) != ERROR_SUCCESS)
        return std::nullopt;
    return k.ReadString(name);
}

std::string DatabasePath()
{
    return Value("Software\\Kestrow\\YD\\Server", "database").value_or("");
}

std::string ServicesFile(const CBrenmarshSite& site)
{
    std::ifstream in(site.Path() / "icegrid" / "services");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class BrenmarshCommandLineTest : public ::testing::Test
{
protected:
    void UseSite(bool withNode)
    {
        m_site = std::make_unique<CBrenmarshSite>(withNode);
        ASSERT_TRUE(m_site->Ready()) << "site in " << m_site->Path();
    }

    std::unique_ptr<CBrenmarshSite> m_site;
};

// The first of RegServer and UnregServer is handled, the second passed over.
TEST_F(BrenmarshCommandLineTest, RegServerBeforeUnregServerOnlyRegisters)
{
    UseSite(false);
    const auto run = RunBrenmarsh({"-RegServer", "-UnregServer"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("ZPServer", Value(kAppIdKey, "").value_or("(none)"));
    EXPECT_EQ("{C45FD867-904A-11D2-9898-00E029058FCF}", Value(kExecutableKey, "AppID").value_or("(none)"));
    EXPECT_FALSE(Value(kAppIdKey, "LocalService"));
    EXPECT_EQ(std::filesystem::canonical(kBrenmarsh).string(),
              Value(kTypeLibKey + "\\0\\linux", "").value_or(""));
    // The classes built so far: none of the object map serves yet, so none is registered.
    for (const auto& entry : BrenmarshObjectMap())
        EXPECT_EQ(entry.maker != nullptr,
                  KeyExists("Software\\Classes\\CLSID\\" + StringFromGUID(entry.registration.clsid)))
            << entry.registration.description;
}

TEST_F(BrenmarshCommandLineTest, UnregServerBeforeRegServerOnlyRemoves)
{
    UseSite(false);
    ASSERT_EQ(0, RunBrenmarsh({"/regserver"}).status);
    ASSERT_TRUE(KeyExists(kAppIdKey));
    const auto run = RunBrenmarsh({"-UnregServer", "-RegServer"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_FALSE(KeyExists(kAppIdKey));
    EXPECT_FALSE(KeyExists(kExecutableKey));
    EXPECT_FALSE(KeyExists(kTypeLibKey));
}

// Service installs the service in the site (the node keeps the server always active) and ends the scan:
// the DBINIT behind it is not handled. RegServer removes the service again.
TEST_F(BrenmarshCommandLineTest, ServiceEndsTheScan)
{
    UseSite(true);
    const auto run = RunBrenmarsh({"-Service", "-DBINIT"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("ZPServer", Value(kAppIdKey, "LocalService").value_or("(none)"));
    EXPECT_EQ("-Service", Value(kAppIdKey, "ServiceParameters").value_or("(none)"));
    EXPECT_EQ("Brenmarsh\n", ServicesFile(*m_site));
    EXPECT_FALSE(std::filesystem::exists(DatabasePath())) << DatabasePath();
    // Always active: the node starts it without being asked.
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() > 0; }, 20s));

    const auto again = RunBrenmarsh({"-RegServer"});
    EXPECT_EQ(0, again.status) << again.output;
    EXPECT_FALSE(Value(kAppIdKey, "LocalService"));
    EXPECT_EQ("", ServicesFile(*m_site));
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() == 0; }, 20s));
}

// Without a node to install it in, Service says so and fails.
TEST_F(BrenmarshCommandLineTest, ServiceWithoutTheNodeFails)
{
    UseSite(false);
    const auto run = RunBrenmarsh({"-Service"});
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("ZPServer: Couldn't open service manager")) << run.output;
}

// Lines whose arguments are no switches: the server runs (starts, logs in, serves) until SIGTERM. Paths
// are never switches, whatever their components are called, nor are the run time's arguments.
TEST_F(BrenmarshCommandLineTest, WithoutASwitchTheServerRunsUntilTheStopSignal)
{
    UseSite(true);
    const std::vector<std::vector<std::string>> lines{
        {"-foo", "/bar"},
        {"/tmp/x/DBINIT", "/srv/Service", "/EvolveDB/a", "--Ice.Trace.Network=0"},
        {"-RegServer/x", "-Service=1", "Service"},
    };
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.front());
        const auto logBefore = m_site->Log().size();
        std::vector<std::string> argv{kBrenmarsh};
        argv.insert(argv.end(), line.begin(), line.end());
        CChildProcess server(argv);
        const auto first = server.ReadLine(20s);
        ASSERT_TRUE(first) << m_site->Log();
        EXPECT_EQ("Service started", *first); // a local server writes its service texts to stdout
        ASSERT_TRUE(zp::testing::Eventually(
            [&] { return m_site->LogHasInOrder({"start: serving"}, logBefore); }, 20s))
            << m_site->Log();
        EXPECT_TRUE(m_site->LogHasInOrder({"start: logged in", "start: serving"}, logBefore))
            << m_site->Log();
        server.Signal(SIGTERM);
        EXPECT_EQ(0, server.Wait(20s).value_or(-1));
        EXPECT_TRUE(m_site->LogHasInOrder({"stop control", "shutdown: done"}, logBefore)) << m_site->Log();
        EXPECT_FALSE(KeyExists(kAppIdKey)); // nothing registered
        EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
    }
}

// EvolveDB with its three operands evolves the first; the other two are taken and not used.
TEST_F(BrenmarshCommandLineTest, EvolveDBLeavesADatabaseAtTheCurrentVersionAsItIs)
{
    UseSite(false);
    const std::string db = (m_site->Path() / "a.db").string();
    DatabasePtr handle;
    ASSERT_HR(S_OK, create_database(db, kBrenmarshSchemaVersion, handle));
    ASSERT_HR(S_OK,
              ZP_UPDATE_TRANSACTION(*handle, "fill", [](auto& tx) { tx.SetRoot("UID", std::int64_t{7}); }));
    close_database(handle);

    const auto run = RunBrenmarsh({"-EvolveDB", db, "b", "c"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("", run.output);
    ASSERT_HR(S_OK, open_database(db, true, handle));
    EXPECT_EQ(kBrenmarshSchemaVersion, handle->SchemaVersion());
    std::optional<std::int64_t> uid;
    ASSERT_HR(S_OK, ZP_READ_TRANSACTION(*handle, "read", [&](auto& tx) { uid = tx.RootInteger("UID"); }));
    EXPECT_EQ(7, uid.value_or(-1));
    EXPECT_FALSE(std::filesystem::exists(m_site->Path() / "b"));
}

// A maintenance switch that cannot open its database fails: message and HRESULT on stderr, exit 1.
TEST_F(BrenmarshCommandLineTest, EvolveDBOfNoDatabaseFails)
{
    UseSite(false);
    const std::string notDb = (m_site->Path() / "a.txt").string();
    std::ofstream(notDb) << "this is no database\n";
    const auto run = RunBrenmarsh({"-EvolveDB", notDb, "b", "c"});
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Schema Evolution Error!: The database " + notDb))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("0x80044007")) << run.output;
}

// Without its operands EvolveDB asks; with stdin no terminal the answer is no and nothing is done.
TEST_F(BrenmarshCommandLineTest, EvolveDBWithoutOperandsAsksAndDoesNothing)
{
    UseSite(false);
    const auto run = RunBrenmarsh({"-EvolveDB", "only-one"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("Schema Evolution Error!: Usage: /EvolveDB <db> <adb> <workdb> \nDo you want "
                              "ZPServer to assume database locations"))
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
    EXPECT_FALSE(std::filesystem::exists("only-one"));
}

// The assumed locations are paths of this platform: "/" between the parts and no blank at the end.
TEST_F(BrenmarshCommandLineTest, TheAssumedLocationsArePlainPaths)
{
    EXPECT_EQ((std::vector<std::string>{"/srv/zp/databases/ZPdatabase.db", "/srv/zp/databases/ZPDatabase.adb",
                                        "/srv/zp/databases/work.db"}),
              assumed_database_locations("/srv/zp/"));
}

TEST_F(BrenmarshCommandLineTest, CompactDBShrinksTheDatabaseAndKeepsItsData)
{
    UseSite(false);
    const std::string db = DatabasePath();
    ASSERT_FALSE(db.empty());
    std::filesystem::create_directories(std::filesystem::path(db).parent_path());
    DatabasePtr handle;
    ASSERT_HR(S_OK, create_database(db, kBrenmarshSchemaVersion, handle));
    const std::string filler(2000, 'x');
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*handle, "fill",
                                          [&](auto& tx)
                                          {
                                              tx.SetRoot("keep", std::string("the data"));
                                              for (int i = 0; i < 2000; ++i)
                                                  tx.SetRoot("tmp" + std::to_string(i), filler);
                                          }));
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*handle, "empty",
                                          [&](auto& tx)
                                          {
                                              for (int i = 0; i < 2000; ++i)
                                                  tx.DeleteRoot("tmp" + std::to_string(i));
                                          }));
    close_database(handle);
    const auto before = std::filesystem::file_size(db);

    const auto run = RunBrenmarsh({"-CompactDB"});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_LT(std::filesystem::file_size(db), before / 2);
    ASSERT_HR(S_OK, open_database(db, true, handle));
    std::optional<std::string> kept;
    ASSERT_HR(S_OK, ZP_READ_TRANSACTION(*handle, "read", [&](auto& tx) { kept = tx.RootText("keep"); }));
    EXPECT_EQ("the data", kept.value_or(""));
}

TEST_F(BrenmarshCommandLineTest, CompactDBWithoutADatabaseFails)
{
    UseSite(false);
    const auto run = RunBrenmarsh({"-CompactDB"});
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Sorry-unable to open database")) << run.output;
}
} // namespace
} // namespace zp::server::test
