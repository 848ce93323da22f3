// The event log of the process: staging on the caller's thread and the one worker that stores the staged
// events, empties the log on request and runs the daily maintenance.
//
// A logging call appends its event to the staged list (root "NewEventCollection") in its own durable
// transaction and wakes the worker. The worker serves four wait objects, in this order: new events (the
// storing step), stop, purge, maintenance. The storing step moves the staged events, oldest first, into the
// event collection with their UIDs in one transaction, so an event leaves the staged list in the transaction
// that stores it: a crash neither loses nor doubles one. An event that cannot be stored stays first in the
// staged list (with those staged after it) and is stored at the next wake; the failure goes to the log.
// The first event stored at or after each local midnight signals the daily maintenance.
//
// The queue lock serialises the staging calls with the storing step, so events are stored in the order they
// were staged and UIDs rise in that order. Purge and maintenance run on the worker without the queue lock.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/Database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::lathmere
{
// The worker's clock: UTC seconds. Tests give their own.
class IEventClock
{
public:
    virtual ~IEventClock() = default;
    virtual time_t Now() = 0;
};

class CSystemEventClock final : public IEventClock
{
public:
    time_t Now() override;
};

// The next local midnight after `now` (the zone in force, its daylight rule for that day).
time_t NextLocalMidnight(time_t now);

class CEventLog
{
public:
    CEventLog(std::function<std::string()> path, std::shared_ptr<IEventClock> clock);
    ~CEventLog();
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // Starts the worker (once); its first wake stores what an earlier run left staged.
    void Start();
    // The worker finishes the step it is in and ends; joined here.
    void Stop();

    // Stages one event (any thread): CALL_OK, CALL_NO_DATABASE_EXISTS, CALL_NO_COLLECTION_EXISTS or
    // CALL_MISC_OSTORE_ERROR. Wakes the worker whatever the result.
    // With a sender (and a row above 0), an event that sender had staged already is answered CALL_OK and not
    // staged again.
    std::int32_t Stage(DATE date, LONG sourceID, const std::string& text, LONG typeOfEvent, bool internal,
                       const std::string& sender = {}, std::int64_t row = 0);

    struct StagedEvent
    {
        DATE date = 0;
        LONG sourceID = 0;
        std::string text;
        LONG typeOfEvent = 0;
        std::int64_t row = 0; // the sender's number of the event (0: none)
    };
    // Stages a batch in one durable transaction, in its order, and answers once it is committed (so a caller
    // that drops its own copy on CALL_OK loses nothing when this process dies). Results as Stage's. With a
    // sender, the events whose numbers it had staged already are left out (CEventSender, stored in the same
    // transaction), so a batch sent again after the sender's restart is staged once.
    std::int32_t StageBatch(const std::vector<StagedEvent>& events, bool internal,
                            const std::string& sender = {});

    void RequestPurge();
    // True while the worker empties the log.
    bool Purging() const { return m_purging.load(); }

    // For tests and benchmarks: hears the count of each purge transaction.
    void SetPurgeObserver(std::function<void(std::int64_t)> observer);
    // For benchmarks: hears the count of each storing step once it is committed (on the worker).
    void SetStoreObserver(std::function<void(std::int64_t)> observer);
    // Waits until the worker has served every signal given so far.
    void WaitUntilIdle();
    // How often the daily maintenance ran in this process.
    int MaintenanceRuns() const { return m_maintenanceRuns.load(); }

private:
    enum Signal : unsigned
    {
        kNewEvents = 1,
        kStop = 2,
        kPurge = 4,
        kMaintenance = 8,
    };
    void Raise(unsigned signal);
    void Work();
    void StoreStaged();
    void Purge();
    void Maintain();
    zp::objectstore::Database* WorkerDatabase();

    std::function<std::string()> m_path;
    std::shared_ptr<IEventClock> m_clock;

    std::mutex m_queueLock; // the staging calls and the storing step
    std::shared_ptr<zp::objectstore::Database> m_stagingDb;

    std::shared_ptr<zp::objectstore::Database> m_workerDb; // the worker's own
    bool m_triggerArmed = false;
    time_t m_nextTrigger = 0;

    std::mutex m_signalMutex;
    std::condition_variable m_signalChanged;
    unsigned m_signals = 0;
    bool m_busy = false;

    std::atomic<bool> m_purging{false};
    std::atomic<int> m_maintenanceRuns{0};
    std::function<void(std::int64_t)> m_purgeObserver;
    std::function<void(std::int64_t)> m_storeObserver;
    std::thread m_worker;
};
} // namespace zp::lathmere
