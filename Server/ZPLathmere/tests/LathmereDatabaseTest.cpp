// The event database without the worker: DBINIT, the start-up sweep, ConvertTime, the purge settings, the
// display names.
#include "LathmereTestSupport.h"

#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Transaction.h"
#include "Time/OleDateTime.h"
#include "Time/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zp::lathmere::test
{
namespace
{
using zp::objectstore::Database;
using zp::objectstore::OpenMode;
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;

// Reads the whole file in one go. A file that cannot be opened gives an empty text, so the
// comparison in the test fails rather than this helper.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LathmereRecordsTest, DisplayNamesOfEachFlagAndOfOthers)
{
    // The last three cases are the values without a name: 0x6 combines two flags that have the
    // same text, 0 has no flag, and 0x80000 is the gap between 0x40000 and 0x100000.
    const std::vector<std::pair<LONG, const char*>> cases = {
        {0x1, "Security Violation"},
        {0x2, "Online/Offline"},
        {0x4, "Online/Offline"},
        {0x8, "Hardware Failure"},
        {0x10, "Fan Failure"},
        {0x20, "Configuration Error"},
        {0x40, "Communication Error"},
        {0x80, "Calibration Required"},
        {0x100, "Measurement Overrange"},
        {0x200, "Configuration Modified"},
        {0x400, "Health Status"},
        {0x800, "Threshold Violation"},
        {0x1000, "New Device"},
        {0x2000, "Threshold Enabled/Disabled"},
        {0x4000, "QNB Event Overflow"},
        {0x8000, "QNB Event Notify Mark Reached"},
        {0x10000, "Internal Event"},
        {0x20000, "Alarm Cleared"},
        {0x40000, "Server Reboot"},
        {0x100000, "Service Account Login"},
        {0x200000, "Threshold 1 Violation"},
        {0x400000, "Threshold 2 Violation"},
        {0x800000, "Threshold 3 Violation"},
        {0x1000000, "Threshold 4 Violation"},
        {0x2000000, "Interval Threshold Violation"},
        {0x4000000, "Alarm Cleared"},
        {0x8000000, "Monitoring Plan Change"},
        {0x10000000, "Purge Port History"},
        {0x6, ""},
        {0, ""},
        {0x80000, ""},
    };
    // The type is printed in hex on a failure, so it can be found in the table above as it is
    // written there.
    for (const auto& [type, name] : cases)
        EXPECT_EQ(name, EventTypeDisplayName(type)) << std::hex << type;
}

// gtest makes a new object of this class for each test, so each one has its own m_fixture and
// changes to the database do not carry over.
class LathmereDatabaseTest : public ::testing::Test
{
protected:
    CEventDatabaseFixture m_fixture;
    const std::string& Path() const { return m_fixture.Path(); }
};

// Fills the database and changes its settings first, so that what is checked after the second
// creation can only come from a fresh file.
TEST_F(LathmereDatabaseTest, DbInitOverAnExistingFileStartsAfresh)
{
    AddStoredEvents(Path(), {40000.0, 40001.0});
    ASSERT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {MAINTENANCE_SIZE, 1, 2, 3}));
    ASSERT_HR(S_OK, CreateEventDatabase(Path()));
    EXPECT_EQ(0, NextUID(Path()));
    EXPECT_TRUE(StoredEvents(Path()).empty());
    // Starts from values that are no defaults, so a read that returned CALL_OK without filling
    // them in would fail below.
    MaintenanceSettings settings{-1, -1, -1, -1};
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(Path(), settings));
    EXPECT_EQ(MAINTENANCE_DAYS, settings.changeType);
    EXPECT_EQ(365, settings.daysToLive);
    EXPECT_EQ(5000, settings.eventsToLive);
    EXPECT_EQ(1000, settings.sizeToLive);
    const auto roots = RootNames(Path());
    // A new database carries the marker root from the start, which is why ConvertEventTimes later
    // leaves its dates alone.
    EXPECT_NE(roots.end(), std::find(roots.begin(), roots.end(), "timeConverted"));
    // Owner and group may read and write, others only read; the mask leaves out the bits above the
    // nine permission bits.
    EXPECT_EQ(0664u, static_cast<unsigned>(std::filesystem::status(Path()).permissions()) & 0777u);
}

TEST_F(LathmereDatabaseTest, TheSweepRemovesResultRootsOnly)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("fixture"), TransactionKind::Update,
                   [](Transaction& tx)
                   {
                       // The bare prefix, a number and a letter after it: the sweep goes by the
                       // prefix alone and does not ask for a number.
                       for (const char* name : {"EventList", "EventList17", "EventListX"})
                           tx.SetRoot(name, Ref<EventList>(tx.New<EventList>()));
                       // Holds the same kind of list as the roots above, so only its name can save
                       // it from the sweep.
                       tx.SetRoot(kNewEventCollectionRoot, Ref<EventList>(tx.New<EventList>()));
                   });
    // Closed first because the sweep gets only the path and opens the database for itself.
    db->Close();
    EXPECT_EQ(3, SweepEventLists(Path()));
    const auto roots = RootNames(Path());
    for (const char* gone : {"EventList", "EventList17", "EventListX"})
        EXPECT_EQ(roots.end(), std::find(roots.begin(), roots.end(), gone)) << gone;
    // EventCollection shares the letters "Event" with the prefix but not "EventList", so a sweep
    // with a shorter match would be caught here.
    for (const char* kept : {"EventCollection", "NewEventCollection", "Maintenance"})
        EXPECT_NE(roots.end(), std::find(roots.begin(), roots.end(), kept)) << kept;
    // A database file that is not there counts as nothing to remove, not as an error.
    EXPECT_EQ(0, SweepEventLists((std::filesystem::path(m_fixture.Dir()) / "none.db").string()));
}

TEST_F(LathmereDatabaseTest, SettingsStoreTheTypeAndOnlyItsValue)
{
    // The type selects the one value that is stored: with MAINTENANCE_EVENTS the 10 is kept, while
    // the 7 days and the size 9 are dropped and the defaults 365 and 1000 remain.
    EXPECT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {MAINTENANCE_EVENTS, 7, 10, 9}));
    MaintenanceSettings settings;
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(Path(), settings));
    EXPECT_EQ(MAINTENANCE_EVENTS, settings.changeType);
    EXPECT_EQ(365, settings.daysToLive);
    EXPECT_EQ(10, settings.eventsToLive);
    EXPECT_EQ(1000, settings.sizeToLive);
    // An unknown type stores the type alone.
    EXPECT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {7, 1, 2, 3}));
    // The 10 events must survive from the first call, since type 7 selects none of the values 1, 2
    // and 3.
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(Path(), settings));
    EXPECT_EQ(7, settings.changeType);
    EXPECT_EQ(365, settings.daysToLive);
    EXPECT_EQ(10, settings.eventsToLive);
    EXPECT_EQ(1000, settings.sizeToLive);
}

// GetDatabaseMaintenanceParameters relies on the error code here, as a failed read gives it no
// values to copy.
TEST_F(LathmereDatabaseTest, SettingsWithoutTheRootLeaveTheOutsUntouched)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("fixture"), TransactionKind::Update,
                   [](Transaction& tx) { tx.DeleteRoot(kMaintenanceRoot); });
    db->Close();
    // Four different odd values, so that an out that was written, even with a default or a zero,
    // shows up.
    MaintenanceSettings settings{-5, -6, -7, -8};
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, GetMaintenanceSettings(Path(), settings));
    EXPECT_EQ(-5, settings.changeType);
    EXPECT_EQ(-8, settings.sizeToLive);
    // Setting does not create the missing root either; it reports the same code as reading.
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, SetMaintenanceSettings(Path(), {MAINTENANCE_EVENTS, 1, 2, 3}));
    // A missing file has its own code, apart from a database that lacks only the Maintenance root.
    EXPECT_EQ(
        CALL_NO_DATABASE_EXISTS,
        GetMaintenanceSettings((std::filesystem::path(m_fixture.Dir()) / "none.db").string(), settings));
}

class LathmereConvertTimeTest : public LathmereDatabaseTest
{
protected:
    void SetUp() override { m_fixture.SetLogging(1); }
    std::string Log() const { return m_fixture.Dir() + "/ZPLathmereTimeConvert.csv"; }
    // The sign follows the POSIX TZ form, where a minus means east: local noon is 11:00 UTC. As a
    // member, the rule holds for the whole of each test.
    CScopedTimeZoneRule m_zone{"XXX-1"}; // one hour east of UTC, no daylight time
};

// With the marker root present the date must stay as it is; a conversion would have moved 40000.5,
// a noon, back to about 40000.4583.
TEST_F(LathmereConvertTimeTest, OnADbInitDatabaseAndTwiceConvertsNothing)
{
    AddStoredEvents(Path(), {40000.5});
    EXPECT_EQ(CALL_OK, ConvertEventTimes(Path(), Log()));
    EXPECT_DOUBLE_EQ(40000.5, StoredEvents(Path())[0].date);
    EXPECT_EQ(CALL_OK, ConvertEventTimes(Path(), Log()));
    EXPECT_DOUBLE_EQ(40000.5, StoredEvents(Path())[0].date);
}

TEST_F(LathmereConvertTimeTest, ConvertsEachEventOneHourEarlierWithItsLines)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
    // Without its marker root the database looks like one whose dates are still in local time, so
    // the conversion runs.
    RunTransaction(*db, ZP_TX_LABEL("fixture"), TransactionKind::Update,
                   [](Transaction& tx) { tx.DeleteRoot("timeConverted"); });
    db->Close();
    // The first two lie in winter and summer and must shift by the same hour, as the zone has no
    // daylight time. The third, 00:30 on 1 March 2021, goes back over midnight into 28 February.
    const std::vector<DATE> dates = {COleDateTime(2020, 1, 15, 12, 0, 0).m_dt,
                                     COleDateTime(2020, 7, 15, 12, 0, 0).m_dt,
                                     COleDateTime(2021, 3, 1, 0, 30, 0).m_dt};
    AddStoredEvents(Path(), dates);
    EXPECT_EQ(CALL_OK, ConvertEventTimes(Path(), Log()));
    std::string expected =
        "Zephrin v1.1+ Time Conversion\nConvertTime(): Number of elements to be converted,3\n";
    const auto events = StoredEvents(Path());
    ASSERT_EQ(3u, events.size());
    for (int i = 0; i < 3; ++i)
    {
        // Dates count days, so one hour is 1/24; the tolerance of 1e-9 days is under a tenth of a
        // millisecond.
        EXPECT_NEAR(dates[i] - 1.0 / 24, events[i].date, 1e-9);
        char line[160];
        // The events are numbered from 0, and each line gives the old date and then the new one
        // with six decimals. The new date is taken from the database, so the log must show what
        // was stored.
        std::snprintf(line, sizeof line, "$$$ Converting Event %d\nCEvent::m_dateLoggedDate,%lf,%lf\n", i,
                      dates[i], events[i].date);
        expected += line;
    }
    expected += "ConvertTime(): Number of elements converted,3\n";
    // Compares the whole file, so an extra, missing or reordered line fails as well as a wrong
    // date.
    EXPECT_EQ(expected, ReadText(Log()));
    const auto roots = RootNames(Path());
    EXPECT_NE(roots.end(), std::find(roots.begin(), roots.end(), "timeConverted"));
}

TEST_F(LathmereConvertTimeTest, WithoutTheEventCollectionWritesItsLineAndMarksNothing)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("fixture"), TransactionKind::Update,
                   [](Transaction& tx)
                   {
                       // The marker must go too; with it in place the database would count as
                       // converted and the missing collection might go unnoticed.
                       tx.DeleteRoot("timeConverted");
                       tx.DeleteRoot(kEventCollectionRoot);
                   });
    db->Close();
    ConvertEventTimes(Path(), Log());
    EXPECT_NE(std::string::npos, ReadText(Log()).find("ConvertTime(): ***ERROR*** No Event Collection!\n"));
    const auto roots = RootNames(Path());
    // A run that converted nothing must not mark the database, or its dates would pass for UTC
    // from then on.
    EXPECT_EQ(roots.end(), std::find(roots.begin(), roots.end(), "timeConverted"));
}
} // namespace
} // namespace zp::lathmere::test
