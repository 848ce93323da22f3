/*
 * Plans, stores, reads and deletes the threshold records, each step in a transaction of its own.
 * PlanFetch and StoreFetched stand on either side of the card request, with no lock held between
 * them, so the second looks again at what is stored before it adds anything. Records are found by
 * queries on their fields, while the collection's list keeps their age for cutting back; adding or
 * deleting a record must therefore change both. The transaction bodies set their results afresh,
 * so that a repeated run does not build on an earlier one.
 */
#include "EnhancedAlarmStore.h"

#include "EnhancedAlarmRecords.h"

#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"

#include <algorithm>
#include <set>
#include <utility>

namespace zp::sedgefall
{
namespace
{
using zp::objectstore::Member;
using zp::objectstore::Query;
using zp::objectstore::Ref;
using zp::server::RunSideTransaction;
using zp::server::Transaction;
using zp::server::TransactionKind;

constexpr std::size_t kExpectedRecords = 100;

// The collection, made with its root when missing (first use, not DBINIT).
CEnhAlarmCollection& CollectionOf(Transaction& tx)
{
    // A root can be there without a usable collection, so the root is created only when it is
    // missing but is pointed at the new collection in either case. This writes, so it belongs in
    // update transactions; the read-only bodies use RequireRoot instead.
    auto ref = tx.RootRef<CEnhAlarmCollection>(kEnhancedAlarmRoot);
    CEnhAlarmCollection* collection = ref ? tx.Get(ref) : nullptr;
    if (!collection)
    {
        if (!tx.FindRoot(kEnhancedAlarmRoot))
            tx.CreateRoot(kEnhancedAlarmRoot);
        collection = tx.New<CEnhAlarmCollection>();
        tx.SetRoot(kEnhancedAlarmRoot, Ref<CEnhAlarmCollection>(collection));
    }
    // The list is checked apart from the collection: an empty reference, or one to an object that
    // no longer exists, is replaced by a new list.
    if (!collection->m_elements || !tx.Exists(collection->m_elements))
        collection->m_elements = Ref<EnhAlarmList>(tx.New<EnhAlarmList>(kExpectedRecords));
    return *collection;
}

// The records that satisfy p in the order they were stored. Every record is in the collection's list,
// appended when it was made, and object ids rise with every object made: id order is list order.
std::vector<CEnhAlarmElement*> Find(Transaction& tx, zp::objectstore::Predicate p)
{
    Query<CEnhAlarmElement> query;
    query.Where(std::move(p));
    std::vector<CEnhAlarmElement*> found = tx.Select(query);
    // The query asks for no order, yet callers depend on one: ReadThreshold and DeleteThreshold
    // take the first match as the oldest.
    std::sort(found.begin(), found.end(),
              [](const CEnhAlarmElement* a, const CEnhAlarmElement* b) { return a->oid() < b->oid(); });
    return found;
}

// Matches any of the four ids whatever threshold index the record has. A zero id finds nothing
// stored by StoreFetched, since that skips zero ids.
std::vector<CEnhAlarmElement*> OfAlarms(Transaction& tx, const PortAlarmIds& ids)
{
    return Find(tx, Member(&CEnhAlarmElement::m_alarmID) == ids[0] ||
                        Member(&CEnhAlarmElement::m_alarmID) == ids[1] ||
                        Member(&CEnhAlarmElement::m_alarmID) == ids[2] ||
                        Member(&CEnhAlarmElement::m_alarmID) == ids[3]);
}

// Selects by port and not by the caller's alarm ids, so records of the port's other alarms are
// listed as well.
void ListPort(Transaction& tx, ULONG uid, std::vector<A::ThresholdList>& list)
{
    list.clear();
    for (const CEnhAlarmElement* e : Find(tx, Member(&CEnhAlarmElement::m_nwUID) == uid))
        list.push_back({static_cast<int>(e->m_alarmID), static_cast<short>(e->m_jbn1Thresh.usIndex),
                        static_cast<int>(e->m_jbn1Thresh.ulStartTime),
                        static_cast<int>(e->m_jbn1Thresh.ulStopTime)});
}

// Destroys records from the front of the list (the oldest) until kEnhKeepRecords remain.
void CutBack(Transaction& tx, CEnhAlarmCollection& collection)
{
    EnhAlarmList* elements = tx.Get(collection.m_elements);
    // The length is read once and counted down, so three records over the limit mean three turns.
    // Each record leaves the list and is then destroyed; an empty answer from RemoveFirst ends the
    // loop early.
    for (std::int64_t n = elements->Cardinality(); n > kEnhKeepRecords; --n)
    {
        const auto first = elements->RemoveFirst();
        if (!first)
            break;
        (void)tx.Delete(*first);
    }
}

// Folds every failure code into kEnhNoDatabase. ReadThreshold does not use it, because it has to
// tell a missing collection apart.
HRESULT ResultOf(std::int32_t code)
{
    return code == CALL_OK ? S_OK : kEnhNoDatabase;
}
} // namespace

// On success either plan.fetch is set and list is empty, or list holds the port's records and
// nothing is to be fetched. For ids 11, 12, 13, 14 with records stored for 11 at index 0 and 13 at
// index 2, requested becomes 0, 1, 0, 1 and fetch stays true; with all four stored the plan is
// cleared and the list is read.
HRESULT PlanFetch(zp::objectstore::Database& db, bool existOnly, ULONG uid, const PortAlarmIds& ids,
                  FetchPlan& plan, std::vector<A::ThresholdList>& list)
{
    plan = {};
    list.clear();
    // A list alone needs no write lock once the collection exists.
    if (existOnly &&
        RunSideTransaction(db, ZP_TX_LABEL("newenhalarm"), TransactionKind::ReadOnly,
                           [&](Transaction& tx)
                           {
                               (void)zp::server::RequireRoot<CEnhAlarmCollection>(tx, kEnhancedAlarmRoot);
                               // If this attempt fails, for instance because the collection does
                               // not exist yet, control falls through to the update transaction,
                               // which creates it and lists again.
                               ListPort(tx, uid, list);
                               return static_cast<std::int32_t>(CALL_OK);
                           }) == CALL_OK)
        return S_OK;
    const std::int32_t code =
        RunSideTransaction(db, ZP_TX_LABEL("newenhalarm"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               plan = {};
                               list.clear();
                               CEnhAlarmCollection& collection = CollectionOf(tx);
                               if (!existOnly)
                               {
                                   // Starts by asking for everything; each stored record then
                                   // strikes out its own index.
                                   plan.requested.fill(1);
                                   plan.fetch = true;
                                   if (!tx.Get(collection.m_elements)->Empty())
                                   {
                                       const auto matches = OfAlarms(tx, ids);
                                       if (matches.size() >= kJBN1NumThresholds)
                                           plan = {};
                                       // The stored index is used as an array position, so one out
                                       // of range is passed over.
                                       for (const CEnhAlarmElement* match : matches)
                                           if (match->m_jbn1Thresh.usIndex < kJBN1NumThresholds)
                                               plan.requested[match->m_jbn1Thresh.usIndex] = 0;
                                   }
                               }
                               if (!plan.fetch)
                                   ListPort(tx, uid, list);
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    if (code != CALL_OK)
    {
        // The body may have filled both before the transaction failed, so they are emptied and the
        // caller never acts on a plan that was not confirmed.
        plan = {};
        list.clear();
    }
    return ResultOf(code);
}

// With null statistics nothing is added and the call only lists the port.
HRESULT StoreFetched(zp::objectstore::Database& db, ULONG uid, const PortAlarmIds& ids,
                     const CardStatistics* statistics, std::vector<A::ThresholdList>& list)
{
    const std::int32_t code = RunSideTransaction(
        db, ZP_TX_LABEL("newenhalarm"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            CEnhAlarmCollection& collection = CollectionOf(tx);
            if (statistics)
            {
                EnhAlarmList* elements = tx.Get(collection.m_elements);
                // The cut comes before the look-up and the inserts: records added by this call are
                // not cut by it, and a record the cut destroyed is not taken for stored below.
                if (elements->Cardinality() >= kEnhCutAtRecords)
                    CutBack(tx, collection);
                // The thresholds already stored (by a call that fetched meanwhile) are kept as they are.
                std::set<std::pair<ULONG, USHORT>> stored;
                for (const CEnhAlarmElement* e : OfAlarms(tx, ids))
                    stored.emplace(e->m_alarmID, e->m_jbn1Thresh.usIndex);
                // Both counts come from the card and are capped at the array sizes before they
                // bound the loop and the copy.
                const USHORT count = std::min<USHORT>(statistics->numThresh, kJBN1NumThresholds);
                const USHORT points = std::min<USHORT>(statistics->numPoints, kJBN1MaxMeasurements);
                for (USHORT k = 0; k < count; ++k)
                {
                    const JBN1TSStc& thresh = statistics->thresh[k];
                    // The alarm id follows the record's own index, not its place in the answer:
                    // with ids 11, 12, 13, 14, a first record (k = 0) of index 2 is stored under
                    // 13, with its points taken from points[0].
                    const USHORT i = thresh.usIndex;
                    // The order of the tests matters: the range check guards ids[i], and emplace
                    // comes last so that only a pair about to be stored enters the set. It also
                    // drops a threshold that the card sends twice in one answer.
                    if (i >= kJBN1NumThresholds || ids[i] == 0 || !stored.emplace(ids[i], i).second)
                        continue;
                    auto* e = tx.New<CEnhAlarmElement>();
                    e->m_monPlanRev = statistics->revision;
                    e->m_jbn1Thresh = thresh;
                    std::copy_n(statistics->points[k], points, e->m_points);
                    e->m_numPoints = statistics->numPoints;
                    e->m_nwUID = uid;
                    e->m_alarmID = ids[i];
                    // Appending straight after creation keeps list order equal to object id order,
                    // on which Find relies, and makes the record reachable for CutBack.
                    elements->InsertLast(Ref<CEnhAlarmElement>(e));
                }
            }
            ListPort(tx, uid, list);
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK)
        list.clear();
    return ResultOf(code);
}

// Gives the oldest record with this alarm id and threshold index. out is written only on a match,
// and callers may use it only when the result is a success.
HRESULT ReadThreshold(zp::objectstore::Database& db, ULONG alarmId, USHORT index, StoredThreshold& out)
{
    HRESULT found = kEnhNoRecord;
    const std::int32_t code = RunSideTransaction(
        db, ZP_TX_LABEL("getthreshdata"), TransactionKind::ReadOnly,
        [&](Transaction& tx)
        {
            (void)zp::server::RequireRoot<CEnhAlarmCollection>(tx, kEnhancedAlarmRoot);
            found = kEnhNoRecord;
            for (const CEnhAlarmElement* e : Find(tx, Member(&CEnhAlarmElement::m_alarmID) == alarmId))
            {
                if (e->m_jbn1Thresh.usIndex != index)
                    continue;
                out.revision = e->m_monPlanRev;
                out.thresh = e->m_jbn1Thresh;
                out.numPoints = e->m_numPoints;
                // Bounds the copy by the array size, whatever count is stored.
                const std::size_t n = std::min<std::size_t>(e->m_numPoints, kJBN1MaxMeasurements);
                out.points.assign(e->m_points, e->m_points + n);
                found = S_OK;
                break;
            }
            return static_cast<std::int32_t>(CALL_OK);
        });
    // A collection never made simply holds no record, so this is answered as not found and not as
    // a database failure.
    if (code == CALL_NO_COLLECTION_EXISTS)
        return kEnhNoRecord;
    return code == CALL_OK ? found : kEnhNoDatabase;
}

// Deletes at most one record, the oldest with this alarm id; further ones stay until the call is
// repeated.
HRESULT DeleteThreshold(zp::objectstore::Database& db, ULONG alarmId)
{
    HRESULT found = kEnhNoRecord;
    const std::int32_t code =
        RunSideTransaction(db, ZP_TX_LABEL("delenhalarm"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               // Creates a missing collection, so a deletion on a database without
                               // one ends as kEnhNoRecord.
                               CEnhAlarmCollection& collection = CollectionOf(tx);
                               found = kEnhNoRecord;
                               const auto matches = Find(tx, Member(&CEnhAlarmElement::m_alarmID) == alarmId);
                               if (!matches.empty())
                               {
                                   CEnhAlarmElement* first = matches.front();
                                   // The list entry goes in the same transaction as the object;
                                   // otherwise the list would keep a reference to a destroyed
                                   // record, and CutBack would meet it later.
                                   tx.Get(collection.m_elements)->Remove(Ref<CEnhAlarmElement>(first->oid()));
                                   tx.Delete(first);
                                   found = S_OK;
                               }
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    return code == CALL_OK ? found : kEnhNoDatabase;
}
} // namespace zp::sedgefall
