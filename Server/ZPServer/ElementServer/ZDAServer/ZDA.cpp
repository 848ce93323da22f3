// The modem element: construction, the virtual operations, the notification, the property records, the
// virtual-modem slots, the configuration report and the destruction.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CZDA)

namespace B = Zephrin::Brenmarsh;

DATE modem_now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

CZDA::CZDA(Transaction& tx, const std::string& databasePath) : CChildElement(databasePath)
{
    m_broadcastList = tx.New<BroadcastList>(50);
    m_broadcastDefault = tx.RootRef<CBroadcastProperties>("broadcastDefault");
}

// --- the virtual operations ---

LONG CZDA::handle_device_event(Transaction& tx, LONG code, void* record)
{
    if (code == kElementEventCode)
    {
        // The request is the modem's to free; the base gets no record.
        std::unique_ptr<CElementEvent> event(static_cast<CElementEvent*>(record));
        HRESULT hr = S_OK;
        switch (event ? event->m_eventClass : 0)
        {
        case kZdaFirstConnectionClass:
            hr = first_connection(tx, std::move(event));
            break;
        // The modem's calls run once the caller's outermost frame has ended.
        case kZdaPushClass:
            queue_push(tx, false);
            break;
        // A read-back request never installs firmware: class 7 reads back, class 10 installs.
        case kZdaReadBackClass:
            queue_read_back(tx, std::move(event->m_text));
            break;
        case kZdaFirmwareClass:
            queue_firmware(tx, std::move(event));
            break;
        default:
            break;
        }
        if (FAILED(hr))
            return hr;
        return CNetworkElement::handle_device_event(tx, code, nullptr);
    }
    if (code == kDeviceEventCode && record)
        device_event(tx, *static_cast<const QNBEventStc*>(record));
    return CNetworkElement::handle_device_event(tx, code, record);
}

void CZDA::device_event(Transaction& tx, const QNBEventStc& event)
{
    if (event.ulEventID == kEventZdaConfigChanged)
        queue_read_back(tx, get_ip_address(tx));
}

HRESULT CZDA::take_parent_state(Transaction& tx, LONG parentDisabled, LONG, LONG parentAlarmsOff)
{
    const bool disabledChanged = m_status.m_parentDisabled != parentDisabled;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    // A modem out of service stays out of service whatever its unit does.
    if (!m_status.m_enabled || !disabledChanged)
        return S_OK;
    if (parentDisabled)
        m_pendingRouteRemoval = 1;
    m_pendingPush |= kZdaPendingEnable;
    // The bits are stored with the caller's frame; the push follows that frame when it kept them.
    queue_push(tx, false, true);
    return S_OK;
}

LONG CZDA::get_master_zda_uid(Transaction& tx, SHORT position)
{
    if (static_cast<USHORT>(position) == m_deviceId)
        return m_lUID;
    return CChildElement::get_master_zda_uid(tx, position);
}

HRESULT CZDA::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    return parent->get_report_data(tx, out);
}

std::unique_ptr<CElementEvent> CZDA::make_request(Transaction& tx, USHORT eventClass, USHORT eventCode)
{
    auto event = std::make_unique<CElementEvent>();
    event->m_element = this;
    event->m_lUID = m_lUID;
    event->m_eventClass = eventClass;
    event->m_eventCode = eventCode;
    event->m_text = get_ip_address(tx);
    return event;
}

void CZDA::store_label(Transaction& tx, const std::string& label)
{
    auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
    if (!labels)
        return;
    labels->RemoveAll(m_lUID);
    labels->Insert(m_lUID, os_CString(label));
}

// --- the property records ---

HRESULT CZDA::get_all(Transaction& tx, B::GENERALPROP* general, B::ZDASTATUSPROP* status,
                      B::ZDAHARDWAREPROP* hardware, B::NOTESPROP* notes)
{
    if (general)
    {
        general->creationDate = m_general.m_creationDate;
        general->label = get_label(tx);
        general->lastUser = m_general.m_lastUser.str();
        general->location = m_general.m_location.str();
        general->modifyDate = m_general.m_modifyDate;
    }
    if (status)
    {
        status->alarmState = m_status.get_alarm_state();
        status->alarmEnable = m_status.m_alarmsEnabled;
        status->parentAlarmDisable = m_status.m_parentAlarmsOff;
        status->ZDAEnable = m_status.m_enabled;
        status->parentDisabled = m_status.m_parentDisabled;
        status->broadcastEnable = m_status.m_broadcast;
    }
    if (hardware)
    {
        hardware->modelNumber = m_hardware.get_model_number();
        hardware->serialNumber = m_hardware.get_serial_number();
        hardware->firmwareRev = m_hardware.get_firmware_revision();
        hardware->telemetryFreq = m_hardware.m_telemetryFrequency;
        hardware->telemetryLevel = static_cast<int>(m_hardware.m_telemetryLevel);
    }
    if (notes)
        notes->notes = m_notes.str();
    return S_OK;
}

double CZDA::get_firmware_version_number() const
{
    return read_version_number(m_hardware.get_firmware_revision());
}

// --- the configuration report ---

void CZDA::get_info(Transaction& tx, B::ZDAINFO* info)
{
    if (!info)
        return;
    info->enabled = m_status.effective_enabled();
    info->broadcasting = m_status.m_broadcast;
    info->alarms = m_status.effective_alarms();
    info->label = get_label(tx);
    info->location = m_general.m_location.str();
    info->modelNumber = m_hardware.get_model_number();
    info->serialNumber = m_hardware.get_serial_number();
    info->firmwareRev = m_hardware.get_firmware_revision();
}

HRESULT CZDA::get_zda_info(Transaction& tx, B::ZDAINFO& info)
{
    get_info(tx, &info);
    return S_OK;
}

// --- the virtual-modem slots ---

bool CZDA::add_virtual_zda(LONG uid)
{
    LONG* free = std::find(std::begin(m_virtualZdas), std::end(m_virtualZdas), 0);
    if (uid == 0 || free == std::end(m_virtualZdas))
        return false;
    *free = uid;
    return true;
}

LONG CZDA::remove_virtual_zda(LONG uid)
{
    LONG* held = uid != 0 ? std::find(std::begin(m_virtualZdas), std::end(m_virtualZdas), uid)
                          : std::end(m_virtualZdas);
    if (held == std::end(m_virtualZdas))
        return 0;
    *held = 0;
    return 1;
}

bool CZDA::has_virtual_zdas() const
{
    return std::any_of(std::begin(m_virtualZdas), std::end(m_virtualZdas), [](LONG uid) { return uid != 0; });
}

HRESULT CZDA::get_virtual_zdas(SHORT capacity, LONG* uids, SHORT* count) const
{
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    for (const LONG uid : m_virtualZdas)
    {
        if (uid == 0)
            continue;
        if (*count >= capacity || !uids)
            return ZPS_E_ZDA_TOO_MANY;
        uids[(*count)++] = uid;
    }
    return S_OK;
}

CNetworkElement* CZDA::get_master_unit(Transaction& tx)
{
    return m_masterUnit ? tx.Get(m_masterUnit) : nullptr;
}

// --- the destruction ---

void CZDA::OnPersistentDelete(Transaction& tx)
{
    set_parent_connected(tx, 0);
    // Best effort: the list goes and its ports leave broadcasting even when the modem cannot be reached. The
    // modem's calls (its master forgotten, its routes removed) run once the outermost transaction has
    // ended, so that no write lock is held while the units answer.
    queue_destruction_calls(tx);
    empty_broadcast_list(tx);
    // The virtual modems lent out go through their own units, also when those cannot be reached (their
    // units are asked after the master's routes, once the outermost transaction has ended).
    const std::vector<LONG> slaves(std::begin(m_virtualZdas), std::end(m_virtualZdas));
    for (const LONG uid : slaves)
    {
        CNetworkElement* slave = uid != 0 ? find_element(tx, uid) : nullptr;
        if (auto* holder = slave ? dynamic_cast<IModemHolder*>(slave->get_parent(tx)) : nullptr)
            (void)holder->drop_virtual_zda(tx, uid);
    }
    (void)ack_all_alarms(tx);
    cancel_connection_request(tx, this);
    if (auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    else
        log_modem("Unable to delete from Comm Model", 0, m_lUID);
    // The entry goes whether or not an element manager runs: one left behind would name a deleted object.
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
    if (auto* list = tx.Get(m_broadcastList))
        tx.Delete(list);
    m_broadcastList = {};
}

bool is_zda_element(CNetworkElement* element)
{
    if (!element)
        return false;
    const _ELEMENTTYPE type = element->get_type();
    return type == ELEMENT_ZDA || type == ELEMENT_VIRTUAL_ZDA;
}
} // namespace zp::server
