// The card element: the hardware part, the virtual operations, the notification, the property records, what
// the control unit asks of the card and its ports, and the destruction.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/JBNServer/JBNInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"

#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Time/CivilDate.h"

#include "BRENMARSHLibRecords.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zp::server
{
// Keeps a card's stored record, its hardware values and its place in the hierarchy model in step.
// Notifications enter through handle_device_event, which frees or hands on the request and routes
// it to a set-up, a push or a read-back; client edits are stored first and pushed to the hardware
// afterwards. Work that must run outside the current transaction is returned or queued as closures
// that carry the card's uid rather than its address. Ports are reached through the hierarchy
// model, not through a list in the card, so the port walks and the destruction depend on the
// card's entry still being there.
ZP_REGISTER_PERSISTENT(CJBN)

namespace B = Zephrin::Brenmarsh;

namespace
{
// An index outside the table falls back to entry 0, so a read with index -1 returns the main
// revision and a write with it replaces the main revision. Entry 0 is also the text that
// get_firmware_version_number parses.
int revision_index(int index)
{
    return index >= 1 && index < kJBNFirmwareRevisions ? index : 0;
}

// Takes the stored date as local time and rewrites it in place as UTC. Nothing records that this
// was done, so it must run once per stored date: a second run would shift the value by the zone's
// offset again. With a log, the name, the old value and the new value share one line, which is why
// the line end is printed only after the conversion.
void convert_card_date(std::FILE* log, const char* name, DATE& date)
{
    if (log)
        std::fprintf(log, "CJBNHardware::%s,%lf,", name, date);
    CZPDateTime dt;
    dt.SetOleDate(date);
    dt.LocalToUtc();
    date = dt.m_dtValue.m_dt;
    if (log)
        std::fprintf(log, "%lf\n", date);
}

DATE card_now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

// The function-local static is built on first use, so the verifier can be set from another file's
// static initialiser. No lock guards a replacement, so it has to be installed before verify work
// runs on other threads.
PortPlanVerifier& card_plan_verifier()
{
    static PortPlanVerifier verifier;
    return verifier;
}
} // namespace

DATE card_seconds_to_date(LONG seconds)
{
    // The division is done in double to keep the time of day: 129600 seconds gives the epoch day
    // plus 1.5, that is noon of the next day.
    return static_cast<double>(zp::time::kUnixEpochOleDay) + static_cast<double>(seconds) / 86400.0;
}

void set_port_plan_verifier(PortPlanVerifier verifier)
{
    // An empty verifier is allowed; the closure from verify_port_plan_work then answers E_NOTIMPL.
    card_plan_verifier() = std::move(verifier);
}

std::string CJBNHardware::get_firmware_revision(int index) const
{
    return m_firmwareRevisions[revision_index(index)].str();
}

void CJBNHardware::set_firmware_revision(int index, const std::string& text)
{
    m_firmwareRevisions[revision_index(index)] = text;
}

void CJBNHardware::convert_time(std::FILE* log)
{
    convert_card_date(log, "m_calibrationDate", m_calibrationDate);
    convert_card_date(log, "m_calibrationDueDate", m_calibrationDueDate);
}

CJBN::CJBN(const std::string& databasePath, LONG slot) : CChildElement(databasePath), m_slotNumber(slot) {}

void CJBN::convert_time(std::FILE* log)
{
    CNetworkElement::convert_time(log);
    m_hardware.convert_time(log);
}

HRESULT CJBN::take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                LONG parentAlarmsOff)
{
    // The differences are taken before the new values overwrite the old ones. For example, with
    // m_enabled 0, a parentDisabled going from 0 to 1 is stored but pushes nothing and returns
    // S_OK; with m_enabled 1 the same change pushes.
    const bool disabledChanged = m_status.m_parentDisabled != parentDisabled;
    const bool limitsChanged = m_status.m_parentLimitsOff != parentLimitsOff;
    const bool alarmsChanged = m_status.m_parentAlarmsOff != parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    m_status.m_parentLimitsOff = parentLimitsOff;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    // Only a change that one of the card's own flags lets through changes what the card and its ports do.
    if ((m_status.m_enabled && disabledChanged) || (m_status.m_limitsEnabled && limitsChanged) ||
        (m_status.m_alarmsEnabled && alarmsChanged))
        return push_properties_to_hardware(tx, make_request(tx, kCardPushClass, 2), false);
    return S_OK;
}

HRESULT CJBN::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    // The parent fills the record first and the card's own slot number goes in after it, so it
    // replaces whatever the parent put there. The slot is written even when the parent fails, and
    // the parent's result is what the caller gets.
    const HRESULT hr = parent->get_report_data(tx, out);
    if (out.slotNumber)
        *out.slotNumber = static_cast<SHORT>(m_slotNumber);
    return hr;
}

HRESULT CJBN::get_freq_range(double* minimum, double* maximum) const
{
    if (!minimum || !maximum)
        return E_INVALIDARG;
    *minimum = m_hardware.m_minFrequency;
    *maximum = m_hardware.m_maxFrequency;
    return S_OK;
}

HRESULT CJBN::get_model_number(std::string* model)
{
    if (!model)
        return E_INVALIDARG;
    *model = m_hardware.get_model_number();
    return S_OK;
}

double CJBN::get_firmware_version_number() const
{
    return read_version_number(m_hardware.get_firmware_revision(0));
}

// --- the notification ---

LONG CJBN::handle_device_event(Transaction& tx, LONG code, void* record)
{
    if (code == kElementEventCode)
    {
        // The request is the card's to free; the base gets no record.
        std::unique_ptr<CElementEvent> event(static_cast<CElementEvent*>(record));
        HRESULT hr = S_OK;
        // A null record selects class 0 instead of being dereferenced.
        switch (event ? event->m_eventClass : 0)
        {
        case kCardSetupClass:
            hr = first_setup(tx, std::move(event));
            break;
        case kCardPushClass:
            hr = push_properties_to_hardware(tx, std::move(event), false);
            break;
        case kCardReadBackClass:
            hr = refresh_from_hardware(tx, std::move(event));
            break;
        // A class the card does not know is no error: the request is freed on leaving the block
        // and the base still hears of the event.
        default:
            break;
        }
        if (FAILED(hr))
            return hr;
        // By now the request has been moved into a handler or is about to be freed here, so the
        // raw pointer must not travel further.
        return CNetworkElement::handle_device_event(tx, code, nullptr);
    }
    // Unlike an element request, this record stays the caller's: it is only read here and then
    // passed on to the base.
    if (code == kDeviceEventCode && record)
        device_event(tx, *static_cast<const QNBEventStc*>(record));
    return CNetworkElement::handle_device_event(tx, code, record);
}

void CJBN::device_event(Transaction& tx, const QNBEventStc& event)
{
    // The card is called once the caller's transaction has ended, so that none is open while it answers.
    if (event.ulEventID == kEventCardConfigError)
    {
        // The closure holds the uid and not the card, because the card may be deleted before the
        // outermost transaction ends. The uid in the key keeps cards apart: card 42 queues under
        // "card_config_error:42".
        const LONG uid = m_lUID;
        run_after_outermost_transaction("card_config_error:" + std::to_string(uid),
                                        [uid] { (void)run_event_push(uid); });
    }
    else if (event.ulEventID == kEventCardConfigModified)
        (void)refresh_from_hardware(tx, make_request(tx, kCardReadBackClass, 2));
}

std::unique_ptr<CElementEvent> CJBN::make_request(Transaction& tx, USHORT eventClass, USHORT eventCode)
{
    return make_element_request(tx, *this, eventClass, eventCode);
}

// --- the property records ---

HRESULT CJBN::get_all(Transaction& tx, B::GENERALPROP* general, B::JBNHARDWAREPROP* hardware,
                      B::NOTESPROP* notes, B::JBNSTATUSPROP* status)
{
    // All four records are checked before the first is filled, so a refused call leaves them
    // untouched.
    if (!general || !hardware || !notes || !status)
        return E_INVALIDARG;
    fill_general_record(tx, *this, *general);
    (void)get_hardware(hardware);
    notes->notes = m_notes.str();
    fill_status_record(*this, *status);
    return S_OK;
}

// The hardware record is accepted but ignored: a client cannot change the model, serial number or
// calibration dates this way. The push follows only a successful store, so a null general record
// reaches neither the card's state nor the hardware.
HRESULT CJBN::set_all(Transaction& tx, B::GENERALPROP* general, const B::JBNHARDWAREPROP&,
                      const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status)
{
    if (const HRESULT hr = store_all(tx, general, notes, status, true); FAILED(hr))
        return hr;
    return push_properties_to_hardware(tx, make_request(tx, kCardPushClass, 2), false);
}

HRESULT CJBN::store_all(Transaction& tx, B::GENERALPROP* general, const B::NOTESPROP& notes,
                        const B::JBNSTATUSPROP& status, bool log)
{
    if (!general)
        return E_INVALIDARG;
    // Raised after the null check, so a refused edit does not count, and whether or not the edit
    // is logged.
    ++m_editVersion;
    if (log)
        log_card("Setting all properties", 2, m_lUID);
    m_general.m_lastUser = general->lastUser;
    m_general.m_location = general->location;
    // The client's modify date is not used; the server's time is stored and written back to the
    // caller's record, which makes `general` both input and output.
    m_general.m_modifyDate = card_now_utc();
    general->modifyDate = m_general.m_modifyDate;
    m_notes = notes.notes;
    store_label(tx, general->label);
    m_status.m_alarmsEnabled = status.alarmEnable;
    m_status.m_enabled = status.JBNEnable;
    m_status.m_limitsEnabled = status.limitEnable;
    return S_OK;
}

HRESULT CJBN::get_hardware(B::JBNHARDWAREPROP* hardware) const
{
    if (!hardware)
        return E_INVALIDARG;
    hardware->modelNumber = m_hardware.get_model_number();
    hardware->serialNumber = m_hardware.get_serial_number();
    hardware->firmwareRev = m_hardware.get_firmware_revision(0);
    hardware->calibrationDate = m_hardware.m_calibrationDate;
    hardware->calibrationDueDate = m_hardware.m_calibrationDueDate;
    hardware->minFreq = m_hardware.m_minFrequency;
    hardware->maxFreq = m_hardware.m_maxFrequency;
    return S_OK;
}

HRESULT CJBN::get_hardware_ex(B::JBNHARDWAREEXTPROP* hardware) const
{
    if (!hardware)
        return E_INVALIDARG;
    // The indexes need a table of at least five entries. With four, index 4 would fall back to
    // entry 0 and the last field would show the main revision.
    hardware->firmwareDSPRev = m_hardware.get_firmware_revision(1);
    hardware->firmwareDEMODRev = m_hardware.get_firmware_revision(2);
    hardware->firmwareFPGARev = m_hardware.get_firmware_revision(3);
    hardware->firmwareAuxRev = m_hardware.get_firmware_revision(4);
    return S_OK;
}

HRESULT CJBN::get_live_hardware(Transaction& tx, B::JBNHARDWAREPROP* hardware)
{
    if (!hardware)
        return E_INVALIDARG;
    // The card is read first and the record is then filled from the members whatever the outcome,
    // so a failed result still comes with the values the card object holds. Callers must check the
    // result before taking them as live.
    const HRESULT hr = read_card_config(tx, get_ip_address(tx), false);
    (void)get_hardware(hardware);
    return hr;
}

HRESULT CJBN::get_live_hardware_ex(Transaction& tx, B::JBNHARDWAREEXTPROP* hardware)
{
    if (!hardware)
        return E_INVALIDARG;
    const HRESULT hr = read_card_config(tx, get_ip_address(tx), false);
    (void)get_hardware_ex(hardware);
    return hr;
}

void CJBN::store_label(Transaction& tx, const std::string& label)
{
    store_element_label(tx, m_lUID, label);
}

void CJBN::set_label(Transaction& tx, const std::string& label)
{
    // Unlike store_all, this does not itself raise m_editVersion or set the modify date.
    store_label(tx, label);
}

// --- the configuration report and the port walk ---

void CJBN::get_info(Transaction& tx, B::JBNINFO* info)
{
    if (!info)
        return;
    info->devType = ELEMENT_JBN;
    info->modelNumber = m_hardware.get_model_number();
    info->enabled = m_status.effective_enabled();
    info->thresholds = m_status.effective_limits();
    info->alarms = m_status.effective_alarms();
    info->label = get_label(tx);
    info->calibrationDueDate = m_hardware.m_calibrationDueDate;
    info->serialNumber = m_hardware.get_serial_number();
    info->revision = m_hardware.get_firmware_revision(0);
    info->uid = m_lUID;
}

HRESULT CJBN::get_card_info(Transaction& tx, B::JBNINFO& info)
{
    get_info(tx, &info);
    return S_OK;
}

namespace
{
// Walks the card's children in the hierarchy model and hands each port element with its position (0 to 7)
// to `visit`; a child of another kind or outside the positions is passed over. The first GetFirstChild's
// result, or E_UNEXPECTED when the model cannot be had.
template <class F> HRESULT for_each_card_port(Transaction& tx, LONG cardUid, F visit)
{
    const auto tree = element_hierarchy();
    if (!tree)
        return E_UNEXPECTED;
    LONG child = 0;
    // Kept apart from the loop's result because the walk ends when GetNext fails, which is its
    // normal end. A card without children therefore returns the model's "no child" failure and not
    // S_OK.
    const HRESULT first = tree->GetFirstChild(cardUid, child);
    // Each step starts from the uid of the child just visited, so `visit` should not remove that
    // child from the model. delete_children, which does remove them, asks for the first child
    // again instead.
    for (HRESULT hr = first; SUCCEEDED(hr); hr = tree->GetNext(child, child))
    {
        auto* port = dynamic_cast<CJBNPort*>(find_element(tx, child));
        if (!port)
            continue;
        const LONG position = port->get_position();
        // The callers index arrays of eight by this position, so a port at -1 or 8 must not get
        // through.
        if (position >= 0 && position < kCardPortCount)
            visit(*port, static_cast<int>(position));
    }
    return first;
}
} // namespace

HRESULT CJBN::collect_ports(Transaction& tx, CardPortRecords& ports)
{
    // Only positions that have a port are written: with ports at 0 and 3 the other six records
    // keep what the caller put in them, so the caller initialises the array. The same holds for
    // get_port_uids.
    return for_each_card_port(tx, m_lUID,
                              [&](CJBNPort& port, int position) { port.get_info(tx, &ports[position]); });
}

HRESULT CJBN::get_port_uids(Transaction& tx, LONG (&uids)[8])
{
    return for_each_card_port(tx, m_lUID,
                              [&](CJBNPort& port, int position) { uids[position] = port.get_uid(); });
}

CardCallSteps CJBN::refresh_and_notify_steps(Transaction& tx)
{
    // Shared by both closures, so the read's result outlives this call and passes from the first
    // step to the second. The address is looked up now, while a transaction is open; the first
    // step runs without one.
    auto read = std::make_shared<CardReadCall>();
    begin_card_read(tx, get_ip_address(tx), *read);
    const LONG uid = m_lUID;
    return CardCallSteps{[read] { run_card_read(*read); },
                         [read, uid](Transaction& next)
                         {
                             // The card is looked up again in the new transaction, since it may
                             // have been deleted during the read; then nothing is stored or
                             // notified. If it is there, the notification goes out even when
                             // storing the read fails.
                             if (auto* card = dynamic_cast<CJBN*>(find_element(next, uid)))
                             {
                                 (void)card->store_card_read(next, read->read);
                                 card->notify_name_and_state(next, true);
                             }
                         }};
}

std::function<HRESULT()> CJBN::verify_port_plan_work(Transaction& tx, LONG portUid)
{
    auto* port = portUid != 0 ? dynamic_cast<CJBNPort*>(find_element(tx, portUid)) : nullptr;
    // A port of another card is refused like a missing one. The refusal is itself returned as a
    // closure, so the caller always gets something it can call.
    if (!port || port->get_card(tx) != this)
        return [] { return kCardNoPortElement; };
    return [portUid]
    {
        // Fetched when the work runs, so a verifier installed after the closure was made is the
        // one used.
        const PortPlanVerifier& verifier = card_plan_verifier();
        return verifier ? verifier(portUid) : E_NOTIMPL;
    };
}

std::function<HRESULT()> CJBN::refresh_ports_work(Transaction&)
{
    const LONG uid = m_lUID;
    return [uid] { return run_reset_port_plans(uid); };
}

std::function<HRESULT()> CJBN::reapply_work(Transaction&, std::shared_ptr<Ice::ObjectPrx> restoreSink)
{
    const LONG uid = m_lUID;
    // The captured copy of the pointer keeps the sink's proxy alive until the work is gone.
    return [uid, restoreSink] { return run_restore_reapply(uid, restoreSink); };
}

void CJBN::notify_children(Transaction& tx, LONG slot)
{
    close_slot_sessions(tx, static_cast<USHORT>(slot));
}

void CJBN::close_slot_sessions(Transaction& tx, USHORT slot)
{
    (void)for_each_card_port(tx, m_lUID,
                             [&](CJBNPort& port, int) { port.close_live_sessions_for_slot(tx, slot); });
}

// --- the destruction ---

void CJBN::OnPersistentDelete(Transaction& tx)
{
    queue_slot_release(tx);
    set_parent_connected(tx, 0);
    cancel_connection_request(tx, this);
    (void)ack_all_alarms(tx);
    // The children go while the card's own entry is still in the model, because their walk starts
    // from the card's uid. Deleting that entry first would leave the walk without its starting
    // point.
    delete_children(tx);
    if (auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    else
        log_card("Unable to delete from Comm Model", 0, m_lUID);
    // The entry goes whether or not an element manager runs: one left behind would name a deleted object.
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
}

void CJBN::delete_children(Transaction& tx)
{
    const auto tree = element_hierarchy();
    LONG child = 0;
    // A missing model is turned into a failure here, so the check below returns before `tree` is
    // used. With "no child" the loop's condition fails at once and nothing is logged.
    const HRESULT first = tree ? tree->GetFirstChild(m_lUID, child) : E_UNEXPECTED;
    // The model answers "no child" when the card has none; any other failure is a model out of reach.
    if (FAILED(first) && first != ZPH_E_NO_CHILD)
    {
        log_card("Unable to delete children", 0, m_lUID);
        return;
    }
    // Each pass removes the first child: its element is destroyed (its own removal takes it out of the
    // model), else its entry is deleted. A child that is still there after both could be neither destroyed
    // nor removed, and the walk ends with it; so does a walk without the update interface.
    std::set<LONG> destroyed;
    // The two sets bound the loop, as each uid gets one try of each kind. If child 7 stays first
    // throughout, pass one destroys its element, pass two deletes its entry, and pass three finds
    // it in both sets, logs it and stops.
    std::set<LONG> deleted;
    for (HRESULT hr = first; SUCCEEDED(hr); hr = tree->GetFirstChild(m_lUID, child))
    {
        // The uid is recorded only when an element was found, so an entry without an element goes
        // straight to the deletion below.
        if (CNetworkElement* element = find_element(tx, child); element && destroyed.insert(child).second)
        {
            tx.Delete(element);
            continue;
        }
        // Null in two cases that end the walk alike: the entry was already deleted once, or the
        // update interface cannot be had.
        const auto update = deleted.insert(child).second ? element_hierarchy_update() : nullptr;
        if (!update)
        {
            char text[80];
            std::snprintf(text, sizeof text, "Unable to delete child %ld of the card",
                          static_cast<long>(child));
            log_card(text, 0, m_lUID);
            return;
        }
        (void)update->Delete(child);
    }
}
} // namespace zp::server
