// Staging and the worker in process: UIDs and order, events left staged, a store that fails and recovers,
// the LogEvent methods' severity and session rules, the midnight trigger with a given clock and zone.
#include "LathmereTestSupport.h"

#include "Server/ZPLathmere/EventLog.h"
#include "Server/ZPLathmere/LogEventObject.h"

#include "Interfaces/Slice/CallKey.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Common/ZPDateTime.h"
#include "Time/OleDateTime.h"
#include "Time/TimeZone.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace zp::lathmere::test
{
namespace
{
// The FALSE flag makes the fields UTC: in the clock change cases further down, 22:00 on 30 March
// given here stands for 23:00 CET.
time_t TimeOf(int y, int mo, int d, int h, int mi, int s)
{
    CZPDateTime value(COleDateTime(y, mo, d, h, mi, s), FALSE);
    return value.GetTimeT();
}

// The TRUE flag makes the fields local time, so the result depends on the zone in force at the
// moment of the call. The midnight tests set their zone in a fixture member, which exists before
// the test body calls this.
time_t LocalTimeOf(int y, int mo, int d, int h, int mi, int s)
{
    CZPDateTime value(COleDateTime(y, mo, d, h, mi, s), TRUE);
    return value.GetTimeT();
}

// Every test gets its own database and registry through m_fixture. The logs are locals of the test
// bodies, so they are destroyed before the fixture takes the database directory away.
class LathmereEventLogTest : public ::testing::Test
{
protected:
    // The log comes back already started, so its worker may take up events that were staged before
    // this call. A test that needs a certain state in the database has to prepare it first.
    std::unique_ptr<CEventLog> MakeLog(std::shared_ptr<IEventClock> clock = nullptr)
    {
        // The path is copied into the callback, which therefore stays valid for as long as the log
        // keeps it, whatever happens to this local.
        const std::string path = m_fixture.Path();
        auto log = std::make_unique<CEventLog>([path] { return path; }, std::move(clock));
        log->Start();
        return log;
    }
    // Builds the object with a session check that gives the same answer for every session and
    // right. The severity level is read from the registry during this call, so a test sets the
    // registry value before it asks for an object.
    CLogEventObject Object(CEventLog& log, std::int32_t check = CALL_OK)
    {
        const std::string path = m_fixture.Path();
        return CLogEventObject(
            log, [check](std::int32_t, std::int32_t) { return check; }, [path] { return path; },
            ReadSeverityLevel());
    }
    const std::string& Path() const { return m_fixture.Path(); }

    CEventDatabaseFixture m_fixture;
};

TEST_F(LathmereEventLogTest, TheFirstEventOfANewDatabaseGetsUidZero)
{
    // UIDs count from 0 in a new database. The two calls differ in text, type and the internal
    // flag, so a mixed-up argument would show in the stored values.
    auto log = MakeLog();
    EXPECT_EQ(CALL_OK, log->Stage(45000.5, 12, "first", 0x1000, false));
    EXPECT_EQ(CALL_OK, log->Stage(45000.6, 13, "", 0x1, true));
    // Stage only puts the event on the staged list and the worker stores it later. Reading the
    // stored events without this wait would race with the worker.
    log->WaitUntilIdle();
    const auto events = StoredEvents(Path());
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(0, events[0].uid);
    EXPECT_DOUBLE_EQ(45000.5, events[0].date);
    EXPECT_EQ(12, events[0].source);
    EXPECT_EQ(0x1000, events[0].type);
    EXPECT_EQ(0, events[0].internal);
    EXPECT_EQ("first", events[0].text);
    EXPECT_EQ(1, events[1].uid);
    EXPECT_EQ(1, events[1].internal);
    EXPECT_EQ("", events[1].text);
    // Storing moves an event: it leaves the staged list when it enters the collection. The counter
    // holds the next UID to give, so after UIDs 0 and 1 it is 2.
    EXPECT_TRUE(StagedEvents(Path()).empty());
    EXPECT_EQ(2, NextUID(Path()));
}

TEST_F(LathmereEventLogTest, ThreadsLoggingTogetherGetUidsWithoutGapsInTheirOwnOrder)
{
    // The order between the threads is left open. What must hold is that UIDs run from 0 to 1499
    // without gaps and that each thread finds its own events in the order it staged them. The
    // source ID carries the thread's number, the text its running count.
    auto log = MakeLog();
    constexpr int kThreads = 3;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    EXPECT_EQ(CALL_OK, log->Stage(45000.0, t, std::to_string(i), 0x1000, false));
            });
    for (auto& t : threads)
        t.join();
    // The threads are joined first, so nothing more can be staged while this waits and the counts
    // below are final.
    log->WaitUntilIdle();
    const auto events = StoredEvents(Path());
    ASSERT_EQ(static_cast<size_t>(kThreads * kEach), events.size());
    // Holds the next expected count for each source; a source seen for the first time starts at 0.
    // If source 2 has had two events, its third must carry the text "2", whatever the other
    // sources stored in between.
    std::map<LONG, int> next;
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(static_cast<LONG>(i), events[i].uid);
        EXPECT_EQ(std::to_string(next[events[i].source]++), events[i].text);
    }
}

TEST_F(LathmereEventLogTest, EventsLeftStagedAreStoredFirstInTheirOrder)
{
    // These go onto the staged list before any log exists, as if an earlier run had ended before
    // storing them. "new" is staged behind them and so gets UID 3, after 0, 1 and 2.
    AddStagedEvents(Path(), {"a", "b", "c"});
    auto log = MakeLog();
    EXPECT_EQ(CALL_OK, log->Stage(45000.0, 1, "new", 0x1000, false));
    log->WaitUntilIdle();
    const auto events = StoredEvents(Path());
    ASSERT_EQ(4u, events.size());
    const std::vector<std::string> order = {"a", "b", "c", "new"};
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ(order[i], events[i].text);
        EXPECT_EQ(static_cast<LONG>(i), events[i].uid);
    }
}

TEST_F(LathmereEventLogTest, AnEventThatCannotBeStoredStaysStagedAndIsStoredLater)
{
    // Only the root is removed, so the worker no longer finds the collection, while the object
    // itself stays in the database and can be put back by the returned id.
    const std::int64_t collection = RemoveCollectionRoot(Path());
    {
        // The block ends this log before the root is restored. The second log then has nothing but
        // the database to learn of the three events from.
        auto log = MakeLog();
        for (const char* text : {"one", "two", "three"})
            EXPECT_EQ(CALL_OK, log->Stage(45000.0, 1, text, 0x1000, false));
        // The wait returns although nothing could be stored: idle means that the worker has no
        // more to try, not that the staged list is empty.
        log->WaitUntilIdle();
        EXPECT_EQ(3u, StagedEvents(Path()).size());
    }
    RestoreCollectionRoot(Path(), collection);
    auto log = MakeLog();
    // The new event goes behind the three left over, so the order of staging holds across both
    // logs.
    EXPECT_EQ(CALL_OK, log->Stage(45000.0, 1, "four", 0x1000, false));
    log->WaitUntilIdle();
    const auto events = StoredEvents(Path());
    ASSERT_EQ(4u, events.size());
    const std::vector<std::string> order = {"one", "two", "three", "four"};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], events[i].text);
    EXPECT_TRUE(StagedEvents(Path()).empty());
}

TEST_F(LathmereEventLogTest, StagingWithoutADatabaseAnswersNoDatabase)
{
    // The callback names no database. Starting the log is still allowed; the caller learns of it
    // from the answer to Stage.
    CEventLog log([] { return std::string(); }, nullptr);
    log.Start();
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, log.Stage(45000.0, 1, "x", 1, false));
}

TEST_F(LathmereEventLogTest, ThePurgeEmptiesTheLogAndEventsStagedMeanwhileStayStored)
{
    // The 250 events are written straight into the collection with UIDs 0 to 249, which fixes both
    // the purge batches and the UID of the event staged later.
    AddStoredEvents(Path(), std::vector<DATE>(250, 45000.0));
    auto log = MakeLog();
    std::vector<std::int64_t> batches;
    // The observer is set only once the worker is idle, before any purge has been asked for, so it
    // sees the purge from its first batch.
    log->WaitUntilIdle();
    // An event is staged while the purge runs (after its first transaction).
    log->SetPurgeObserver(
        [&](std::int64_t n)
        {
            // The list is still empty only at the first batch, so exactly one event is staged
            // although the observer is called three times.
            if (batches.empty())
            {
                // Stage has to return while the purge is unfinished. If it waited for the end of
                // the purge, this call from within the purge would hang.
                EXPECT_EQ(CALL_OK, log->Stage(45000.0, 1, "during", 0x1000, false));
            }
            batches.push_back(n);
        });
    auto object = Object(*log);
    int result = -1;
    object.PurgeDatabase(1, result);
    EXPECT_EQ(CALL_OK, result);
    // The observer fills the batch list during the purge, so the list is read only after this
    // wait.
    log->WaitUntilIdle();
    // The sizes add up to the 250 old events. The event staged meanwhile is not among them, which
    // shows that it was stored after the purge had done its work.
    EXPECT_EQ((std::vector<std::int64_t>{100, 100, 50}), batches);
    const auto events = StoredEvents(Path());
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("during", events[0].text);
    // The purge removes events but leaves the counter alone: UIDs 0 to 249 were used, so the next
    // event gets 250 and no UID is given twice.
    EXPECT_EQ(250, events[0].uid);
    EXPECT_FALSE(log->Purging());
}

// With valuePresent false the registry value is deleted and level is not used. With internal false
// the event goes through LogEvent, which takes no severity.
struct SeverityCase
{
    bool valuePresent;
    DWORD level;
    bool internal;
    int severity;
    std::int32_t expected;
};

TEST_F(LathmereEventLogTest, SeverityLevelDecidesInternalEvents)
{
    // An internal event is staged when its severity is at most the level, compared as signed
    // numbers: 0xFFFFFFFE reads as -2, so severity -2 passes and -1 is ignored. A missing value
    // acts as level -1, which ignores severity 0 but lets -1 through. An event that is not
    // internal skips the rule.
    const std::vector<SeverityCase> cases = {
        {true, 5, true, 5, CALL_OK},
        {true, 5, true, 6, CALL_IGNORED},
        {false, 0, true, 0, CALL_IGNORED},
        {false, 0, true, -1, CALL_OK},
        {false, 0, false, 0, CALL_OK},
        {true, 0xFFFFFFFE, true, -2, CALL_OK},
        {true, 0xFFFFFFFE, true, -1, CALL_IGNORED},
    };
    auto log = MakeLog();
    for (const auto& c : cases)
    {
        // The registry is changed before the object is made, because the object takes its level at
        // that moment.
        if (c.valuePresent)
            m_fixture.SetSeverityLevel(c.level);
        else
            m_fixture.RemoveSeverityLevel();
        auto object = Object(*log);
        int result = -1;
        if (c.internal)
            object.LogInternalEvent(1, 45000.0, 1, "x", 0x10000, c.severity, result);
        else
            object.LogEvent(1, 45000.0, 1, "x", 0x1000, result);
        EXPECT_EQ(c.expected, result) << c.valuePresent << " " << c.level << " " << c.severity;
    }
}

TEST_F(LathmereEventLogTest, AnObjectKeepsTheLevelReadWhenItWasMade)
{
    // Both objects share one log, so only the level each took when made can tell them apart.
    // Severity 3 passes level 5 and is ignored at level 1. A changed registry value thus reaches
    // new objects only.
    auto log = MakeLog();
    m_fixture.SetSeverityLevel(5);
    auto old = Object(*log);
    m_fixture.SetSeverityLevel(1);
    auto fresh = Object(*log);
    int result = -1;
    old.LogInternalEvent(1, 45000.0, 1, "x", 0x10000, 3, result);
    EXPECT_EQ(CALL_OK, result);
    fresh.LogInternalEvent(1, 45000.0, 1, "x", 0x10000, 3, result);
    EXPECT_EQ(CALL_IGNORED, result);
}

TEST_F(LathmereEventLogTest, ARefusedSessionStagesNothing)
{
    auto log = MakeLog();
    // Two different refusals show that the session's own answer is handed on rather than one fixed
    // code.
    for (std::int32_t refusal : {CALL_NO_PERMISSION, CALL_USER_NOT_LOGGED})
    {
        auto object = Object(*log, refusal);
        int result = -1;
        object.LogEvent(1, 45000.0, 1, "x", 0x1000, result);
        EXPECT_EQ(refusal, result);
        // Severity -5 would pass the severity rule even without a registry value, so nothing but
        // the session check can keep this event out.
        object.LogInternalEvent(1, 45000.0, 1, "x", 0x1000, -5, result);
        EXPECT_EQ(refusal, result);
        // The values start at -1, so the zeros expected below must have been written by the
        // refused call itself: a caller gets defined numbers along with a refusal.
        int type = -1, days = -1, events = -1, size = -1;
        object.GetDatabaseMaintenanceParameters(1, type, days, events, size, result);
        EXPECT_EQ(refusal, result);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{type, days, events, size}));
        // The refused call asks for the number rule. The type read back at the end is still the
        // age rule, so nothing was written.
        object.SetDatabaseMaintenanceParameters(1, MAINTENANCE_EVENTS, 1, 1, 1, result);
        EXPECT_EQ(refusal, result);
        object.PurgeDatabase(1, result);
        EXPECT_EQ(refusal, result);
    }
    // Lets the worker finish first, so an event staged by mistake could not slip past the two
    // checks that follow.
    log->WaitUntilIdle();
    EXPECT_TRUE(StoredEvents(Path()).empty());
    EXPECT_TRUE(StagedEvents(Path()).empty());
    MaintenanceSettings settings;
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(Path(), settings));
    EXPECT_EQ(MAINTENANCE_DAYS, settings.changeType);
}

TEST_F(LathmereEventLogTest, TheMaintenanceSettingsThroughTheObject)
{
    auto log = MakeLog();
    auto object = Object(*log);
    int result = -1;
    // Only the limit that belongs to the chosen type is taken over. The 10 events are kept, while
    // the 3 days and the size of 4 are dropped and the earlier 365 and 1000 remain.
    object.SetDatabaseMaintenanceParameters(1, MAINTENANCE_EVENTS, 3, 10, 4, result);
    EXPECT_EQ(CALL_OK, result);
    int type = -1, days = -1, events = -1, size = -1;
    object.GetDatabaseMaintenanceParameters(1, type, days, events, size, result);
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ(MAINTENANCE_EVENTS, type);
    EXPECT_EQ(365, days);
    EXPECT_EQ(10, events);
    EXPECT_EQ(1000, size);
}

// The zone member is set up after the base fixture and before the test body, so both the local
// times in the tests and the log's own midnight are worked out in it. Its rule is UTC+1 in winter
// and UTC+2 from the last Sunday in March to the last Sunday in October.
class LathmereMidnightTest : public LathmereEventLogTest
{
protected:
    CScopedTimeZoneRule m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(LathmereMidnightTest, TheFirstEventAfterLocalMidnightRunsTheMaintenanceOnce)
{
    // The number rule with a limit of 1 makes a maintenance run visible in the data: whatever was
    // stored, one event is left.
    ASSERT_EQ(CALL_OK, SetMaintenanceSettings(Path(), {MAINTENANCE_EVENTS, 0, 1, 0}));
    // The clock is set before the log is made, one second short of midnight, so the first midnight
    // the log has to wait for is that of 11 January.
    auto clock = std::make_shared<CSettableClock>(LocalTimeOf(2024, 1, 10, 23, 59, 59));
    auto log = MakeLog(clock);
    auto object = Object(*log);
    int result = -1;
    object.LogEvent(1, 45000.0, 1, "before", 0x1000, result);
    log->WaitUntilIdle();
    EXPECT_EQ(0, log->MaintenanceRuns());
    clock->Set(LocalTimeOf(2024, 1, 11, 0, 0, 1));
    object.LogEvent(1, 45000.0, 1, "after", 0x1000, result);
    log->WaitUntilIdle();
    EXPECT_EQ(1, log->MaintenanceRuns());
    auto events = StoredEvents(Path());
    // "before" is gone and "after" is left, so the new event was stored first and the maintenance
    // ran behind it. The other way round, both would still be there.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("after", events[0].text);
    // Still the same local day, and the next midnight is that of 12 January. No second run takes
    // place, so two events stay although the limit is 1.
    clock->Set(LocalTimeOf(2024, 1, 11, 23, 59, 0));
    object.LogEvent(1, 45000.0, 1, "later", 0x1000, result);
    log->WaitUntilIdle();
    EXPECT_EQ(1, log->MaintenanceRuns());
    EXPECT_EQ(2u, StoredEvents(Path()).size());
}

TEST_F(LathmereMidnightTest, NextLocalMidnightAcrossTheClockChanges)
{
    // The answer lies after the given time even when that time is itself midnight, as in the
    // October case. Adding 24 hours there would give 22:00 UTC, which is 23:00 CET on the same
    // day, so the midnight has to be worked out from the local date.
    struct Case
    {
        time_t now;
        time_t midnight;
    };
    const std::vector<Case> cases = {
        // 23:00 CET on the evening before the spring change; midnight is 23:00 UTC.
        {TimeOf(2024, 3, 30, 22, 0, 0), TimeOf(2024, 3, 30, 23, 0, 0)},
        // After the change (CEST): midnight is 22:00 UTC.
        {TimeOf(2024, 3, 31, 1, 30, 0), TimeOf(2024, 3, 31, 22, 0, 0)},
        // The autumn day runs 25 hours: from 00:00 CEST (22:00 UTC) to 00:00 CET (23:00 UTC).
        {TimeOf(2024, 10, 26, 22, 0, 0), TimeOf(2024, 10, 27, 23, 0, 0)},
        {TimeOf(2024, 1, 10, 22, 59, 59), TimeOf(2024, 1, 10, 23, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.midnight, NextLocalMidnight(c.now)) << c.now;
}
} // namespace
} // namespace zp::lathmere::test

namespace zp::lathmere::test
{
namespace
{
// The batch facet: the session check for the whole batch, its bound, one staging in its order, stored after
// events staged before it.
class EventRoadLogBatchTest : public ::testing::Test
{
protected:
    CEventDatabaseFixture m_fixture;
};

TEST_F(EventRoadLogBatchTest, ABatchIsStagedInItsOrderOnlyForAValidSessionAndWithinItsBound)
{
    const std::string path = m_fixture.Path();
    CEventLog log([path] { return path; }, nullptr);
    log.Start();
    // This event takes UID 0, so the rows of the accepted batch must follow as 1 to 3.
    ASSERT_EQ(CALL_OK, log.Stage(45000.1, 1, "single", 0x2, false));
    // The check reads this variable by reference, so each case can change the session's answer for
    // the same object. It grants bit 0 only; a check for another bit would turn the accepted batch
    // into a refusal.
    std::int32_t refusal = CALL_OK;
    CLogEventBatchObject object(log, [&](std::int32_t, std::int32_t bit)
                                { return bit == 0 ? refusal : CALL_NO_PERMISSION; });
    const auto entry = [](int n) {
        return Zephrin::Lathmere::LogEntry{45000.2 + n / 1000.0, 10 + n, "event " + std::to_string(n), 0x8,
                                           0};
    };
    struct Case
    {
        const char* name;
        std::int32_t session;
        std::size_t size;
        int result;
        int stored;
    };
    // A batch beyond the bound is turned down whole, not cut to the bound: even one entry too many
    // leaves the stored count at 0.
    const Case cases[] = {
        {"a refused session stages nothing", CALL_USER_NOT_LOGGED, 3, CALL_USER_NOT_LOGGED, 0},
        {"beyond the bound nothing is staged", CALL_OK, CLogEventBatchObject::kMaxBatch + 1,
         CALL_BUFFER_TOO_SMALL, 0},
        {"a batch of three", CALL_OK, 3, CALL_OK, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        refusal = c.session;
        Zephrin::Lathmere::LogEntrySeq events;
        for (std::size_t n = 0; n < c.size; ++n)
            events.push_back(entry(static_cast<int>(n)));
        int stored = -1;
        int result = -1;
        // The call itself returns S_OK for refused batches too. The outcome is in result and
        // stored, which both start at -1 to show that the call sets them.
        EXPECT_EQ(S_OK, object.LogEvents(7, events, stored, result));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.stored, stored);
    }
    log.WaitUntilIdle();
    const auto events = StoredEvents(path);
    // One single event and three from the last case: neither of the refused batches left a row
    // behind.
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("single", events[0].text);
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ(n + 1, events[static_cast<std::size_t>(n) + 1].uid);
        EXPECT_EQ("event " + std::to_string(n), events[static_cast<std::size_t>(n) + 1].text);
        EXPECT_EQ(10 + n, events[static_cast<std::size_t>(n) + 1].source);
        EXPECT_EQ(0, events[static_cast<std::size_t>(n) + 1].internal);
    }
    log.Stop();
}

// Batches below, at and across the 16 rows that the staging and the storing write to a statement, after
// events an earlier run left staged and with a storing step that fails first: each event stored once with its
// values, UIDs without gaps in the staged order, the sender's highest number kept.
TEST_F(EventRoadLogBatchTest, BatchesOfEverySizeAreStoredWithTheirValuesInTheStagedOrder)
{
    const std::string path = m_fixture.Path();
    AddStagedEvents(path, {"old 1", "old 2"});
    const std::int64_t collection = RemoveCollectionRoot(path);
    // Collects every text in the order of staging, across all batches, and is later compared with
    // the stored events index by index.
    std::vector<std::string> texts = {"old 1", "old 2"};
    // Runs on across the batches, so every row has its own number for the sender: row 1, then 2 to
    // 17, 18 to 34 and 35 to 74.
    std::int64_t row = 0;
    {
        CEventLog log([path] { return path; }, nullptr);
        log.Start();
        for (const int size : {1, 16, 17, 40})
        {
            SCOPED_TRACE(size);
            std::vector<CEventLog::StagedEvent> batch;
            for (int n = 0; n < size; ++n)
            {
                ++row;
                batch.push_back({45000.0 + static_cast<double>(row) / 1000.0,
                                 static_cast<LONG>(100 + row % 7), "batch " + std::to_string(row), 0x8, row});
                texts.push_back(batch.back().text);
            }
            EXPECT_EQ(CALL_OK, log.StageBatch(batch, size == 17, "00bb"));
            // Sent again whole: nothing new.
            EXPECT_EQ(CALL_OK, log.StageBatch(batch, size == 17, "00bb"));
        }
        log.WaitUntilIdle();
        EXPECT_EQ(texts.size(), StagedEvents(path).size()); // no collection: all stay staged
        log.Stop();
    }
    RestoreCollectionRoot(path, collection);
    // Nothing new is staged in this log. Starting it is enough for the worker to store what was
    // left, 76 events in all.
    CEventLog log([path] { return path; }, nullptr);
    log.Start();
    log.WaitUntilIdle();
    const auto events = StoredEvents(path);
    ASSERT_EQ(texts.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<LONG>(i), events[i].uid);
        EXPECT_EQ(texts[i], events[i].text);
        // The two old events were staged with a text only, so there are no values to compare.
        if (i < 2)
            continue;
        // Turns the index back into the row number behind the two old events: index 2 is row 1,
        // and index 19 is row 18, the first internal one.
        const auto n = static_cast<std::int64_t>(i) - 1;
        // Compared exactly, with the same expression that made the date, so the date has to come
        // through staging and storing without any rounding.
        EXPECT_EQ(45000.0 + static_cast<double>(n) / 1000.0, events[i].date);
        EXPECT_EQ(100 + n % 7, events[i].source);
        EXPECT_EQ(0x8, events[i].type);
        // The batch of 17 is rows 18 to 34.
        EXPECT_EQ(n >= 18 && n <= 34 ? 1 : 0, events[i].internal);
    }
    EXPECT_TRUE(StagedEvents(path).empty());
    EXPECT_EQ(static_cast<std::int64_t>(texts.size()), NextUID(path));
    log.Stop();
}

// Keyed events (the central server's outbox sends a batch again after its restart): what the sender had
// staged is answered as stored and staged once, also when the batch sent again holds more events than the
// first; events without a sender are staged every time, as before; a single LogEvent with the key in its
// context likewise.
TEST_F(EventRoadLogBatchTest, ARepeatedKeyIsStagedOnceAndAnsweredAsTheFirst)
{
    const std::string path = m_fixture.Path();
    CEventLog log([path] { return path; }, nullptr);
    log.Start();
    const auto allow = [](std::int32_t, std::int32_t) { return static_cast<std::int32_t>(CALL_OK); };
    CLogEventBatchObject batch(log, allow);
    CLogEventObject single(
        log, allow, [path] { return path; }, 0);
    // With numbered set, each row carries its own n as its number for the sender; otherwise 0,
    // which stands for no number.
    const auto rows = [](std::int64_t from, std::int64_t to, std::int64_t numbered)
    {
        Zephrin::Lathmere::LogEntrySeq events;
        for (std::int64_t n = from; n <= to; ++n)
            events.push_back({45000.0 + static_cast<double>(n) / 1000.0, static_cast<int>(n),
                              "row " + std::to_string(n), 0x8, numbered != 0 ? n : 0});
        return events;
    };
    Ice::Current keyed;
    // The context names the sender for the whole batch. Its own number is 0, as the numbers are in
    // the entries.
    keyed.ctx = zp::callkey::context_of("00aa", 0);
    struct Case
    {
        const char* name;
        Zephrin::Lathmere::LogEntrySeq events;
        const Ice::Current* current;
        int stored;
    };
    // The stored count covers rows that were staged before: of rows 2 to 5 only 4 and 5 are new,
    // yet the answer is 4, so the sender can drop them all. A row is recognised only by sender and
    // number together, and lacking either one it is staged again.
    const Case cases[] = {
        {"rows 1 to 3", rows(1, 3, 1), &keyed, 3},
        {"rows 1 to 3 again", rows(1, 3, 1), &keyed, 3},
        {"rows 2 to 5, of which 4 and 5 are new", rows(2, 5, 1), &keyed, 4},
        {"no sender: staged again", rows(1, 2, 1), &Ice::emptyCurrent, 2},
        {"a sender without numbers: staged again", rows(1, 1, 0), &keyed, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int stored = -1;
        int result = -1;
        EXPECT_EQ(S_OK, batch.LogEvents(7, c.events, stored, result, *c.current));
        EXPECT_EQ(CALL_OK, result);
        EXPECT_EQ(c.stored, stored);
    }
    // For a single event the number travels in the context, next to the sender.
    Ice::Current row6;
    row6.ctx = zp::callkey::context_of("00aa", 6);
    for (int i = 0; i < 2; ++i)
    {
        int result = -1;
        EXPECT_EQ(S_OK, single.LogEvent(7, 45000.5, 6, "row 6", 0x8, result, row6));
        EXPECT_EQ(CALL_OK, result);
    }
    log.WaitUntilIdle();
    std::vector<std::string> texts;
    for (const auto& event : StoredEvents(path))
        texts.push_back(event.text);
    // Rows 1 to 5 appear once from the three keyed batches, then come the repeats without a full
    // key, and last row 6 once although it was sent twice.
    EXPECT_EQ((std::vector<std::string>{"row 1", "row 2", "row 3", "row 4", "row 5", "row 1", "row 2",
                                        "row 1", "row 6"}),
              texts);
    log.Stop();
}
} // namespace
} // namespace zp::lathmere::test
