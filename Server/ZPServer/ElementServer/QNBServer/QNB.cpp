// The control-unit element: construction, the dispatcher, the removal cascade and the small operations.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/VirtualModems.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace zp::server
{
// Runs one control unit's life in the server: it acts on start, stop and device notices, keeps the
// event channel and the keeper in step with them, and removes the unit with everything below it.
// Notices enter through handle_device_event, which passes device records on to device_event. Much
// of the work that waits on the unit is queued until the caller's outermost transaction has ended,
// with the values it needs copied into the lambda, because the element may be gone by then. Link
// state and keeper wake-ups go through the connection table and the named events, both keyed by
// UID.
ZP_REGISTER_PERSISTENT(CConnectionRequest)
ZP_REGISTER_PERSISTENT(CQNB)

namespace
{
namespace P = Zephrin::Pimbrook;
using zp::remote::Modal;

constexpr const char* kNoCommModel = "Unable to create interface to Comm Model";
constexpr const char* kNoChildren = "Unable to delete children";
constexpr int kElementLogSeverity = 0;
constexpr USHORT kAddRequestClass = 1;

DATE now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

// Answers null both when the slot lookup fails and when the slot is empty, so callers test one
// thing. uncheckedCast does not ask the remote side for its type: Prx has to be the interface that
// the slot really holds.
template <class Prx> std::shared_ptr<Prx> cache_interface(short slot)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(slot, itf)) || !itf)
        return nullptr;
    return Ice::uncheckedCast<Prx>(itf);
}

void log_element(const char* text, LONG uid)
{
    log_unit(text, kElementLogSeverity, uid);
}

// The unit's event channel closed (disconnect_sink, then unadvise_sink) once the caller's outermost frame
// has ended, committed or not: the driver's disconnect waits on the unit, which no update transaction may
// do.
void close_event_channel_later(LONG uid, LONG sink)
{
    // Captures the sink number and not the element: OnPersistentDelete queues this too, and the
    // unit is deleted by the time it runs.
    run_after_outermost_transaction("unit_channel_closed:" + std::to_string(uid),
                                    [sink]
                                    {
                                        (void)disconnect_sink(sink);
                                        (void)unadvise_sink(sink);
                                    });
}

// The master modem's virtual-modem slots, or null when the unit has no master modem element.
IVirtualModemSlots* master_modem(Transaction& tx, LONG masterUid)
{
    if (masterUid == 0 || !get_element_manager())
        return nullptr;
    // Null also when the UID names an element of another type or one without virtual-modem slots.
    // The callers turn each of these cases into ZPS_E_NO_SUCH_ELEMENT.
    CNetworkElement* modem = get_element_manager()->find_element(masterUid);
    if (!modem || modem->get_type() != ELEMENT_ZDA)
        return nullptr;
    (void)tx;
    return dynamic_cast<IVirtualModemSlots*>(modem);
}
} // namespace

// The event points at the unit without owning it and must not outlive it. Callers in this file
// hand it over with release(), so the receiving operation becomes its owner.
std::unique_ptr<CElementEvent> unit_event(CQNB& unit, Transaction& tx, USHORT eventClass, USHORT eventCode)
{
    auto event = std::make_unique<CElementEvent>();
    event->m_element = &unit;
    event->m_lUID = unit.get_uid();
    event->m_eventClass = eventClass;
    event->m_eventCode = eventCode;
    event->m_text = unit.get_ip_address(tx);
    return event;
}

void log_unit(const char* text, int severity, LONG uid)
{
    (void)log_internal_event(text, severity, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, uid);
}

void log_unit_event(const std::string& text, LONG eventType, LONG uid)
{
    // Without the log service the event is dropped without a trace, and the outcome of the call is
    // ignored: logging must not fail the caller's work.
    const auto log = cache_interface<Zephrin::Lathmere::ILogEventPrx>(SLOT_LOG_EVENT);
    if (!log)
        return;
    const double now = now_utc();
    int result = 0;
    (void)Modal([&] { return log->LogEvent(get_element_token(), now, uid, text, eventType, result); });
}

CQNB::CQNB(const std::string& databasePath) : CNetworkElement(databasePath)
{
    // Set although no thread starts here: a watchdog event that comes before start_notice then
    // only sets WATCHDOG_CK instead of starting a keeper.
    m_keeperStarted = 1;
    m_slotCount = 0;
    m_advanced = CQNBAdvanced{};
    m_comm = CQNBCommProperties{};
    m_hardware = CQNBHardware{};
    // Has to follow the assignment above, which would otherwise wipe what init sets.
    m_hardware.init(now_utc());
    m_eventSink = 0;
    m_masterZdaUid = 0;
    m_snmpEnabled = 0;
}

// The list is made on the first call with create. With create false, null simply means that no
// request was ever queued, and callers treat it as an empty list.
ConnectionRequestList* CQNB::pending_requests(Transaction& tx, bool create)
{
    if (auto* list = tx.Get(m_pendingRequests))
        return list;
    if (!create)
        return nullptr;
    auto* list = tx.New<ConnectionRequestList>();
    m_pendingRequests = list;
    return list;
}

// --- the virtual operations ---

LONG CQNB::handle_device_event(Transaction& tx, LONG code, void* record)
{
    // The codes handled here answer 1 whatever their work came to; only unknown codes pass on the
    // base's answer.
    switch (code)
    {
    case kElementEventCode:
    {
        // The element event is this unit's to free (the base would free it unread).
        std::unique_ptr<CElementEvent> event(static_cast<CElementEvent*>(record));
        // A push event changes owner through release(); an event of another class is freed unread
        // at the end of this block.
        if (event && event->m_eventClass == kPushEventClass)
            (void)push_properties(tx, event.release());
        return 1;
    }
    case kDeviceEventCode:
        (void)CNetworkElement::handle_device_event(tx, code, record);
        // Read after the base has seen the same record, so the base must leave it alive for this
        // code.
        if (record)
            device_event(tx, *static_cast<const QNBEventStc*>(record));
        return 1;
    case kStartNoticeCode:
        (void)CNetworkElement::handle_device_event(tx, code, record);
        start_notice(tx);
        return 1;
    case kStopNoticeCode:
        (void)CNetworkElement::handle_device_event(tx, code, record);
        stop_notice();
        return 1;
    default:
        return CNetworkElement::handle_device_event(tx, code, record);
    }
}

void CQNB::start_notice(Transaction& tx)
{
    (void)tx;
    // The sink number comes first because set_connection_state and the keeper both use it. Storing
    // 0 makes the next change to 1 count as a change from 0, which opens the channel on the new
    // sink.
    m_eventSink = create_sink();
    (void)set_connection_state(0);
    // A missing status interface is only logged; the keeper starts all the same.
    if (auto status = cache_interface<P::IQNBFirmwareStatusUpdatePrx>(SLOT_QNB_FIRMWARE_STATUS_UPDATE))
        (void)Modal([&] { return status->QNBFirmwareStatusUpdate(m_lUID, 0); });
    else
        log_element(kNoCommModel, m_lUID);
    start_keeper();
}

// The state drops to 0 first, so that request_connection reads the unit as unreachable while its
// channel and keeper are still winding down.
void CQNB::stop_notice()
{
    (void)set_connection_state(0);
    // The keeper is told to end here; the channel closes once the notices' frame has ended, and the
    // element manager joins every keeper after that.
    close_event_channel_later(m_lUID, m_eventSink);
    (void)set_unit_event(kShutdownEvent, m_lUID);
}

void CQNB::start_keeper()
{
    // Set at once although the thread starts later: a second watchdog event within the same
    // transaction sees 1 and does not queue another keeper.
    m_keeperStarted = 1;
    // The keeper reads the unit in its own read transactions: it starts once the caller's work (the new
    // sink number among it) is committed. A frame that is undone leaves the flag clear and starts none, so
    // that the frame that stays (or a later start) starts the unit's one keeper.
    const LONG uid = m_lUID;
    run_after_outermost_transaction_if_kept("start_keeper:" + std::to_string(uid),
                                            [uid] { start_connection_keeper(uid); });
}

void CQNB::device_event(Transaction& tx, const QNBEventStc& event)
{
    switch (event.ulEventID)
    {
    case kEventUnitOnline:
        online_notice(tx, event);
        break;
    case kEventSlotCheck:
    {
        // The push, the slot check and the swapped cards, once the caller's work is committed.
        const std::string path = tx.path();
        // Path, address and UID are read now, while `tx` and the element are at hand; the queued
        // work has neither.
        const std::string address = get_ip_address(tx);
        const LONG uid = m_lUID;
        run_after_outermost_transaction("unit_slot_notice:" + std::to_string(uid),
                                        [path, uid, address] { run_slot_notice(path, uid, address); });
        break;
    }
    case kEventConfigModified:
        (void)refresh_from_hardware(tx, unit_event(*this, tx, kRefreshEventClass, 2).release());
        break;
    case kEventWatchdog:
        if (!get_element_manager())
            break;
        // The flag is clear when, for example, the frame that started the keeper was undone; the
        // unit's next watchdog event then makes up for it.
        if (m_keeperStarted == 0)
            start_keeper();
        else
            (void)set_unit_event(kWatchdogEvent, m_lUID);
        break;
    case kEventLinkTestFailed:
        add_failure_check(tx);
        break;
    default:
        break;
    }
}

void CQNB::online_notice(Transaction& tx, const QNBEventStc& event)
{
    const auto status = cache_interface<P::IQNBFirmwareStatusUpdatePrx>(SLOT_QNB_FIRMWARE_STATUS_UPDATE);
    if (!status)
        log_element(kNoCommModel, m_lUID);
    // What the notice asks of the unit, its event channel and the model runs once the caller's work is
    // committed, in the notice's order: the clock of a three-slot unit, the event channel closed (and the
    // keeper asked to connect), the firmware status.
    struct OnlineWork
    {
        std::optional<UnitClock> clock;
        bool reconnect = false;
        UnitLink link;
        bool wakeKeeper = false;
        // -1 means that the firmware model is told nothing.
        int status = -1;
    } work;
    // Only the enabled check and a copy of the link happen here. For a disabled unit the clock
    // stays empty and the queued work leaves the unit's time alone.
    if (m_slotCount == 3)
        if (UnitClock clock; SUCCEEDED(set_time_begin(tx, clock)))
            work.clock = clock;
    bool startKeeper = false;
    // An empty payload reconnects and sends no status. One element of 0 reconnects and sends
    // status 0. One element of 1 sends status 1 and leaves the channel as it is. Anything else,
    // such as two elements, leaves just the clock.
    if (event.uPayloadLen == 0 || (event.uPayloadLen == 1 && event.ulPayload[0] == 0))
    {
        work.reconnect = true;
        work.link = unit_link();
        // Exactly one of the two becomes true: a keeper already marked as started is woken,
        // otherwise one is started. A disabled unit gets neither, although its channel is still
        // closed.
        if (m_status.effective_enabled() && get_element_manager())
        {
            work.wakeKeeper = m_keeperStarted == 1;
            startKeeper = m_keeperStarted != 1;
        }
        if (event.uPayloadLen == 1)
            work.status = 0;
    }
    else if (event.uPayloadLen == 1 && event.ulPayload[0] == 1)
    {
        work.status = 1;
    }
    const LONG uid = m_lUID;
    // Everything is captured by value, the sink number inside `work.link` included, so the work
    // closes the channel that was open at the notice even if m_eventSink has changed since.
    run_after_outermost_transaction(
        "unit_online:" + std::to_string(uid),
        [work, status, uid]() mutable
        {
            if (work.clock)
                set_unit_clock(*work.clock);
            if (work.reconnect)
            {
                (void)disconnect_sink(work.link.eventSink);
                (void)unadvise_sink(work.link.eventSink);
                (void)unit_connection_lost(work.link);
                // Woken last: earlier, the keeper could be connecting the sink while it is still
                // being closed here.
                if (work.wakeKeeper)
                    (void)set_unit_event(kConnectRequestEvent, uid);
            }
            if (status && work.status >= 0)
                (void)Modal([&] { return status->QNBFirmwareStatusUpdate(uid, work.status); });
        });
    // Queued after the notice's work: the keeper's thread starts after the channel was closed.
    if (startKeeper)
        start_keeper();
}

void CQNB::add_failure_check(Transaction& tx)
{
    ConnectionRequestList* list = pending_requests(tx, false);
    if (!list)
        return;
    // Only the request at the head counts. When it is the unit's own add, a failed link test means
    // that the add has failed and the unit is taken out again; in every other case the event has
    // no effect here.
    const auto first = list->Retrieve(0);
    CConnectionRequest* request = first ? tx.Get(*first) : nullptr;
    if (!request || request->m_eventClass != kAddRequestClass)
        return;
    (void)list->RemoveFirst();
    // The reference left the list before its object is deleted, so the clearing of the requests in
    // OnPersistentDelete does not meet it again.
    tx.Delete(request);
    // Set before the deletion, the last step: nothing may touch the members after tx.Delete(this).
    m_statusWord = ZPS_E_ADD_FAILED;
    tx.Delete(this);
}

// Does not wait for the keeper: a caller that gets 0 has only asked for the connection and has to
// come back for the result.
LONG CQNB::request_connection(Transaction&)
{
    const LONG state = lookup_connection_state(m_lUID);
    if (state == 0)
        (void)set_unit_event(kConnectRequestEvent, m_lUID);
    return state;
}

// No channel pointer is passed, so set_connection_state_of logs a failed reconnection itself. A
// change from 0 to 1 calls the unit before this returns.
LONG CQNB::set_connection_state(LONG state)
{
    return set_connection_state_of(state, m_lUID, m_eventSink, m_comm.get_ip_address());
}

HRESULT CQNB::reconnect_events()
{
    return reconnect_events_of(m_lUID, m_eventSink, m_comm.get_ip_address());
}

LONG CQNB::connection_lost(Transaction&)
{
    // With 0 only the table changes; the event channel is neither closed nor reopened.
    return set_connection_state(0);
}

void CQNB::connection_failed(Transaction&, const std::string& what)
{
    unit_connection_failed(unit_link(), what);
}

void CQNB::convert_time(std::FILE* log)
{
    CNetworkElement::convert_time(log);
    m_hardware.convert_time(log);
}

void CQNB::cancel_connection_request(Transaction& tx, CNetworkElement* element)
{
    ConnectionRequestList* list = pending_requests(tx, false);
    if (!list || !element)
        return;
    // Walks a list of references taken before the loop, since Remove changes the real one. The
    // loop does not stop at the first match: an element may have several requests.
    const auto requests = list->Values();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    {
        CConnectionRequest* request = tx.Get(*it);
        if (!request || request->m_lUID != element->get_uid())
            continue;
        (void)list->Remove(*it);
        tx.Delete(request);
    }
}

HRESULT CQNB::take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                LONG parentAlarmsOff)
{
    // The comparisons need the old values, so they come before the three assignments. The new
    // values are kept even when nothing is pushed: with m_enabled off, a parent going from 0 to 1
    // is stored and answers S_OK without a push.
    const bool disabledChanged = m_status.m_parentDisabled != parentDisabled;
    const bool limitsChanged = m_status.m_parentLimitsOff != parentLimitsOff;
    const bool alarmsChanged = m_status.m_parentAlarmsOff != parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    m_status.m_parentLimitsOff = parentLimitsOff;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    // A change matters only where the unit's own flag is on.
    const bool matters = (disabledChanged && m_status.m_enabled) ||
                         (limitsChanged && m_status.m_limitsEnabled) ||
                         (alarmsChanged && m_status.m_alarmsEnabled);
    if (!matters)
        return S_OK;
    return push_properties(tx, unit_event(*this, tx, kPushEventClass, 2).release());
}

// The stored UID counts only while the hierarchy model still shows this unit as its parent. 0 also
// comes back when the model cannot be asked, so it does not prove that there is no master modem.
LONG CQNB::get_master_zda_uid(Transaction&, SHORT)
{
    auto tree = cache_interface<P::IHierarchyPrx>(SLOT_HIERARCHY);
    if (!tree || m_masterZdaUid == 0)
        return 0;
    int parent = 0;
    if (FAILED(Modal([&] { return tree->GetParent(get_element_token(), m_masterZdaUid, parent); })))
        return 0;
    return parent == m_lUID ? m_masterZdaUid : 0;
}

HRESULT CQNB::get_report_data(Transaction& tx, const ElementReportData& out)
{
    // Null pointers mark what the caller does not want and are skipped.
    if (out.qnbLabel)
        *out.qnbLabel = get_label(tx);
    if (out.qnbLocation)
        *out.qnbLocation = m_general.m_location.str();
    return S_OK;
}

std::string CQNB::get_ip_address(Transaction&)
{
    return m_comm.get_ip_address();
}

// --- the unit's own operations ---

void CQNB::get_info(Transaction& tx, Zephrin::Brenmarsh::QNBINFO* info)
{
    if (!info)
        return;
    info->enabled = m_status.effective_enabled();
    info->thresholds = m_status.effective_limits();
    info->alarms = m_status.effective_alarms();
    info->label = get_label(tx);
    info->location = m_general.m_location.str();
    info->serialNumber = m_hardware.get_serial_number();
    info->revision = m_hardware.get_software_revision();
    info->IPAddress = m_comm.get_ip_address();
    info->phoneNumber = m_comm.get_phone_number();
    info->uid = m_lUID;
}

HRESULT CQNB::add_virtual_zda(Transaction& tx, LONG uid)
{
    IVirtualModemSlots* modem = master_modem(tx, m_masterZdaUid);
    if (!modem)
        return ZPS_E_NO_SUCH_ELEMENT;
    // A refusal by the modem has its own code here, apart from a missing modem. remove_virtual_zda
    // answers ZPS_E_NO_SUCH_ELEMENT for both, so its caller cannot tell them apart.
    return modem->add_virtual_zda(uid) ? S_OK : ZPS_E_MODEM_0405;
}

HRESULT CQNB::remove_virtual_zda(Transaction& tx, LONG uid)
{
    IVirtualModemSlots* modem = master_modem(tx, m_masterZdaUid);
    if (!modem)
        return ZPS_E_NO_SUCH_ELEMENT;
    return modem->remove_virtual_zda(uid) ? S_OK : ZPS_E_NO_SUCH_ELEMENT;
}

// Makes no call to the unit, so it may run inside a transaction. For a disabled unit `clock` is
// left untouched.
HRESULT CQNB::set_time_begin(Transaction&, UnitClock& clock)
{
    if (!m_status.effective_enabled())
        return ZPS_E_UNIT_DISABLED;
    clock.link = unit_link();
    return S_OK;
}

HRESULT CQNB::set_time(Transaction& tx)
{
    UnitClock clock;
    if (const HRESULT hr = set_time_begin(tx, clock); FAILED(hr))
        return hr;
    run_after_outermost_transaction("unit_clock:" + std::to_string(m_lUID),
                                    [clock]() mutable { set_unit_clock(clock); });
    // S_OK says that the setting is queued, not that the unit has taken the time.
    return S_OK;
}

// --- removal ---

void CQNB::OnPersistentDelete(Transaction& tx)
{
    // 1. to 3. The children hear that the unit is gone, the event channel closes (once the caller's
    // outermost frame has ended), the keeper is told to end (the keeper registry joins it once it has,
    // outside this transaction).
    set_parent_connected(tx, 0);
    close_event_channel_later(m_lUID, m_eventSink);
    m_keeperStarted = 0;
    (void)set_unit_event(kShutdownEvent, m_lUID);
    run_after_outermost_transaction("join_ended_keepers", [] { join_ended_keeper_threads(); });

    // 4. to 6.
    const auto update = cache_interface<P::IHierarchyUpdatePrx>(SLOT_HIERARCHY_UPDATE);
    // Removal goes on without this interface, but then only children that have an element here can
    // be removed, and the unit's own entry stays in the hierarchy model.
    if (!update)
        log_element(kNoCommModel, m_lUID);
    (void)ack_all_alarms(tx);
    const auto tree = cache_interface<P::IHierarchyPrx>(SLOT_HIERARCHY);
    if (!tree)
        log_element(kNoChildren, m_lUID);
    else
    {
        const LONG token = get_element_token();
        // A failed call reads as "no more children", so a hierarchy service that stops answering
        // ends the loops instead of failing the removal.
        const auto first_child = [&](LONG of, int& child)
        { return SUCCEEDED(Modal([&] { return tree->GetFirstChild(token, of, child); })); };
        const auto remove_entry = [&](LONG uid)
        { return SUCCEEDED(Modal([&] { return update->Delete(token, uid); })); };
        int child = 0;
        // Asks for the first child again each time, so a round must remove the child it got or
        // leave the loop, or it would get the same one for ever. With children 5 and 6 it gets 5,
        // removes it, gets 6, removes it, and then finds none.
        while (first_child(m_lUID, child))
        {
            if (CNetworkElement* element = find_element(tx, child))
            {
                // Its own removal takes it out of the hierarchy model too.
                tx.Delete(element);
                continue;
            }
            // remove_entry calls through `update`, so an entry without an element cannot be
            // removed when it is null.
            if (!update)
                break;
            // This child exists only in the hierarchy model, so no element removal will clear what
            // hangs below it: its own children go first, then its entry.
            int grandchild = 0;
            while (first_child(child, grandchild))
            {
                if (CNetworkElement* element = find_element(tx, grandchild))
                    tx.Delete(element);
                else if (!remove_entry(grandchild))
                    break;
            }
            if (!remove_entry(child))
                break;
        }
    }

    // 7. The pending requests.
    if (ConnectionRequestList* list = pending_requests(tx, false))
    {
        // Takes each reference off the list before deleting its object, and deletes the list
        // itself once it is empty. A reference that no longer resolves is just dropped.
        while (const auto request = list->RemoveFirst())
            if (CConnectionRequest* r = tx.Get(*request))
                tx.Delete(r);
        tx.Delete(list);
    }

    // 8. and 9.
    if (update)
        (void)Modal([&] { return update->Delete(get_element_token(), m_lUID); });
    // Comes after the children: their removal looks elements up by UID and asks the model for this
    // unit's children, so the unit stays known until they are gone.
    if (get_element_manager())
        if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
            elements->RemoveAll(m_lUID);
}
} // namespace zp::server
