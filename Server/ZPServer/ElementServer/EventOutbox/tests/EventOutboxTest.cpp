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

#include <array>
#include <filesystem>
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

// The servers of the lanes as the real ones answer keyed calls: the event log takes a sender's rows above
// the highest number it took (a lower one is a repeat), the alarm server remembers every key it took. Each
// row carried out is recorded once under its kind; a lane can be made silent (it waits) or to take only
// its next n rows before it goes silent.
class CKeyedServers final : public IOutboxDelivery
{
public:
    OutboxDelivered Deliver(zp::objectstore::Database&, std::span<const OutboxRow> rows) override
    {
        std::lock_guard lock(m_mutex);
        const OutboxLane lane = outbox_lane_of(rows.front().kind);
        for (const OutboxRow& row : rows)
            if (outbox_lane_of(row.kind) != lane)
                m_mixedOffers = true;
        auto& budget = m_budget[static_cast<std::size_t>(lane)];
        if (budget == 0)
            return {0, nullptr, true};
        // Two rows at a time, as a batch of the event log; the alarm server's one.
        const std::size_t n = std::min<std::size_t>(lane == OutboxLane::EventLog ? 2 : 1, rows.size());
        for (std::size_t i = 0; i < n && budget != 0; ++i)
        {
            const OutboxRow& row = rows[i];
            bool repeat = false;
            if (lane == OutboxLane::EventLog)
            {
                std::int64_t& highest = m_logHighest[row.sender];
                repeat = row.seq <= highest;
                highest = std::max(highest, row.seq);
            }
            else
                repeat = !m_taken.insert({row.sender, row.seq}).second;
            if (repeat)
                ++m_repeats;
            else
                m_done[row.kind].push_back(row.text);
            if (budget > 0)
                --budget;
            if (i + 1 == n || budget == 0)
                return {i + 1, nullptr, false};
        }
        return {n, nullptr, false};
    }
    // -1: every row; 0: silent; n: the next n rows, then silent.
    void SetBudget(OutboxLane lane, int rows)
    {
        std::lock_guard lock(m_mutex);
        m_budget[static_cast<std::size_t>(lane)] = rows;
    }
    std::vector<std::string> Done(LONG kind)
    {
        std::lock_guard lock(m_mutex);
        return m_done[kind];
    }
    int Repeats()
    {
        std::lock_guard lock(m_mutex);
        return m_repeats;
    }
    bool MixedOffers()
    {
        std::lock_guard lock(m_mutex);
        return m_mixedOffers;
    }

private:
    std::mutex m_mutex;
    std::array<int, kOutboxLanes> m_budget{-1, -1, -1};
    std::map<std::string, std::int64_t> m_logHighest;
    std::set<std::pair<std::string, std::int64_t>> m_taken;
    std::map<LONG, std::vector<std::string>> m_done;
    int m_repeats = 0;
    bool m_mixedOffers = false;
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
    // Per event of `units` units in turn: its log row, mail row and alarm row, each text "<kind>:<unit>:<n>",
    // in frames of `perFrame` events.
    HRESULT WriteEvents(int events, int units, int perFrame)
    {
        for (int first = 0; first < events; first += perFrame)
        {
            const HRESULT hr =
                ZP_UPDATE_TRANSACTION(*m_db, "write_events",
                                      [&](Transaction& tx)
                                      {
                                          for (int n = first; n < std::min(events, first + perFrame); ++n)
                                          {
                                              const LONG unit = 1 + n % units;
                                              for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
                                                  outbox_append(tx, OutboxRow{0,
                                                                              kind,
                                                                              unit,
                                                                              100 + unit,
                                                                              45245.0,
                                                                              8,
                                                                              1,
                                                                              0,
                                                                              0,
                                                                              0,
                                                                              EventText(kind, unit, n),
                                                                              {"ops"}});
                                          }
                                      });
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    static std::string EventText(LONG kind, LONG unit, int n)
    {
        return std::to_string(kind) + ":" + std::to_string(unit) + ":" + std::to_string(n);
    }
    // What each kind's server must have carried out, once each, in the written order.
    static std::vector<std::string> Expected(LONG kind, int events, int units)
    {
        std::vector<std::string> texts;
        for (int n = 0; n < events; ++n)
            texts.push_back(EventText(kind, 1 + n % units, n));
        return texts;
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
// Each server's rows leave in the order they were written (so every unit's, too), each offer holds the rows
// of one lane, and every row is carried out once.
TEST_F(EventRoadOutboxTest, EachLaneSendsItsRowsInTheWrittenOrderOfEveryUnit)
{
    ASSERT_HR(S_OK, WriteEvents(40, 3, 7));
    auto servers = std::make_shared<CKeyedServers>();
    CEventOutboxWorker worker(m_path, servers, Options());
    worker.Start();
    EXPECT_TRUE(zp::testing::Eventually([&] { return Waiting().empty(); }));
    worker.Stop();
    for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
        EXPECT_EQ(Expected(kind, 40, 3), servers->Done(kind)) << "kind " << kind;
    EXPECT_FALSE(servers->MixedOffers());
    EXPECT_EQ(0, servers->Repeats());
    EXPECT_EQ(0, event_outbox_bytes());
}

// A silent server holds its own lane only: the other servers receive everything meanwhile, and the silent
// one, once it answers, its rows in their order.
TEST_F(EventRoadOutboxTest, ALaneBlockedByASilentServerDoesNotHoldTheOthers)
{
    struct Case
    {
        OutboxLane silent;
        LONG kind;
    };
    for (const Case c : {Case{OutboxLane::EventLog, OUTBOX_LOG}, Case{OutboxLane::Alarms, OUTBOX_ALARM}})
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto servers = std::make_shared<CKeyedServers>();
        servers->SetBudget(c.silent, 3);
        CEventOutboxWorker worker(m_path, servers, Options());
        set_event_outbox_worker(&worker);
        worker.Start();
        ASSERT_HR(S_OK, WriteEvents(30, 2, 4));
        for (const LONG other : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
        {
            if (other == c.kind)
                continue;
            EXPECT_TRUE(zp::testing::Eventually([&] { return servers->Done(other).size() == 30; }))
                << "kind " << other << " held behind the silent lane";
        }
        // Its lane runs on a thread of its own, which a loaded machine may not have run yet.
        EXPECT_TRUE(zp::testing::Eventually([&] { return servers->Done(c.kind).size() == 3u; }))
            << "the silent lane's server took its first rows: " << servers->Done(c.kind).size();
        EXPECT_TRUE(zp::testing::Eventually([&] { return Waiting().size() == 27; }))
            << "the silent lane's rows stay, the others' go: " << Waiting().size();
        EXPECT_GT(worker.Waits(), 0);
        servers->SetBudget(c.silent, -1);
        EXPECT_TRUE(zp::testing::Eventually([&] { return Waiting().empty(); }));
        worker.Stop();
        set_event_outbox_worker(nullptr);
        for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
            EXPECT_EQ(Expected(kind, 30, 2), servers->Done(kind)) << "kind " << kind;
        EXPECT_EQ(0, servers->Repeats());
    }
}

// The process dies after its lanes went different lengths (the event log took part of its rows, the alarm
// server all), before any removal was stored: the next start sends every row again with its first key, and
// each server carries each row out once, the event log's new rows included.
TEST_F(EventRoadOutboxTest, RowsSentAgainAfterADeathAreTakenOnceByEveryLanesServer)
{
    ASSERT_HR(S_OK, WriteEvents(20, 2, 5));
    // The outbox as the dead process left it: every row still stored.
    const std::string left = (m_dir / "left.db").string();
    m_db->Backup(left);
    auto servers = std::make_shared<CKeyedServers>();
    servers->SetBudget(OutboxLane::EventLog, 7);
    servers->SetBudget(OutboxLane::Mail, 0);
    {
        CEventOutboxWorker first(m_path, servers, Options());
        EXPECT_HR(S_FALSE, first.SendNow());
    }
    EXPECT_EQ(7u, servers->Done(OUTBOX_LOG).size());
    EXPECT_EQ(20u, servers->Done(OUTBOX_ALARM).size());
    servers->SetBudget(OutboxLane::EventLog, -1);
    servers->SetBudget(OutboxLane::Mail, -1);
    CEventOutboxWorker restarted(left, servers, Options());
    EXPECT_HR(S_OK, restarted.SendNow());
    for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
        EXPECT_EQ(Expected(kind, 20, 2), servers->Done(kind)) << "kind " << kind;
    EXPECT_EQ(7 + 20, servers->Repeats()) << "the rows taken before, answered as the first";
}

// An outbox written by a build before the lanes held every row in one list: the first pass puts each row in
// its lane, ahead of the rows written since, and every server gets its rows in their written order.
TEST_F(EventRoadOutboxTest, AnOutboxWrittenBeforeTheLanesIsSentInItsOrder)
{
    std::vector<std::string> oldTexts;
    ASSERT_HR(
        S_OK,
        ZP_UPDATE_TRANSACTION(
            *m_db, "old_outbox",
            [&](Transaction& tx)
            {
                auto* root = tx.New<CEventOutbox>();
                root->m_pEntries = zp::objectstore::Ref<OutboxEntryList>(tx.New<OutboxEntryList>());
                tx.SetRoot(kEventOutboxRoot, zp::objectstore::Ref<CEventOutbox>(root));
                for (int n = 0; n < 6; ++n)
                    for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
                    {
                        auto* e = tx.New<CEventOutboxEntry>();
                        e->m_llSeq = root->m_llNextSeq;
                        root->m_llNextSeq = root->m_llNextSeq + 1;
                        e->m_nKind = kind;
                        e->m_lUID = 101;
                        e->m_strText = EventText(kind, 1, n);
                        e->m_llSender = 77;
                        tx.Get(root->m_pEntries)->InsertLast(zp::objectstore::Ref<CEventOutboxEntry>(e));
                        root->m_llRows = root->m_llRows + 1;
                        root->m_llBytes = root->m_llBytes + 128;
                    }
            }));
    // Rows of the new build written before its worker's first pass (the journal's replay).
    ASSERT_HR(S_OK,
              ZP_UPDATE_TRANSACTION(
                  *m_db, "new_rows",
                  [&](Transaction& tx)
                  {
                      for (int n = 6; n < 9; ++n)
                          for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
                              outbox_append(
                                  tx,
                                  OutboxRow{0, kind, 1, 101, 0, 8, 1, 0, 0, 0, EventText(kind, 1, n), {}});
                  }));
    auto servers = std::make_shared<CKeyedServers>();
    servers->SetBudget(OutboxLane::Alarms, 4);
    CEventOutboxWorker worker(m_path, servers, Options());
    EXPECT_HR(S_FALSE, worker.SendNow());
    // The removals took the first rows of each lane: what stays is the alarm lane's rest.
    auto alarms = Expected(OUTBOX_ALARM, 9, 1);
    EXPECT_EQ(std::vector<std::string>(alarms.begin() + 4, alarms.end()), Waiting());
    servers->SetBudget(OutboxLane::Alarms, -1);
    EXPECT_HR(S_OK, worker.SendNow());
    EXPECT_TRUE(Waiting().empty());
    for (const LONG kind : {OUTBOX_LOG, OUTBOX_MAIL, OUTBOX_ALARM})
        EXPECT_EQ(Expected(kind, 9, 1), servers->Done(kind)) << "kind " << kind;
    EXPECT_EQ(0, event_outbox_bytes());
}
} // namespace
} // namespace zp::server
