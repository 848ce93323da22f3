// One advised client's notification queue (no server): order, its own worker, the bound, the switch-off by a
// failed delivery and its mark; and the alarm changes that come together stored in one transaction.
#include "AlarmClientQueue.h"
#include "AlarmDatabase.h"
#include "AlarmStore.h"

#include "ObjectStore/FaultInjection.h"
#include "ObjectStore/Transaction.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::sedgefall
{
namespace
{
using namespace std::chrono_literals;

// A gate that deliveries wait at until it is opened: a client that does not answer.
class CQueueTestGate
{
public:
    // Opening is permanent, since nothing sets m_open back to false: a delivery that comes to Wait
    // afterwards passes straight through.
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Both the deliveries in Wait and the test in Reached sleep on this one condition
        // variable, each with its own predicate, so every sleeper is woken and checks again.
        m_signal.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        // This wakes the test in Reached. The mutex is still held here, and the wait below
        // releases it, so Reached and Open can take it while the delivery sleeps.
        m_signal.notify_all();
        m_signal.wait(lock, [this] { return m_open; });
    }
    // True once a delivery waits at the gate (at most 10 s).
    bool Reached()
    {
        std::unique_lock lock(m_mutex);
        return m_signal.wait_for(lock, 10s, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_open = false;
    // Counts arrivals and is not lowered when a delivery leaves, so Reached stays true after the
    // first one, even once the gate is open.
    int m_waiting = 0;
};

// What a client received, in order, and on which thread. Gates and logs are declared before the queues that
// use them, so that each queue (and its worker) ends first.
class CQueueTestLog
{
public:
    // The returned delivery keeps a pointer to this log and runs later on a queue's worker, so the
    // log must outlive it. It ignores the on-check it is handed and answers hr after recording n.
    CAlarmClientQueue::Delivery Entry(int n, HRESULT hr = S_OK)
    {
        return [this, n, hr](const std::function<bool()>&)
        {
            std::lock_guard lock(m_mutex);
            m_got.push_back(n);
            m_thread = std::this_thread::get_id();
            m_signal.notify_all();
            return hr;
        };
    }
    // The entries once count have come (at most 10 s).
    std::vector<int> Until(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The result of the wait is dropped on purpose of the comparison that follows: after a
        // time-out the caller gets a short list and its expectation fails instead of hanging. The
        // list holds everything since the log began, which can be more than count.
        m_signal.wait_for(lock, 10s, [&] { return m_got.size() >= count; });
        return m_got;
    }
    std::thread::id Thread()
    {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::vector<int> m_got;
    // Overwritten by each entry, so it names the thread of the latest delivery and is meaningful
    // only after Until has seen one.
    std::thread::id m_thread;
};

// Half-open: from 0 to 3 gives 0, 1, 2, and from equal to to gives an empty list.
std::vector<int> QueueTestRange(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST(EventRoadAlarmClientQueueTest, DeliversInOrderOnAThreadOfItsOwnOnlyWhileSwitchedOn)
{
    CQueueTestLog log;
    CAlarmClientQueue queue;
    EXPECT_FALSE(queue.Push(log.Entry(-1))) << "a client not switched on gets nothing";
    queue.SwitchOn();
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(queue.Push(log.Entry(i)));
    // Had the push before SwitchOn been kept, -1 would stand at the front and the comparison would
    // fail.
    EXPECT_EQ(QueueTestRange(0, 200), log.Until(200));
    // Read after Until, because an id that no delivery has set yet also differs from this thread's
    // and would pass without proving anything.
    EXPECT_NE(std::this_thread::get_id(), log.Thread());
    EXPECT_FALSE(queue.TakeSwitchedOff());
    queue.Stop();
}

TEST(EventRoadAlarmClientQueueTest, ASilentClientDelaysNoOther)
{
    CQueueTestGate gate;
    CQueueTestLog log;
    CAlarmClientQueue silent, live;
    silent.SwitchOn();
    live.SwitchOn();
    ASSERT_TRUE(silent.Push(
        [&](const std::function<bool()>&)
        {
            gate.Wait();
            return S_OK;
        }));
    // From here the silent queue's worker is held inside its first delivery, so whatever is pushed
    // to that queue next must stay waiting.
    ASSERT_TRUE(gate.Reached());
    for (int i = 0; i < 50; ++i)
    {
        // Both queues write to one log. The offset of 1000 makes any entry that slipped past the
        // held delivery visible among the live client's 0 to 49.
        ASSERT_TRUE(silent.Push(log.Entry(1000 + i)));
        ASSERT_TRUE(live.Push(log.Entry(i)));
    }
    EXPECT_EQ(QueueTestRange(0, 50), log.Until(50)) << "every change reached the live client meanwhile";
    // 51 deliveries were pushed to the silent queue, but the one running at the gate is no longer
    // pending, which leaves 50.
    EXPECT_EQ(50u, silent.Pending());
    gate.Open();
    // 50 live entries plus the 50 released ones. The gate's own delivery logs nothing.
    EXPECT_EQ(100u, log.Until(100).size());
    silent.Stop();
    live.Stop();
}

// The server's switch-off: by a failed delivery or a full queue. What was queued is dropped, the client is
// told once by its next call, and switching on again (the reload) delivers anew.
TEST(EventRoadAlarmClientQueueTest, TheServerSwitchesOffAFailingOrFullClientAndMarksIt)
{
    struct Case
    {
        const char* name;
        bool byFailure; // else by the bound
    };
    for (const Case c : {Case{"a failed delivery", true}, Case{"a full queue", false}})
    {
        SCOPED_TRACE(c.name);
        CQueueTestGate gate;
        CQueueTestLog log;
        // With a bound of 3 the queue holds one running delivery and three waiting ones; the
        // fourth waiting one, entry 3 below, is refused.
        CAlarmClientQueue queue(3);
        queue.SwitchOn();
        ASSERT_TRUE(queue.Push(
            [&](const std::function<bool()>&)
            {
                gate.Wait();
                return c.byFailure ? RPC_E_TIMEOUT : S_OK;
            }));
        ASSERT_TRUE(gate.Reached());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(queue.Push(log.Entry(i))) << "the bound counts what waits";
        if (!c.byFailure)
        {
            // The refused push itself switches the client off and empties the queue, while the
            // first delivery is still held at the gate.
            EXPECT_FALSE(queue.Push(log.Entry(3)));
            EXPECT_FALSE(queue.On());
            EXPECT_EQ(0u, queue.Pending());
        }
        gate.Open();
        // The failure is handled on the worker after the delivery returns, and nothing signals the
        // test, so it polls: 1000 rounds of 10 ms, about 10 s at most.
        if (c.byFailure)
            for (int i = 0; i < 1000 && queue.On(); ++i)
                std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(queue.On());
        EXPECT_FALSE(queue.Push(log.Entry(4))) << "off: nothing more is queued";
        EXPECT_TRUE(queue.TakeSwitchedOff());
        EXPECT_FALSE(queue.TakeSwitchedOff()) << "told once";
        queue.SwitchOn();
        ASSERT_TRUE(queue.Push(log.Entry(5)));
        // Entries 0 to 2 were queued before 5, so any that had survived the switch-off would be
        // delivered ahead of it and show here.
        EXPECT_EQ(std::vector<int>{5}, log.Until(1)) << "the dropped changes never come";
        queue.Stop();
    }
}

TEST(EventRoadAlarmClientQueueTest, TheClientsOwnSwitchOffLeavesNoMarkAndEndsALongDelivery)
{
    CQueueTestGate gate;
    std::promise<bool> onAfter;
    CAlarmClientQueue queue;
    queue.SwitchOn();
    ASSERT_TRUE(queue.Push(
        [&](const std::function<bool()>& on)
        {
            gate.Wait();
            // Asked only after the gate opens, which the test does after SwitchOff, so the answer
            // is fixed by that order and not by timing.
            onAfter.set_value(on());
            return S_OK;
        }));
    ASSERT_TRUE(gate.Reached());
    // Must return while the delivery is still running: the gate is opened by this same thread on
    // the next line, so a switch-off that waited for the worker would never end.
    queue.SwitchOff();
    gate.Open();
    auto answer = onAfter.get_future();
    ASSERT_EQ(std::future_status::ready, answer.wait_for(10s));
    EXPECT_FALSE(answer.get()) << "an active list stops once its client is off";
    EXPECT_FALSE(queue.TakeSwitchedOff());
    EXPECT_FALSE(queue.On());
    queue.Stop();
}

TEST(EventRoadAlarmClientQueueTest, DestroyingAQueueDoesNotWaitForItsClient)
{
    CQueueTestGate gate;
    std::atomic<bool> delivered{false};
    // The queue lives and dies on another thread, so a destructor that blocked would show as a
    // time-out below, and opening the gate would then let it finish.
    auto destroyed =
        std::async(std::launch::async,
                   [&]
                   {
                       CAlarmClientQueue queue;
                       queue.SwitchOn();
                       EXPECT_TRUE(queue.Push(
                           [&](const std::function<bool()>&)
                           {
                               // The delivery outlives its queue, so it may touch only what the
                               // test body owns, the gate and the flag, and nothing local to the
                               // lambda around it.
                               gate.Wait();
                               delivered = true;
                               return S_OK;
                           }));
                       EXPECT_TRUE(queue.Push([](const std::function<bool()>&) { return S_OK; }));
                       EXPECT_TRUE(gate.Reached());
                   });
    EXPECT_EQ(std::future_status::ready, destroyed.wait_for(10s)) << "the destruction waited on the client";
    gate.Open();
    // Waits for the worker the destroyed queue left behind. It has to come after Open, or it would
    // wait on a closed gate, and before the gate and the flag go out of scope.
    CAlarmClientQueue::JoinRetired(true);
    EXPECT_TRUE(delivered) << "the running delivery ends on its own";
}

class EventRoadAlarmChangesStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HR(S_OK, zp::objectstore::Database::Create(m_dir.path() / "alarms.db", 1, m_db));
        zp::objectstore::RunTransaction(*m_db, ZP_TX_LABEL("roots"), zp::objectstore::TransactionKind::Update,
                                        [](zp::objectstore::Transaction& tx) { CreateAlarmRoot(tx); });
        A::ALARMDISPLAYINFO display;
        ASSERT_HR(S_OK, StoreNewAlarm(*m_db, {40, A::ALARMS_MINOR, "Port 1", 24, 100.0, 0}, display)); // 1
        ASSERT_HR(S_OK, StoreNewAlarm(*m_db, {41, A::ALARMS_MINOR, "Port 2", 25, 100.0, 1}, display)); // 2
    }
    std::vector<A::ALARMDISPLAYINFO> Active()
    {
        std::vector<A::ALARMDISPLAYINFO> all;
        EXPECT_HR(S_OK, ReadActiveAlarms(*m_db,
                                         [&](const A::ALARMDISPLAYINFO& d)
                                         {
                                             all.push_back(d);
                                             return true;
                                         }));
        return all;
    }

    zp::testing::ScratchDir m_dir;
    // Declared after the scratch directory, so the fixture lets go of the database before the
    // directory object is destroyed.
    std::shared_ptr<zp::objectstore::Database> m_db;
};

// Each change of a batch sees the ones before it: two updates of one alarm in a row, a raise, the clear by
// source of the record that raise made, acknowledgements of a known and an unknown id.
TEST_F(EventRoadAlarmChangesStoreTest, ABatchAppliesEachRuleInOrderInOneTransaction)
{
    const A::ALARMINFO major{40, A::ALARMS_MAJOR, "", 26, 200.0, 0};
    const A::ALARMINFO warning{40, A::ALARMS_WARNING, "", 27, 201.0, 0};
    const A::ALARMINFO raise{42, A::ALARMS_CRITICAL, "Port 3", 24, 202.0, 0};
    const A::ALARMINFO clearBySource{0, A::ALARMS_CLEARED, "Port 3", 25, 203.0, 0};
    // Names the source of alarm 1, which is active, yet with this event number the clear leaves
    // that alarm alone.
    const A::ALARMINFO notAPortEvent{0, A::ALARMS_CLEARED, "Port 1", 9, 203.0, 0};
    // Each change points to its alarm data instead of holding it, so the constants above must live
    // until the batch is stored. The last field decides an acknowledgement: true removes alarm 2,
    // false leaves alarm 1 in place.
    const std::vector<AlarmChange> changes{
        {AlarmChangeKind::Update, 1, &major, false},
        {AlarmChangeKind::Update, 1, &warning, false},
        {AlarmChangeKind::Raise, 0, &raise, false},
        {AlarmChangeKind::Update, 0, &clearBySource, false},
        {AlarmChangeKind::Update, 0, &notAPortEvent, false},
        {AlarmChangeKind::Acknowledge, 2, nullptr, true},
        {AlarmChangeKind::Acknowledge, 99, nullptr, true},
        {AlarmChangeKind::Acknowledge, 1, nullptr, false},
    };
    std::vector<AlarmChangeOutcome> out;
    ASSERT_HR(S_OK, StoreAlarmChanges(*m_db, changes, out));
    ASSERT_EQ(changes.size(), out.size());
    ASSERT_TRUE(out[0].update.changed);
    EXPECT_EQ(A::ALARMS_MAJOR, out[0].update.changed->HIGHEST_TYPE);
    ASSERT_TRUE(out[1].update.changed);
    EXPECT_EQ(A::ALARMS_WARNING, out[1].update.changed->CURRENT_TYPE);
    // Alarm 1 goes from minor to major to warning. Its highest type can be major here only if the
    // second update read the first one's result inside the open transaction.
    EXPECT_EQ(A::ALARMS_MAJOR, out[1].update.changed->HIGHEST_TYPE) << "the first update was seen";
    ASSERT_TRUE(out[2].raised);
    EXPECT_EQ(3, out[2].raised->ID);
    ASSERT_TRUE(out[3].update.removed);
    EXPECT_EQ(3, out[3].update.removed->id) << "the record raised in the same batch";
    EXPECT_FALSE(out[4].update.removed || out[4].update.changed);
    ASSERT_TRUE(out[5].update.removed);
    EXPECT_EQ(2, out[5].update.removed->id);
    EXPECT_FALSE(out[6].update.removed);
    EXPECT_FALSE(out[7].update.removed);
    const auto active = Active();
    ASSERT_EQ(1u, active.size());
    EXPECT_EQ(1, active[0].ID);
    EXPECT_EQ(A::ALARMS_WARNING, active[0].CURRENT_TYPE);
    EXPECT_EQ(A::ALARMS_MAJOR, active[0].HIGHEST_TYPE);
}

TEST_F(EventRoadAlarmChangesStoreTest, AFailedBatchStoresNone)
{
    using zp::objectstore::FaultInjection;
    using zp::objectstore::FaultPoint;
    const A::ALARMINFO raise{42, A::ALARMS_CRITICAL, "Port 3", 24, 202.0, 0};
    const A::ALARMINFO major{40, A::ALARMS_MAJOR, "", 26, 200.0, 0};
    std::vector<AlarmChangeOutcome> out;
    // The fault strikes at the commit, after the three changes have been applied within the
    // transaction, so the test covers undoing finished work.
    FaultInjection::Arm(FaultPoint::Commit, 1, SQLITE_IOERR);
    EXPECT_HR(kAlarmDatabaseFailure, StoreAlarmChanges(*m_db,
                                                       {{AlarmChangeKind::Raise, 0, &raise, false},
                                                        {AlarmChangeKind::Update, 1, &major, false},
                                                        {AlarmChangeKind::Acknowledge, 2, nullptr, true}},
                                                       out));
    // Disarmed before the reads and the new raise below, so that they run against a database that
    // works normally.
    FaultInjection::Disarm();
    EXPECT_TRUE(out.empty());
    const auto active = Active();
    // Both alarms from SetUp are back: the acknowledgement that would have removed alarm 2 was
    // undone with the rest.
    ASSERT_EQ(2u, active.size());
    EXPECT_EQ(A::ALARMS_MINOR, active[0].CURRENT_TYPE);
    A::ALARMDISPLAYINFO display;
    ASSERT_HR(S_OK, StoreNewAlarm(*m_db, raise, display));
    // SetUp used ids 1 and 2, so an id kept by the failed raise would make this one 4.
    EXPECT_EQ(3, display.ID) << "the failed batch handed out no id";
}
} // namespace
} // namespace zp::sedgefall
