// The control-unit manager's management methods: adding and removing units, their modems and cards, the
// clock, the slot table and the reset; and the frame pieces every method of the class shares.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <set>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace L = Zephrin::Lathmere;

// Shared by adding a unit, a modem and a virtual modem: the first run counts, so 3 means at most
// two repeats. Adding a card and the deletions do not use it and run once.
constexpr int kAttempts = 3;
constexpr int kNoticeSeverity = 2;
constexpr int kRefusalSeverity = 1;
// Stands in the event log entry where a unit's UID would go, for events raised before a unit is
// known or that belong to none, such as a refused caller.
constexpr LONG kNoSource = -1;

// The static lives inside the function so that it is constructed on first use, whichever of the
// setter and qnb_remove_qnb comes first. Until one is set it is an empty std::function, which
// tests false, and calling that would throw; hence the test in qnb_remove_qnb.
UnitRemovalReport& removal_report()
{
    static UnitRemovalReport report;
    return report;
}

// Tests the element's type code, not its C++ class. It serves as the lookup predicate in
// run_unit_method, where a dynamic_cast still follows before the element is used as a CQNB.
bool is_control_unit(CNetworkElement& element)
{
    return element.get_type() == ELEMENT_QNB;
}

void notice(const char* text, LONG uid)
{
    (void)log_internal_event(text, kNoticeSeverity, L::EVENT_INTERNAL_EVENT, uid);
}

// Answers null both when the lookup fails and when it yields no proxy, so callers need a single
// test. uncheckedCast asks the remote object nothing, so a wrong pairing of slot and Prx is not
// noticed here but only when a method is called; keep the two matched at each use.
template <class Prx> std::shared_ptr<Prx> cached(short slot)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(slot, itf)) || !itf)
        return nullptr;
    return Ice::uncheckedCast<Prx>(itf);
}

// The take-up's text to the event log as a new-device entry of the system controller, with the server's
// token; skipped when the event log cannot be reached.
void log_new_device(const std::string& text)
{
    const auto log = cached<L::ILogEventPrx>(SLOT_LOG_EVENT);
    if (!log)
        return;
    const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    const int token = get_element_token();
    // Filled in because LogEvent has an out parameter, and then dropped, as is the call's own
    // result: a log entry that fails does not change what AddQNB answers.
    int result = 0;
    (void)zp::remote::Modal([&]
                            { return log->LogEvent(token, now, 0, text, L::EVENT_TYPE_NEW_DEVICE, result); });
}

// The duplicate test of AddQNB: a control unit whose address text is exactly `address`.
HRESULT find_duplicate(NECollection& collection, const std::string& address)
{
    // Kept outside the transaction body because the body returns nothing; the verdict leaves
    // through this variable.
    HRESULT result = S_OK;
    const HRESULT tx =
        run_transaction(*collection.database(), ZP_TX_LABEL("check_qnb"), TransactionKind::ReadOnly,
                        [&](Transaction& t)
                        {
                            // Set again inside the body so that a repeated run does not inherit
                            // the verdict of an earlier one.
                            result = S_OK;
                            ElementDictionary* elements = collection.dictionary(t);
                            if (!elements)
                            {
                                result = ZPS_E_NO_DICTIONARY;
                                return;
                            }
                            elements->ForEach(
                                [&](std::int32_t, const zp::objectstore::Ref<CNetworkElement>& ref)
                                {
                                    CNetworkElement* e = t.Get(ref);
                                    // The comparison is of exact text, so two spellings of one
                                    // address do not count as duplicates. An entry whose object
                                    // cannot be fetched is passed over.
                                    if (e && is_control_unit(*e) && e->get_ip_address(t) == address)
                                    {
                                        result = ZPS_E_DUPLICATE_UNIT;
                                        // Returning false ends the walk at the first match; true
                                        // goes on to the next element.
                                        return false;
                                    }
                                    return true;
                                });
                        });
    // A failed transaction outranks the verdict, since the walk may not have been completed.
    return FAILED(tx) ? tx : result;
}

// A UID the database no longer holds, cleared out of the hierarchy model: its modems and cards destroyed,
// any other child removed bottom-up, then the unit's own entry.
HRESULT clear_hierarchy_entry(Transaction& tx, LONG uid)
{
    const auto update = cached<Zephrin::Pimbrook::IHierarchyUpdatePrx>(SLOT_HIERARCHY_UPDATE);
    const auto tree = cached<Zephrin::Pimbrook::IHierarchyPrx>(SLOT_HIERARCHY);
    // Both proxies are needed, one to walk the model and one to change it, so this is settled
    // before anything is deleted.
    if (!update || !tree)
        return ZPS_E_COMM_FAILURE;
    const int token = get_element_token();
    // Answers false both when there is no child and when the remote call fails, so either one ends
    // the loops below. The loops ask for the first child again each time, which works only because
    // the previous one has been removed in the meantime.
    auto first_child = [&](LONG parent, LONG& child)
    {
        int answer = 0;
        const HRESULT hr = zp::remote::Modal([&] { return tree->GetFirstChild(token, parent, answer); });
        child = answer;
        return SUCCEEDED(hr);
    };
    auto remove_entry = [&](LONG entry)
    { return SUCCEEDED(zp::remote::Modal([&] { return update->Delete(token, entry); })); };
    // A child that comes back after its removal is taken out of the model directly, so that the walk ends.
    std::set<LONG> destroyed;
    // The first visit to an entry deletes its element in the transaction; a second visit to the
    // same entry means the model still lists it, and the entry itself is removed. Take unit 10
    // with modem 11: the first pass deletes element 11, and if 11 is answered again, insert fails
    // and remove_entry(11) takes it out.
    auto destroy = [&](CNetworkElement* element, LONG entry)
    {
        if (!destroyed.insert(entry).second)
            return remove_entry(entry);
        tx.Delete(element);
        return true;
    };
    LONG child = 0;
    while (first_child(uid, child))
    {
        CNetworkElement* element = find_element(tx, child);
        // A child without an element gets ELEMENT_NONE, which fails the test below, so destroy is
        // not handed a null pointer here.
        const _ELEMENTTYPE type = element ? element->get_type() : ELEMENT_NONE;
        if (type == ELEMENT_ZDA || type == ELEMENT_VIRTUAL_ZDA || type == ELEMENT_JBN)
        {
            // A child that cannot be removed would be answered as the first child again and again,
            // so the walk stops.
            if (!destroy(element, child))
                break;
            continue;
        }
        // Any other child is emptied first and then removed itself. Grandchildren with an element
        // are destroyed, those with only a model entry are removed from the model. The break
        // leaves this inner loop alone; the child's own removal is still tried.
        LONG grandchild = 0;
        while (first_child(child, grandchild))
        {
            CNetworkElement* below = find_element(tx, grandchild);
            if (below ? !destroy(below, grandchild) : !remove_entry(grandchild))
                break;
        }
        if (!remove_entry(child))
            break;
    }
    // Reached after a broken-off walk too: the answer depends on the unit's own entry alone, not
    // on whether its children went.
    return remove_entry(uid) ? S_OK : ZPS_E_UNIT_NOT_REMOVED;
}
} // namespace

void set_unit_removal_report(UnitRemovalReport report)
{
    removal_report() = std::move(report);
}

HRESULT unit_backup_lock(LONG uid)
{
    // Zero means that no unit is locked, so it must not match a uid of 0. With unit 57 locked, 57
    // answers ZPS_E_UNIT_LOCKED and 58 answers S_OK.
    const LONG locked = get_backup_locked_uid();
    return locked != 0 && locked == uid ? ZPS_E_UNIT_LOCKED : S_OK;
}

HRESULT unit_rights(LONG token, DWORD permission, bool logRefusal)
{
    if (check_rights(token, permission))
        return S_OK;
    if (logRefusal)
        (void)log_internal_event("Security check failed", kRefusalSeverity, L::EVENT_SECURITY_VIOLATION,
                                 kNoSource);
    return refusal_code();
}

HRESULT run_unit_method(const UnitCall& c, const std::function<HRESULT(Transaction&, CQNB&)>& op)
{
    // The call record is turned into the frame's own form. rightsDone is inverted here, because
    // the frame's first field asks whether to check the rights. The backup-lock hook stays empty
    // unless c.lock is set, so callers that have tested the lock themselves leave it off.
    const DWORD permissions[] = {c.permission};
    FrameCall call{!c.rightsDone, c.token, permissions, c.label, c.abortOnFailure, {}};
    call.kind = c.kind;
    if (c.lock)
        call.backupLock = [uid = c.uid] { return unit_backup_lock(uid); };
    const ElementTarget target{c.uid, is_control_unit, c.status, c.version};
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element)
                             {
                                 // The predicate has matched the type code; the cast makes sure
                                 // that the object really is a CQNB before op gets a reference to
                                 // it.
                                 auto* unit = dynamic_cast<CQNB*>(&element);
                                 return unit ? op(tx, *unit) : ZPS_E_NO_SUCH_ELEMENT;
                             });
}

HRESULT qnb_add_qnb(LONG token, const B::QNBCOMMPROP& comm, LONG& uid)
{
    NECollection collection;
    const char* name = get_database_name();
    // The result is only remembered here and acted on after the rights check, so a caller without
    // rights gets the refusal and not the state of the database.
    const bool opened = name && collection.initialize(name);
    notice("Adding QNB", kNoSource);
    uid = 0;
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    if (!opened)
        return ZPS_E_DATABASE_OPEN;
    // Looked up once, before the first attempt; a duplicate address skips the attempts altogether
    // and is answered as it is.
    HRESULT result = find_duplicate(collection, comm.IPAddress);
    std::string message;
    if (SUCCEEDED(result))
    {
        // Each attempt takes up a new unit in frames of its own (none open while the unit is called); a
        // failed one is gone again, and the UIDs it minted stay used.
        const std::string path = name;
        // From here the result is that of the latest attempt. If the first fails after making 41
        // and the second succeeds with 42, the caller gets 42 and S_OK.
        result = E_UNEXPECTED;
        for (int attempt = 0; attempt < kAttempts; ++attempt)
        {
            LONG made = 0;
            HRESULT statusWord = S_OK;
            result = CQNB::take_up(*collection.database(), path, comm, message, statusWord, made);
            if (SUCCEEDED(result))
            {
                uid = made;
                break;
            }
            // Running out of memory before a UID was made ends the attempts early; other failures
            // use up the remaining ones.
            if (made == 0 && result == ZPS_E_NO_MEMORY)
                break;
        }
    }
    collection.close();
    // Depends on the text and not on the result, so an attempt that failed but left a message is
    // logged too. It comes after the collection is closed.
    if (!message.empty())
        log_new_device(message);
    return result;
}

namespace
{
// The unit's frames of a method whose unit calls run between them.
CQNB::UnitFrame unit_frame(const UnitCall& call)
{
    // The call is captured by value because the returned function outlives the argument:
    // qnb_add_zda passes a temporary and keeps the frame in a variable. A reference capture would
    // dangle there.
    return [call](const std::function<HRESULT(Transaction&, CQNB&)>& op)
    { return run_unit_method(call, op); };
}
} // namespace

HRESULT qnb_add_zda(LONG token, LONG parentId, LONG& uid)
{
    // Lock and rights are tested once here, which is why the frame below is built with its lock
    // off and its rights marked as done; its later frames then do not repeat them.
    if (const HRESULT hr = unit_backup_lock(parentId); FAILED(hr))
        return hr;
    uid = 0;
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    // "No modem found" is an answer, not a failure. Each attempt's unit calls run between its frames.
    const auto frame = unit_frame(
        {token, 2, ZP_TX_LABEL("add_zda_qnb_mgr"), parentId, false, StatusCheck::OwnStatus, true, false});
    HRESULT hr = E_UNEXPECTED;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        hr = CQNB::add_zda(frame, uid);
        // Only other failures are tried again; when all attempts fail, the last one's code is the
        // answer.
        if (SUCCEEDED(hr) || hr == ZPS_E_NO_MODEM_FOUND)
            return hr;
    }
    return hr;
}

HRESULT qnb_add_jbn(LONG token, LONG parentId, SHORT slotNumber, const std::string& label, LONG& uid)
{
    uid = 0;
    notice("Adding JBN", kNoSource);
    if (const HRESULT hr = unit_backup_lock(parentId); FAILED(hr))
        return hr;
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    // Unlike adding a modem, this runs once and keeps the default abortOnFailure, so a failing
    // step aborts its transaction.
    return CQNB::add_jbn(
        unit_frame({token, 2, ZP_TX_LABEL("add_jbn_qnb_mgr"), parentId, false, StatusCheck::OwnStatus, true}),
        slotNumber, label, uid);
}

HRESULT qnb_delete_zda(LONG token, LONG qnbId, LONG zdaId)
{
    if (const HRESULT hr = unit_rights(token, 2, false); FAILED(hr))
        return hr;
    if (const HRESULT hr = unit_backup_lock(qnbId); FAILED(hr))
        return hr;
    // The unit is called between the frame that checks and the frame that deletes.
    return CQNB::delete_zda(
        unit_frame({token, 2, ZP_TX_LABEL("add_zda_qnb_mgr"), qnbId, false, StatusCheck::OwnStatus, true}),
        zdaId);
}

HRESULT qnb_delete_jbn(LONG token, LONG qnbId, LONG jbnId)
{
    if (const HRESULT hr = unit_backup_lock(qnbId); FAILED(hr))
        return hr;
    notice("Deleting JBN", jbnId);
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    return CQNB::delete_jbn(
        unit_frame({token, 2, ZP_TX_LABEL("add_jbn_qnb_mgr"), qnbId, false, StatusCheck::OwnStatus, true}),
        jbnId);
}

HRESULT qnb_remove_qnb(LONG token, LONG uid)
{
    if (const HRESULT hr = unit_backup_lock(uid); FAILED(hr))
        return hr;
    notice("Deleting QNB", uid);
    if (const HRESULT hr = unit_rights(token, 2, true); FAILED(hr))
        return hr;
    // Tells a unit deleted here apart from a UID that merely had to be cleared out of the
    // hierarchy: both can answer S_OK, but only the first is reported.
    bool removed = false;
    const FrameCall call{false, token, {}, ZP_TX_LABEL("remove_qnb_qnb_mgr"), true, {}};
    const HRESULT hr = run_frame(call,
                                 [&](Transaction& tx)
                                 {
                                     removed = false;
                                     CNetworkElement* element = find_element(tx, uid);
                                     // No element in the database: leftovers of the unit may still
                                     // stand in the hierarchy model, and removing those counts as
                                     // success.
                                     if (!element)
                                         return clear_hierarchy_entry(tx, uid);
                                     // Tested before the type, so an element in this state answers
                                     // ZPS_E_UNIT_NOT_REMOVED whatever its type.
                                     if (element->get_connection_status() == ZPS_E_WAITING_ON_PARENT)
                                         return ZPS_E_UNIT_NOT_REMOVED;
                                     if (!is_control_unit(*element))
                                         return ZPS_E_NOT_A_UNIT;
                                     tx.Delete(element);
                                     removed = true;
                                     return S_OK;
                                 });
    // Only a unit that is gone is reported: the security server then drops it from every group.
    if (SUCCEEDED(hr) && removed && removal_report())
        (void)removal_report()(uid);
    return hr;
}

HRESULT qnb_set_time(LONG token, LONG uid)
{
    // The unit's clock is set after the method's transaction.
    UnitClock clock;
    // The clock may be used only if set_time_begin has filled it in. The flag says so, and is
    // cleared at the start of the body so that a repeated run cannot leave it raised.
    bool setting = false;
    const HRESULT hr = run_unit_method({token, 1, ZP_TX_LABEL("set_time_qnb_mgr"), uid, true},
                                       [&](Transaction& tx, CQNB& unit)
                                       {
                                           setting = false;
                                           if (unit.request_connection(tx) == 0)
                                               return ZPS_E_NOT_CONNECTED;
                                           const HRESULT r = unit.set_time_begin(tx, clock);
                                           setting = SUCCEEDED(r);
                                           return r;
                                       });
    if (SUCCEEDED(hr) && setting)
        set_unit_clock(clock);
    return hr;
}

HRESULT qnb_is_initialized(LONG uid)
{
    // The operation does nothing: the answer comes from the frame's lookup and its check of the
    // connection status. There is no token, so the rights count as done.
    return run_unit_method({0, 0, ZP_TX_LABEL("is_init_qnb_mgr"), uid, false, StatusCheck::OwnStatus, true},
                           [](Transaction&, CQNB&) { return S_OK; });
}

HRESULT qnb_get_slot_table(LONG token, LONG uid, USHORT& size, std::vector<B::SLOT_TABLE>& table)
{
    size = 0;
    table.clear();
    // The cards are read in the method's transaction, the unit after it.
    UnitSlotTable read;
    const HRESULT hr =
        run_unit_method({token, 0, ZP_TX_LABEL("get_slot_table_qnb_mgr"), uid},
                        [&](Transaction& tx, CQNB& unit) { return unit.slot_table_begin(tx, read); });
    // A unit whose status is not S_OK answers it as it stands; it is not asked.
    if (hr != S_OK)
        return hr;
    return CQNB::read_slot_table(read, size, table);
}

HRESULT qnb_reset_qnb(LONG token, LONG uid)
{
    // Runs wholly inside the frame, unlike setting the clock. It asks for permission 0x2000, not
    // the 2 used for adding and removing, and refuses a unit locked for backup.
    return run_unit_method({token, 0x2000, ZP_TX_LABEL("set_time_qnb_mgr"), uid, true},
                           [](Transaction& tx, CQNB& unit) { return unit.reset_qnb(tx); });
}

HRESULT qnb_add_virtual_zda(LONG token, LONG slaveId, LONG masterId, LONG& uid)
{
    uid = 0;
    // Both units take part, so a lock on either one refuses the call.
    if (unit_backup_lock(slaveId) == ZPS_E_UNIT_LOCKED || unit_backup_lock(masterId) == ZPS_E_UNIT_LOCKED)
        return ZPS_E_UNIT_LOCKED;
    if (const HRESULT hr = unit_rights(token, 2, false); FAILED(hr))
        return hr;
    const FrameCall call{false, token, {}, ZP_TX_LABEL("add_virtual_zda_qnb_mgr"), true, {}};
    // Each frame finds both units again; the slave's modem search and the modem manager run between them.
    const CQNB::UnitPairFrame frame = [&](const std::function<HRESULT(Transaction&, CQNB&, CQNB&)>& op)
    {
        return run_frame(
            call,
            [&](Transaction& tx)
            {
                // Finds a unit of model QNB2 and answers null for anything else. The pointer
                // belongs to the transaction it was looked up in and must not be carried into the
                // next frame.
                auto qnb2 = [&](LONG id) -> CQNB*
                {
                    auto* unit = dynamic_cast<CQNB*>(find_element(tx, id));
                    return unit && is_control_unit(*unit) && unit->get_model_number() == "QNB2" ? unit
                                                                                                : nullptr;
                };
                CQNB* master = qnb2(masterId);
                CQNB* slave = master ? qnb2(slaveId) : nullptr;
                if (!master || !slave)
                    return ZPS_E_NO_SUCH_ELEMENT;
                // Both units must be connected in each frame, since a unit can drop out while the
                // remote work runs between two of them.
                if (master->get_connection_status() != S_OK || slave->get_connection_status() != S_OK)
                    return ZPS_E_WAITING_ON_PARENT;
                // The slave is passed first although the master is looked up first; the two have
                // the same type, so the compiler would not notice a swap.
                return op(tx, *slave, *master);
            });
    };
    HRESULT hr = E_UNEXPECTED;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        hr = CQNB::attach_virtual_zda(frame, uid);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    // A failed attempt may have left a UID behind; the caller must not receive one together with a
    // failure.
    uid = 0;
    return hr;
}
} // namespace zp::server
