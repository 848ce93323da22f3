// The event journal on a database of its own: batches, order, resends, a unit counting from 1 again, the
// bound, and consumption inside a processing frame.
#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/FaultInjection.h"

#include "ZpTesting.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zp::server
{
namespace
{
QNBEventStc LimitEvent(ULONG src, ULONG port, LONG time = 1000)
{
    QNBEventStc e{};
    e.ulEventID = 0x30008;
    e.ulSrcUID = src;
    e.nPriority = 1;
    e.Time = time;
    e.uPayloadLen = 3;
    e.ulPayload[0] = port;
    return e;
}

class EventRoadJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, create_database(Name(), 1, db));
        close_database(db);
    }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }
    std::shared_ptr<CEventJournal> Open(std::uint64_t maxBytes = kDefaultEventJournalBytes)
    {
        EventJournalSettings settings;
        settings.maxBytes = maxBytes;
        auto journal = std::make_shared<CEventJournal>(Name(), settings);
        EXPECT_HR(S_OK, journal->open());
        return journal;
    }
    std::vector<JournalEntry> All(CEventJournal& journal)
    {
        std::vector<JournalEntry> rows;
        EXPECT_HR(S_OK, journal.read(0, INT64_MAX, 100000, rows));
        return rows;
    }
    // Consumes an entry in a frame of its own; `abort` undoes the frame.
    bool Consume(std::int64_t entry, bool abort = false)
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Name(), false, db));
        bool consumed = false;
        (void)ZP_UPDATE_TRANSACTION(*db, "process",
                                    [&](Transaction& tx)
                                    {
                                        consumed = CEventJournal::consume(tx, entry);
                                        if (abort)
                                            tx.Abort();
                                    });
        close_database(db);
        return consumed;
    }
    zp::testing::ScratchDir m_dir;
};

// Appends of several listeners at once: every event stored, each unit's in its order, in fewer commits than
// events, and the entries still there (in order) after a restart.
TEST_F(EventRoadJournalTest, ConcurrentAppendsAreBatchedAndKeepEachUnitsOrder)
{
    constexpr int kUnits = 8, kEach = 100;
    {
        auto journal = Open();
        std::vector<std::thread> listeners;
        for (int u = 0; u < kUnits; ++u)
            listeners.emplace_back(
                [&, u]
                {
                    for (int i = 1; i <= kEach; ++i)
                    {
                        std::int64_t entry = 0;
                        EXPECT_HR(S_OK, journal->append(100 + u, static_cast<ULONG>(i),
                                                        LimitEvent(500 + u, i), entry));
                        EXPECT_GT(entry, 0);
                    }
                });
        for (auto& l : listeners)
            l.join();
        EXPECT_EQ(journal->entries(), kUnits * kEach);
        EXPECT_LT(journal->commits(), kUnits * kEach);
    }
    auto reopened = Open();
    EXPECT_EQ(reopened->last_entry_at_open(), kUnits * kEach);
    const auto rows = All(*reopened);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kUnits * kEach));
    std::map<LONG, std::int64_t> lastSeq;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].entry, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].seqNum, lastSeq[rows[i].unitUID] + 1) << "unit " << rows[i].unitUID;
        lastSeq[rows[i].unitUID] = rows[i].seqNum;
        EXPECT_EQ(rows[i].event.ulPayload[0], static_cast<ULONG>(rows[i].seqNum));
        EXPECT_EQ(rows[i].event.ulSrcUID, static_cast<ULONG>(rows[i].unitUID + 400));
    }
}

// Which appends make a new entry: a resend of the last event (also after a restart) does not; a unit that
// counts from 1 again, another unit with the same number, and the unnumbered offline event do.
TEST_F(EventRoadJournalTest, ResendsAreKnownAndARebootedUnitIsNot)
{
    struct Case
    {
        const char* name;
        LONG unit;
        std::optional<ULONG> seq;
        QNBEventStc event;
        bool reopenFirst;
        HRESULT expected;
    };
    const Case cases[] = {
        {"first", 7, 41, LimitEvent(70, 1, 1000), false, S_OK},
        {"resend of the last", 7, 41, LimitEvent(70, 1, 1000), false, S_FALSE},
        {"resend after a restart", 7, 41, LimitEvent(70, 1, 1000), true, S_FALSE},
        {"next", 7, 42, LimitEvent(70, 2, 1001), false, S_OK},
        {"rebooted unit counts from 1", 7, 1, LimitEvent(70, 1, 2000), false, S_OK},
        {"same number, new content", 7, 1, LimitEvent(70, 3, 2001), false, S_OK},
        {"another unit, same number", 8, 1, LimitEvent(70, 3, 2001), false, S_OK},
        {"offline event", 7, std::nullopt, LimitEvent(7, 0, 3000), false, S_OK},
        {"offline event again", 7, std::nullopt, LimitEvent(7, 0, 3000), false, S_OK},
    };
    auto journal = Open();
    std::int64_t stored = 0;
    for (const Case& c : cases)
    {
        if (c.reopenFirst)
        {
            journal.reset();
            journal = Open();
        }
        std::int64_t entry = -1;
        EXPECT_HR(c.expected, journal->append(c.unit, c.seq, c.event, entry)) << c.name;
        if (c.expected == S_OK)
            EXPECT_EQ(entry, ++stored) << c.name;
        else // the entry it was stored as in this run, 0 for one of before the restart (the replay's)
            EXPECT_EQ(entry, c.reopenFirst ? 0 : stored) << c.name;
    }
    const auto rows = All(*journal);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(stored));
    EXPECT_EQ(rows.back().seqNum, -1);
}

// Full: the oldest entries stay, new events are refused (a resend of the last one still counts as stored),
// the notice is due once a minute, and consuming an entry makes room; a consuming frame that is undone
// keeps the entry, and an entry is consumed once.
TEST_F(EventRoadJournalTest, BoundRefusesNewEventsUntilEntriesAreConsumed)
{
    auto journal = Open(3 * kEntryBytes);
    set_event_journal(journal); // the process's journal counts what the frames consume
    std::int64_t entry = 0;
    for (ULONG i = 1; i <= 3; ++i)
        ASSERT_HR(S_OK, journal->append(5, i, LimitEvent(50, i), entry));
    EXPECT_HR(kJournalFull, journal->append(5, 4, LimitEvent(50, 4), entry));
    EXPECT_EQ(entry, 0);
    EXPECT_HR(S_FALSE, journal->append(5, 3, LimitEvent(50, 3), entry));
    EXPECT_TRUE(journal->full_notice_due());
    EXPECT_FALSE(journal->full_notice_due());
    auto rows = All(*journal);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().seqNum, 1);

    EXPECT_TRUE(Consume(1, true)); // undone: the entry stays, no room
    EXPECT_EQ(journal->entries(), 3);
    EXPECT_HR(kJournalFull, journal->append(5, 4, LimitEvent(50, 4), entry));
    EXPECT_TRUE(Consume(1));
    EXPECT_FALSE(Consume(1));
    EXPECT_EQ(journal->entries(), 2);
    EXPECT_HR(S_OK, journal->append(5, 4, LimitEvent(50, 4), entry));
    rows = All(*journal);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().seqNum, 2);
    EXPECT_EQ(rows.back().seqNum, 4);
    set_event_journal(nullptr);
}

// While the event outbox is full, a journal with room refuses new events as when it is full itself (so they
// are not acknowledged and stay on the unit); a resend of a stored event is still answered as stored, and
// events are taken again once the outbox has room.
TEST_F(EventRoadJournalTest, AFullOutboxRefusesNewEventsThoughTheJournalHasRoom)
{
    auto journal = Open();
    const std::int64_t limit = event_outbox_limit();
    std::int64_t entry = 0;
    ASSERT_HR(S_OK, journal->append(5, 1, LimitEvent(50, 1), entry));
    set_event_outbox_limit(0); // the outbox's count (0 here) is at its bound
    ASSERT_TRUE(event_outbox_full());
    EXPECT_HR(kJournalFull, journal->append(5, 2, LimitEvent(50, 2), entry));
    EXPECT_EQ(entry, 0);
    EXPECT_HR(kJournalFull, journal->append(6, std::nullopt, LimitEvent(60, 1), entry));
    EXPECT_HR(S_FALSE, journal->append(5, 1, LimitEvent(50, 1), entry));
    EXPECT_EQ(All(*journal).size(), 1u);
    set_event_outbox_limit(limit);
    EXPECT_HR(S_OK, journal->append(5, 2, LimitEvent(50, 2), entry));
    EXPECT_EQ(All(*journal).size(), 2u);
}

// Entries processed together in one frame: each entry's work nested in it, so that one whose work throws or
// aborts keeps its entry and the others are consumed, in the order given; when the outer frame's commit
// fails, each entry is processed again alone and consumed once.
TEST_F(EventRoadJournalTest, EntriesProcessedTogetherAreUndoneOneByOne)
{
    using zp::objectstore::FaultInjection;
    using zp::objectstore::FaultPoint;
    enum class Fault
    {
        None,
        Throws,
        Aborts,
        OuterCommitFails
    };
    const struct
    {
        const char* name;
        Fault fault;
        std::vector<std::int64_t> left; // the entries still in the journal afterwards
        int runs;                       // how often the works ran
    } cases[] = {
        {"all kept", Fault::None, {}, 3},
        {"the second throws", Fault::Throws, {2}, 3},
        {"the second aborts", Fault::Aborts, {2}, 3},
        {"the batch's commit fails", Fault::OuterCommitFails, {}, 6},
    };
    for (const auto& c : cases)
    {
        // A database of its own for each case.
        for (const auto& file : std::filesystem::directory_iterator(m_dir.path()))
            std::filesystem::remove(file.path());
        SetUp();
        auto journal = Open();
        std::int64_t entry = 0;
        for (ULONG i = 1; i <= 3; ++i)
            ASSERT_HR(S_OK, journal->append(7, i, LimitEvent(70, i), entry));
        journal.reset();
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(Name(), false, db));
        std::vector<std::size_t> order;
        if (c.fault == Fault::OuterCommitFails)
            FaultInjection::Arm(FaultPoint::Commit, 1, SQLITE_IOERR);
        EXPECT_HR(S_OK, process_entries_together(*db, 3,
                                                 [&](Transaction& tx, std::size_t i)
                                                 {
                                                     order.push_back(i);
                                                     if (!CEventJournal::consume(
                                                             tx, static_cast<std::int64_t>(i) + 1))
                                                         return;
                                                     if (i == 1 && c.fault == Fault::Throws)
                                                         throw std::runtime_error("processing failed");
                                                     if (i == 1 && c.fault == Fault::Aborts)
                                                         tx.Abort();
                                                 }))
            << c.name;
        FaultInjection::Disarm();
        close_database(db);
        EXPECT_EQ(static_cast<int>(order.size()), c.runs) << c.name;
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_EQ(order[i], (order[i - 1] + 1) % 3) << c.name << ": out of order";
        auto reopened = Open();
        std::vector<std::int64_t> left;
        for (const JournalEntry& row : All(*reopened))
            left.push_back(row.entry);
        EXPECT_EQ(left, c.left) << c.name;
    }
}
} // namespace
} // namespace zp::server
