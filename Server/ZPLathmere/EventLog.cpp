/*
 * Callers stage events in one short transaction each on their own threads, and a single worker
 * thread later moves them into the event collection. Staging and storing share the queue lock and
 * meet in the persistent staged list, each through a database handle of its own that is opened on
 * demand and dropped after a database error. Work is requested through bit flags under the signal
 * mutex, on whose condition variable both the worker and the waiters for idleness sleep. A storing
 * step may itself raise the maintenance flag once a local midnight has passed. Start must come
 * before anything staged is stored, and Stop, which the destructor also calls, joins the worker.
 */
#include "Server/ZPLathmere/EventLog.h"

#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "Common/ZPDateTime.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Log/Log.h"
#include "ObjectStore/Batch.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"

#include <cmath>
#include <memory>

namespace zp::lathmere
{
using zp::objectstore::Database;
using zp::objectstore::DatabaseError;
using zp::objectstore::OpenMode;
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;

namespace
{
constexpr const char* kArea = "Lathmere";

DATE OleDateOf(time_t t)
{
    CZPDateTime value;
    value.SetFromTimeT(&t);
    return value.m_dtValue.m_dt;
}
} // namespace

time_t CSystemEventClock::Now()
{
    return CZPDateTime::GetCurrentTimeT();
}

// Rounds the local day number down and adds one, so the result is strictly later than `now`: local
// 45000.75 gives 45001.0, and exactly 45000.0 also gives 45001.0. The step is made in local time
// because a local day need not last 24 hours.
time_t NextLocalMidnight(time_t now)
{
    CZPDateTime instant;
    instant.SetFromTimeT(&now);
    COleDateTime local;
    instant.GetLocalOleDateTime(&local);
    const CZPDateTime midnight(COleDateTime(std::floor(local.m_dt) + 1.0), TRUE);
    return midnight.GetTimeT();
}

// A null clock selects the system clock. `path` is called only when a database handle has to be
// opened, so a new path takes effect for a handle only after that handle was dropped.
CEventLog::CEventLog(std::function<std::string()> path, std::shared_ptr<IEventClock> clock)
    : m_path(std::move(path)), m_clock(clock ? std::move(clock) : std::make_shared<CSystemEventClock>())
{
}

CEventLog::~CEventLog()
{
    Stop();
}

void CEventLog::Start()
{
    if (m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_signalMutex);
        // Assigned, not or-ed: the worker starts with exactly this one signal, whatever was raised
        // before.
        m_signals = kNewEvents; // the first wait returns at once
    }
    m_worker = std::thread([this] { Work(); });
}

// Does nothing when no worker runs, so an explicit Stop followed by the destructor is fine. It
// joins the worker and therefore must not be called on it, which includes the two observers.
void CEventLog::Stop()
{
    if (!m_worker.joinable())
        return;
    Raise(kStop);
    m_worker.join();
}

// Flags are or-ed, so several requests made before the worker looks collapse into one step.
void CEventLog::Raise(unsigned signal)
{
    {
        std::lock_guard lock(m_signalMutex);
        m_signals |= signal;
    }
    // Waiters for idleness share this condition variable with the worker; waking just one thread
    // could pick a waiter and leave the worker asleep.
    m_signalChanged.notify_all();
}

void CEventLog::RequestPurge()
{
    Raise(kPurge);
}

void CEventLog::SetPurgeObserver(std::function<void(std::int64_t)> observer)
{
    std::lock_guard lock(m_signalMutex);
    m_purgeObserver = std::move(observer);
}

void CEventLog::SetStoreObserver(std::function<void(std::int64_t)> observer)
{
    std::lock_guard lock(m_signalMutex);
    m_storeObserver = std::move(observer);
}

void CEventLog::WaitUntilIdle()
{
    std::unique_lock lock(m_signalMutex);
    // Both conditions are needed: the new-events flag is cleared before its step runs, and only
    // m_busy shows that the step is still under way. Without a worker the wait ends at once, even
    // if signals are pending.
    m_signalChanged.wait(lock, [this] { return !m_worker.joinable() || (m_signals == 0 && !m_busy); });
}

std::int32_t CEventLog::Stage(DATE date, LONG sourceID, const std::string& text, LONG typeOfEvent,
                              bool internal, const std::string& sender, std::int64_t row)
{
    return StageBatch({StagedEvent{date, sourceID, text, typeOfEvent, row}}, internal, sender);
}

std::int32_t CEventLog::StageBatch(const std::vector<StagedEvent>& events, bool internal,
                                   const std::string& sender)
{
    std::int32_t result = CALL_OK;
    {
        // Held through the commit, so batches from different threads cannot interleave and the
        // storing step sees whole batches.
        std::lock_guard queue(m_queueLock);
        if (!m_stagingDb)
        {
            const std::string path = m_path();
            std::string error;
            if (path.empty() || FAILED(Database::Open(path, OpenMode::Update, m_stagingDb, {}, &error)))
            {
                m_stagingDb.reset();
                result = CALL_NO_DATABASE_EXISTS;
            }
        }
        if (result == CALL_OK)
        {
            try
            {
                RunTransaction(
                    *m_stagingDb, ZP_TX_LABEL("tx9"), TransactionKind::Update,
                    [&](Transaction& tx)
                    {
                        // Set anew inside the body so that a repeated run does not keep the result
                        // of an earlier attempt.
                        result = CALL_OK;
                        // The staged list is created by the first staging; the storing step treats
                        // a missing list as empty.
                        if (!tx.FindRoot(kNewEventCollectionRoot))
                            tx.SetRoot(kNewEventCollectionRoot, Ref<EventList>(tx.New<EventList>(100)));
                        EventList* staged = tx.Get(tx.RootRef<EventList>(kNewEventCollectionRoot));
                        if (!staged)
                        {
                            result = CALL_NO_COLLECTION_EXISTS;
                            return;
                        }
                        // The sender's record is read and raised in this transaction: the
                        // events and what it has had taken commit together.
                        CEventSender* taken = nullptr;
                        if (!sender.empty())
                        {
                            const auto found = tx.Select(
                                zp::objectstore::Query<CEventSender>()
                                    .Where(zp::objectstore::Member(&CEventSender::m_strSender) == sender)
                                    .Limit(1));
                            taken = found.empty() ? nullptr : found.front();
                        }
                        std::int64_t lastRow = taken ? taken->m_llLastRow : 0;
                        // Built with their values and stored together, 16 rows to a statement: made
                        // empty and filled afterwards, each event cost an insert and an update.
                        std::vector<std::unique_ptr<CEvent>> fresh;
                        fresh.reserve(events.size());
                        for (const StagedEvent& staging : events)
                        {
                            if (!sender.empty() && staging.row > 0)
                            {
                                // With 7 on record, rows 6, 7, 8, 9 leave only 8 and 9 staged, and
                                // 9 is recorded. Because lastRow rises within the loop, a repeated
                                // or lower number later in the same batch is skipped too, so a
                                // sender must number its events in rising order. Events with row 0
                                // are not checked.
                                if (staging.row <= lastRow)
                                    continue; // taken before: answered as stored
                                lastRow = staging.row;
                            }
                            auto event = std::make_unique<CEvent>();
                            event->m_dateLoggedDate = staging.date;
                            event->m_lSourceID = staging.sourceID;
                            event->m_strDescription = staging.text;
                            event->m_nTypeOfEvent = staging.typeOfEvent;
                            event->m_bIsInternal = internal ? 1 : 0;
                            fresh.push_back(std::move(event));
                        }
                        std::vector<Ref<CEvent>> refs;
                        refs.reserve(fresh.size());
                        for (CEvent* event : zp::objectstore::NewEach(tx, std::move(fresh)))
                            refs.emplace_back(event);
                        zp::objectstore::InsertLastEach(tx, *staged, refs);
                        // The sender's record is created or written only when its number has
                        // risen, so a batch of nothing but repeats leaves it untouched.
                        if (!sender.empty() && lastRow != (taken ? taken->m_llLastRow : 0))
                        {
                            if (!taken)
                            {
                                taken = tx.New<CEventSender>();
                                taken->m_strSender = sender;
                            }
                            taken->m_llLastRow = lastRow;
                        }
                    });
            }
            catch (const DatabaseError& e)
            {
                zp::log::Write(zp::log::Level::Error, kArea, "staging %zu events failed: %s", events.size(),
                               e.what());
                m_stagingDb.reset(); // the next staging opens the database again
                result = CALL_MISC_OSTORE_ERROR;
            }
        }
    }
    // Raised after the queue lock is released, so the woken worker need not wait for this call. A
    // failed staging raises it as well, which gives events staged earlier another attempt.
    Raise(kNewEvents);
    return result;
}

// Used on the worker thread only, hence no lock around the handle. Returns null when the path is
// empty or the open fails; the next step then tries again.
Database* CEventLog::WorkerDatabase()
{
    if (!m_workerDb)
    {
        const std::string path = m_path();
        std::string error;
        if (path.empty() || FAILED(Database::Open(path, OpenMode::Update, m_workerDb, {}, &error)))
        {
            m_workerDb.reset();
            zp::log::Write(zp::log::Level::Error, kArea, "the event database \"%s\" cannot be opened: %s",
                           path.c_str(), error.c_str());
        }
    }
    return m_workerDb.get();
}

void CEventLog::StoreStaged()
{
    std::int64_t stored = 0;
    {
        std::lock_guard queue(m_queueLock);
        Database* db = WorkerDatabase();
        if (!db)
            return; // the events stay staged for the next wake
        std::string failure;
        try
        {
            RunTransaction(
                *db, ZP_TX_LABEL("txLog"), TransactionKind::Update,
                [&](Transaction& tx)
                {
                    // Both captured variables are reset so that a repeated run of the body starts
                    // afresh.
                    stored = 0;
                    failure.clear();
                    EventList* staged = tx.Get(tx.RootRef<EventList>(kNewEventCollectionRoot));
                    if (!staged || staged->Empty())
                        return;
                    auto collectionRef = tx.RootRef<CEventCollection>(kEventCollectionRoot);
                    CEventCollection* collection = collectionRef ? tx.Get(collectionRef) : nullptr;
                    EventList* events = collection ? tx.Get(collection->m_pEvents) : nullptr;
                    if (!events)
                    {
                        // This return comes before anything is taken out, so the staged list is
                        // unchanged.
                        failure = "the root \"EventCollection\" is missing or holds no event list";
                        return;
                    }
                    // Taken out in two statements, numbered in the staged order in two more
                    // (an entry that names no event takes no UID and holds nothing to store) and
                    // appended 16 to a statement, instead of a load, an update and an insert per
                    // event.
                    const std::vector<Ref<CEvent>> taken = staged->TakeFirst(staged->Cardinality());
                    const std::vector<Ref<CEvent>> numbered =
                        zp::objectstore::NumberEach(tx, taken, &CEvent::m_lUID, collection->m_lNextUID);
                    zp::objectstore::InsertLastEach(tx, *events, numbered);
                    // The counter moves in the transaction that assigns the UIDs, and only by the
                    // events really numbered: three entries of which one names no event take it
                    // from 100 to 102.
                    collection->m_lNextUID =
                        static_cast<LONG>(collection->m_lNextUID + static_cast<LONG>(numbered.size()));
                    stored = static_cast<std::int64_t>(numbered.size());
                });
        }
        catch (const DatabaseError& e)
        {
            failure = e.what();
            // The body may have set a count before the commit failed; zeroing it keeps the
            // observer and the midnight check from acting on events that were not stored.
            stored = 0;
            m_workerDb.reset();
        }
        if (!failure.empty())
            zp::log::Write(zp::log::Level::Error, kArea,
                           "staged events were not stored (they stay staged for the next attempt): %s",
                           failure.c_str());
    }
    if (stored == 0)
        return;
    std::function<void(std::int64_t)> observer;
    {
        std::lock_guard lock(m_signalMutex);
        // Copied out and called without either mutex held, so the observer may stage events or
        // raise signals itself.
        observer = m_storeObserver;
    }
    if (observer)
        observer(stored);
    const time_t now = m_clock->Now();
    // The first storing step of the process only sets the trigger. If that is at 23:50, a store at
    // 00:10 finds the midnight passed, moves the trigger to the following one and raises
    // maintenance once, however many midnights went by.
    if (!m_triggerArmed)
    {
        m_triggerArmed = true;
        m_nextTrigger = NextLocalMidnight(now);
    }
    else if (now >= m_nextTrigger)
    {
        m_nextTrigger = NextLocalMidnight(now);
        Raise(kMaintenance);
    }
}

void CEventLog::Purge()
{
    // Stays true over the whole purge, across all of its transactions, and is what Purging()
    // reports.
    m_purging = true;
    std::function<void(std::int64_t)> observer;
    {
        std::lock_guard lock(m_signalMutex);
        observer = m_purgeObserver;
    }
    try
    {
        if (Database* db = WorkerDatabase())
            PurgeEvents(*db, observer);
    }
    catch (const DatabaseError& e)
    {
        zp::log::Write(zp::log::Level::Error, kArea, "the purge of the event log failed: %s", e.what());
        m_workerDb.reset();
    }
    m_purging = false;
}

void CEventLog::Maintain()
{
    try
    {
        if (Database* db = WorkerDatabase())
            RunDailyMaintenance(*db, OleDateOf(m_clock->Now()));
    }
    catch (const DatabaseError& e)
    {
        zp::log::Write(zp::log::Level::Error, kArea, "the daily maintenance of the event log failed: %s",
                       e.what());
        m_workerDb.reset();
    }
    // Counts attempts: a run that failed or found no database is included.
    ++m_maintenanceRuns;
}

void CEventLog::Work()
{
    std::unique_lock lock(m_signalMutex);
    for (;;)
    {
        m_signalChanged.wait(lock, [this] { return m_signals != 0; });
        unsigned serving = 0;
        // The order of this list is the priority. New events come before stop, so those already
        // signalled get a storing step before the worker ends.
        for (unsigned signal : {kNewEvents, kStop, kPurge, kMaintenance})
            if (m_signals & signal)
            {
                serving = signal;
                break;
            }
        if (serving == kStop)
        {
            // Discards a purge or maintenance still pending, and leaves no signal that would keep
            // a waiter from seeing the worker idle.
            m_signals = 0;
            break;
        }
        // Staging after this point wakes the worker again.
        if (serving == kNewEvents)
            m_signals &= ~serving;
        // Set under the same lock hold that cleared the new-events flag, so no waiter can see a
        // moment with neither.
        m_busy = true;
        lock.unlock();
        if (serving == kNewEvents)
            StoreStaged();
        else if (serving == kPurge)
            Purge();
        else
            Maintain();
        lock.lock();
        // Purge and maintenance keep their flag until they are done, so a purge requested while
        // one runs is merged into it and not run a second time.
        if (serving != kNewEvents)
            m_signals &= ~serving;
        m_busy = false;
        m_signalChanged.notify_all();
    }
    m_busy = false;
    lock.unlock();
    m_workerDb.reset();
    {
        // Other threads may still be staging, and this handle belongs to them under the queue
        // lock; a later staging opens it again.
        std::lock_guard queue(m_queueLock);
        m_stagingDb.reset();
    }
    m_signalChanged.notify_all();
}
} // namespace zp::lathmere
