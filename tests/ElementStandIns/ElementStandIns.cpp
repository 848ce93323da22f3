// The stand-in element kinds and the hierarchy stand-in.
#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Interfaces/Drivers/QNBLib.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zp::server::testing
{
ZP_REGISTER_PERSISTENT(CStandInElementBase)
ZP_REGISTER_PERSISTENT(CStandInUnit)
ZP_REGISTER_PERSISTENT(CStandInCard)
ZP_REGISTER_PERSISTENT(CStandInPort)
ZP_REGISTER_PERSISTENT(CStandInModem)

namespace
{
using LabelDictionary = zp::objectstore::Dictionary<os_CString>;
// Answered by GetParent and GetNext for a UID with no recorded parent. GetFirstChild answers
// ZPH_E_NO_CHILD for an unknown UID instead.
constexpr HRESULT kNoSuchEntry = static_cast<HRESULT>(0x80042101u);

// Takes only the collection's entry away; the element object itself is deleted by the transaction
// whose delete hook calls this.
void remove_from_collection(Transaction& tx, LONG uid)
{
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(uid);
}

// The hierarchy model's removal of an entry, on whichever tree the process reads: the in-memory stand-in,
// or the model's own (IHierarchyUpdate through the interface cache, with the element token) when the
// process reads that one.
void hierarchy_delete(LONG uid)
{
    // The in-memory tree logs the removal in its own Delete, so returning here keeps the call from
    // being recorded twice.
    if (auto tree = std::dynamic_pointer_cast<CStandInHierarchy>(element_hierarchy()))
    {
        tree->Delete(uid);
        return;
    }
    // Same text as CStandInHierarchy::Delete writes, so a test sees one form of record whichever
    // tree is in use. It is written even when no tree or interface can be reached.
    StandInLog::Record("hierarchy_delete " + std::to_string(uid));
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (element_hierarchy() && SUCCEEDED(get_interface(SLOT_HIERARCHY_UPDATE, itf)) && itf)
    {
        // The cast makes no remote check, so the cache slot must hold this interface. The answer
        // is dropped: a refused delete does not stop the element's own removal.
        const auto update = Ice::uncheckedCast<Zephrin::Pimbrook::IHierarchyUpdatePrx>(itf);
        (void)zp::remote::Modal([&] { return update->Delete(get_element_token(), uid); });
    }
}
} // namespace

// --- hierarchy ---

void CStandInHierarchy::Add(LONG uid, LONG parent)
{
    // Both maps change under one lock so that they agree. Children keep the order in which they
    // were added, which GetFirstChild and GetNext follow. A UID must be removed before it is added
    // under another parent, since its former parent's list is not touched here.
    std::lock_guard lock(m_mutex);
    m_parent[uid] = parent;
    m_children[parent].push_back(uid);
}

// Detaches the UID from its parent and ignores an unknown one. The UID's own list of children
// stays, and those children still name it as their parent.
void CStandInHierarchy::Remove(LONG uid)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_parent.find(uid);
    if (it == m_parent.end())
        return;
    // Must come before the erase below, because the parent's UID is read through the iterator that
    // the erase invalidates.
    std::erase(m_children[it->second], uid);
    m_parent.erase(it);
}

// The logged form of Remove. The line is written even if the UID is not in the tree, and before
// the mutex is taken.
void CStandInHierarchy::Delete(LONG uid)
{
    StandInLog::Record("hierarchy_delete " + std::to_string(uid));
    Remove(uid);
}

std::vector<LONG> CStandInHierarchy::Children(LONG uid)
{
    // The list is returned as a copy, so a caller can go through it after the lock is released and
    // change the tree meanwhile.
    std::lock_guard lock(m_mutex);
    const auto it = m_children.find(uid);
    return it == m_children.end() ? std::vector<LONG>{} : it->second;
}

void CStandInHierarchy::Clear()
{
    std::lock_guard lock(m_mutex);
    m_parent.clear();
    m_children.clear();
}

// On failure the caller's parent variable is left as it was.
HRESULT CStandInHierarchy::GetParent(LONG uid, LONG& parent)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_parent.find(uid);
    if (it == m_parent.end())
        return kNoSuchEntry;
    parent = it->second;
    return S_OK;
}

HRESULT CStandInHierarchy::GetFirstChild(LONG uid, LONG& child)
{
    std::lock_guard lock(m_mutex);
    // A parent whose last child was removed keeps an empty list, so both a missing and an empty
    // list have to count as childless.
    const auto it = m_children.find(uid);
    if (it == m_children.end() || it->second.empty())
        return ZPH_E_NO_CHILD;
    child = it->second.front();
    return S_OK;
}

// The UID comes by value and the answer by reference, so a caller may pass one variable for both,
// as children() does.
HRESULT CStandInHierarchy::GetNext(LONG uid, LONG& next)
{
    std::lock_guard lock(m_mutex);
    const auto p = m_parent.find(uid);
    if (p == m_parent.end())
        return kNoSuchEntry;
    const auto& siblings = m_children[p->second];
    // With siblings 4, 5, 6, asking for 5 gives 6, and asking for 6 ends the loop and answers
    // ZPH_E_NO_CHILD. Writing the bound as i + 1 keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i] == uid)
        {
            next = siblings[i + 1];
            return S_OK;
        }
    return ZPH_E_NO_CHILD;
}

// One tree for the whole process, made on the first call. Clear empties it but the object stays,
// so pointers held elsewhere remain valid.
std::shared_ptr<CStandInHierarchy> standin_hierarchy()
{
    static const auto tree = std::make_shared<CStandInHierarchy>();
    return tree;
}

// --- the log ---

void StandInLog::Reset()
{
    // Clears the scripted answers as well as the records, so every operation succeeds again
    // afterwards.
    calls.clear();
    events.clear();
    takeParentStateResult = S_OK;
    results.clear();
}

// A scripted answer is not used up by a call; it holds until it is scripted again or Reset runs.
// The name take_parent_state has a field of its own, so Result must make the same distinction.
void StandInLog::Script(const std::string& operation, HRESULT hr)
{
    if (operation == "take_parent_state")
        takeParentStateResult = hr;
    else
        results[operation] = hr;
}

HRESULT StandInLog::Result(const std::string& operation)
{
    if (operation == "take_parent_state")
        return takeParentStateResult;
    // An operation nobody scripted succeeds. Looking it up with find adds no entry to the map.
    const auto it = results.find(operation);
    return it == results.end() ? S_OK : it->second;
}

void StandInLog::Record(const std::string& call)
{
    calls.push_back(call);
}

// Matches by prefix and keeps the call order, so "set_label" finds "set_label 12 Lab" whatever the
// UID and arguments are.
std::vector<std::string> StandInLog::CallsOf(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& call : calls)
        if (call.starts_with(prefix))
            found.push_back(call);
    return found;
}

// --- what the card, port and modem share ---

CStandInElementBase::CStandInElementBase(const std::string& path, LONG position)
    : CNetworkElement(path), m_position(position)
{
}

// Builds "operation UID arguments": set_label with "Lab" on UID 12 gives "set_label 12 Lab".
// Without arguments there is no trailing space, which matters to tests that compare whole lines.
void CStandInElementBase::record(const std::string& operation, const std::string& arguments) const
{
    StandInLog::Record(operation + " " + std::to_string(m_lUID) + (arguments.empty() ? "" : " " + arguments));
}

LONG CStandInElementBase::request_connection(Transaction& tx)
{
    // The element makes no connection itself; the request goes up the tree, and an element without
    // a parent answers 0.
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->request_connection(tx) : 0;
}

LONG CStandInElementBase::handle_device_event(Transaction& tx, LONG code, void* record)
{
    // Copied by value before the base handler below frees the event. With this code the record
    // must point to a CElementEvent and must not be null.
    if (code == kElementEventCode)
        StandInLog::events.push_back(*static_cast<CElementEvent*>(record));
    std::string arguments = std::to_string(code);
    // A device event names its id and payload length: "handle_device_event 7 3 0x20001 1".
    if (code == kDeviceEventCode && record)
    {
        const auto* event = static_cast<const QNBEventStc*>(record);
        // The longest text is 22 characters (" 0x", eight hex digits, a space and ten decimal
        // digits) plus the terminator, so 32 is enough.
        char text[32];
        std::snprintf(text, sizeof text, " 0x%X %u", static_cast<unsigned>(event->ulEventID),
                      static_cast<unsigned>(event->uPayloadLen));
        arguments += text;
    }
    // The parameter named record hides the method, hence the explicit this.
    this->record("handle_device_event", arguments);
    // Codes 3 and 5 (and the freeing of an element event) are the base's.
    return CNetworkElement::handle_device_event(tx, code, record);
}

LONG CStandInElementBase::connection_lost(Transaction& tx)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->connection_lost(tx) : 0;
}

void CStandInElementBase::connection_failed(Transaction& tx, const std::string& what)
{
    if (CNetworkElement* parent = get_parent(tx))
        parent->connection_failed(tx, what);
}

// The element that asked is passed on unchanged, so the unit at the top can record that element's
// UID and not the one in between.
void CStandInElementBase::cancel_connection_request(Transaction& tx, CNetworkElement* element)
{
    if (CNetworkElement* parent = get_parent(tx))
        parent->cancel_connection_request(tx, element);
}

HRESULT CStandInElementBase::take_parent_state(Transaction&, LONG disabled, LONG limitsOff, LONG alarmsOff)
{
    record("take_parent_state");
    // The call is logged either way, but a scripted failure leaves the three parent flags
    // untouched.
    const HRESULT hr = StandInLog::Result("take_parent_state");
    if (FAILED(hr))
        return hr;
    m_status.m_parentDisabled = disabled;
    m_status.m_parentLimitsOff = limitsOff;
    m_status.m_parentAlarmsOff = alarmsOff;
    return hr;
}

LONG CStandInElementBase::get_master_zda_uid(Transaction& tx, SHORT position)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->get_master_zda_uid(tx, position) : 0;
}

HRESULT CStandInElementBase::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    // The parent fills its part first and the element adds its own afterwards. For port 4 on the
    // card in slot 3, the card writes slotNumber 3 on the way and the port then writes portNumber
    // 4. A null pointer in the request means that field is not wanted.
    if (const HRESULT hr = parent->get_report_data(tx, out); FAILED(hr))
        return hr;
    if (get_type() == ELEMENT_JBN && out.slotNumber)
        *out.slotNumber = static_cast<SHORT>(m_position);
    if (get_type() == ELEMENT_JBNPORT)
    {
        if (out.portNumber)
            *out.portNumber = static_cast<SHORT>(m_position);
        if (out.portLocation)
            *out.portLocation = m_general.m_location.str();
    }
    return S_OK;
}

std::string CStandInElementBase::get_ip_address(Transaction& tx)
{
    CNetworkElement* parent = get_parent(tx);
    return parent ? parent->get_ip_address(tx) : std::string();
}

// Collects the elements into a vector before the caller acts on them, so a caller may delete
// children without disturbing the walk through the hierarchy. A UID that has no element in the
// transaction is skipped.
std::vector<CNetworkElement*> CStandInElementBase::children(Transaction& tx)
{
    std::vector<CNetworkElement*> found;
    const auto hierarchy = element_hierarchy();
    if (!hierarchy)
        return found;
    LONG child = 0;
    for (HRESULT hr = hierarchy->GetFirstChild(m_lUID, child); SUCCEEDED(hr);
         hr = hierarchy->GetNext(child, child))
        if (CNetworkElement* element = find_element(tx, child))
            found.push_back(element);
    return found;
}

// Cleanup shared by card, port and modem. Children and parent are told while the element still has
// its hierarchy entry; that entry and the collection's go last. Children are only marked as
// disconnected here, not deleted.
void CStandInElementBase::OnPersistentDelete(Transaction& tx)
{
    record("ack_all_alarms");
    std::fill(std::begin(m_alarmIds), std::end(m_alarmIds), 0);
    for (CNetworkElement* child : children(tx))
        child->set_parent_connected(tx, 0);
    if (CNetworkElement* parent = get_parent(tx))
        parent->cancel_connection_request(tx, this);
    hierarchy_delete(m_lUID);
    remove_from_collection(tx, m_lUID);
}

// --- unit ---

void CStandInUnit::cancel_connection_request(Transaction&, CNetworkElement* element)
{
    // A null element is recorded as UID 0.
    record("cancel_connection_request", std::to_string(element ? element->get_uid() : 0));
}

HRESULT CStandInUnit::drop_virtual_zda(Transaction& tx, LONG modemUid)
{
    record("drop_virtual_zda", std::to_string(modemUid));
    // Deleting the modem runs its own delete hook, which clears its hierarchy and collection
    // entries. An unknown UID is logged and still answers S_OK.
    if (CNetworkElement* modem = find_element(tx, modemUid))
        tx.Delete(modem);
    return S_OK;
}

// Unlike the shared cleanup, this leaves the hierarchy entry and any children alone.
void CStandInUnit::OnPersistentDelete(Transaction& tx)
{
    record("delete");
    remove_from_collection(tx, m_lUID);
}

// --- card ---

HRESULT CStandInCard::get_info(Transaction& tx, StandInCardInfo& info)
{
    // The record is filled even when a failure is scripted, so a caller must go by the HRESULT.
    record("get_info");
    info.deviceType = ELEMENT_JBN;
    info.modelNumber = m_modelNumber.str();
    info.enabled = m_status.effective_enabled();
    info.thresholds = m_status.effective_limits();
    info.alarms = m_status.effective_alarms();
    info.label = get_label(tx);
    info.uid = m_lUID;
    return StandInLog::Result("get_info");
}

HRESULT CStandInCard::get_model_number(std::string* model)
{
    record("get_model_number");
    if (!model)
        return E_INVALIDARG;
    *model = m_modelNumber.str();
    return StandInLog::Result("get_model_number");
}

void CStandInCard::set_label(Transaction& tx, const std::string& label)
{
    record("set_label", label);
    // The old label is removed before the new one goes in, which leaves one label per UID. Without
    // the elementLabels root only the log line is made.
    if (auto* labels = tx.Get(tx.RootRef<LabelDictionary>("elementLabels")))
    {
        labels->RemoveAll(m_lUID);
        labels->Insert(m_lUID, os_CString(label));
    }
}

HRESULT CStandInCard::get_port_uids(Transaction& tx, LONG (&uids)[8])
{
    record("get_port_uids");
    // Zeroed first, so a position without a port reads 0. The port at position 3 lands in uids[2],
    // and positions outside 1 to 8 are passed over.
    std::fill(std::begin(uids), std::end(uids), 0);
    for (CNetworkElement* port : children(tx))
        if (const LONG n = port->get_position(); n >= 1 && n <= 8)
            uids[n - 1] = port->get_uid();
    return StandInLog::Result("get_port_uids");
}

CardCallSteps CStandInCard::refresh_and_notify_steps(Transaction&)
{
    // The steps capture the UID and not the element, so they can run later without touching the
    // stored object. The log line appears when the first step runs, not when the steps are made;
    // the second does nothing.
    const LONG uid = m_lUID;
    return CardCallSteps{[uid] { StandInLog::Record("refresh_and_notify " + std::to_string(uid)); },
                         [](Transaction&) {}};
}

HRESULT CStandInCard::get_card_info(Transaction& tx, Zephrin::Brenmarsh::JBNINFO& info)
{
    // The same values as get_info in the interface's own record, but logged and scripted under a
    // separate name.
    record("get_card_info");
    info.devType = ELEMENT_JBN;
    info.modelNumber = m_modelNumber.str();
    info.enabled = m_status.effective_enabled();
    info.thresholds = m_status.effective_limits();
    info.alarms = m_status.effective_alarms();
    info.label = get_label(tx);
    info.uid = m_lUID;
    return StandInLog::Result("get_card_info");
}

std::function<HRESULT()> CStandInCard::verify_port_plan_work(Transaction&, LONG portUid)
{
    const LONG uid = m_lUID;
    // Nothing is logged until the returned work runs, and the scripted answer is looked up then
    // too, so a Script call made in between still takes effect.
    return [uid, portUid]
    {
        StandInLog::Record("verify_port_plan " + std::to_string(uid) + " " + std::to_string(portUid));
        return StandInLog::Result("verify_port_plan");
    };
}

std::function<HRESULT()> CStandInCard::refresh_ports_work(Transaction&)
{
    const LONG uid = m_lUID;
    return [uid]
    {
        StandInLog::Record("refresh_ports " + std::to_string(uid));
        return StandInLog::Result("refresh_ports");
    };
}

HRESULT CStandInCard::raise_port_event_3(Transaction&)
{
    record("raise_port_event_3");
    return StandInLog::Result("raise_port_event_3");
}

std::function<HRESULT()> CStandInCard::reapply_work(Transaction&, std::shared_ptr<Ice::ObjectPrx> restoreSink)
{
    const LONG uid = m_lUID;
    // Only whether a sink was given is kept, so the work does not hold on to the sink. The
    // operation is logged and scripted as raise_port_event_19, not under the method's name.
    const bool sink = restoreSink != nullptr;
    return [uid, sink]
    {
        StandInLog::Record("raise_port_event_19 " + std::to_string(uid) + (sink ? " with restore sink" : ""));
        return StandInLog::Result("raise_port_event_19");
    };
}

void CStandInCard::notify_children(Transaction& tx, LONG slot)
{
    record("notify_children", std::to_string(slot));
    for (CNetworkElement* child : children(tx))
        if (auto* port = dynamic_cast<CStandInPort*>(child))
            port->close_slot_connections(slot);
}

HRESULT CStandInCard::collect_ports(Transaction& tx, CardPortRecords& ports)
{
    record("collect_ports");
    for (CNetworkElement* port : children(tx))
    {
        const LONG n = port->get_position();
        // Records for positions without a port keep whatever the caller put in them, as nothing is
        // cleared here.
        if (n < 1 || n > kCardPortCount)
            continue;
        JBNPORTINFO& info = ports[static_cast<std::size_t>(n - 1)];
        info.enabled = port->m_status.effective_enabled();
        info.thresholds = port->m_status.effective_limits();
        info.alarms = port->m_status.effective_alarms();
        info.label = port->get_label(tx);
        info.location = port->m_general.m_location.str();
        if (const auto* own = dynamic_cast<const CStandInPort*>(port))
        {
            info.testPointComp = own->m_testPointComp;
            info.maxInputPower = own->m_maxInputPower;
        }
        info.uid = port->get_uid();
    }
    return StandInLog::Result("collect_ports");
}

void CStandInCard::OnPersistentDelete(Transaction& tx)
{
    ++s_removals;
    // Ports go while the card is still in the tree, because each port's cleanup passes its
    // cancelled connection request up through the card.
    for (CNetworkElement* port : children(tx))
        tx.Delete(port);
    CStandInElementBase::OnPersistentDelete(tx);
}

// --- port ---

HRESULT CStandInPort::set_hw_properties(Transaction&, double testPointComp, double maxInputPower)
{
    // %g writes six significant digits, so 0.123456789 is logged as 0.123457 while the field keeps
    // the full value. Two such numbers and a space fit easily in 64 characters.
    char args[64];
    std::snprintf(args, sizeof args, "%g %g", testPointComp, maxInputPower);
    record("set_hw_properties", args);
    ++m_editVersion;
    m_testPointComp = testPointComp;
    m_maxInputPower = maxInputPower;
    // The event goes straight to the log's list and is not delivered to any handler. It is queued,
    // and the values are stored, even when a failure is scripted.
    CElementEvent queued;
    queued.m_element = this;
    queued.m_lUID = m_lUID;
    queued.m_eventClass = 16;
    queued.m_eventCode = 2;
    StandInLog::events.push_back(queued);
    return StandInLog::Result("set_hw_properties");
}

// The new plan belongs to no port until add_plan puts it in a list.
CMonitoringPlan* new_standin_plan(Transaction& tx, std::uint16_t major)
{
    auto* plan = tx.New<CMonitoringPlan>(kPortPlanSlots);
    plan->set_version({major, 0});
    return plan;
}

void CStandInPort::add_plan(Transaction& tx, CMonitoringPlan* plan)
{
    // The list is created with the first plan, so a port that never had one keeps a null
    // reference, which keep_first_plan answers with 0.
    if (m_plans.is_null())
        m_plans = zp::objectstore::Ref<MonitoringPlanList>(tx.New<MonitoringPlanList>());
    tx.Get(m_plans)->InsertLast(zp::objectstore::Ref<CMonitoringPlan>(plan));
}

std::vector<CMonitoringPlan*> CStandInPort::plans(Transaction& tx)
{
    return plan_copies(tx, m_plans);
}

std::int64_t CStandInPort::keep_first_plan(Transaction& tx)
{
    auto* list = tx.Get(m_plans);
    return list ? keep_first_plan_of(tx, *list) : 0;
}

void CStandInPort::close_slot_connections(LONG slot)
{
    record("close_slot_connections", std::to_string(slot));
}

void CStandInPort::OnPersistentDelete(Transaction& tx)
{
    // The shared cleanup runs first, then the plans are deleted, and the list goes last because
    // the plans are reached through it.
    CStandInElementBase::OnPersistentDelete(tx);
    (void)delete_plan_copies(tx, m_plans);
    if (auto* list = tx.Get(m_plans))
        tx.Delete(list);
}

// --- modem ---

LONG CStandInModem::get_master_zda_uid(Transaction& tx, SHORT position)
{
    // A modem at position 2 answers its own UID when asked for 2 and passes a request for 3 to its
    // parent. Position 0 never matches, so such a modem always asks further up.
    if (m_position && m_position == position)
        return m_lUID;
    return CStandInElementBase::get_master_zda_uid(tx, position);
}

HRESULT CStandInModem::get_info(Transaction& tx, StandInModemInfo& info)
{
    record("get_info");
    info.enabled = m_status.effective_enabled();
    info.broadcasting = m_status.m_broadcast;
    info.alarms = m_status.effective_alarms();
    info.label = get_label(tx);
    info.location = m_general.m_location.str();
    info.model = "ZDA";
    return StandInLog::Result("get_info");
}

HRESULT CStandInModem::get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info)
{
    // Goes through get_info, so the call is logged and scripted under that name. Serial number and
    // firmware revision are not set there and keep the record's initial values.
    StandInModemInfo own;
    const HRESULT hr = get_info(tx, own);
    info.enabled = own.enabled;
    info.broadcasting = own.broadcasting;
    info.alarms = own.alarms;
    info.label = own.label;
    info.location = own.location;
    info.modelNumber = own.model;
    info.serialNumber = own.serialNumber;
    info.firmwareRev = own.firmwareRevision;
    return hr;
}

bool CStandInModem::add_virtual_zda(LONG uid)
{
    record("add_virtual_zda", std::to_string(uid));
    if (FAILED(StandInLog::Result("add_virtual_zda")))
        return false;
    // A slot holding 0 is free and the first free one is taken. The answer is false when all are
    // in use or a failure is scripted. A UID that is already held is not looked for.
    for (LONG& slot : m_virtualModems)
        if (slot == 0)
        {
            slot = uid;
            return true;
        }
    return false;
}

LONG CStandInModem::remove_virtual_zda(LONG uid)
{
    record("remove_virtual_zda", std::to_string(uid));
    // The test for 0 keeps a request for UID 0 from matching a free slot and reporting a removal.
    for (LONG& slot : m_virtualModems)
        if (slot == uid && uid != 0)
        {
            slot = 0;
            return 1;
        }
    return 0;
}

// Opens no connection: it logs the operation, queues an event carrying the address found through
// the parents, and answers the result scripted under the same name. The event is queued even if
// that result is a failure.
HRESULT CStandInModem::connect(Transaction& tx, const char* operation, USHORT eventClass)
{
    record(operation);
    CElementEvent event;
    event.m_element = this;
    event.m_lUID = m_lUID;
    event.m_eventClass = eventClass;
    event.m_eventCode = 2;
    event.m_text = get_ip_address(tx);
    StandInLog::events.push_back(event);
    return StandInLog::Result(operation);
}

HRESULT CStandInModem::connect_with_request_3(Transaction& tx)
{
    return connect(tx, "connect_with_request_3", 3);
}

HRESULT CStandInModem::connect_with_request_7(Transaction& tx)
{
    return connect(tx, "connect_with_request_7", 7);
}

HRESULT CStandInModem::connect_for_broadcast(Transaction& tx)
{
    // The flags are set before the answer is known and stay set after a scripted failure. The
    // event has the same class as connect_with_request_3, so only the log line tells the two
    // apart.
    m_flags |= 0x3;
    return connect(tx, "connect_for_broadcast", 3);
}

void CStandInModem::OnPersistentDelete(Transaction& tx)
{
    // Only a modem with a position goes through its virtual modems. Each one's parent in the
    // hierarchy is the unit asked to drop it: if the virtual modem lies under unit 501, GetParent
    // gives 501 and that unit deletes it.
    if (m_position)
        for (LONG& virtualUid : m_virtualModems)
        {
            if (!virtualUid)
                continue;
            LONG slave = 0;
            const auto hierarchy = element_hierarchy();
            // The slot is emptied before the unit is called, so it no longer names the modem while
            // that is being deleted, and it stays empty if no unit is found.
            const LONG held = std::exchange(virtualUid, 0);
            if (hierarchy && SUCCEEDED(hierarchy->GetParent(held, slave)))
                if (auto* unit = dynamic_cast<IModemHolder*>(find_element(tx, slave)))
                    (void)unit->drop_virtual_zda(tx, held);
        }
    CStandInElementBase::OnPersistentDelete(tx);
}
} // namespace zp::server::testing
