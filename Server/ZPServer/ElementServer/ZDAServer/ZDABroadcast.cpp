// The modem's broadcast list: the ports' entries with their routes on the modem, the lists of the virtual
// modems, and the removal of every route with the list emptied.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zp::server
{
namespace
{
// The stored record and the driver's structure share one byte layout, so the conversion is a plain
// byte copy.
ZDARouteParameterStc broadcast_route_parameters(const ModemBroadcastRecord& record)
{
    ZDARouteParameterStc parameters{};
    // The copy takes the record's bytes as they are, so a change in the structure's size has to
    // stop the build here.
    static_assert(sizeof(parameters) == kModemBroadcastRecordSize);
    std::memcpy(&parameters, record.data(), record.size());
    return parameters;
}

// A negative size counts as zero. Cast directly, -1 would become the largest std::size_t and every
// list would seem to fit.
std::size_t broadcast_capacity(SHORT maxSize)
{
    return static_cast<std::size_t>(std::max<SHORT>(maxSize, 0));
}
} // namespace

// The route object of one change of the list.
class CModemRouteCall
{
public:
    CModemCall<IZDARoute> route;
};

// First of three phases: this one reads what the modem call needs into the step,
// run_broadcast_change makes the call without a transaction argument, and end_broadcast_change
// stores the result. Whatever run needs must be put into the step here.
void CZDA::begin_broadcast_change(Transaction& tx, BroadcastRouteStep& step)
{
    step.modemUid = m_lUID;
    // Stays false until the route object is prepared. While it is false, run does nothing and end
    // returns step.answer without touching the list.
    step.unitCall = false;
    // Refusals found in the stored data wait here until Connect has succeeded, so a connection
    // failure wins. Removing an unknown port on a modem that does not answer gives
    // ZPS_E_COMM_FAILURE, not ZPS_E_ELEMENT_MISSING.
    step.afterConnect = S_OK;
    // Only a new route is refused on a disabled modem; existing routes can still be changed or
    // removed.
    if (step.kind == BroadcastRouteStep::Kind::Add && (!m_status.m_enabled || m_status.m_parentDisabled))
    {
        step.answer = ZPS_E_MODEM_OUT_OF_SERVICE;
        return;
    }
    step.call = std::make_shared<CModemRouteCall>();
    if (const HRESULT hr = step.call->route.prepare(tx, *this, m_deviceId); FAILED(hr))
    {
        // The property change answers its failed creation and its refusals through the device-error map.
        if (step.kind == BroadcastRouteStep::Kind::Modify)
            step.answer = hr == ZPS_E_NO_SERVER_IP_ADDRESS || hr == ZPS_E_NOT_CONNECTED ? map_device_error(hr)
                                                                                        : E_UNEXPECTED;
        else
            step.answer = hr;
        step.call.reset();
        return;
    }
    step.unitCall = true;
    switch (step.kind)
    {
    case BroadcastRouteStep::Kind::Add:
    {
        if (!tx.Get(m_broadcastList))
        {
            step.afterConnect = ZPS_E_ZDA_TOO_MANY;
            break;
        }
        // The entry as it will be stored: the default object's values, the card slot and port, now.
        CBroadcastProperties entry;
        // Without a default object the entry keeps the values it was constructed with.
        if (const auto* defaults = tx.Get(m_broadcastDefault))
        {
            entry.m_notes = defaults->m_notes;
            entry.m_dwellTime = defaults->m_dwellTime;
            entry.m_startFreq = defaults->m_startFreq;
            entry.m_stopFreq = defaults->m_stopFreq;
        }
        entry.m_value1 = step.value1;
        entry.m_value2 = step.value2;
        entry.m_lUID = step.portUid;
        entry.m_startDate = modem_now_utc();
        entry.m_editVersion = 1;
        // end_broadcast_change builds the stored entry from these copies instead of reading the
        // defaults again, so the list holds the same values that were sent to the modem.
        step.notes = entry.m_notes.str();
        step.dwellTime = entry.m_dwellTime;
        step.startFreq = entry.m_startFreq;
        step.stopFreq = entry.m_stopFreq;
        step.startDate = entry.m_startDate;
        // Taken last, because the record must contain every field set above.
        step.record = entry.to_modem_record();
        break;
    }
    case BroadcastRouteStep::Kind::Remove:
    {
        const CBroadcastProperties* entry = find_broadcast_entry(tx, step.portUid);
        if (!entry)
        {
            step.afterConnect = ZPS_E_ELEMENT_MISSING;
            break;
        }
        // StopRoute identifies the route by this pair, and run has no transaction in which to look
        // it up.
        step.value1 = entry->m_value1;
        step.value2 = entry->m_value2;
        break;
    }
    case BroadcastRouteStep::Kind::Modify:
    {
        const CBroadcastProperties* entry = find_broadcast_entry(tx, step.portUid);
        // Version 0 skips the check. Otherwise the caller must hold the current edit version: 3
        // against a stored 4 gives ZPS_E_VERSION_MISMATCH, and no route call is made.
        if (!entry)
            step.afterConnect = ZPS_E_ELEMENT_MISSING;
        else if (step.version != 0 && step.version != static_cast<ULONG>(entry->m_editVersion))
            step.afterConnect = ZPS_E_VERSION_MISMATCH;
        else
            step.record = entry->to_modem_record();
        break;
    }
    }
}

// Second phase: works from the step alone and leaves its outcome in step.answer. The stored list
// is not changed here, whatever the modem answers.
void CZDA::run_broadcast_change(BroadcastRouteStep& step)
{
    if (!step.unitCall || !step.call)
        return;
    CModemCall<IZDARoute>& route = step.call->route;
    if (FAILED(route.connect()))
    {
        const bool silent = route.connect_result() == kModemDoesNotAnswer;
        // A property change passes both connection failures through the device-error map; adding
        // and removing answer with fixed codes.
        if (step.kind == BroadcastRouteStep::Kind::Modify)
            step.answer = map_device_error(silent ? kModemDoesNotAnswer : ZPS_E_NO_CONNECTION);
        else
            step.answer = silent ? ZPS_E_COMM_FAILURE : ZPS_E_NO_CONNECTION;
    }
    else if (FAILED(step.afterConnect))
        step.answer = step.afterConnect;
    else
    {
        HRESULT done = S_OK;
        switch (step.kind)
        {
        case BroadcastRouteStep::Kind::Add:
            done = route->Route(broadcast_route_parameters(step.record));
            break;
        case BroadcastRouteStep::Kind::Remove:
            done = route->StopRoute(step.value1, step.value2);
            break;
        case BroadcastRouteStep::Kind::Modify:
        {
            // Starts from the stored entry's record, so slot and port still name the existing
            // route; only the dwell time and the two frequencies are replaced by the caller's
            // values.
            ZDARouteParameterStc parameters = broadcast_route_parameters(step.record);
            parameters.ulDwell = static_cast<ULONG>(step.properties->dwellTime);
            parameters.dStartFreq = step.properties->startFreq;
            parameters.dStopFreq = step.properties->stopFreq;
            done = route->ModifyRoute(parameters);
            break;
        }
        }
        // Removing keeps the exact success code of StopRoute as its answer; adding and modifying
        // reduce any success to S_OK.
        step.answer = FAILED(done) ? map_device_error(done)
                                   : (step.kind == BroadcastRouteStep::Kind::Remove ? done : S_OK);
    }
    // Reached after a failed Connect as well, so the route object is released on both outcomes.
    route.release();
}

// Third phase: changes the stored list only after the modem has accepted the change. A refused or
// failed call leaves the entries as they were.
HRESULT CZDA::end_broadcast_change(Transaction& tx, BroadcastRouteStep& step)
{
    const std::shared_ptr<CModemRouteCall> call = std::move(step.call);
    if (!step.unitCall)
        return step.answer;
    // The modem is found again by its uid, since it may have gone since the first phase; the list
    // is then reached through this pointer.
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    // Comes before the check of the answer, so that a failed call is reported too.
    if (call)
        call->route.report(tx, *modem);
    if (FAILED(step.answer))
        return step.answer;
    switch (step.kind)
    {
    case BroadcastRouteStep::Kind::Add:
    {
        auto* list = tx.Get(modem->m_broadcastList);
        if (!list)
            return ZPS_E_ZDA_TOO_MANY;
        auto* entry = tx.New<CBroadcastProperties>();
        entry->m_notes = step.notes;
        entry->m_dwellTime = step.dwellTime;
        entry->m_startFreq = step.startFreq;
        entry->m_stopFreq = step.stopFreq;
        entry->m_value1 = step.value1;
        entry->m_value2 = step.value2;
        entry->m_lUID = step.portUid;
        entry->m_startDate = step.startDate;
        entry->m_editVersion = 1;
        list->InsertLast(zp::objectstore::Ref<CBroadcastProperties>(entry));
        break;
    }
    case BroadcastRouteStep::Kind::Remove:
        // The route is stopped: the entry goes, unless something else took it meanwhile.
        if (CBroadcastProperties* entry = modem->find_broadcast_entry(tx, step.portUid))
        {
            // The reference leaves the list before the entry is deleted, so the list does not keep
            // a reference to a deleted object.
            if (auto* list = tx.Get(modem->m_broadcastList))
                (void)list->Remove(zp::objectstore::Ref<CBroadcastProperties>(entry));
            tx.Delete(entry);
        }
        break;
    // An entry that vanished meanwhile is an error here, because there is nothing to store the
    // properties in; for a removal the same case counts as done.
    case BroadcastRouteStep::Kind::Modify:
        if (CBroadcastProperties* entry = modem->find_broadcast_entry(tx, step.portUid))
            entry->assign(*step.properties);
        else
            return ZPS_E_ELEMENT_MISSING;
        break;
    }
    return step.answer;
}

// All three phases run back to back inside the caller's transaction, so it stays open during the
// modem call.
HRESULT CZDA::add_to_broadcast(Transaction& tx, LONG portUid, USHORT portNumber, USHORT cardSlot)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Add;
    step.portUid = portUid;
    // The order turns round here: value1 is the card slot and value2 the port number, although the
    // port number comes first in the parameters.
    step.value1 = cardSlot;
    step.value2 = portNumber;
    begin_broadcast_change(tx, step);
    run_broadcast_change(step);
    return end_broadcast_change(tx, step);
}

HRESULT CZDA::remove_from_broadcast(Transaction& tx, LONG portUid)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Remove;
    step.portUid = portUid;
    begin_broadcast_change(tx, step);
    run_broadcast_change(step);
    return end_broadcast_change(tx, step);
}

// Answers from the stored entry without calling the modem. Either output may be null. The version
// returned is the one set_broadcast_properties compares.
HRESULT CZDA::get_broadcast_properties(Transaction& tx, LONG portUid, ULONG* version,
                                       BROADCASTPROP* properties)
{
    const CBroadcastProperties* entry = find_broadcast_entry(tx, portUid);
    if (!entry)
        return ZPS_E_ELEMENT_MISSING;
    if (version)
        *version = static_cast<ULONG>(entry->m_editVersion);
    if (properties)
        entry->to_record(*properties);
    return S_OK;
}

HRESULT CZDA::set_broadcast_properties(Transaction& tx, LONG portUid, ULONG version,
                                       const BROADCASTPROP& properties)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Modify;
    step.portUid = portUid;
    step.version = version;
    // The step owns a copy, so it does not depend on the lifetime of the caller's record.
    step.properties = std::make_shared<const BROADCASTPROP>(properties);
    begin_broadcast_change(tx, step);
    run_broadcast_change(step);
    return end_broadcast_change(tx, step);
}

// All or nothing: five entries with a maxSize of 4 give ZPS_E_ZDA_TOO_MANY, with nothing appended
// and a count of 0. Entries are appended to out, which is not cleared first.
HRESULT CZDA::get_broadcast_list(Transaction& tx, SHORT maxSize, std::vector<BROADCASTLIST>& out,
                                 SHORT* actual)
{
    if (actual)
        *actual = 0;
    const std::vector<CBroadcastProperties*> entries = broadcast_entries(tx);
    if (entries.size() > broadcast_capacity(maxSize))
        return ZPS_E_ZDA_TOO_MANY;
    for (const CBroadcastProperties* entry : entries)
        entry->to_list_entry(tx, out.emplace_back());
    if (actual)
        *actual = static_cast<SHORT>(entries.size());
    return S_OK;
}

HRESULT CZDA::get_virtual_broadcast(Transaction& tx, SHORT maxSize, std::vector<BROADCASTLIST>& out,
                                    SHORT* actual)
{
    if (actual)
        *actual = 0;
    const std::size_t capacity = broadcast_capacity(maxSize);
    std::size_t count = 0;
    for (const LONG uid : m_virtualZdas)
    {
        // A zero uid is an empty place; a uid that no longer leads to a modem is skipped and is no
        // error.
        auto* modem = uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr;
        if (!modem)
            continue;
        // Each virtual list is read whole: only the caller's size bounds the answer.
        const std::vector<CBroadcastProperties*> entries = modem->broadcast_entries(tx);
        // Checked before each list is appended, against the running total. With a capacity of 10
        // and lists of 6 and 5, the first is appended, then 11 exceeds 10 and the call fails, with
        // six entries in out and a count of 6.
        if (count + entries.size() > capacity)
            return ZPS_E_ZDA_TOO_MANY;
        for (const CBroadcastProperties* entry : entries)
            entry->to_list_entry(tx, out.emplace_back());
        count += entries.size();
        if (actual)
            *actual = static_cast<SHORT>(count);
    }
    return S_OK;
}

// Searches in list order, and the first match wins. Null means that there is no list or no entry
// for the port.
CBroadcastProperties* CZDA::find_broadcast_entry(Transaction& tx, LONG portUid)
{
    for (CBroadcastProperties* entry : broadcast_entries(tx))
        if (entry->m_lUID == portUid)
            return entry;
    return nullptr;
}

// First phase for changes to many routes. A failed preparation is kept in step.connected and the
// call is dropped, so run_routes_change does nothing and end_routes_change decides what the
// failure means.
void CZDA::begin_routes_change(Transaction& tx, ModemRoutesStep& step)
{
    step.modemUid = m_lUID;
    step.withVirtual = has_virtual_zdas();
    step.call = std::make_shared<CModemRouteCall>();
    step.connected = step.call->route.prepare(tx, *this, m_deviceId);
    if (FAILED(step.connected))
        step.call.reset();
    if (step.kind == ModemRoutesStep::Kind::Prune)
    {
        step.prune.clear();
        const DATE now = modem_now_utc();
        // A DATE counts days, so an entry is due after 24 full hours, not at a change of calendar
        // day: a difference of 0.9 truncates to 0 and stays, 1.2 truncates to 1 and goes. A start
        // in the future stays too.
        if (tx.Get(m_broadcastList))
            for (const CBroadcastProperties* entry : broadcast_entries(tx))
                if (std::trunc(now - entry->m_startDate) >= 1)
                    step.prune.push_back({entry->m_lUID, entry->m_value1, entry->m_value2, false});
    }
}

void CZDA::run_routes_change(ModemRoutesStep& step)
{
    if (!step.call)
        return;
    CModemCall<IZDARoute>& route = step.call->route;
    if (FAILED(route.connect()))
    {
        // A modem that does not answer is told apart from a failed connection.
        step.connected =
            route.connect_result() == kModemDoesNotAnswer ? ZPS_E_COMM_FAILURE : ZPS_E_NO_CONNECTION;
        return;
    }
    switch (step.kind)
    {
    case ModemRoutesStep::Kind::RemoveAll:
        // With alwaysClear the modem's result is ignored, because the list is emptied in any case.
        // The virtual modems' routes are included only when alwaysClear is set and there are such
        // modems.
        if (step.alwaysClear && step.withVirtual)
            (void)route->RemoveAllRoutesWithVirtual();
        else if (const HRESULT removed = route->RemoveAllRoutes(); FAILED(removed) && !step.alwaysClear)
            step.answer = map_device_error(removed);
        break;
    case ModemRoutesStep::Kind::Comprehensive:
        if (const HRESULT removed =
                step.withVirtual ? route->RemoveAllRoutesWithVirtual() : route->RemoveAllRoutes();
            FAILED(removed))
            step.answer = map_device_error(removed);
        break;
    case ModemRoutesStep::Kind::Prune:
        for (ModemRoutesStep::PruneEntry& entry : step.prune)
        {
            const HRESULT stopped = route->StopRoute(entry.value1, entry.value2);
            // A modem that does not answer keeps the rest of its list, another refusal that entry.
            if (stopped == kModemDoesNotAnswer)
                break;
            // Only entries marked here leave the list later. Of three entries, a refusal of the
            // second still lets the first and third go; no answer at the second lets only the
            // first go.
            entry.stopped = SUCCEEDED(stopped);
        }
        break;
    }
    route.release();
}

HRESULT CZDA::end_routes_change(Transaction& tx, ModemRoutesStep& step)
{
    const std::shared_ptr<CModemRouteCall> call = std::move(step.call);
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    if (call)
        call->route.report(tx, *modem);
    switch (step.kind)
    {
    case ModemRoutesStep::Kind::RemoveAll:
        // With alwaysClear neither a failed connection nor a refusal gets in the way, since run
        // records no refusal then, and the list is always emptied.
        if (FAILED(step.connected) && !step.alwaysClear)
            return step.connected;
        if (FAILED(step.answer))
            return step.answer;
        modem->empty_broadcast_list(tx);
        return S_OK;
    case ModemRoutesStep::Kind::Comprehensive:
        if (FAILED(step.connected))
            return step.connected;
        if (FAILED(step.answer))
            return step.answer;
        modem->empty_broadcast_list(tx);
        // The modem was asked to drop the virtual modems' routes as well, so their stored lists
        // are emptied along with its own.
        for (const LONG uid : modem->m_virtualZdas)
            if (auto* other = uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr)
                other->clear_broadcast_list(tx);
        return S_OK;
    case ModemRoutesStep::Kind::Prune:
    {
        if (FAILED(step.connected))
            return step.connected;
        auto* list = tx.Get(modem->m_broadcastList);
        if (!list)
            return S_OK;
        for (const ModemRoutesStep::PruneEntry& pruned : step.prune)
        {
            if (!pruned.stopped)
                continue;
            // Looked up again by port, as the entry may have been removed since the first phase;
            // then there is nothing left to do for it.
            CBroadcastProperties* entry = modem->find_broadcast_entry(tx, pruned.portUid);
            if (!entry)
                continue;
            (void)list->Remove(zp::objectstore::Ref<CBroadcastProperties>(entry));
            if (CNetworkElement* port = entry->m_lUID != 0 ? find_element(tx, entry->m_lUID) : nullptr)
            {
                port->m_status.m_broadcast = 0;
                port->notify_name_and_state(tx, true);
            }
            // Deleted last, because the port's uid is still read from the entry after it has left
            // the list.
            tx.Delete(entry);
        }
        return S_OK;
    }
    }
    return S_OK;
}

namespace
{
// Runs the three phases in the caller's transaction. The alwaysClear flag has an effect only for
// RemoveAll.
HRESULT change_routes(Transaction& tx, CZDA& modem, ModemRoutesStep::Kind kind, bool alwaysClear = false)
{
    ModemRoutesStep step;
    step.kind = kind;
    step.alwaysClear = alwaysClear;
    modem.begin_routes_change(tx, step);
    CZDA::run_routes_change(step);
    return CZDA::end_routes_change(tx, step);
}
} // namespace

HRESULT CZDA::remove_all_broadcast_comprehensive(Transaction& tx)
{
    return change_routes(tx, *this, ModemRoutesStep::Kind::Comprehensive);
}

// Drops the routes that are at least a full day old; an entry whose route the modem did not stop
// stays for a later run.
HRESULT CZDA::prune_broadcast_list(Transaction& tx)
{
    return change_routes(tx, *this, ModemRoutesStep::Kind::Prune);
}

HRESULT CZDA::remove_all_broadcast(Transaction& tx, bool alwaysClear)
{
    return change_routes(tx, *this, ModemRoutesStep::Kind::RemoveAll, alwaysClear);
}

void CZDA::clear_broadcast_list(Transaction& tx)
{
    empty_broadcast_list(tx);
}

// Returns a snapshot in list order, so callers may change the list while they walk the result. A
// missing list gives an empty result, and references that lead to no entry are left out.
std::vector<CBroadcastProperties*> CZDA::broadcast_entries(Transaction& tx)
{
    std::vector<CBroadcastProperties*> entries;
    if (auto* list = tx.Get(m_broadcastList))
        for (const auto& ref : list->Values())
            if (auto* entry = tx.Get(ref))
                entries.push_back(entry);
    return entries;
}

// Changes only stored data: the entries go and their ports lose the broadcast flag. Stopping the
// routes on the modem is left to the caller.
void CZDA::empty_broadcast_list(Transaction& tx)
{
    auto* list = tx.Get(m_broadcastList);
    if (!list)
        return;
    // Each reference is taken out before it is resolved, so one that leads to no entry cannot hold
    // up the loop.
    while (const auto ref = list->RemoveFirst())
    {
        auto* entry = tx.Get(*ref);
        if (!entry)
            continue;
        // The entry names its port; a port that is gone has no flag to clear.
        if (CNetworkElement* port = entry->m_lUID != 0 ? find_element(tx, entry->m_lUID) : nullptr)
        {
            port->m_status.m_broadcast = 0;
            port->notify_name_and_state(tx, true);
        }
        tx.Delete(entry);
    }
}
} // namespace zp::server
