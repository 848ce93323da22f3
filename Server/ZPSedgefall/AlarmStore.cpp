/*
 * Keeps the alarm records in the object store and applies the rules by which they are raised,
 * updated, acknowledged, renamed and reconciled. The public functions that touch the database each
 * run one side transaction, whose body finds the collection through the root and works through the
 * helpers of the unnamed namespace. ApplyRaise, ApplyUpdate and ApplyAck hold the change rules, so
 * a single change and a batch of them follow the same ones. Results leave a transaction as plain
 * copies (Project, RemovedOf), never as pointers to stored records. A body may run more than once,
 * so it rebuilds its results on each attempt.
 */
#include "AlarmStore.h"

#include "AlarmDisplayNames.h"
#include "AlarmRecords.h"

#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"

#include <algorithm>
#include <map>
#include <set>

namespace zp::sedgefall
{
namespace
{
using zp::objectstore::Member;
using zp::objectstore::Query;
using zp::objectstore::Ref;
using zp::server::RequireRoot;
using zp::server::RunSideTransaction;
using zp::server::Transaction;
using zp::server::TransactionKind;

// Every code other than CALL_OK becomes the same failure, so a caller learns that the transaction
// failed but not why.
HRESULT ResultOf(std::int32_t code)
{
    return code == CALL_OK ? S_OK : kAlarmDatabaseFailure;
}

// Throws when the root or its list is absent, so the helpers can use m_alarms without testing it.
// The transaction bodies call this before they change anything.
CAlarmCollection& Collection(Transaction& tx)
{
    CAlarmCollection* collection = tx.Get(RequireRoot<CAlarmCollection>(tx, kAlarmRoot));
    if (!collection || !collection->m_alarms)
        throw zp::server::CMissingCollection(kAlarmRoot);
    return *collection;
}

// The stored alarms that satisfy a predicate, in list order (ids rise with the list). Every stored alarm is
// in the collection's list (a removal deletes the record in the same transaction), so the lookup asks the
// records' own indexes rather than walking the list.
std::vector<CAlarmElement*> Find(Transaction& tx, CAlarmCollection&, zp::objectstore::Predicate p)
{
    Query<CAlarmElement> query;
    // The ascending order matters to callers that take front(): with several matches they get the
    // lowest id, which ApplyUpdate treats as the oldest alarm.
    query.Where(std::move(p)).OrderBy(&CAlarmElement::m_alarmID);
    return tx.Select(query);
}

// Reads through the collection's list rather than by a predicate, for the callers that need the
// whole set in id order.
std::vector<CAlarmElement*> All(Transaction& tx, CAlarmCollection& collection)
{
    Query<CAlarmElement> query;
    query.In(collection.m_alarms).OrderBy(&CAlarmElement::m_alarmID);
    return tx.Select(query);
}

void Remove(Transaction& tx, CAlarmCollection& collection, CAlarmElement* alarm)
{
    // The list entry goes first, while the record's oid can still be read, and the record after
    // it. Doing only one of the two would break the rule Find relies on, that records and list
    // entries match. The pointer must not be used afterwards, so callers take RemovedOf before
    // they call this.
    tx.Get(collection.m_alarms)->Remove(Ref<CAlarmElement>(alarm->oid()));
    tx.Delete(alarm);
}

RemovedAlarm RemovedOf(const CAlarmElement& alarm)
{
    return {alarm.m_alarmID, alarm.m_guid, alarm.m_event};
}

// Sorts one alarm for the caller to deal with and changes nothing in the store. An alarm that
// needs no acknowledgement is listed with its id, guid and event, any other by its id alone.
void Collect(const CAlarmElement& alarm, Reconciliation& out)
{
    if (alarm.m_ackRequired == 0)
        out.clear.push_back(RemovedOf(alarm));
    else
        out.acknowledge.push_back(alarm.m_alarmID);
}

// The change rules inside a transaction that is open, so that one change or several in a row share it.
A::ALARMDISPLAYINFO ApplyRaise(Transaction& tx, CAlarmCollection& collection, const A::ALARMINFO& info)
{
    // The record is complete before it is stored: its row and index entries are written once, not first
    // with empty values and then again at commit.
    CAlarmElement record;
    record.m_guid = info.UID;
    record.m_alarmID = collection.HandOutId();
    record.m_ackState = 0;
    record.m_ackBy = " ";
    record.m_ackRequired = info.ACK_REQUIRED;
    record.m_source = info.SOURCE;
    // Both times and both types start out equal, so the first update is measured against the type
    // the alarm was raised with.
    record.m_alarmTime = record.m_updateTime = info.ALARMTIME;
    record.m_currentType = record.m_highestType = info.CURRENT_TYPE;
    record.m_event = info.EVENT;
    record.m_hidden = 0;
    auto* alarm = tx.New<CAlarmElement>(record);
    // Appending keeps the list in the order in which ids were handed out.
    tx.Get(collection.m_alarms)->InsertLast(Ref<CAlarmElement>(alarm));
    return Project(*alarm);
}

// Update by id (cases A, B, C) or, with id 0, the clear by source name (the caller checked the event).
UpdateOutcome ApplyUpdate(Transaction& tx, CAlarmCollection& collection, std::int32_t id,
                          const A::ALARMINFO& info, bool allowDeEscalation)
{
    // At most one of removed and changed is filled in. If neither is, no record matched and
    // nothing was stored.
    UpdateOutcome outcome;
    if (id == 0)
    {
        // A clear by source name: the oldest record of that source, whatever its element or event.
        const auto found = Find(tx, collection, Member(&CAlarmElement::m_source) == info.SOURCE);
        // One call removes one record. If a source has alarms 4 and 9, this call removes 4, and 9
        // stays until another clear comes.
        if (!found.empty())
        {
            outcome.removed = RemovedOf(*found.front());
            Remove(tx, collection, found.front());
        }
        return outcome;
    }
    const auto found = Find(tx, collection, Member(&CAlarmElement::m_alarmID) == id);
    if (found.empty())
        return outcome;
    CAlarmElement& alarm = *found.front();
    // Tested before the cleared type, so with this flag the record is kept whatever type the
    // update carries. The incoming type goes to the highest type, even if that lowers it, while
    // the current type becomes cleared. The acknowledgement starts again, but whether one is
    // required stays as it was.
    if (allowDeEscalation)
    {
        alarm.m_ackState = 0;
        alarm.m_updateTime = info.ALARMTIME;
        alarm.m_currentType = A::ALARMS_CLEARED;
        alarm.m_event = info.EVENT;
        alarm.m_highestType = info.CURRENT_TYPE;
    }
    else if (info.CURRENT_TYPE == A::ALARMS_CLEARED)
    {
        // Copied before the removal, since the record is gone after it.
        outcome.removed = RemovedOf(alarm);
        Remove(tx, collection, &alarm);
        return outcome;
    }
    else
    {
        alarm.m_updateTime = info.ALARMTIME;
        alarm.m_event = info.EVENT;
        alarm.m_currentType = info.CURRENT_TYPE;
        // The highest type only rises in this branch. With a highest type of 3, an update of type
        // 5 makes it 5 and resets the acknowledgement. A following update of type 4 changes the
        // current type, time and event, but leaves the highest at 5.
        if (info.CURRENT_TYPE > alarm.m_highestType)
        {
            alarm.m_highestType = info.CURRENT_TYPE;
            alarm.m_ackState = 0;
            // An escalation can add the need for an acknowledgement but not take it away: a stored
            // 1 stays 1 even when the update carries 0.
            if (alarm.m_ackRequired == 0)
                alarm.m_ackRequired = info.ACK_REQUIRED;
        }
        else if (info.ACK_REQUIRED != 0)
        {
            // Without a rise in type, an update that asks for an acknowledgement still reopens the
            // alarm, so an earlier acknowledgement does not cover it.
            alarm.m_ackState = 0;
            alarm.m_ackRequired = 1;
        }
    }
    outcome.changed = Project(alarm);
    return outcome;
}

// Acknowledge: with acknowledged, the record is removed.
std::optional<RemovedAlarm> ApplyAck(Transaction& tx, CAlarmCollection& collection, std::int32_t id,
                                     bool acknowledged)
{
    const auto found = Find(tx, collection, Member(&CAlarmElement::m_alarmID) == id);
    // An unknown id and a call without the flag both give an empty result and leave the store as
    // it was.
    if (found.empty() || !acknowledged)
        return std::nullopt;
    RemovedAlarm removed = RemovedOf(*found.front());
    Remove(tx, collection, found.front());
    return removed;
}
// The key's record, when a call of that sender and number was taken before.
const CAlarmCallTaken* TakenCall(Transaction& tx, const std::string& sender, std::int64_t row)
{
    const auto found = tx.Select(
        Query<CAlarmCallTaken>()
            .Where(Member(&CAlarmCallTaken::m_row) == row && Member(&CAlarmCallTaken::m_sender) == sender)
            .Limit(1));
    return found.empty() ? nullptr : found.front();
}

// A few of the sender's records below its window at a time, so that none grows without end.
void ForgetOldCalls(Transaction& tx, const std::string& sender, std::int64_t newest)
{
    // Up to this point no positive row can lie below the window. With a window of 100 and a newest
    // row of 250, rows below 150 may be deleted and row 150 itself stays.
    if (newest <= kCallKeyWindow)
        return;
    // The limit bounds the work added to one batch; what is left over waits for a later batch of
    // the same sender. Once its record is deleted, a row is no longer recognised as a repeat.
    for (CAlarmCallTaken* old :
         tx.Select(Query<CAlarmCallTaken>()
                       .Where(Member(&CAlarmCallTaken::m_row) < newest - kCallKeyWindow &&
                              Member(&CAlarmCallTaken::m_sender) == sender)
                       .Limit(64)))
        tx.Delete(old);
}
} // namespace

// Counts UTF-8 characters, not bytes, and cuts only where a new character begins, so a character
// of several bytes is never split.
std::string CutSourceName(const std::string& name)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(name[i]);
        // Continuation bytes have the form 10xxxxxx. For the two bytes C3 A9, C3 masks to C0 and
        // is counted, A9 masks to 80 and is passed over, which makes one character.
        if ((byte & 0xC0) != 0x80) // the first byte of a character
        {
            // Reached only when a further character begins, so a name of exactly the maximum
            // length is returned whole.
            if (characters == kMaxSourceNameCharacters)
                return name.substr(0, i);
            ++characters;
        }
    }
    return name;
}

// The display names are worked out here from the stored type and event numbers. The hidden flag is
// not carried over, so a caller that must leave out hidden alarms has to test the record itself.
A::ALARMDISPLAYINFO Project(const CAlarmElement& alarm)
{
    A::ALARMDISPLAYINFO d;
    d.ID = alarm.m_alarmID;
    d.UID = alarm.m_guid;
    d.ACK = alarm.m_ackState;
    d.ACK_BY = alarm.m_ackBy;
    d.ACK_REQUIRED = alarm.m_ackRequired;
    d.CURRENT_TYPE = alarm.m_currentType;
    d.HIGHEST_TYPE = alarm.m_highestType;
    d.CURRENT_DISPLAY_TYPE = CAlarmDisplayNames::AlarmTypeName(alarm.m_currentType);
    d.HIGHEST_DISPLAY_TYPE = CAlarmDisplayNames::AlarmTypeName(alarm.m_highestType);
    d.SOURCE = alarm.m_source;
    d.EVENT_DISPLAY_TYPE = CAlarmDisplayNames::EventTypeName(alarm.m_event);
    d.ALARMTIME = alarm.m_alarmTime;
    d.UPDATETIME = alarm.m_updateTime;
    d.EVENT = alarm.m_event;
    return d;
}

HRESULT StoreNewAlarm(zp::objectstore::Database& db, const A::ALARMINFO& info, A::ALARMDISPLAYINFO& display)
{
    std::vector<A::ALARMDISPLAYINFO> displays;
    // A batch of one. On success there is one display for each info, so front() is valid.
    const HRESULT hr = StoreNewAlarms(db, {info}, displays);
    display = SUCCEEDED(hr) ? displays.front() : A::ALARMDISPLAYINFO{};
    return hr;
}

HRESULT StoreNewAlarms(zp::objectstore::Database& db, const std::vector<A::ALARMINFO>& infos,
                       std::vector<A::ALARMDISPLAYINFO>& displays)
{
    const std::int32_t code = RunSideTransaction(db, ZP_TX_LABEL("newalarm"), TransactionKind::Update,
                                                 [&](Transaction& tx)
                                                 {
                                                     // Begun again from the start when the transaction is
                                                     // retried.
                                                     displays.clear();
                                                     CAlarmCollection& collection = Collection(tx);
                                                     // The displays come out in the order of infos. All
                                                     // the alarms share the transaction, so either all of
                                                     // them are stored or none.
                                                     for (const A::ALARMINFO& info : infos)
                                                         displays.push_back(ApplyRaise(tx, collection, info));
                                                     return static_cast<std::int32_t>(CALL_OK);
                                                 });
    // An attempt that did not commit may have left displays of alarms that were never stored.
    if (code != CALL_OK)
        displays.clear();
    return ResultOf(code);
}

HRESULT StoreUpdateAlarm(zp::objectstore::Database& db, std::int32_t id, const A::ALARMINFO& info,
                         bool allowDeEscalation, UpdateOutcome& outcome)
{
    outcome = {};
    // Id 0 means a clear by source name, which is allowed for port threshold events only. Other
    // events succeed with an empty outcome and open no transaction.
    if (id == 0 && !IsPortThresholdEvent(info.EVENT))
        return S_OK;
    const std::int32_t code = RunSideTransaction(
        db, id == 0 ? ZP_TX_LABEL("delalrm") : ZP_TX_LABEL("updalrm"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            // The assignment replaces the whole outcome, so a retry leaves nothing of the attempt
            // before it.
            outcome = ApplyUpdate(tx, Collection(tx), id, info, allowDeEscalation);
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK)
        outcome = {};
    return ResultOf(code);
}

HRESULT StoreUpdateAck(zp::objectstore::Database& db, std::int32_t id, bool acknowledged,
                       std::optional<RemovedAlarm>& removed)
{
    removed.reset();
    const std::int32_t code = RunSideTransaction(db, ZP_TX_LABEL("updack"), TransactionKind::Update,
                                                 [&](Transaction& tx)
                                                 {
                                                     removed = ApplyAck(tx, Collection(tx), id, acknowledged);
                                                     return static_cast<std::int32_t>(CALL_OK);
                                                 });
    if (code != CALL_OK)
        removed.reset();
    return ResultOf(code);
}

HRESULT StoreAlarmChanges(zp::objectstore::Database& db, const std::vector<AlarmChange>& changes,
                          std::vector<AlarmChangeOutcome>& outcomes)
{
    const std::int32_t code = RunSideTransaction(
        db, ZP_TX_LABEL("alarmchanges"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            // Begun again from the start when the transaction is retried.
            outcomes.clear();
            CAlarmCollection& collection = Collection(tx);
            std::map<std::string, std::int64_t> newest; // per keyed sender in this batch
            for (const AlarmChange& change : changes)
            {
                // Added before the repeat test, so that outcomes[i] belongs to changes[i] even for
                // a change that is skipped. The reference is used only until the next round, whose
                // emplace_back may move the elements.
                AlarmChangeOutcome& out = outcomes.emplace_back();
                if (change.keyed())
                {
                    // A repeat is answered from the stored record and not applied again. If row 7
                    // of a sender raised alarm 12, sending row 7 again gives firstId 12 and raises
                    // nothing. For a call that raised no alarm, firstId is 0.
                    if (const CAlarmCallTaken* taken = TakenCall(tx, change.sender, change.row))
                    {
                        out.repeated = true;
                        out.firstId = taken->m_alarmID;
                        continue;
                    }
                    std::int64_t& top = newest[change.sender];
                    top = std::max(top, change.row);
                }
                switch (change.kind)
                {
                // Raise and Update read info, so it must be set for them; Acknowledge does not
                // touch it.
                case AlarmChangeKind::Raise:
                    out.raised = ApplyRaise(tx, collection, *change.info);
                    break;
                case AlarmChangeKind::Update:
                    // The same rule for id 0 as in StoreUpdateAlarm. A change left out here still
                    // has its key recorded below.
                    if (change.id != 0 || IsPortThresholdEvent(change.info->EVENT))
                        out.update = ApplyUpdate(tx, collection, change.id, *change.info, change.flag);
                    break;
                case AlarmChangeKind::Acknowledge:
                    // The flag means acknowledged here, but allowDeEscalation for an update.
                    out.update.removed = ApplyAck(tx, collection, change.id, change.flag);
                    break;
                }
                if (change.keyed())
                {
                    // Stored in the same transaction as the change itself, so a key is on record
                    // exactly when its change was committed. Two transactions could leave one
                    // without the other.
                    CAlarmCallTaken record;
                    record.m_sender = change.sender;
                    record.m_row = change.row;
                    record.m_alarmID = out.raised ? out.raised->ID : 0;
                    tx.New<CAlarmCallTaken>(record);
                }
            }
            // Done once for each sender after the whole batch, with the highest row it brought.
            for (const auto& [sender, top] : newest)
                ForgetOldCalls(tx, sender, top);
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK)
        outcomes.clear();
    return ResultOf(code);
}

HRESULT StoreUpdateSource(zp::objectstore::Database& db, std::int32_t uid, const std::string& name,
                          bool& renamed)
{
    renamed = false;
    const std::int32_t code =
        RunSideTransaction(db, ZP_TX_LABEL("updsrcname"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               CAlarmCollection& collection = Collection(tx);
                               const auto found = Find(tx, collection, Member(&CAlarmElement::m_guid) == uid);
                               for (CAlarmElement* alarm : found)
                                   alarm->m_source = name;
                               // Tells whether any alarm has this uid, not whether its name was
                               // different before.
                               renamed = !found.empty();
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    if (code != CALL_OK)
        renamed = false;
    return ResultOf(code);
}

HRESULT ReadActiveAlarms(zp::objectstore::Database& db,
                         const std::function<bool(const A::ALARMDISPLAYINFO&)>& send)
{
    // The records are read first and sent after the transaction ends: no transaction stays open across a
    // call to a client.
    std::vector<A::ALARMDISPLAYINFO> records;
    const std::int32_t code = RunSideTransaction(db, ZP_TX_LABEL("sndalrms"), TransactionKind::ReadOnly,
                                                 [&](Transaction& tx)
                                                 {
                                                     records.clear();
                                                     // Hidden alarms are left out here, while the record
                                                     // is at hand, because the projected copy does not
                                                     // show the flag.
                                                     for (CAlarmElement* alarm : All(tx, Collection(tx)))
                                                         if (alarm->m_hidden == 0)
                                                             records.push_back(Project(*alarm));
                                                     return static_cast<std::int32_t>(CALL_OK);
                                                 });
    if (code != CALL_OK)
        return kAlarmDatabaseFailure;
    // A false from send ends the list early, but the result is still S_OK: it speaks for the read,
    // not for the delivery.
    for (const auto& record : records)
        if (!send(record))
            break;
    return S_OK;
}

HRESULT CollectCheckAlarms(zp::objectstore::Database& db, std::int32_t uid,
                           const std::vector<std::int32_t>& ids, std::vector<bool>& found,
                           Reconciliation& out)
{
    const std::int32_t code = RunSideTransaction(
        db, ZP_TX_LABEL("almmgr_check_alarms"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            // Set up inside the body so that a retry starts with all flags false. The flags follow
            // the order of ids and have meaning only when the call succeeds.
            found.assign(ids.size(), false);
            out = {};
            // Only alarms of this uid are looked at, so an id that belongs to another element
            // stays marked as not found.
            for (CAlarmElement* alarm : Find(tx, Collection(tx), Member(&CAlarmElement::m_guid) == uid))
            {
                bool listed = false;
                // Stops at the first match. With ids 5, 8, 5 and a stored alarm 5, only the first
                // flag is set.
                for (std::size_t i = 0; i < ids.size() && !listed; ++i)
                    if (ids[i] == alarm->m_alarmID)
                        listed = found[i] = true;
                // The store has this alarm but the caller did not list it, so it goes to the
                // caller to be cleared or acknowledged.
                if (!listed)
                    Collect(*alarm, out);
            }
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK)
    {
        out = {};
        return kAlarmDatabaseFailure;
    }
    return S_OK;
}

HRESULT CollectCheckElements(zp::objectstore::Database& db, const std::vector<std::int32_t>& uids,
                             Reconciliation& out)
{
    // Built once, outside the body, since retries do not change it. Duplicate uids do no harm, and
    // with an empty list every stored alarm counts as unknown and is collected.
    const std::set<std::int32_t> known(uids.begin(), uids.end());
    const std::int32_t code =
        RunSideTransaction(db, ZP_TX_LABEL("almmgr_chk_elements"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               out = {};
                               for (CAlarmElement* alarm : All(tx, Collection(tx)))
                                   if (!known.contains(alarm->m_guid))
                                       Collect(*alarm, out);
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    if (code != CALL_OK)
    {
        // Lists from an attempt that failed must not lead the caller to clear or acknowledge
        // alarms.
        out = {};
        return kAlarmDatabaseFailure;
    }
    return S_OK;
}
} // namespace zp::sedgefall
