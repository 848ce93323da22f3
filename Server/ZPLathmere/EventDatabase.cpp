/*
 * Sets up the event database, clears leftover result lists, converts stored times, keeps the purge
 * rule and removes events by it. Two roots carry the work: the event collection with its list, and
 * the maintenance settings, which refer to that collection. Functions that take a path go through
 * the side-server helpers and answer a code or a count; the purges run on an open Database and let
 * its errors through. RunDailyMaintenance copies the rule in a read-only transaction, then starts
 * at most one purge in an update transaction. Counts kept outside a transaction are reset inside
 * its body, so a repeated body does not count twice.
 */
#include "Server/ZPLathmere/EventDatabase.h"

#include "Server/SideServer/SideTransaction.h"
#include "Server/SideServer/TimeConversion.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Log/Log.h"
#include "ObjectStore/DatabaseError.h"
#include "ObjectStore/Transaction.h"

#include <charconv>
#include <optional>
#include <vector>

namespace zp::lathmere
{
using zp::objectstore::Database;
using zp::objectstore::Member;
using zp::objectstore::Query;
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::server::RequireRoot;
using zp::server::RunSideTransaction;

HRESULT CreateEventDatabase(const std::string& path)
{
    return zp::server::CreateSideDatabase(
        path, kEventSchemaVersion, ZP_TX_LABEL("tx_create_database"),
        [](Transaction& tx)
        {
            // The collection comes first because new settings store a reference to it. A root
            // whose object no longer exists is treated like a missing one, and objects that are
            // already there are left alone.
            auto collection = tx.RootRef<CEventCollection>(kEventCollectionRoot);
            if (!collection || !tx.Exists(collection))
            {
                auto* made = tx.New<CEventCollection>();
                made->m_pEvents = Ref<EventList>(tx.New<EventList>(100));
                collection = Ref<CEventCollection>(made);
                tx.SetRoot(kEventCollectionRoot, collection);
            }
            auto maintenance = tx.RootRef<CMaintenance>(kMaintenanceRoot);
            if (!maintenance || !tx.Exists(maintenance))
            {
                auto* settings = tx.New<CMaintenance>();
                settings->m_pEventCollection = collection;
                tx.SetRoot(kMaintenanceRoot, Ref<CMaintenance>(settings));
            }
        },
        true);
}

int SweepEventLists(const std::string& path)
{
    int removed = 0;
    const std::int32_t code =
        RunSideTransaction(path, ZP_TX_LABEL("tx1"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               removed = 0;
                               for (const std::string& name : tx.RootNames(kEventListRootPrefix))
                               {
                                   // The root is the way to the list, so the list goes before the
                                   // name. A root that gives no list still loses its name and is
                                   // counted.
                                   if (auto list = tx.RootRef<EventList>(name); list)
                                       tx.Delete(list);
                                   tx.DeleteRoot(name);
                                   ++removed;
                               }
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    // After a failure the counter may already have moved for roots that were not removed, so it is
    // reported only with CALL_OK.
    return code == CALL_OK ? removed : 0;
}

std::int32_t ConvertEventTimes(const std::string& path, const std::string& logPath)
{
    zp::server::TimeConversionJob job;
    job.logFile = logPath;
    job.missingCollectionLine = "ConvertTime(): ***ERROR*** No Event Collection!\n";
    job.records = [](Transaction& tx) -> std::optional<std::vector<zp::server::RecordConversion>>
    {
        auto collectionRef = tx.RootRef<CEventCollection>(kEventCollectionRoot);
        CEventCollection* collection = collectionRef ? tx.Get(collectionRef) : nullptr;
        EventList* list = collection ? tx.Get(collection->m_pEvents) : nullptr;
        // nullopt means that there is no list to convert. An empty list is a different case and
        // gives an empty vector.
        if (!list)
            return std::nullopt;
        std::vector<zp::server::RecordConversion> records;
        for (const Ref<CEvent>& ref : list->Values())
        {
            // The closure keeps the pointer that tx handed out, not the Ref, and does no lookup of
            // its own. An entry without an object answers false before anything is logged or
            // converted.
            CEvent* event = tx.Get(ref);
            records.push_back(
                [event](zp::server::CTimeConverter& c)
                {
                    if (!event)
                        return false;
                    c.Log().Write("$$$ Converting Event %d\n", static_cast<int>(event->m_lUID));
                    event->m_dateLoggedDate =
                        c.ToUtc("CEvent::m_dateLoggedDate,%lf,", event->m_dateLoggedDate);
                    return true;
                });
        }
        return records;
    };
    return zp::server::ConvertTime(path, job, ZP_TX_LABEL("convert_time"));
}

std::int32_t SetMaintenanceSettings(const std::string& path, const MaintenanceSettings& settings)
{
    return RunSideTransaction(path, ZP_TX_LABEL("txSetDBParam"), TransactionKind::Update,
                              [&](Transaction& tx)
                              {
                                  CMaintenance* stored =
                                      tx.Get(RequireRoot<CMaintenance>(tx, kMaintenanceRoot));
                                  // The values of the other rules stay as stored. With type
                                  // MAINTENANCE_EVENTS, eventsToLive 5000 and daysToLive 30, the
                                  // type and 5000 are written while the stored number of days is
                                  // not touched, so switching back later finds the old one.
                                  stored->m_nChangeType = settings.changeType;
                                  switch (settings.changeType)
                                  {
                                  case MAINTENANCE_DAYS:
                                      stored->m_nDaysToLive = settings.daysToLive;
                                      break;
                                  case MAINTENANCE_EVENTS:
                                      stored->m_nEventsToLive = settings.eventsToLive;
                                      break;
                                  case MAINTENANCE_SIZE:
                                      stored->m_nSizeToLive = settings.sizeToLive;
                                      break;
                                  // An unknown type is stored as it came, without a value;
                                  // RunDailyMaintenance then removes nothing.
                                  default:
                                      break;
                                  }
                                  return static_cast<std::int32_t>(CALL_OK);
                              });
}

std::int32_t GetMaintenanceSettings(const std::string& path, MaintenanceSettings& settings)
{
    return RunSideTransaction(path, ZP_TX_LABEL("txGetMaintParams"), TransactionKind::ReadOnly,
                              [&](Transaction& tx)
                              {
                                  const CMaintenance* stored =
                                      tx.Get(RequireRoot<CMaintenance>(tx, kMaintenanceRoot));
                                  settings.changeType = stored->m_nChangeType;
                                  settings.daysToLive = stored->m_nDaysToLive;
                                  settings.eventsToLive = stored->m_nEventsToLive;
                                  settings.sizeToLive = stored->m_nSizeToLive;
                                  return static_cast<std::int32_t>(CALL_OK);
                              });
}

DATE AgeCutOff(DATE nowUtc, LONG days)
{
    // Rounded as "%.3f" writes it, without a locale: to_chars never uses one.
    const double cutOff = nowUtc - static_cast<double>(days);
    // For nowUtc 45000.123456 and 30 days the difference 44970.123456 becomes the text "44970.123"
    // and is read back as 44970.123. One step of the third decimal is 86.4 seconds, so rounding
    // moves the cut-off by at most about 43 seconds.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, cutOff, std::chars_format::fixed, 3);
    double rounded = cutOff;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

namespace
{
// A plain copy of the stored settings. It outlives the read-only transaction that filled it, so
// the purge that follows can use it without the stored object.
struct Rule
{
    LONG m_nChangeType = 0;
    LONG m_nDaysToLive = 0;
    LONG m_nEventsToLive = 0;
    LONG m_nSizeToLive = 0;
    Ref<CEventCollection> m_pEventCollection;
};

// The event list of the collection the settings name, or nullptr.
EventList* EventsOf(Transaction& tx, const Rule& settings)
{
    CEventCollection* collection = tx.Get(settings.m_pEventCollection);
    return collection ? tx.Get(collection->m_pEvents) : nullptr;
}

// Removes the oldest event of the list; false when it was empty.
bool RemoveOldest(Transaction& tx, EventList& list)
{
    // The list is taken to be in order of age: its first entry counts as the oldest. The entry
    // leaves the list before the event is deleted, so no entry is left pointing at a deleted
    // event.
    const std::optional<Ref<CEvent>> first = list.RemoveFirst();
    if (!first)
        return false;
    tx.Delete(*first);
    return true;
}

// Removes the events logged strictly before the cut-off; one logged exactly at it stays. With a
// cut-off of 44970.5, an event at 44970.499 goes and one at 44970.5 is kept.
std::int64_t PurgeByDays(Database& db, const Rule& settings, DATE nowUtc)
{
    std::int64_t removed = 0;
    RunTransaction(db, ZP_TX_LABEL("txPurgeEventsByDay"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       removed = 0;
                       EventList* list = EventsOf(tx, settings);
                       if (!list)
                           return;
                       const DATE cutOff = AgeCutOff(nowUtc, settings.m_nDaysToLive);
                       // The query is limited to members of this list, so events that are not in
                       // the collection are not touched, however old they are.
                       for (CEvent* event : tx.Select(Query<CEvent>()
                                                          .Where(Member(&CEvent::m_dateLoggedDate) < cutOff)
                                                          .In(Ref<EventList>(list))))
                       {
                           list->Remove(Ref<CEvent>(event));
                           tx.Delete(event);
                           ++removed;
                       }
                   });
    return removed;
}

// Keeps the last m_nEventsToLive entries and deletes the surplus from the front of the list. With
// 1250 entries and a value of 1000 the first 250 go; with 1000 or fewer nothing happens.
std::int64_t PurgeByNumber(Database& db, const Rule& settings)
{
    std::int64_t removed = 0;
    RunTransaction(db, ZP_TX_LABEL("txPurgeEventsByNumber"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       removed = 0;
                       EventList* list = EventsOf(tx, settings);
                       if (!list)
                           return;
                       // A negative value counts as 0 and empties the list. Without this, n - keep
                       // would ask for more entries than the list holds.
                       const std::int64_t keep = settings.m_nEventsToLive < 0 ? 0 : settings.m_nEventsToLive;
                       if (const std::int64_t n = list->Cardinality(); n > keep)
                           removed = tx.DeleteFirst(*list, n - keep);
                   });
    return removed;
}

// Starts only once the database has reached its size limit, then removes events from the front
// until enough of the file is free or the list is empty. All removals share one transaction.
std::int64_t PurgeBySize(Database& db, const Rule& settings)
{
    std::int64_t removed = 0;
    RunTransaction(db, ZP_TX_LABEL("txPurgeEventsBySize"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       removed = 0;
                       EventList* list = EventsOf(tx, settings);
                       if (!list)
                           return;
                       // The setting counts units of 1,000,000 bytes: 200 gives a limit of
                       // 200,000,000 and a target of 10,000,000 free bytes. The value is widened
                       // before the multiplication because a 32-bit product would overflow from
                       // 2148 on.
                       const std::int64_t limit = static_cast<std::int64_t>(settings.m_nSizeToLive) * 1000000;
                       const std::int64_t target = limit * 5 / 100;
                       if (tx.Size().m_totalBytes < limit)
                           return;
                       // The size is asked again before each removal, since how much space one
                       // event gives back is not known beforehand. With a setting of 0 the target
                       // is 0 and the loop ends at once.
                       while (tx.Size().m_freeBytes < target && RemoveOldest(tx, *list))
                           ++removed;
                   });
    return removed;
}
} // namespace

std::int64_t RunDailyMaintenance(Database& db, DATE nowUtc)
{
    std::optional<Rule> settings;
    RunTransaction(db, ZP_TX_LABEL("txEventLogged"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       // Emptied at the start, so that a repeated body which finds no settings
                       // cannot leave the copy of an earlier run behind.
                       settings.reset();
                       auto ref = tx.RootRef<CMaintenance>(kMaintenanceRoot);
                       if (const CMaintenance* stored = ref ? tx.Get(ref) : nullptr)
                       {
                           settings.emplace();
                           settings->m_nChangeType = stored->m_nChangeType;
                           settings->m_nDaysToLive = stored->m_nDaysToLive;
                           settings->m_nEventsToLive = stored->m_nEventsToLive;
                           settings->m_nSizeToLive = stored->m_nSizeToLive;
                           settings->m_pEventCollection = stored->m_pEventCollection;
                       }
                   });
    if (!settings)
        return 0;
    // The rule was read in a transaction that has ended. A change stored from here on takes effect
    // at the next run.
    switch (settings->m_nChangeType)
    {
    case MAINTENANCE_DAYS:
        return PurgeByDays(db, *settings, nowUtc);
    case MAINTENANCE_EVENTS:
        return PurgeByNumber(db, *settings);
    case MAINTENANCE_SIZE:
        return PurgeBySize(db, *settings);
    default:
        return 0;
    }
}

// Each round deletes up to `batch` events and commits. With 250 events and a batch of 100 the
// rounds remove 100, 100 and 50. `batch` has to be above 0, or the list never becomes empty and
// the loop does not end. An error in a later round leaves the earlier rounds committed.
std::int64_t PurgeEvents(Database& db, const std::function<void(std::int64_t)>& onBatch, std::int64_t batch)
{
    std::int64_t total = 0;
    for (bool last = false; !last;)
    {
        std::int64_t removed = 0;
        RunTransaction(db, ZP_TX_LABEL("txPurge"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           removed = 0;
                           // Set before the early return, so that a missing collection or list
                           // ends the loop.
                           last = true;
                           auto ref = tx.RootRef<CEventCollection>(kEventCollectionRoot);
                           CEventCollection* collection = ref ? tx.Get(ref) : nullptr;
                           EventList* list = collection ? tx.Get(collection->m_pEvents) : nullptr;
                           if (!list)
                               return;
                           // The oldest events with their list entries in set-based statements.
                           removed = tx.DeleteFirst(*list, batch);
                           // Tested in the same transaction, so 200 events take two rounds of 100
                           // and no empty third one. Events added to the list between rounds keep
                           // the loop going.
                           last = list->Empty();
                       });
        total += removed;
        // Runs after the transaction has ended, so the callback does not hold it open. An already
        // empty log still reports one round with 0.
        if (onBatch)
            onBatch(removed);
    }
    return total;
}
} // namespace zp::lathmere
