// Hobrin's maintenance switches run as the program: DBINIT and ConvertTime together, ConvertTime's log and
// its second run, RegServer before DBINIT, EvolveDB with and without its three names; and the EvolveDB
// question answered yes and no.
#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/HobrinMaintenance.h"
#include "Server/ZPHobrin/Snapshot.h"

#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Time/OleDateTime.h"
#include "ZpTesting.h"

#include "TestSite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zp::hobrin::test
{
namespace
{
using zp::objectstore::Transaction;
using zp::remote::test::RunCommand;

// The built program itself is started, so its command line handling and exit status are tested
// along with the maintenance code.
const std::string kProgram = std::string(ZP_HOBRIN_BIN_DIR) + "/Hobrin";
// One hour east of UTC, no daylight saving.
constexpr const char* kZone = "XXX-1";

// Gives each test a scratch directory holding its own registry hive and database. The test process
// and the program it starts share both: settings are written here, the program reads them, and the
// test then inspects the database, log and registry it leaves behind.
class HobrinSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The caller's site setting is put aside so that it can't steer the program, and restored
        // in TearDown. Unset and empty are both kept as an empty string, and in both cases nothing
        // is put back.
        m_savedSite = std::getenv("ZP_SITE") ? std::getenv("ZP_SITE") : "";
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", m_hive.c_str(), 1);
        // ZP_REG_HKLM must be set before this key is created, so that the values land in the
        // test's hive, the same file Run passes to the program.
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(
                                     HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kDatabaseValue, m_db));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteDword("Logging", 1));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString("ZephrinServerdir", m_dir.path().string()));
    }
    void TearDown() override
    {
        ::unsetenv("ZP_REG_HKLM");
        if (!m_savedSite.empty())
            ::setenv("ZP_SITE", m_savedSite.c_str(), 1);
    }

    // Goes through the shell. The change of directory makes relative names such as not.db resolve
    // in the scratch directory, and the zone and hive apply to this one command. The arguments are
    // inserted as they are, so a caller must quote its own paths. Input comes from /dev/null, so a
    // question meets end of file and not a waiting terminal.
    zp::remote::test::CommandResult Run(const std::string& arguments) const
    {
        return RunCommand("cd '" + m_dir.path().string() + "' && TZ=" + kZone + " ZP_REG_HKLM='" + m_hive +
                          "' '" + kProgram + "' " + arguments + " </dev/null");
    }

    // Returns the whole log as text; a log that does not exist reads as empty.
    std::string Log() const
    {
        std::ifstream in(m_dir.path() / kTimeConvertLog);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Opens the database, runs f in one transaction and closes again, so that the file is free
    // when the program is started next. Reading is the default; a callback that changes records
    // must pass update as true. A failing ASSERT in f ends f but not the test.
    template <class F> void WithDatabase(F f, bool update = false)
    {
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(m_db,
                                                        update ? zp::objectstore::OpenMode::Update
                                                               : zp::objectstore::OpenMode::ReadOnly,
                                                        db));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("test"),
                                        update ? zp::objectstore::TransactionKind::Update
                                               : zp::objectstore::TransactionKind::ReadOnly,
                                        f);
        db->Close();
    }

    // Must stay declared before m_hive and m_db: members are initialised in order of declaration,
    // and both paths are built from this directory.
    zp::testing::ScratchDir m_dir;
    std::string m_hive = (m_dir.path() / "HKLM.hive").string();
    std::string m_db = (m_dir.path() / "ZPHobrin.db").string();
    std::string m_savedSite;
};

// One run has to carry out both switches: the collection is the mark of DBINIT, the
// "timeConverted" root that of ConvertTime.
TEST_F(HobrinSwitchTest, DbinitAndConverttimeBothRunAndNothingIsServed)
{
    const auto run = Run("-dbinit -converttime");
    ASSERT_EQ(0, run.status) << run.output;
    WithDatabase(
        [](Transaction& tx)
        {
            EXPECT_TRUE(FindCollection(tx));
            EXPECT_TRUE(tx.FindRoot("timeConverted"));
            // No UID has been handed out yet, so the first snapshot will get 0.
            EXPECT_EQ(0, FindCollection(tx)->m_lNextUID);
        });
    // With no snapshots to convert, the log holds its heading alone.
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", Log());
}

// The absent database file shows that the run ended after registering and never came to DBINIT.
// The switches are written once with a slash and once with a dash, and both forms are accepted.
TEST_F(HobrinSwitchTest, RegServerBeforeDbinitRegistersAndEnds)
{
    const auto run = Run("/RegServer -DBINIT");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_FALSE(std::filesystem::exists(m_db));
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT,
                                          "CLSID\\" + StringFromGUID(CLSID_ThreeDWendleFATSnapshotLog) +
                                              "\\LocalServer32",
                                          KEY_READ, key));
    // The registered command is the path the program was started with, with no quotes or arguments
    // added.
    EXPECT_EQ(kProgram, key.ReadString(""));
    zp::reg::CRegistryKey progId;
    EXPECT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(
                                 HKEY_CLASSES_ROOT, "ThreeDWendleFatSnapshotLog.ThreeDWendleFatSnapshotLog.1",
                                 KEY_READ, progId));
    // Registered again over itself: RegServer removes the old entries first.
    EXPECT_EQ(0, Run("-RegServer").status);
    EXPECT_EQ(0, Run("-UnregServer").status);
    // After UnregServer the class key itself must be gone, not just its LocalServer32 subkey.
    EXPECT_NE(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT,
                                          "CLSID\\" + StringFromGUID(CLSID_ThreeDWendleFATSnapshotLog),
                                          KEY_READ, key));
}

TEST_F(HobrinSwitchTest, ConvertTimeConvertsTheOlderKindsOnceAndKeepsTheDemodulationTime)
{
    ::setenv("TZ", kZone, 1);
    ::tzset();
    // The database is made directly in this process, not by a DBINIT run, so that snapshots can be
    // added before the program first sees it.
    ASSERT_HR(S_OK, zp::server::CreateSideDatabase(m_db, kSchemaVersion, ZP_TX_LABEL("tx1"),
                                                   CreateSnapshotRoots, false));
    // Both snapshots get this local time, 10:00 on 1 March 2021, stored as days since 30 December
    // 1899: 44256.416667. The zone is one hour east, so the matching UTC time is 9:00, or
    // 44256.375.
    const double local = COleDateTime(2021, 3, 1, 10, 0, 0).m_dt;
    WithDatabase(
        [&](Transaction& tx)
        {
            CSnapshotCollection* c = FindCollection(tx);
            auto* live = tx.New<CWendleSnapshot>();
            // UIDs are handed out from 0, so this snapshot becomes 0 and the demodulation one
            // below becomes 1. The same numbers are the keys in the dictionary and the arguments
            // of Pick later.
            live->m_lUID = c->NextUID();
            live->m_nSnapshotType = kTypeWendle;
            live->m_dTime = local;
            live->m_ostrDate = "01.03.2021";
            live->m_ostrTime = "10:00:00";
            // The checks after the run find the snapshots through this dictionary, so creating the
            // object alone is not enough.
            tx.Get(c->m_pSnapshots)->Insert(live->m_lUID, Ref<CSnapshot>(live));
            auto* demod = tx.New<CDemodAnalyzerSnapshot>();
            demod->m_lUID = c->NextUID();
            demod->m_nSnapshotType = kTypeDemodAnalyzer;
            demod->m_dTime = local;
            tx.Get(c->m_pSnapshots)->Insert(demod->m_lUID, Ref<CSnapshot>(demod));
        },
        true);

    const auto run = Run("-ConvertTime");
    ASSERT_EQ(0, run.status) << run.output;
    const double utc = COleDateTime(2021, 3, 1, 9, 0, 0).m_dt;
    char expected[512];
    // Only snapshot 0 appears; the demodulation snapshot leaves no line. The date text is replaced
    // by the UTC time as a number with six decimals, here 44256.375000, and the time text by
    // nothing, hence the bare comma at the end.
    std::snprintf(expected, sizeof expected,
                  "Zephrin v1.1+ Time Conversion\n"
                  "$$$ Converting 0\n"
                  "CSnapshot::m_dTime,%lf,%lf\n"
                  "CWendleSnapshot::m_ostrDate,01.03.2021,%lf\n"
                  "CWendleSnapshot::m_ostrTime,10:00:00,\n",
                  local, utc, utc);
    EXPECT_EQ(expected, Log());
    char dateText[64];
    std::snprintf(dateText, sizeof dateText, "%lf", utc);
    WithDatabase(
        [&](Transaction& tx)
        {
            auto* d = tx.Get(FindCollection(tx)->m_pSnapshots);
            // The dictionary holds references to the base class, so the cast also confirms the
            // kind before the Wendle fields are read.
            auto* live = dynamic_cast<CWendleSnapshot*>(tx.Get(*d->Pick(0)));
            ASSERT_TRUE(live);
            // The conversion calculates in doubles, so a difference in the last bits is allowed;
            // 1e-9 of a day is less than a tenth of a millisecond. The date text needs no such
            // margin, as six decimals round it away.
            EXPECT_NEAR(utc, live->m_dTime, 1e-9);
            EXPECT_EQ(dateText, live->m_ostrDate);
            EXPECT_EQ("", live->m_ostrTime);
            // Exact equality, because this value must not have been touched at all.
            EXPECT_EQ(local, tx.Get(*d->Pick(1))->m_dTime) << "type 16 keeps its time";
            EXPECT_TRUE(tx.FindRoot("timeConverted"));
        });

    // The "timeConverted" root left by the first run makes this one skip the conversion.
    // Converting twice would move 9:00 on to 8:00. The log holds just the heading again, so each
    // run starts it afresh.
    ASSERT_EQ(0, Run("-ConvertTime").status);
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", Log());
    WithDatabase(
        [&](Transaction& tx)
        { EXPECT_NEAR(utc, tx.Get(*tx.Get(FindCollection(tx)->m_pSnapshots)->Pick(0))->m_dTime, 1e-9); });
}

// With all three names given the program asks nothing. The second and third names must not be left
// behind as files, and the evolved database must still open and hold its collection.
TEST_F(HobrinSwitchTest, EvolveDBWithItsThreeNamesEvolvesTheFirst)
{
    ASSERT_EQ(0, Run("-DBINIT").status);
    const auto run = Run("-EvolveDB '" + m_db + "' b.adb c.db");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("", run.output) << "no question";
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "b.adb"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "c.db"));
    WithDatabase([](Transaction& tx) { EXPECT_TRUE(FindCollection(tx)); });

    // A plain text file under a database name makes the evolution fail. The program must then exit
    // with 1 and name the file as it was given on the command line.
    std::ofstream(m_dir.path() / "not.db") << "no database\n";
    const auto bad = Run("-EvolveDB not.db b c");
    EXPECT_EQ(1, bad.status) << bad.output;
    EXPECT_NE(std::string::npos, bad.output.find("Schema Evolution Error!: The database not.db"))
        << bad.output;
}

// Two names are one too few, so usage and question are printed. As Run supplies no answer, the
// program ends with status 0 and a.db is not created.
TEST_F(HobrinSwitchTest, EvolveDBWithTwoNamesAsksAndWithoutATerminalDoesNothing)
{
    const auto run = Run("-EvolveDB a.db b.adb");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("Schema Evolution Error!: Usage: /EvolveDB <db> <adb> <workdb> \nDo you want "
                              "ZPServer to assume database locations"))
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "a.db"));
}

TEST_F(HobrinSwitchTest, TheQuestionAnsweredYesTakesTheDefaultNamesAndNoDoesNothing)
{
    // The three assumed names all lie in Databases under the given directory, with the database
    // itself first; the checks below use that entry as names[0].
    EXPECT_EQ(
        (std::vector<std::string>{"/srv/zp/Databases/ZPHobrinDatabase.db",
                                  "/srv/zp/Databases/ZPHobrinDatabase.adb", "/srv/zp/Databases/scwork.db"}),
        AssumedLocations("/srv/zp/"));
    const auto names = AssumedLocations(m_dir.path().string());
    std::ostringstream errors;
    {
        // The answers come from a string stream in place of a keyboard, so both replies can be
        // tested within this process.
        std::istringstream no("n\n");
        zp::server::CMaintenanceConsole console(errors, no, true);
        EXPECT_HR(S_OK, EvolveHobrinDatabase(4, {"a", "b"}, console));
        EXPECT_FALSE(std::filesystem::exists(names[0]));
    }
    {
        // Yes without a database at the default place: the evolution of that name fails.
        std::istringstream yes("y\n");
        zp::server::CMaintenanceConsole console(errors, yes, true);
        // This has to run before the database is created further down, since here the failure
        // comes from its absence.
        EXPECT_TRUE(FAILED(EvolveHobrinDatabase(4, {"a", "b"}, console)));
        EXPECT_NE(std::string::npos, errors.str().find("The database " + names[0])) << errors.str();
    }
    // The Databases directory must exist before a database can be created in it.
    std::filesystem::create_directories(std::filesystem::path(names[0]).parent_path());
    ASSERT_HR(S_OK, zp::server::CreateSideDatabase(names[0], kSchemaVersion, ZP_TX_LABEL("tx1"),
                                                   CreateSnapshotRoots, true));
    std::istringstream yes("yes\n");
    zp::server::CMaintenanceConsole console(errors, yes, true);
    EXPECT_HR(S_OK, EvolveHobrinDatabase(4, {"a", "b"}, console));
}
// EvolveDB without its names as the program runs it on a terminal (a pseudo-terminal of script(1)), answered:
// yes takes the locations under "ZephrinServerdir" (a database there evolves, none there fails and says
// which), no does nothing.
class OutsideFaultsHobrinEvolveTest : public HobrinSwitchTest
{
protected:
    // printf feeds the answer to script, which runs the program on a pseudo-terminal. The -e
    // option makes script return the program's own exit status, which is also the status of the
    // pipeline, and the recording goes to /dev/null. The program path stands in single quotes
    // inside a double-quoted command, so the arguments must not contain double quotes.
    zp::remote::test::CommandResult RunAnswered(const std::string& arguments, const std::string& answer) const
    {
        return RunCommand("cd '" + m_dir.path().string() + "' && printf '" + answer + "\\n' | TZ=" + kZone +
                          " ZP_REG_HKLM='" + m_hive + "' script -qec \"'" + kProgram + "' " + arguments +
                          "\" /dev/null");
    }
};

TEST_F(OutsideFaultsHobrinEvolveTest, EvolveDBAnsweredOnATerminal)
{
    const std::string assumed = AssumedLocations(m_dir.path().string())[0];
    // One case: the answer typed, whether a database waits at the assumed place, and the exit
    // status and failure message expected from that.
    struct Row
    {
        const char* name;
        std::string answer;
        bool databaseThere;
        int status;
        bool failureSaid;
    };
    const Row rows[] = {
        {"yes, nothing at the assumed place", "y", false, 1, true},
        {"yes, a database there", "yes", true, 0, false},
        {"no", "n", false, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left. Otherwise the database of the second row would still
        // be there for the third, which expects none.
        std::filesystem::remove_all(m_dir.path() / "Databases");
        if (row.databaseThere)
        {
            std::filesystem::create_directories(m_dir.path() / "Databases");
            ASSERT_HR(S_OK, zp::server::CreateSideDatabase(assumed, kSchemaVersion, ZP_TX_LABEL("tx1"),
                                                           CreateSnapshotRoots, true));
        }
        const auto run = RunAnswered("-EvolveDB", row.answer);
        EXPECT_EQ(row.status, run.status) << run.output;
        // The question must appear in every row, whichever answer follows.
        EXPECT_NE(std::string::npos, run.output.find("Do you want ZPServer to assume database locations"))
            << run.output;
        // Comparing two booleans checks both ways: the message must be there when a failure is
        // expected and must be missing when it is not.
        EXPECT_EQ(row.failureSaid, run.output.find("Schema Evolution Error!: The database " + assumed +
                                                   " could not be evolved") != std::string::npos)
            << run.output;
        // A yes without a database must not create one, and a successful evolution must leave the
        // existing one in place.
        EXPECT_EQ(row.databaseThere, std::filesystem::exists(assumed));
    }
}
} // namespace
} // namespace zp::hobrin::test
