// The control unit between the database and the hardware: the stored settings pushed to the unit, the
// unit's description read back, the slot checks and the card list. The element's sides of each operation
// (what the unit calls need, read before them, and what they found, stored after them) and the runners that
// make the calls (QNBUnitWork.h) between two transactions of their own, so that no update transaction is
// open while the unit is asked.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>

namespace zp::server
{
namespace
{
// Carries a control unit's settings between its stored element and the device in three steps: a
// short read-only transaction copies what the device calls need into a plain record, the calls
// work on that record alone, and an update transaction finds the element again by uid and stores
// the outcome. The begin and end methods are the two transaction sides, and the run functions put
// them in order. Push and refresh requests made inside a transaction are only queued until the
// outermost one is over. A slot notice chains a push, a slot check and the repair of swapped
// cards, which works from the check's table.
constexpr int kPushLogSeverity = 2;
constexpr const char* kPushingProperties = "Pushing properties to hardware";
constexpr double kSnmpRevision = 2.3;

// The children of `uid` in the hierarchy: each visited until `visit` answers false. The first-child call's
// result (the hierarchy's "no child" among them), or E_UNEXPECTED without a hierarchy.
template <class Visit> HRESULT for_each_child(LONG uid, Visit visit)
{
    const auto tree = element_hierarchy();
    if (!tree)
        return E_UNEXPECTED;
    LONG child = 0;
    const HRESULT hr = tree->GetFirstChild(uid, child);
    if (FAILED(hr))
        return hr;
    LONG next = 0;
    // The next child is looked up from the one just visited, so a visit must not take its child
    // out of the hierarchy.
    while (visit(child) && SUCCEEDED(tree->GetNext(child, next)))
        child = next;
    // The failure of GetNext that ends the walk is not reported; this is still the first-child
    // call's code.
    return hr;
}
} // namespace

// Reads the entries of slots 1 to slotCount - 1 (16 slots: 1 to 15; a count of 0 or 1: none) and
// writes back those for which `change` answers true. A failed read ends the walk at once, and the
// entries written before it stay written.
HRESULT rewrite_slots(IQNBConfig& config, USHORT slotCount,
                      const std::function<bool(QNBSlotInfoStc&)>& change)
{
    HRESULT kept = S_OK;
    for (USHORT slot = 1; slot < slotCount; ++slot)
    {
        QNBSlotInfoStc entry{};
        if (const HRESULT hr = config.GetSlotInfo(slot, &entry); FAILED(hr))
            return hr;
        if (change(entry))
            kept = config.PutSlotInfo(slot, entry);
    }
    return kept;
}

// Opens the caller's database a second time by path and runs the work in an update transaction of
// its own there. The work's code is only kept in `result`, so run_transaction does not learn of a
// failure from it; a failure to open or to run gives `databaseError` instead.
HRESULT run_unit_frame(Transaction& tx, const TransactionLabel& label, HRESULT databaseError,
                       const std::function<HRESULT(Transaction&)>& work)
{
    DatabasePtr db;
    if (FAILED(open_database(tx.path(), false, db)))
        return databaseError;
    HRESULT result = E_UNEXPECTED;
    const HRESULT hr = run_transaction(*db, label, TransactionKind::Update,
                                       [&](Transaction& inner) { result = work(inner); });
    close_database(db);
    return FAILED(hr) ? databaseError : result;
}

// Finds the unit by uid inside the new transaction, so callers keep a path and a uid across device
// calls and never an element pointer. ZPS_E_NO_SUCH_ELEMENT tells them that the unit has gone,
// which the run functions treat apart from other failures.
HRESULT in_unit_frame(const std::string& path, LONG uid, const TransactionLabel& label, HRESULT databaseError,
                      TransactionKind kind, const std::function<HRESULT(Transaction&, CQNB&)>& body)
{
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return databaseError;
    HRESULT result = ZPS_E_NO_SUCH_ELEMENT;
    const HRESULT hr = run_transaction(*db, label, kind,
                                       [&](Transaction& tx)
                                       {
                                           // Set again inside the body, so that a repeated run
                                           // that no longer finds the unit would not return the
                                           // code of an earlier one.
                                           result = ZPS_E_NO_SUCH_ELEMENT;
                                           // The cast gives null for a missing element as well as
                                           // for one of another class, and both leave the preset
                                           // result standing.
                                           auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid));
                                           if (unit && unit->get_type() == ELEMENT_QNB)
                                               result = body(tx, *unit);
                                       });
    close_database(db);
    return FAILED(hr) ? databaseError : result;
}

bool CQNB::is_snmp_supported() const
{
    // Judged by the stored software revision, thus by what the last read-back found: a revision
    // read as 2.3 passes, 2.2 does not.
    return read_version_number(m_hardware.get_software_revision()) >= kSnmpRevision;
}

void CQNB::store_label(Transaction& tx, const std::string& label)
{
    auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
    if (!labels)
        return;
    // The label as stored already (the usual case of a read-back) is left alone: rewriting it would make
    // the transaction write, and its commit wait for the disk, for nothing.
    if (const auto stored = labels->PickAll(m_lUID); stored.size() == 1 && stored.front().str() == label)
        return;
    // One uid can have several labels in this dictionary, so an insertion alone would add a second
    // one beside the old.
    labels->RemoveAll(m_lUID);
    labels->Insert(m_lUID, os_CString(label));
}

UnitLink CQNB::unit_link(const std::string& address) const
{
    UnitLink link;
    link.uid = m_lUID;
    link.eventSink = m_eventSink;
    link.storedAddress = m_comm.get_ip_address();
    // An empty address means the stored one; with any other text the link carries both, the given
    // one as the unit address.
    link.unitAddress = address.empty() ? link.storedAddress : address;
    return link;
}

// Copies everything the push needs while the element is at hand, since push_to_unit later runs
// with no transaction. It takes over the work record, which is destroyed on return; only its text
// lives on, in the link.
UnitPush CQNB::push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    UnitPush push;
    push.link = unit_link();
    // The calls go to the work record's text, the unit's address as the caller gave it.
    push.link.unitAddress = event ? event->m_text : std::string();
    log_unit(kPushingProperties, kPushLogSeverity, m_lUID);
    push.label = get_label(tx);
    push.location = m_general.m_location.str();
    push.notes = m_notes.str();
    push.watchdogTime = m_advanced.m_watchdogTime;
    push.snmpSupported = is_snmp_supported();
    push.snmpEnabled = m_snmpEnabled;
    // Uses the effective value rather than the stored m_limitsEnabled flag that refresh_begin
    // copies.
    push.limitsOn = m_status.effective_limits() != 0;
    return push;
}

HRESULT CQNB::push_end(Transaction& tx, const UnitPush& push)
{
    // After a failed push neither the state is passed down nor a notification sent.
    if (FAILED(push.result))
        return push.result;
    const HRESULT hr = propagate_parent_state(tx);
    // Sent even when passing the state down failed; that failure is still what the caller gets.
    notify_name_and_state(tx, true);
    return hr;
}

// Owns `raw` and deletes it on return. The queued work captures path, uid and address by value
// because neither the transaction nor this element may be used once the transaction has ended.
// S_OK therefore says nothing about the push itself, whose result is dropped.
HRESULT CQNB::push_properties(Transaction& tx, CElementEvent* raw)
{
    std::unique_ptr<CElementEvent> event(raw);
    const std::string address = event ? event->m_text : std::string();
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction("unit_push:" + std::to_string(uid),
                                    [path, uid, address] { (void)run_push(path, uid, address); });
    return S_OK;
}

HRESULT CQNB::run_push(const std::string& path, LONG uid, const std::string& address)
{
    UnitPush push;
    HRESULT hr = in_unit_frame(path, uid, ZP_TX_LABEL("push_properties"), ZPS_E_DATABASE_EXCEPTION,
                               TransactionKind::ReadOnly,
                               [&](Transaction& tx, CQNB& unit)
                               {
                                   // No address given: the unit's own.
                                   auto event = unit_event(unit, tx, kPushEventClass, 2);
                                   if (!address.empty())
                                       event->m_text = address;
                                   push = unit.push_begin(tx, std::move(event));
                                   return S_OK;
                               });
    // A unit that no longer exists ends the run here, before any call to the device.
    if (FAILED(hr))
        return hr;
    // Works on the record alone, between the two frames, and leaves its outcome in push.result for
    // push_end.
    push_to_unit(push);
    // The state passed down has the cards' calls made between two such frames.
    hr = pass_state_down(
        [&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
        {
            return in_unit_frame(path, uid, ZP_TX_LABEL("push_properties"), ZPS_E_DATABASE_EXCEPTION,
                                 TransactionKind::Update, op);
        },
        [&](Transaction& tx, CQNB& unit) { return unit.push_end(tx, push); });
    // A unit removed while it was asked: the push's own result.
    return hr == ZPS_E_NO_SUCH_ELEMENT ? push.result : hr;
}

UnitDescription CQNB::read_begin(bool newUnit) const
{
    UnitDescription read;
    read.link = unit_link();
    read.newUnit = newUnit;
    return read;
}

// Stores each value the device delivered and leaves the others as they were. A read that failed
// halfway thus still keeps what it found, and its failure is returned only after that.
HRESULT CQNB::read_end(Transaction& tx, const UnitDescription& read)
{
    CQNBHardware& hw = m_hardware;
    if (read.modelNumber)
        hw.set_model_number(*read.modelNumber);
    if (read.serialNumber)
        hw.set_serial_number(*read.serialNumber);
    if (read.sbcModelNumber)
        hw.set_sbc_model_number(*read.sbcModelNumber);
    if (read.flashSize)
        hw.set_flash_size(*read.flashSize);
    if (read.ramSize)
        hw.set_ram_size(*read.ramSize);
    if (read.firmwareRevision)
        hw.set_firmware_revision(*read.firmwareRevision);
    if (read.softwareRevision)
        hw.set_software_revision(*read.softwareRevision);
    if (read.watchdogTime)
        m_advanced.m_watchdogTime = *read.watchdogTime;
    // The disks are stored only along with a count; without one the stored count and disks both
    // stay.
    if (read.diskCount)
    {
        hw.set_disk_count(*read.diskCount);
        for (std::size_t i = 0; i < read.disks.size(); ++i)
            hw.set_disk(static_cast<LONG>(i), read.disks[i]);
    }
    if (read.label)
        store_label(tx, *read.label);
    if (read.location)
        m_general.m_location = *read.location;
    if (read.notes)
        m_notes = *read.notes;
    if (read.slotCount)
        m_slotCount = *read.slotCount;
    return read.result;
}

// Does all three steps in the caller's transaction, which stays open during the device calls.
// run_read has the same steps with the calls between two frames.
HRESULT CQNB::get_properties_from_hardware(Transaction& tx, bool newUnit)
{
    UnitDescription read = read_begin(newUnit);
    read_from_unit(read);
    return read_end(tx, read);
}

HRESULT CQNB::run_read(const std::string& path, LONG uid, bool newUnit, const TransactionLabel& label,
                       HRESULT databaseError)
{
    UnitDescription read;
    HRESULT hr = in_unit_frame(path, uid, label, databaseError, TransactionKind::ReadOnly,
                               [&](Transaction&, CQNB& unit)
                               {
                                   read = unit.read_begin(newUnit);
                                   return S_OK;
                               });
    if (FAILED(hr))
        return hr;
    read_from_unit(read);
    hr = in_unit_frame(path, uid, label, databaseError, TransactionKind::Update,
                       [&](Transaction& tx, CQNB& unit) { return unit.read_end(tx, read); });
    // A unit removed during the calls leaves nothing to store into, so the outcome of the read
    // itself is returned.
    return hr == ZPS_E_NO_SUCH_ELEMENT ? read.result : hr;
}

// Notes the three state flags as they are before the device is asked, so that refresh_end can tell
// whether they changed in the meantime.
UnitRefresh CQNB::refresh_begin() const
{
    UnitRefresh refresh;
    refresh.read = read_begin(false);
    refresh.enabled = m_status.m_enabled;
    refresh.limitsEnabled = m_status.m_limitsEnabled;
    refresh.alarmsEnabled = m_status.m_alarmsEnabled;
    return refresh;
}

HRESULT CQNB::refresh_end(Transaction& tx, const UnitRefresh& refresh)
{
    // What was read before the failure is already stored at this point; the caller then gets
    // E_FAIL whatever the read's own code was.
    if (FAILED(read_end(tx, refresh.read)))
    {
        (void)connection_lost(tx);
        return E_FAIL;
    }
    // Reached only after a successful read, and the zero test keeps a keeper already started from
    // being started again.
    if (m_keeperStarted == 0)
        start_keeper();
    // read_end assigns none of these flags, so a difference comes from a change made between the
    // two frames, for instance limits switched off while the device was answering. Only then is
    // the state passed down again.
    if (refresh.enabled != m_status.m_enabled || refresh.limitsEnabled != m_status.m_limitsEnabled ||
        refresh.alarmsEnabled != m_status.m_alarmsEnabled)
        (void)propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return S_OK;
}

// Owns `raw` only to delete it; unlike a push, a refresh takes no address from it. The work is
// queued with the path and uid alone, and its result is dropped.
HRESULT CQNB::refresh_from_hardware(Transaction& tx, CElementEvent* raw)
{
    std::unique_ptr<CElementEvent> event(raw);
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction(
        "unit_refresh:" + std::to_string(uid), [path, uid]
        { (void)run_refresh(path, uid, ZP_TX_LABEL("refresh_from_hardware"), ZPS_E_DATABASE_EXCEPTION); });
    return S_OK;
}

HRESULT CQNB::run_refresh(const std::string& path, LONG uid, const TransactionLabel& label,
                          HRESULT databaseError)
{
    UnitRefresh refresh;
    HRESULT hr = in_unit_frame(path, uid, label, databaseError, TransactionKind::ReadOnly,
                               [&](Transaction&, CQNB& unit)
                               {
                                   refresh = unit.refresh_begin();
                                   return S_OK;
                               });
    if (FAILED(hr))
        return hr;
    read_from_unit(refresh.read);
    hr = pass_state_down(
        [&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
        { return in_unit_frame(path, uid, label, databaseError, TransactionKind::Update, op); },
        [&](Transaction& tx, CQNB& unit) { return unit.refresh_end(tx, refresh); });
    // Gives the same codes refresh_end would have given had the unit still been there: E_FAIL for
    // a failed read, S_OK otherwise.
    if (hr == ZPS_E_NO_SUCH_ELEMENT)
        return FAILED(refresh.read.result) ? E_FAIL : S_OK;
    return hr;
}

HRESULT CQNB::run_slot_check(const std::string& path, LONG uid, std::vector<QNBSlotInfoStc>& table)
{
    // Emptied first, so that a failure before the walk leaves the caller no entries from an
    // earlier check.
    table.clear();
    const TransactionLabel label = ZP_TX_LABEL("fix_slot_info");
    UnitSlotWalk walk;
    UnitDescription read;
    HRESULT hr = in_unit_frame(path, uid, label, ZPS_E_DATABASE_EXCEPTION, TransactionKind::ReadOnly,
                               [&](Transaction&, CQNB& unit)
                               {
                                   walk.link = unit.unit_link();
                                   walk.slotCount = unit.m_slotCount;
                                   read = unit.read_begin(false);
                                   return S_OK;
                               });
    if (FAILED(hr))
        return hr;
    walk_unit_slots(walk);
    // Handed over before the walk's result is tested, so the caller gets the walk's table even
    // when the walk failed.
    table = walk.table;
    if (FAILED(walk.result))
        return walk.result;
    read_from_unit(read);
    return in_unit_frame(path, uid, label, ZPS_E_DATABASE_EXCEPTION, TransactionKind::Update,
                         [&](Transaction& tx, CQNB& unit)
                         {
                             const HRESULT r = unit.read_end(tx, read);
                             // The failure is recorded in the same transaction that stores the
                             // partial read.
                             if (FAILED(r))
                                 unit.connection_failed(tx, kGetPropertiesFromHardwareText);
                             return r;
                         });
}

// Runs the three steps whatever the one before returned; each opens its own frames, so no
// transaction may be held around them.
void CQNB::run_slot_notice(const std::string& path, LONG uid, const std::string& address)
{
    (void)run_push(path, uid, address);
    std::vector<QNBSlotInfoStc> table;
    (void)run_slot_check(path, uid, table);
    (void)run_fix_swapped_jbn(path, uid, table);
}

HRESULT CQNB::find_card_in_slot(Transaction& tx, USHORT slot, LONG& uid)
{
    uid = 0;
    if (!element_hierarchy())
        return E_UNEXPECTED;
    const HRESULT hr = for_each_child(m_lUID,
                                      [&](LONG child)
                                      {
                                          CNetworkElement* element = find_element(tx, child);
                                          if (element && element->get_type() == ELEMENT_JBN &&
                                              element->get_position() == slot)
                                              uid = child;
                                          // Zero doubles as "not found yet", so the walk stops at
                                          // the first card whose position matches. With children
                                          // but no match the result is E_FAIL; without children it
                                          // is the hierarchy's own code.
                                          return uid == 0;
                                      });
    if (FAILED(hr))
        return hr;
    return uid != 0 ? S_OK : E_FAIL;
}

// Handles one table entry at a time: a read-only frame gathers the card's data, its calls run
// outside, an update frame stores their outcome and prepares the port checks, and those run
// outside again before the card's state is passed down.
HRESULT CQNB::run_fix_swapped_jbn(const std::string& path, LONG uid, const std::vector<QNBSlotInfoStc>& table)
{
    const TransactionLabel label = ZP_TX_LABEL("fix_swapped_jbn");
    const auto frame = [&](TransactionKind kind, const std::function<HRESULT(Transaction&, CQNB&)>& body)
    { return in_unit_frame(path, uid, label, ZPS_E_DATABASE_EXCEPTION, kind, body); };
    HRESULT hr = S_OK;
    for (const QNBSlotInfoStc& entry : table)
    {
        // Only a detected card that differs from the assigned type is worked on: 8 detected where
        // 8 is assigned is passed over.
        if (!is_card_type(entry.usDevTypeDetected) || entry.usDevTypeDetected == entry.usDevTypeAssigned)
            continue;
        // The slot's card, its ports and what its read needs; the card is read outside any transaction.
        LONG card = 0;
        LONG ports[8] = {};
        CardCallSteps refresh;
        hr = frame(TransactionKind::ReadOnly,
                   [&](Transaction& tx, CQNB& unit)
                   {
                       // These locals outlive the frame, so they are reset inside the body; a
                       // repeated run then starts from nothing instead of mixing two attempts.
                       card = 0;
                       refresh = CardCallSteps{};
                       LONG found = 0;
                       // A slot without a card element fails the frame and with it ends the whole
                       // run, whereas an element that is no ICardSync leaves `card` at 0 and only
                       // this entry is skipped.
                       if (const HRESULT r = unit.find_card_in_slot(tx, entry.usDevId, found); FAILED(r))
                           return r;
                       auto* sync = dynamic_cast<ICardSync*>(find_element(tx, found));
                       if (!sync)
                           return S_OK;
                       std::fill(std::begin(ports), std::end(ports), 0);
                       if (const HRESULT r = sync->get_port_uids(tx, ports); FAILED(r))
                           return r;
                       card = found;
                       refresh = sync->refresh_and_notify_steps(tx);
                       return S_OK;
                   });
        if (FAILED(hr))
            return hr;
        if (card == 0)
            continue;
        refresh.calls();
        // What it read stored and reported, then (a wide card's slot now holding a narrow one) each port's
        // plan verified against the card, each verification outside any transaction.
        const bool verify =
            (entry.usDevTypeDetected == 2 || entry.usDevTypeDetected == 6) && entry.usDevTypeAssigned == 8;
        // Filled only when a slot assigned as 8 now holds a 2 or a 6: detected 2 against assigned
        // 8 checks the ports, detected 8 against assigned 2 does not.
        std::vector<std::function<HRESULT()>> verifications;
        hr = frame(TransactionKind::Update,
                   [&](Transaction& tx, CQNB&)
                   {
                       verifications.clear();
                       // Second half of the steps taken in the first frame: calls() has asked the
                       // card, and this stores the answers. It must not run before calls().
                       refresh.store(tx);
                       // Looked up again, because the card may have been removed while it was
                       // asked; no port checks are then prepared.
                       auto* sync = dynamic_cast<ICardSync*>(find_element(tx, card));
                       if (verify && sync)
                           for (const LONG port : ports)
                               verifications.push_back(sync->verify_port_plan_work(tx, port));
                       return S_OK;
                   });
        if (FAILED(hr))
            return hr;
        for (const auto& verification : verifications)
            hr = verification();
        // The card passes its state down to its ports, their calls made between two frames.
        hr = pass_state_down([&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
                             { return frame(TransactionKind::Update, op); },
                             [&](Transaction& tx, CQNB&)
                             {
                                 CNetworkElement* element = find_element(tx, card);
                                 // A card that has gone in the meantime counts as success, so its
                                 // removal is not reported as an error.
                                 return element ? element->propagate_parent_state(tx) : S_OK;
                             });
    }
    return hr;
}

HRESULT CQNB::get_jbn_list(Transaction& tx, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list)
{
    count = m_slotCount;
    // One entry per slot, with the card's position as index: the card at position 3 fills list[3].
    list.assign(m_slotCount, Zephrin::Brenmarsh::JBNINFO{});
    // Marks each slot as empty; only slots where a card is found below are overwritten.
    for (auto& entry : list)
        entry.devType = ELEMENT_NONE;
    // For a unit without children this returns the hierarchy's code, though count and list are
    // already filled with empty slots.
    return for_each_child(m_lUID,
                          [&](LONG child)
                          {
                              CNetworkElement* element = find_element(tx, child);
                              auto* card = dynamic_cast<ICardSync*>(element);
                              // The range test guards the index: with 16 slots, positions 0 to 15
                              // are listed and a card stored at 16 or at a negative position is
                              // left out.
                              if (card && element->get_type() == ELEMENT_JBN &&
                                  element->get_position() >= 0 && element->get_position() < count)
                                  (void)card->get_card_info(tx, list[element->get_position()]);
                              return true;
                          });
}
} // namespace zp::server
