// The event outbox with a delivery that records what it is offered and can be told to refuse: rows leave in
// the order they were written, a refused row and those after it stay for the next pass, a frame that is
// undone sends nothing, and the bound says "full" while the rows are kept.
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/FaultInjection.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>

namespace zp::server
{
namespace
{
// Takes every row unless told to make the next offers wait; logs the texts it took.
class CRecordingDelivery final : public IOutboxDelivery
{
public:
    OutboxDelivered Deliver(zp::objectstore::Database&, std::span<const OutboxRow> rows) override
    {
        std::lock_guard lock(m_mutex);
        ++m_offers;
        if (m_refusals > 0)
        {
            --m_refusals;
            return {0, nullptr, true};
        }
        // At most m_perCall rows per offer, as a server that takes a batch of a bounded size.
        const std::size_t n = std::min(rows.size(), m_perCall);
        for (std::size_t i = 0; i < n; ++i)
            m_taken.push_back(rows[i].text);
        OutboxDelivered done{n, nullptr, false};
        if (m_step)
            done.step = m_step;
        return done;
    }
    void ReportFull(std::int64_t, std::int64_t) override
    {
        std::lock_guard lock(m_mutex);
        ++m_fullReports;
    }
    std::vector<std::string> Taken()
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

    std::mutex m_mutex;
    int m_refusals = 0;
    int m_offers = 0;
    int m_fullReports = 0;
    std::size_t m_perCall = 3;
    std::function<void(Transaction&)> m_step;
    std::vector<std::string> m_taken;
};

// Hands out a new alarm id per alarm row, which its step stores per element; records, for each row, the id
// stored for its element when it came and how many steps had been stored by then.
class CAlarmIdDelivery final : public IOutboxDelivery
{
public:
    struct Seen
    {
        LONG uid = 0;
        LONG stored = 0;   // the element's id as the row found it
        LONG expected = 0; // the id handed to the element's row before
        int stepsStored = 0;
    };
    OutboxDelivered Deliver(zp::objectstore::Database&, std::span<const OutboxRow> rows) override
    {
        std::lock_guard lock(m_mutex);
        const LONG uid = rows[0].uid;
        m_seen.push_back({uid, m_stored[uid], m_handedOut[uid], m_stepsStored});
        const LONG id = ++m_nextId;
        m_handedOut[uid] = id;
        return {1,
                [this, uid, id](Transaction&)
                {
                    std::lock_guard stepLock(m_mutex);
                    m_stored[uid] = id;
                    ++m_stepsStored;
                },
                false};
    }
    void ReportFull(std::int64_t, std::int64_t) override {}
    std::vector<Seen> SeenRows()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::map<LONG, LONG> m_stored;
    std::map<LONG, LONG> m_handedOut;
    LONG m_nextId = 0;
    int m_stepsStored = 0;
    std::vector<Seen> m_seen;
};

class EventRoadOutboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = (m_dir / "central.db").string();
        ASSERT_HR(S_OK, create_database(m_path, 1, m_db));
        m_worker = std::make_unique<CEventOutboxWorker>(m_path, m_delivery, Options());
        set_event_outbox_limit(std::int64_t{1} << 30);
    }
    void TearDown() override
    {
        set_event_outbox_worker(nullptr);
        m_worker.reset();
        close_database(m_db);
        set_event_outbox_limit(std::int64_t{1} << 30);
    }
    static OutboxOptions Options()
    {
        OutboxOptions options;
        options.batch = 4;
        options.firstBackoff = std::chrono::milliseconds(10);
        options.maxBackoff = std::chrono::milliseconds(40);
        options.idlePoll = std::chrono::milliseconds(50);
        return options;
    }
    // One frame that writes a log row per text.
    HRESULT Write(const std::vector<std::string>& texts, bool abort = false)
    {
        return ZP_UPDATE_TRANSACTION(
            *m_db, "write_rows",
            [&](Transaction& tx)
            {
                for (const std::string& text : texts)
                    outbox_append(tx, OutboxRow{0, OUTBOX_LOG, 1, 2, 45245.0, 8, 0, 1, 0, 0x20003, text, {}});
                if (abort)
                    tx.Abort();
            });
    }
    std::vector<std::string> Waiting()
    {
        std::vector<std::string> texts;
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "read_rows",
                                            [&](Transaction& tx)
                                            {
                                                texts.clear();
                                                for (const OutboxRow& row : outbox_rows(tx, 1000))
                                                    texts.push_back(row.text);
                                            }));
        return texts;
    }

    zp::testing::ScratchDir m_dir;
    std::string m_path;
    DatabasePtr m_db;
    std::shared_ptr<CRecordingDelivery> m_delivery = std::make_shared<CRecordingDelivery>();
    std::unique_ptr<CEventOutboxWorker> m_worker;
};

TEST_F(EventRoadOutboxTest, RowsLeaveInTheOrderTheyWereWrittenAndAreRemoved)
{
    ASSERT_HR(S_OK, Write({"a", "b", "c"}));
    ASSERT_HR(S_OK, Write({"d", "e"}));
    ASSERT_HR(S_OK, Write({"f", "g", "h", "i", "j"}));
    // Passes of four rows, offers of three: every boundary is crossed.
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}),
              m_delivery->Taken());
    EXPECT_TRUE(Waiting().empty());
    EXPECT_EQ(0, event_outbox_bytes());
}

// Each row's key (the writing process's identity and the row's number) is stored with it: a worker that
// reads the rows again, as after a restart, offers them under the same keys, and no two rows share one.
TEST_F(EventRoadOutboxTest, EveryRowKeepsAKeyOfItsOwnAcrossReads)
{
    ASSERT_HR(S_OK, Write({"a", "b"}));
    ASSERT_HR(S_OK, Write({"c"}));
    const auto keys = [this]
    {
        std::vector<std::pair<std::string, std::int64_t>> read;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(m_path, false, db));
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "read_keys",
                                            [&](Transaction& tx)
                                            {
                                                read.clear();
                                                for (const OutboxRow& row : outbox_rows(tx, 1000))
                                                    read.emplace_back(row.sender, row.seq);
                                            }));
        close_database(db);
        return read;
    };
    const auto first = keys();
    ASSERT_EQ(3u, first.size());
    const std::string sender = outbox_sender_text(outbox_process_sender());
    EXPECT_EQ(16u, sender.size());
    std::set<std::int64_t> numbers;
    for (const auto& [rowSender, seq] : first)
    {
        EXPECT_EQ(sender, rowSender);
        numbers.insert(seq);
    }
    EXPECT_EQ(3u, numbers.size());
    EXPECT_EQ(first, keys());
}

TEST_F(EventRoadOutboxTest, ARefusedRowAndThoseAfterItStayForTheNextPass)
{
    ASSERT_HR(S_OK, Write({"a", "b", "c", "d", "e"}));
    m_delivery->m_perCall = 2;
    EXPECT_HR(S_OK, m_worker->SendNow()); // nothing refused yet: sets the stage
    ASSERT_HR(S_OK, Write({"f", "g", "h"}));
    m_delivery->m_refusals = 1;
    EXPECT_HR(S_FALSE, m_worker->SendNow());
    EXPECT_EQ((std::vector<std::string>{"f", "g", "h"}), Waiting());
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}), m_delivery->Taken());
}

TEST_F(EventRoadOutboxTest, TheWorkerWaitsForASilentServerAndSendsOnceItAnswers)
{
    set_event_outbox_worker(m_worker.get());
    m_delivery->m_refusals = 4; // back-offs of 10, 20, 40 and 40 ms
    m_worker->Start();
    ASSERT_HR(S_OK, Write({"a", "b"}));
    ASSERT_HR(S_OK, Write({"c"}));
    EXPECT_TRUE(zp::testing::Eventually([&] { return m_delivery->Taken().size() == 3; }));
    m_worker->Stop();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), m_delivery->Taken());
    EXPECT_GE(m_worker->Waits(), 4);
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(EventRoadOutboxTest, AFrameThatIsUndoneSendsNothing)
{
    EXPECT_HR(S_FALSE, Write({"lost"}, true));
    // A savepoint undone inside a frame that is kept: only the nested rows go.
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "outer",
                        [&](Transaction& tx)
                        {
                            outbox_append(tx, OutboxRow{0, OUTBOX_LOG, 1, 2, 0, 8, 0, 0, 0, 0, "kept", {}});
                            EXPECT_HR(S_FALSE, Write({"undone"}, true));
                        }));
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ(std::vector<std::string>{"kept"}, m_delivery->Taken());
}

// A frame begun again (the database was busy in its middle) writes its rows once: a retried event frame
// does not log twice.
TEST_F(EventRoadOutboxTest, AFrameBegunAgainWritesItsRowsOnce)
{
    ASSERT_HR(S_OK, Write({"before"}));
    int attempts = 0;
    zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Write, 3, SQLITE_BUSY);
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *m_db, "busy_frame",
        [&](Transaction& tx)
        {
            ++attempts;
            for (const char* text : {"a", "b"})
                outbox_append(tx, OutboxRow{0, OUTBOX_LOG, 1, 2, 0, 8, 0, 0, 0, 0, text, {}});
        });
    zp::objectstore::FaultInjection::Disarm();
    ASSERT_HR(S_OK, hr);
    EXPECT_EQ(1, zp::objectstore::FaultInjection::Fired());
    EXPECT_EQ(2, attempts) << "the frame was begun again";
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ((std::vector<std::string>{"before", "a", "b"}), m_delivery->Taken());
}

TEST_F(EventRoadOutboxTest, TheDeliverysStepRunsInTheFrameThatRemovesTheRows)
{
    ASSERT_HR(S_OK, Write({"a"}));
    m_delivery->m_step = [](Transaction& tx) {
        outbox_append(tx, OutboxRow{0, OUTBOX_LOG, 1, 2, 0, 8, 0, 0, 0, 0, "from the step", {}});
    };
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ(std::vector<std::string>{"from the step"}, Waiting())
        << "written in the frame that removed \"a\"";
    m_delivery->m_step = nullptr;
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_EQ((std::vector<std::string>{"a", "from the step"}), m_delivery->Taken());
}

TEST_F(EventRoadOutboxTest, TheAlarmIdsOfARoundOfElementsAreStoredTogetherBeforeAnElementComesAgain)
{
    const LONG uids[] = {11, 12, 13, 11, 12, 13, 13};
    ASSERT_HR(
        S_OK,
        ZP_UPDATE_TRANSACTION(
            *m_db, "write_alarms",
            [&](Transaction& tx)
            {
                for (const LONG uid : uids)
                    outbox_append(tx, OutboxRow{0, OUTBOX_ALARM, 1, uid, 45245.0, 8, 1, 0, 0, 0, "port", {}});
            }));
    auto delivery = std::make_shared<CAlarmIdDelivery>();
    OutboxOptions options = Options();
    options.batch = 16;
    CEventOutboxWorker worker(m_path, delivery, options);
    worker.Start();
    EXPECT_TRUE(zp::testing::Eventually([&] { return Waiting().empty(); }));
    worker.Stop();
    const auto seen = delivery->SeenRows();
    ASSERT_EQ(std::size(uids), seen.size());
    // Each row finds the id its element's row before was handed (the clear needs the id of its raise)...
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(uids[i], seen[i].uid) << "row " << i;
        EXPECT_EQ(seen[i].expected, seen[i].stored) << "row " << i;
    }
    // ...while the ids of a round are held for one frame: stored when the first element comes again.
    const std::vector<int> stepsStored{0, 0, 0, 3, 3, 3, 6};
    std::vector<int> found;
    for (const auto& s : seen)
        found.push_back(s.stepsStored);
    EXPECT_EQ(stepsStored, found);
}

TEST_F(EventRoadOutboxTest, AFullOutboxKeepsItsRowsAndSaysSoUntilItHasRoom)
{
    const std::string text(200, 'x');
    ASSERT_HR(S_OK, Write({text, text, text}));
    const std::int64_t row = outbox_row_bytes(OutboxRow{0, OUTBOX_LOG, 0, 0, 0, 0, 0, 0, 0, 0, text, {}});
    set_event_outbox_limit(2 * row);
    m_delivery->m_refusals = 2;
    EXPECT_HR(S_FALSE, m_worker->SendNow());
    EXPECT_TRUE(event_outbox_full());
    EXPECT_EQ(3 * row, event_outbox_bytes());
    EXPECT_HR(S_FALSE, m_worker->SendNow());
    EXPECT_EQ(1, m_delivery->m_fullReports) << "once a minute, not once a pass";
    EXPECT_EQ(3u, Waiting().size());
    // Rows still written while full are kept too (what was accepted is never dropped).
    ASSERT_HR(S_OK, Write({"late"}));
    EXPECT_HR(S_OK, m_worker->SendNow());
    EXPECT_FALSE(event_outbox_full());
    EXPECT_EQ((std::vector<std::string>{text, text, text, "late"}), m_delivery->Taken());
}

TEST_F(EventRoadOutboxTest, OneProcessSendsAnOutboxAtATime)
{
    ASSERT_HR(S_OK, Write({"a"}));
    auto other = std::make_shared<CRecordingDelivery>();
    CEventOutboxWorker first(m_path, m_delivery, Options());
    CEventOutboxWorker second(m_path, other, Options());
    EXPECT_HR(S_OK, first.SendNow());
    ASSERT_HR(S_OK, Write({"b"}));
    EXPECT_HR(S_FALSE, second.SendNow()) << "the first holds the outbox's lock";
    EXPECT_TRUE(other->Taken().empty());
    EXPECT_HR(S_OK, first.SendNow());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), m_delivery->Taken());
}
} // namespace
} // namespace zp::server
