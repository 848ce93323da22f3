// The hierarchy model across processes: reads of a fresh tree, the switches, the replay, the aggregate
// alarm states and their announcements, the rights, the relays, re-entrant calls and dead clients.
#include "PimbrookFixture.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Server/SideServer/Ping.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace zp::server::test
{
namespace
{
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A NotifyState line of an element with online 1, connected 0, enabled 1, limits 0, broadcast 0; of the
// hidden top element, whose other states are all 0.
std::string State(int uid, int alarm, int agg)
{
    // State(12, 4, 4) gives "T NotifyState 12 4 4 1 0 1 0 0". The T is the name that Client gives
    // its tree sink, so a line from a sink of another name does not match.
    return "T NotifyState " + std::to_string(uid) + " " + std::to_string(alarm) + " " + std::to_string(agg) +
           " 1 0 1 0 0";
}
std::string Top(int agg)
{
    return "T NotifyState -1 0 " + std::to_string(agg) + " 0 0 0 0 0";
}

class PimbrookProcessTest : public PimbrookSiteTest
{
protected:
    // GoogleTest calls this pair once for each suite, and the fixtures derived from this one
    // inherit it, so each of their suites starts and stops a site of its own.
    static void SetUpTestSuite() { StartSite(CSideServerSite::Security::Scripted); }
    static void TearDownTestSuite() { StopSite(); }

    // 0 > unit 10 > card 11 > port 12, unit 20.
    static void SmallTree(const CentralObject& c)
    {
        // Parents go in before their children, and the replay test expects the same depth-first
        // order. All alarm states start at 0, so a later Alarm(12, 4) changes the aggregate of 12,
        // 11, 10, 0 and the hidden top element. A failed assertion here ends only this helper, not
        // the calling test.
        ASSERT_HR(S_OK, c.Add(10, 0, 1, 0, "QNB10"));
        ASSERT_HR(S_OK, c.Add(11, 10, 2, 0, "Card11"));
        ASSERT_HR(S_OK, c.Add(12, 11, 3, 0, "Port12"));
        ASSERT_HR(S_OK, c.Add(20, 0, 1, 0, "QNB20"));
    }

    static std::vector<std::string> RootNames()
    {
        // Reads the database file directly instead of asking the server, so it shows what is
        // really stored. If the file cannot be opened, the failure is recorded and the list stays
        // empty.
        std::shared_ptr<zp::objectstore::Database> db;
        EXPECT_HR(S_OK,
                  zp::objectstore::Database::Open(DatabasePath(), zp::objectstore::OpenMode::ReadOnly, db));
        std::vector<std::string> names;
        if (db)
            zp::objectstore::RunTransaction(
                *db, ZP_TX_LABEL("test_roots"), zp::objectstore::TransactionKind::ReadOnly,
                [&](zp::objectstore::Transaction& tx) { names = tx.RootNames(); });
        // Sorted so that callers can compare with a fixed list whatever order the store returns.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PimbrookProcessTest, AFreshDatabaseHoldsTheSystemControllerAlone)
{
    const auto c = Central();
    ASSERT_TRUE(c.tree);
    int uid = -9;
    EXPECT_HR(S_OK, c.tree->GetFirstRoot(kAll, uid));
    EXPECT_EQ(0, uid);
    // The controller's parent is given as -1, although -1 itself is answered with not found
    // further down.
    EXPECT_HR(S_OK, c.tree->GetParent(kAll, 0, uid));
    EXPECT_EQ(-1, uid);
    EXPECT_HR(kEndOfWalk, c.tree->GetFirstChild(kAll, 0, uid));
    EXPECT_HR(kEndOfWalk, c.tree->GetNext(kAll, 0, uid));
    int type = -9;
    EXPECT_HR(S_OK, c.tree->GetType(kAll, 0, type));
    EXPECT_EQ(0, type);
    int s[7] = {-9, -9, -9, -9, -9, -9, -9};
    EXPECT_HR(S_OK, c.tree->GetState(kAll, 0, s[0], s[1], s[2], s[3], s[4], s[5], s[6]));
    // In the order of GetState: alarm 0, aggregate 0, online 1, connected 0, enabled 1, limits 0,
    // broadcast 0.
    EXPECT_THAT(s, ElementsAre(0, 0, 1, 0, 1, 0, 0));
    // The first object names the system controller after the computer.
    std::string name;
    EXPECT_HR(S_OK, c.tree->GetName(kAll, 0, name));
    EXPECT_EQ(ComputerName(), name);
    // The hidden top element cannot be found.
    EXPECT_HR(kNotFound, c.tree->GetParent(kAll, -1, uid));
    EXPECT_HR(kNotFound, c.tree->GetType(kAll, 99, type));
    int autosort = -9;
    EXPECT_HR(S_OK, c.tree->GetQNBAutosort(autosort));
    EXPECT_EQ(1, autosort);
}

TEST_F(PimbrookProcessTest, DbinitInAnyCaseAfterEitherPrefixMakesAFreshTree)
{
    for (const char* form : {"/dbinit", "-DBINIT", "/DbInit", "-dbinit"})
    {
        SCOPED_TRACE(form);
        {
            // The inner block ends the local copy of the object and the clear after it drops the
            // fixture's copy. Both have to go, or this process would still hold an object on the
            // old tree while /dbinit replaces it.
            const auto c = Central();
            ASSERT_HR(S_OK, c.Add(10, 0, 1, 0, "QNB10"));
            int value = 0;
            // The value does not matter here; the call checks that the object works with its
            // autosort setting before the roots are read from the file.
            ASSERT_HR(S_OK, c.tree->GetQNBAutosort(value));
        }
        m_objects.clear();
        EXPECT_THAT(RootNames(), ElementsAre("PimbrookelAutosortRoot", "PimbrookelCollRoot"));
        const auto made = RunPimbrook(form);
        EXPECT_EQ(0, made.status) << made.output;
        // Only the collection: the autosort root comes with the first object.
        EXPECT_THAT(RootNames(), ElementsAre("PimbrookelCollRoot"));
        const auto c = Central();
        int uid = -9;
        EXPECT_HR(kEndOfWalk, c.tree->GetFirstChild(kAll, 0, uid));
        // Unit 10 was added before /dbinit, so not found here proves that the tree was replaced
        // and not merely opened again. uid only serves as the output for the type.
        EXPECT_HR(kNotFound, c.tree->GetType(kAll, 10, uid));
        m_objects.clear();
    }
}

TEST_F(PimbrookProcessTest, DbinitWithoutAReadablePathFailsAndCreatesNothing)
{
    const auto folder = s_site->Path() / "databases";
    // SetUp has just made a database. With its file still there, a run that wrote to the old path
    // again would leave the number of entries unchanged and go unnoticed. The other two suffixes
    // are the companion files SQLite keeps in write-ahead mode; removing a file that does not
    // exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(DatabasePath() + suffix);
    const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
    {
        // The block closes the key again before the command runs.
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(
                                     HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key));
        ASSERT_EQ(ERROR_SUCCESS, key.DeleteValue("ZPPimbrookelDatabase"));
    }
    const auto failed = RunPimbrook("/dbinit");
    EXPECT_EQ(1, failed.status);
    EXPECT_THAT(failed.output, HasSubstr("0x80042102"));
    // Counting the entries catches a new file under any name, not just under the usual one.
    EXPECT_EQ(before, std::distance(std::filesystem::directory_iterator(folder), {}));
    SetDatabaseValue(DatabasePath());
}

TEST_F(PimbrookProcessTest, RegServerRegistersAndExitsWithoutServing)
{
    const auto done = RunPimbrook("/RegServer");
    EXPECT_EQ(0, done.status) << done.output;
    zp::reg::CRegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT,
                                          "CLSID\\" + StringFromGUID(CLSID_Pimbrookel) + "\\LocalServer32",
                                          KEY_READ, key));
    EXPECT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, "Pimbrookel.Pimbrookel\\CurVer", KEY_READ, key));
    // With all three operands given there is nothing to ask, so the command has to end with status
    // 0 and print nothing at all.
    const auto evolved = RunPimbrook("/EvolveDB '" + DatabasePath() + "' x.adb work.db");
    EXPECT_EQ(0, evolved.status) << evolved.output;
    EXPECT_EQ("", evolved.output);
    // Without its operands and without a terminal to answer the question, it changes nothing.
    const auto unanswered = RunPimbrook("/EvolveDB");
    EXPECT_EQ(0, unanswered.status) << unanswered.output;
    // After the registration and both /EvolveDB runs the server must still start on demand and
    // read its tree.
    const auto c = Central();
    int uid = -9;
    EXPECT_HR(S_OK, c.tree->GetFirstRoot(kAll, uid));
}

TEST_F(PimbrookProcessTest, APathThatNamesNoDatabaseStillMakesAnObject)
{
    // Changed before the first object is made, so that the object starts with the path that leads
    // nowhere.
    SetDatabaseValue((s_site->Path() / "databases" / "Missing.db").string());
    const auto c = Central();
    ASSERT_TRUE(c.tree);
    int uid = -9;
    EXPECT_HR(kNoDatabase, c.tree->GetFirstRoot(kAll, uid));
    EXPECT_HR(kNoDatabase, c.tree->SendHierarchy(kAll));
    EXPECT_HR(kNoDatabase, c.Add(10, 0, 1, 0, "x"));
    EXPECT_HR(kNoDatabase, c.tree->GetQNBAutosort(uid));
    EXPECT_HR(kNoDatabase, c.tree->SetQNBAutosort(0));
    EXPECT_HR(S_OK, c.ping->Ping());
    // Without a database the firmware relay still answers success, unlike the calls on the tree.
    // With a database, an unknown UID gets 80042101 instead.
    EXPECT_EQ("00000000", FirmwareUpdateAs("site.cfg", 10, 3));
    // It can be subscribed to and pinged.
    auto client = Client();
    EXPECT_EQ("ping 0x00000000", client->Send("ping O"));
    EXPECT_THAT(Events(*client), ElementsAre("T Ping"));
    // Neither the reads nor the attempted writes above may create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(s_site->Path() / "databases" / "Missing.db"));
}

TEST_F(PimbrookProcessTest, SendHierarchyReplaysTheTreeToTheCallersSinksOnly)
{
    const auto c = Central();
    SmallTree(c);
    auto a = Client();
    auto b = Client();
    EXPECT_EQ("send 0x00000000", a->Send("send O 7"));
    const std::string host = ComputerName();
    // The replay goes depth first: 0, then 10 with its card and port, then 20. A firmware line
    // directly follows each element of type 1, here 10 and 20, and none follows the controller,
    // the card or the port.
    EXPECT_THAT(Events(*a),
                ElementsAre("T NotifyAdd 0 0 0 0 0 1 0 1 0 0 " + host,
                            "T NotifyAdd 10 0 1 0 0 1 0 1 0 0 QNB10", "F NotifyQNBFirmwareStatus 10 0",
                            "T NotifyAdd 11 10 2 0 0 1 0 1 0 0 Card11",
                            "T NotifyAdd 12 11 3 0 0 1 0 1 0 0 Port12",
                            "T NotifyAdd 20 0 1 0 0 1 0 1 0 0 QNB20", "F NotifyQNBFirmwareStatus 20 0"));
    // Silence can only be shown by waiting, so these checks use 50 ms instead of the usual 150 to
    // keep the test short.
    EXPECT_THAT(Events(*b, 50), IsEmpty());
    // Without sinks nobody is called.
    EXPECT_HR(S_OK, c.tree->SendHierarchy(kAll));
    EXPECT_THAT(Events(*a, 50), IsEmpty());
}

TEST_F(PimbrookProcessTest, AFailingNotifyAddEndsTheReplayWithItsAnswer)
{
    const auto c = Central();
    SmallTree(c);
    auto a = Client();
    // Makes the sink answer 0x80004005 when it is given element 11. The replay has to pass on
    // exactly that code.
    EXPECT_EQ("failadd", a->Send("failadd O 11 0x80004005"));
    EXPECT_EQ("send 0x80004005", a->Send("send O 7"));
    const auto events = Events(*a);
    // The four lines are the controller, unit 10, the firmware status of unit 10 and card 11. Port
    // 12 and unit 20 come later in the order and are no longer sent.
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("T NotifyAdd 11 10 2 0 0 1 0 1 0 0 Card11", events.back());
}

TEST_F(PimbrookProcessTest, TheAutosortSettingIsAnnouncedStoredAndCachedPerObject)
{
    const auto c = Central();
    auto a = Client();
    // The setting is changed through this process's object and heard by a client with a different
    // one: the announcement goes to other objects' sinks too, unlike a replay.
    EXPECT_HR(S_OK, c.tree->SetQNBAutosort(0));
    EXPECT_THAT(Events(*a), ElementsAre("T NotifyQNBAutosort 0"));
    int value = -9;
    EXPECT_HR(S_OK, c.tree->GetQNBAutosort(value));
    EXPECT_EQ(0, value);
    // A new object has no earlier value of its own, so its 0 comes from the store.
    EXPECT_HR(S_OK, Central().tree->GetQNBAutosort(value));
    EXPECT_EQ(0, value);

    // From here two objects set different values in turn. Each then answers with the value it was
    // given itself: 2 for c, 1 for the other, although c's call came later. A third object made
    // afterwards reads 0 from the store, so the 2 is known only to the object that received it.
    const auto before = Central();
    EXPECT_HR(S_OK, before.tree->SetQNBAutosort(1));
    EXPECT_HR(S_OK, c.tree->SetQNBAutosort(2));
    EXPECT_THAT(Events(*a), ElementsAre("T NotifyQNBAutosort 1", "T NotifyQNBAutosort 2"));
    EXPECT_HR(S_OK, c.tree->GetQNBAutosort(value));
    EXPECT_EQ(2, value);
    EXPECT_HR(S_OK, before.tree->GetQNBAutosort(value));
    EXPECT_EQ(1, value);
    EXPECT_HR(S_OK, Central().tree->GetQNBAutosort(value)); // the stored flag
    EXPECT_EQ(0, value);
}

// The aggregate alarm states: each case builds 0 > unit 10 > card 11 > ports 12, 13 with the given own
// alarm states (added top down, so every aggregate starts as its own state), then changes port 12 and
// expects these announcements.
struct AggregateCase
{
    // Becomes part of the test's name, where GoogleTest accepts neither spaces nor duplicates.
    const char* name;
    int unit, card, port12, port13; // alarm states when added; -1: port 13 is not added
    std::vector<int> changes;       // port 12's new alarm states, in turn
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> aggregates; // (UID, aggregate) afterwards
};

// GoogleTest finds this function by its argument type and uses it to show the parameter; without
// it, a failing case would be printed as raw bytes.
void PrintTo(const AggregateCase& k, std::ostream* out)
{
    *out << k.name;
}

class PimbrookAggregateTest : public PimbrookProcessTest, public ::testing::WithParamInterface<AggregateCase>
{
};

TEST_P(PimbrookAggregateTest, ChangesOfAPortReachTheAncestorsWhoseAggregateChanges)
{
    const AggregateCase& k = GetParam();
    const auto c = Central();
    ASSERT_HR(S_OK, c.Add(10, 0, 1, k.unit, "U"));
    ASSERT_HR(S_OK, c.Add(11, 10, 2, k.card, "C"));
    ASSERT_HR(S_OK, c.Add(12, 11, 3, k.port12, "P12"));
    // A state of 0 still adds the port; only a negative one leaves it out.
    if (k.port13 >= 0)
    {
        ASSERT_HR(S_OK, c.Add(13, 11, 3, k.port13, "P13"));
    }
    // Lift the ancestors to what the subtree holds, as the central server's updates would.
    for (int uid : {12, 13})
    {
        // Port 12 is in every case, but port 13 is looked at only with a state above 0. At -1 it
        // does not exist and GetState would fail.
        if (uid == 12 || k.port13 > 0)
        {
            int a = 0, agg = 0, o = 0, cs = 0, e = 0, l = 0, b = 0;
            ASSERT_HR(S_OK, c.tree->GetState(kAll, uid, a, agg, o, cs, e, l, b));
            if (a > 0)
            {
                // Setting the state a port already has changes nothing, so it goes to 0 first and
                // then back. In TheUnitsOwnStateHolds port 12 is added with 4 while card 11 stays
                // at 0; only the step from 0 to 4 lifts the card to 4.
                ASSERT_HR(S_OK, c.Alarm(uid, 0));
                ASSERT_HR(S_OK, c.Alarm(uid, a));
            }
        }
    }
    // Started after the lifting, so that the announcements of the preparation do not mix with the
    // expected ones.
    auto client = Client();
    for (int alarm : k.changes)
    {
        ASSERT_HR(S_OK, c.Alarm(12, alarm));
    }
    // The lines of all changes are compared at once and in order, from the port upwards for each
    // change.
    EXPECT_THAT(Events(*client), ElementsAreArray(k.events));
    for (const auto& [uid, agg] : k.aggregates)
        EXPECT_EQ(agg, c.Aggregate(uid)) << uid;
}

// An aggregate is the highest of the element's own state and its children's aggregates, and the
// announcements stop below the first ancestor whose aggregate stays the same. In
// FallsToASiblingsState port 13 holds 3: port 12 at 4 lifts every ancestor to 4, and back at 0 the
// card takes 3 from port 13, and the unit 3 because its own 2 is lower. In TheUnitsOwnStateHolds
// the unit's own 4 keeps its aggregate, so only port and card are announced.
INSTANTIATE_TEST_SUITE_P(
    Pimbrook, PimbrookAggregateTest,
    ::testing::Values(
        AggregateCase{"RaisedToTheTop",
                      0,
                      0,
                      0,
                      -1,
                      {4},
                      {State(12, 4, 4), State(11, 0, 4), State(10, 0, 4), State(0, 0, 4), Top(4)},
                      {{12, 4}, {11, 4}, {10, 4}, {0, 4}}},
        AggregateCase{"UnitOwnTwoPortZeroToThree",
                      2,
                      0,
                      0,
                      -1,
                      {3},
                      {State(12, 3, 3), State(11, 0, 3), State(10, 2, 3), State(0, 0, 3), Top(3)},
                      {{10, 3}, {0, 3}}},
        AggregateCase{"FallsToASiblingsState",
                      2,
                      0,
                      0,
                      3,
                      {4, 0},
                      {State(12, 4, 4), State(11, 0, 4), State(10, 2, 4), State(0, 0, 4), Top(4),
                       State(12, 0, 0), State(11, 0, 3), State(10, 2, 3), State(0, 0, 3), Top(3)},
                      {{12, 0}, {11, 3}, {10, 3}, {0, 3}}},
        AggregateCase{"TheUnitsOwnStateHolds",
                      4,
                      0,
                      4,
                      -1,
                      {0},
                      {State(12, 0, 0), State(11, 0, 0)},
                      {{12, 0}, {11, 0}, {10, 4}}},
        AggregateCase{"BelowASiblingsHigherState", 0, 0, 0, 4, {3}, {State(12, 3, 3)}, {{11, 4}, {10, 4}}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PimbrookProcessTest, AddSetsTheNewAggregateAndLeavesTheAncestors)
{
    const auto c = Central();
    auto client = Client();
    ASSERT_HR(S_OK, c.Add(10, 0, 1, 0, "U"));
    ASSERT_HR(S_OK, c.Add(11, 10, 2, 5, "C"));
    // The new card starts with its own state 5 as aggregate, while unit 10 above it stays at 0:
    // adding does not raise the ancestors, and the list of announcements below has no NotifyState
    // either.
    EXPECT_EQ(5, c.Aggregate(11));
    EXPECT_EQ(0, c.Aggregate(10));
    // parentUID equal to UID: under the system controller, announced as given, replayed with parent 0.
    ASSERT_HR(S_OK, c.Add(30, 30, 1, 0, "Self"));
    int parent = -9;
    EXPECT_HR(S_OK, c.tree->GetParent(kAll, 30, parent));
    EXPECT_EQ(0, parent);
    // These three attempts fail, and the exact list below shows that none of them was announced.
    EXPECT_HR(kNotFound, c.Add(31, -1, 1, 0, "NoParent"));
    EXPECT_HR(kExists, c.Add(0, 0, 1, 0, "Again"));
    EXPECT_HR(kExists, c.Add(11, 10, 2, 0, "Again"));
    EXPECT_THAT(Events(*client),
                ElementsAre("T NotifyAdd 10 0 1 0 0 1 0 1 0 0 U", "T NotifyAdd 11 10 2 5 5 1 0 1 0 0 C",
                            "T NotifyAdd 30 30 1 0 0 1 0 1 0 0 Self"));
    EXPECT_EQ("send 0x00000000", client->Send("send O 7"));
    const auto replay = Events(*client);
    // Searched for rather than compared as a whole list, because only the parent matters here: 0
    // in the replay, where the live line had 30.
    EXPECT_NE(replay.end(), std::find(replay.begin(), replay.end(), "T NotifyAdd 30 0 1 0 0 1 0 1 0 0 Self"));
    // Children are listed in the order they were added.
    ASSERT_HR(S_OK, c.Add(5, 10, 2, 0, "5"));
    // The UIDs are added in falling order on purpose. Sorted by UID the children would be 3, 5,
    // 11; the walk has to give 11, 5, 3.
    ASSERT_HR(S_OK, c.Add(3, 10, 2, 0, "3"));
    int uid = 0;
    ASSERT_HR(S_OK, c.tree->GetFirstChild(kAll, 10, uid));
    EXPECT_EQ(11, uid);
    ASSERT_HR(S_OK, c.tree->GetNext(kAll, 11, uid));
    EXPECT_EQ(5, uid);
    ASSERT_HR(S_OK, c.tree->GetNext(kAll, 5, uid));
    EXPECT_EQ(3, uid);
    EXPECT_HR(kEndOfWalk, c.tree->GetNext(kAll, 3, uid));
}

TEST_F(PimbrookProcessTest, DeleteTakesLeavesAndLowersTheAncestors)
{
    const auto c = Central();
    SmallTree(c);
    // Raised before the client subscribes, so its list starts with the deletions.
    ASSERT_HR(S_OK, c.Alarm(12, 4));
    auto client = Client();
    // Card 11 still holds port 12. The refusal changes nothing, and once the port is gone the same
    // call succeeds.
    EXPECT_HR(kHasChildren, c.update->Delete(kAll, 11));
    EXPECT_HR(kNotFound, c.update->Delete(kAll, 99));
    EXPECT_THAT(Events(*client, 50), IsEmpty());
    EXPECT_HR(S_OK, c.update->Delete(kAll, 12));
    // The deletion is announced first. Then each ancestor falls from aggregate 4 to 0, because
    // port 12 was the only element with an alarm.
    EXPECT_THAT(Events(*client),
                ElementsAre("T NotifyDelete 12", State(11, 0, 0), State(10, 0, 0), State(0, 0, 0), Top(0)));
    EXPECT_HR(S_OK, c.update->Delete(kAll, 11));
    int uid = 0;
    EXPECT_HR(kEndOfWalk, c.tree->GetFirstChild(kAll, 10, uid));
    EXPECT_HR(kNotFound, c.tree->GetType(kAll, 12, uid));
}

TEST_F(PimbrookProcessTest, UpdateNameAnnouncesOnlyAChange)
{
    const auto c = Central();
    SmallTree(c);
    auto client = Client();
    EXPECT_HR(S_OK, c.update->UpdateName(kAll, 11, "Card11"));
    EXPECT_THAT(Events(*client, 50), IsEmpty());
    // Names are compared exactly, so a difference in case alone counts as a change.
    EXPECT_HR(S_OK, c.update->UpdateName(kAll, 11, "CARD11"));
    // The umlauts and the space have to come through the store, the announcement and the read
    // unchanged.
    EXPECT_HR(S_OK, c.update->UpdateName(kAll, 12, "Pört Zwölf"));
    EXPECT_THAT(Events(*client), ElementsAre("T NotifyName 11 CARD11", "T NotifyName 12 Pört Zwölf"));
    std::string name;
    EXPECT_HR(S_OK, c.tree->GetName(kAll, 12, name));
    EXPECT_EQ("Pört Zwölf", name);
    EXPECT_HR(kNotFound, c.update->UpdateName(kAll, 99, "x"));
}

TEST_F(PimbrookProcessTest, UpdateStateAnnouncesWhatChanged)
{
    const auto c = Central();
    SmallTree(c);
    auto client = Client();
    EXPECT_HR(S_OK, c.Alarm(12, 0));
    EXPECT_THAT(Events(*client, 50), IsEmpty());
    // Only the limits state changes, from 0 to 6. It does not enter the aggregate, so the port
    // alone is announced and its ancestors stay silent.
    EXPECT_HR(S_OK, c.update->UpdateState(kAll, 12, 0, 1, 0, 1, 6, 0));
    EXPECT_THAT(Events(*client), ElementsAre("T NotifyState 12 0 0 1 0 1 6 0"));
    // The hidden top element is announced with -1 but cannot be addressed with it, any more than
    // an element that does not exist.
    EXPECT_HR(kNotFound, c.Alarm(-1, 3));
    EXPECT_HR(kNotFound, c.Alarm(99, 3));
}

TEST_F(PimbrookProcessTest, RefusedRightsAnswerBeforeAnythingHappens)
{
    const auto c = Central();
    SmallTree(c);
    auto client = Client();
    int uid = 0;
    // The reads, the replay and UpdateState need a session (bit 0); the restore relays are the central
    // server's (its certificate or its service session).
    EXPECT_HR(kRefused, c.tree->GetFirstRoot(kNone, uid));
    EXPECT_HR(kRefused, c.tree->SendHierarchy(kNone));
    EXPECT_HR(kRefused, c.Alarm(12, 3, kNone));
    EXPECT_HR(kRefused, c.restore->QNBRestoreTaskBeginUpdate(kNone, 10, 1));
    // A valid session is not enough for the restore relays: the answer is the same as for a token
    // without rights.
    EXPECT_HR(kRefused, c.restore->QNBRestoreTaskBeginUpdate(kSessionOnly, 10, 1));
    EXPECT_HR(kRefused, c.restore->QNBRestoreJBNStatusUpdate(kSessionOnly, 10, 11, 3, 7));
    EXPECT_HR(S_OK, c.tree->GetFirstRoot(kSessionOnly, uid));
    // Add and Delete need bit 2, UpdateName bit 1.
    EXPECT_HR(kRefused, c.Add(40, 0, 1, 0, "x", kSessionOnly));
    EXPECT_HR(kRefused, c.update->Delete(kSessionOnly, 12));
    EXPECT_HR(kRefused, c.update->UpdateName(kSessionOnly, 12, "x"));
    // Allowed, but port 12 is at 0 already. The call therefore announces nothing and the check for
    // silence after it still holds.
    EXPECT_HR(S_OK, c.Alarm(12, 0, kSessionOnly));
    EXPECT_THAT(Events(*client, 50), IsEmpty());
    const auto calls = s_site->SecurityCalls();
    // The refusals alone would not tell which right was asked for. The log shows token 8 being
    // checked for 2, as Add and Delete need it, and for 1, as UpdateName does.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "CheckPermission 8 2"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "CheckPermission 8 1"));
}

TEST_F(PimbrookProcessTest, TheRelaysReachEveryClient)
{
    const auto c = Central();
    SmallTree(c);
    auto a = Client();
    auto b = Client();
    // The firmware relay is the site's servers' (their certificate).
    EXPECT_EQ("00000000", FirmwareUpdateAs("site.cfg", 10, 6));
    EXPECT_EQ("80042101", FirmwareUpdateAs("site.cfg", 99, 6));
    EXPECT_HR(S_OK, c.restore->QNBRestoreJBNStatusUpdate(kAll, 10, 11, 3, 7));
    EXPECT_HR(S_OK, c.restore->QNBRestoreTaskBeginUpdate(kAll, 10, 44));
    // Both clients must receive all three relays in the order they were sent. The call for 99
    // leaves no trace.
    for (auto* client : {a.get(), b.get()})
        EXPECT_THAT(Events(*client),
                    ElementsAre("F NotifyQNBFirmwareStatus 10 6", "R QNBRestoreJBNStatus 10 11 3 7",
                                "R QNBRestoreTaskBegin 10 44"));
    EXPECT_EQ("send 0x00000000", a->Send("send O 7"));
    const auto replay = Events(*a);
    ASSERT_GE(replay.size(), 3u);
    EXPECT_EQ("T NotifyAdd 10 0 1 0 0 1 0 1 0 0 QNB10", replay[1]);
    EXPECT_EQ("F NotifyQNBFirmwareStatus 10 6", replay[2]);
}

class SiteRightsPimbrookTest : public PimbrookProcessTest
{
};

// The firmware relay takes no token: a client's certificate is refused before anything is stored or
// relayed, whatever it sends; the site's server certificate is served as before.
TEST_F(SiteRightsPimbrookTest, TheFirmwareRelayServesTheSitesServersOnly)
{
    const auto c = Central();
    SmallTree(c);
    auto client = Client();
    // The second row matters most: a client asking for the unknown 99 gets the refusal and not
    // 80042101, so the certificate is checked before the element is looked up.
    const struct
    {
        const char* config;
        int uid;
        const char* answer;
    } rows[] = {
        {"client.cfg", 10, "80042105"},
        {"client.cfg", 99, "80042105"},
        {"site.cfg", 99, "80042101"},
        {"site.cfg", 10, "00000000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.answer, FirmwareUpdateAs(r.config, r.uid, 6)) << r.config << " " << r.uid;
    // Only the server's call reached the clients, and the refused one left the stored status alone.
    EXPECT_THAT(Events(*client), ElementsAre("F NotifyQNBFirmwareStatus 10 6"));
    EXPECT_EQ("00000000", FirmwareUpdateAs("site.cfg", 10, 4));
    // The refused 9 must neither be announced nor replace the 4 stored just before; the replay at
    // the end still shows 4.
    EXPECT_EQ("80042105", FirmwareUpdateAs("client.cfg", 10, 9));
    EXPECT_THAT(Events(*client), ElementsAre("F NotifyQNBFirmwareStatus 10 4"));
    EXPECT_EQ("send 0x00000000", client->Send("send O 7"));
    const auto replay = Events(*client);
    EXPECT_NE(replay.end(), std::find(replay.begin(), replay.end(), "F NotifyQNBFirmwareStatus 10 4"));
}

TEST_F(PimbrookProcessTest, PingCallsTheCallersOwnSinksOnly)
{
    const auto c = Central();
    auto a = Client();
    auto b = Client();
    // This object has no sinks, so its ping succeeds and reaches neither client. The single line
    // that a receives comes from its own ping.
    EXPECT_HR(S_OK, c.ping->Ping());
    EXPECT_EQ("ping 0x00000000", a->Send("ping O"));
    EXPECT_THAT(Events(*a), ElementsAre("T Ping"));
    EXPECT_THAT(Events(*b, 50), IsEmpty());
}

TEST_F(PimbrookProcessTest, AnUpdateFromASinkDuringTheReplayIsStoredOnceAndReplayed)
{
    const auto c = Central();
    SmallTree(c);
    auto a = Client();
    // While the sink receives unit 10, it raises port 12, which has not been replayed yet.
    EXPECT_EQ("onadd", a->Send("onadd O 10 7 12 4"));
    EXPECT_EQ("send 0x00000000", a->Send("send O 7"));
    const auto events = Events(*a);
    // The live announcements of the change reach the sink during the replay; the port then goes out as it
    // now stands.
    EXPECT_THAT(events, Contains("T reentered 0x00000000"));
    EXPECT_THAT(events, Contains("T NotifyAdd 12 11 3 4 4 1 0 1 0 0 Port12"));
    // The change is announced exactly once. The replay sends port 12 as a NotifyAdd and so does
    // not add to this count.
    EXPECT_EQ(1, std::count(events.begin(), events.end(), State(12, 4, 4)));
    EXPECT_EQ(4, c.Aggregate(0));
    // Stored once: setting it again changes nothing.
    EXPECT_HR(S_OK, c.Alarm(12, 4));
    EXPECT_THAT(Events(*a, 50), IsEmpty());
}

TEST_F(PimbrookProcessTest, ASinkThatReleasesItsOwnObjectDuringAFanOutDoesNotStopIt)
{
    const auto c = Central();
    auto a = Client();
    // b holds an object without sinks and a second one with the sink S, which releases that second object
    // when it hears of unit 10.
    auto b = std::make_unique<zp::sideserver::test::CRecorderProcess>(s_site->Path(), ZP_PIMBROOK_RECORDER);
    EXPECT_EQ("create O 0x00000000", b->Send("create O " + StringFromGUID(CLSID_Pimbrookel)));
    EXPECT_EQ("sink S", b->Send("sink S tree"));
    EXPECT_EQ("own 0x00000000", b->Send("own O S"));
    EXPECT_EQ("releaseon", b->Send("releaseon O 10"));
    // One ordinary client was made before b and one after it, so a fan-out that breaks off at b
    // would leave one of them without its line, whichever way it walks.
    auto d = Client();
    EXPECT_HR(S_OK, c.Add(10, 0, 1, 0, "U"));
    for (auto* client : {a.get(), d.get()})
        EXPECT_THAT(Events(*client), ElementsAre("T NotifyAdd 10 0 1 0 0 1 0 1 0 0 U"));
    // The release is recorded before the line of the call that caused it, since it takes place
    // inside that call.
    EXPECT_THAT(Events(*b), ElementsAre("S released", "S NotifyAdd 10 0 1 0 0 1 0 1 0 0 U"));
    // The released object's sink hears nothing more; the others go on.
    EXPECT_HR(S_OK, c.Add(11, 10, 2, 0, "C"));
    EXPECT_THAT(Events(*b, 50), IsEmpty());
    EXPECT_THAT(Events(*a), ElementsAre("T NotifyAdd 11 10 2 0 0 1 0 1 0 0 C"));
}

TEST_F(PimbrookProcessTest, AKilledClientDoesNotKeepTheOthersFromTheirEvents)
{
    const auto c = Central();
    auto a = Client();
    auto dead = Client();
    auto b = Client();
    // SIGKILL cannot be caught, so the client goes without unsubscribing and the server still
    // holds its three sinks.
    dead->Signal(SIGKILL);
    ASSERT_HR(S_OK, c.Add(10, 0, 1, 0, "U"));
    ASSERT_HR(S_OK, c.Alarm(10, 2));
    ASSERT_HR(S_OK, c.update->Delete(kAll, 10));
    // The survivors must get every line of all three calls. Unit 10 at 2 lifts the controller and
    // the top element to 2, and its deletion brings both back to 0.
    for (auto* client : {a.get(), b.get()})
        EXPECT_THAT(Events(*client),
                    ElementsAre("T NotifyAdd 10 0 1 0 0 1 0 1 0 0 U", State(10, 2, 2), State(0, 0, 2), Top(2),
                                "T NotifyDelete 10", State(0, 0, 0), Top(0)));
}
// EvolveDB without its three names, run on a terminal (a pseudo-terminal of script(1)) and answered: yes
// takes the locations under "ZephrinServerDir" (a database there evolves, none there fails and says which),
// no does nothing.
class OutsideFaultsPimbrookEvolveTest : public PimbrookProcessTest
{
protected:
    // The answer is piped into script, which runs the command on a pseudo-terminal; -e passes on
    // the command's exit status and -q leaves out script's own messages. The answer serves as
    // printf's format and the arguments stand inside double quotes, so neither may hold characters
    // special to printf or the shell, such as a percent or dollar sign.
    static zp::remote::test::CommandResult RunPimbrookAnswered(const std::string& arguments,
                                                               const std::string& answer)
    {
        return zp::remote::test::RunCommand("printf '" + answer +
                                            "\\n' | script -qec \"'" ZP_PIMBROOK_BIN_DIR "/Pimbrook' " +
                                            arguments + "\" /dev/null");
    }
};

TEST_F(OutsideFaultsPimbrookEvolveTest, EvolveDBAnsweredOnATerminal)
{
    zp::testing::ScratchDir dir;
    const std::string assumed = (dir.path() / "Databases" / "ZPPimbrookelDatabase.db").string();
    ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZephrinServerDir", dir.path().string()));
    struct Row
    {
        const char* name;
        std::string answer;
        bool databaseThere;
        int status;
        std::string said; // in the output; empty: no failure said
    };
    // Both "y" and "yes" count as agreement. Refusing is no error, so its status is 0 as after a
    // successful run.
    const Row rows[] = {
        {"yes, nothing at the assumed place", "y", false, 1, "could not be opened"},
        {"yes, a database there", "yes", true, 0, ""},
        {"no", "n", false, 0, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts without the folder, so a database made for one row cannot serve the
        // next.
        std::filesystem::remove_all(dir.path() / "Databases");
        if (row.databaseThere)
        {
            std::filesystem::create_directories(dir.path() / "Databases");
            // /dbinit creates its database where this value points, so it is turned to the assumed
            // place for that one command. It is set back before the result is checked and before
            // /EvolveDB runs, so the usual path is in force again even after a failure.
            SetDatabaseValue(assumed);
            const auto made = RunPimbrook("/dbinit");
            SetDatabaseValue(DatabasePath());
            ASSERT_EQ(0, made.status) << made.output;
        }
        const auto run = RunPimbrookAnswered("/EvolveDB", row.answer);
        EXPECT_EQ(row.status, run.status) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Do you want ZPPimbrookel to assume database locations"));
        if (row.said.empty())
            EXPECT_THAT(run.output, Not(HasSubstr("Schema Evolution Error!: The database"))) << run.output;
        else
            EXPECT_THAT(run.output, HasSubstr("The database " + assumed + " " + row.said)) << run.output;
        // The command may evolve a database that is there but must not create one, neither after a
        // yes nor after a no.
        EXPECT_EQ(row.databaseThere, std::filesystem::exists(assumed));
    }
    ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZephrinServerDir", ""));
}
} // namespace
} // namespace zp::server::test
