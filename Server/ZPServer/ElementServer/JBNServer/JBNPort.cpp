// The port element: construction, the virtual operations, registration and first setup, the read from the
// card, the property records, the notifications and the destruction.
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLib.h"

#include <array>
#include <cstdio>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

ZP_REGISTER_PERSISTENT(CJBNPort)

namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr LONG kPortEventLimitViolation = 24;    // EVENT_PORT_LIMIT_VIOLATION
constexpr LONG kPortEventIntervalThreshold = 29; // EVENT_PORT_LIMIT_VIOLATION_THRESH_5
constexpr const char* kHierarchyPortName = "JBNPort";

DATE port_now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

SHORT effective_flag(LONG own, LONG parentOff)
{
    return own && !parentOff ? 1 : 0;
}
} // namespace

CJBNPort::CJBNPort(const std::string& databasePath) : CChildElement(databasePath) {}

// --- the virtual operations ---

HRESULT CJBNPort::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    const HRESULT hr = parent->get_report_data(tx, out);
    if (out.testPointComp)
        *out.testPointComp = m_testPointComp;
    if (out.maxInputPower)
        *out.maxInputPower = m_maxInputPower;
    if (out.portNumber)
        *out.portNumber = static_cast<SHORT>(m_portNumber + 1);
    if (out.portLocation)
        *out.portLocation = m_general.m_location.str();
    return hr;
}

HRESULT CJBNPort::take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                    LONG parentAlarmsOff)
{
    const LONG oldDisabled = m_status.m_parentDisabled;
    const LONG oldLimitsOff = m_status.m_parentLimitsOff;
    const LONG oldAlarmsOff = m_status.m_parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    m_status.m_parentLimitsOff = parentLimitsOff;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    const bool disabledChanged = oldDisabled != parentDisabled;
    const bool limitsChanged = oldLimitsOff != parentLimitsOff;
    if (!disabledChanged && !limitsChanged && oldAlarmsOff == parentAlarmsOff)
        return S_OK;

    if ((oldDisabled && !parentDisabled && m_status.m_enabled) ||
        (oldAlarmsOff && !parentAlarmsOff && m_status.m_alarmsEnabled))
        m_reEnabled = 1;
    if (!oldDisabled && parentDisabled && m_status.m_broadcast)
    {
        // The modem is called before the card: a split method that gathers this runs in one frame instead.
        if (auto* deferred = CDeferredUnitWork::gathering())
            deferred->set_whole();
        else
            leave_modem_list(tx);
    }
    if ((m_status.m_enabled && disabledChanged) || (m_status.m_limitsEnabled && limitsChanged) || m_reEnabled)
        return push_properties_to_hardware(tx, make_request(tx, kPortPushClass, 2));
    return S_OK;
}

// --- requests ---

std::unique_ptr<CElementEvent> CJBNPort::make_request(Transaction& tx, USHORT eventClass, USHORT eventCode)
{
    return make_element_request(tx, *this, eventClass, eventCode);
}

CJBNPort::Handler CJBNPort::handler_of(USHORT eventClass)
{
    static constexpr std::array<std::pair<USHORT, Handler>, 12> kHandlers{{
        {kPortSetupClass, &CJBNPort::first_setup},
        {kPortPlanPushClass, &CJBNPort::push_plan_changes},
        {kPortPlanTakeOverClass, &CJBNPort::take_over_card_plan},
        {kPortFullPlanPushClass, &CJBNPort::push_full_plan},
        {kPortPushClass, &CJBNPort::push_properties_to_hardware},
        {kPortAckLimitClass, &CJBNPort::ack_limit_on_card},
        {kPortRefreshClass, &CJBNPort::refresh_from_hardware},
        {kPortHardwarePushClass, &CJBNPort::push_hardware_properties},
        {kPortLiveConnectClass, &CJBNPort::mv_connect_driver},
        {kPortDemodConnectClass, &CJBNPort::demod_connect_driver},
        {kPortArchiveConnectClass, &CJBNPort::connect_archive},
        {kPortArchivePurgeClass, &CJBNPort::purge_archive},
    }};
    for (const auto& [cls, handler] : kHandlers)
        if (cls == eventClass)
            return handler;
    return nullptr;
}

HRESULT CJBNPort::run_request(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    if (!event)
        return S_OK;
    const Handler handler = handler_of(event->m_eventClass);
    return handler ? (this->*handler)(tx, std::move(event)) : S_OK;
}

CJBN* CJBNPort::get_card(Transaction& tx)
{
    return dynamic_cast<CJBN*>(get_parent(tx));
}

bool CJBNPort::has_threshold_alarm() const
{
    if (m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION] != 0)
        return true;
    for (int field = ALARM_ID_THRESHOLD_1; field <= ALARM_ID_INTERVAL_THRESHOLD; ++field)
        if (m_alarmIds[field] != 0)
            return true;
    return false;
}

bool CJBNPort::has_any_alarm() const
{
    for (const LONG id : m_alarmIds)
        if (id != 0)
            return true;
    return false;
}

// --- registration and first setup ---

HRESULT CJBNPort::register_port(Transaction& tx, LONG portNumber, LONG parentUid)
{
    const auto update = element_hierarchy_update();
    if (!update)
    {
        log_port("Unable to add JBNPort", 0, m_lUID);
        return kPortNotRegistered;
    }
    m_portNumber = portNumber;
    if (auto* copies = tx.Get(m_planCopies))
        while (copies->RemoveFirst())
        {
        }
    clear_connection_slots();

    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (elements)
        elements->Insert(m_lUID, this);
    if (FAILED(update->Add(element_hierarchy_entry(*this, parentUid, ELEMENT_JBNPORT, kHierarchyPortName))))
    {
        log_port("Unable to add JBN Port to hierarchy", 0, m_lUID);
        // Nothing stays behind: the collection entry made above goes again.
        if (elements)
            elements->RemoveAll(m_lUID);
        return kPortNotRegistered;
    }

    const HRESULT hr = first_setup(tx, make_request(tx, kPortSetupClass, 3));
    if (FAILED(hr))
    {
        (void)update->Delete(m_lUID);
        if (elements)
            elements->RemoveAll(m_lUID);
    }
    return hr;
}

HRESULT CJBNPort::first_setup(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    if (!read_port_config(tx, unit, true))
    {
        m_statusWord = kPortFirstSetupFailed;
        return kPortFirstSetupFailed;
    }
    notify_name_and_state(tx, true);
    CJBN* card = get_card(tx);
    if (!card)
    {
        m_statusWord = kPortFirstSetupFailed;
        return kPortFirstSetupFailed;
    }

    CDriverObject<IJBN1MonCfg> config;
    if (const HRESULT created = config.create(); FAILED(created))
    {
        m_statusWord = ZPS_S_VIA_PARENT;
        return created;
    }
    if (!config.server_address())
    {
        m_statusWord = kPortFirstSetupFailed;
        return kPortFirstSetupFailed;
    }
    // The first failure in call order, else the last call's own code.
    const CBstr unitText(unit);
    HRESULT hr =
        config.connect(tx, *this, ConnectRule{.checkUnit = true, .reportFailure = false}, unitText.Get(),
                       static_cast<USHORT>(card->get_position()), static_cast<USHORT>(m_portNumber));
    if (SUCCEEDED(hr))
        hr = config->InitMeasConfig();
    if (SUCCEEDED(hr))
        hr = config->PutLimitState(effective_flag(m_status.m_limitsEnabled, m_status.m_parentLimitsOff));
    config.release();
    if (FAILED(hr))
    {
        m_statusWord = kPortFirstSetupFailed;
        return kPortFirstSetupFailed;
    }
    m_statusWord = ZPS_S_VIA_PARENT;
    return hr;
}

bool CJBNPort::read_port_config(Transaction& tx, const std::string& unitAddress, bool newPort)
{
    CJBN* card = get_card(tx);
    if (!card)
        return false;
    const auto slot = static_cast<USHORT>(card->get_position());
    const auto port = static_cast<USHORT>(m_portNumber);

    CDriverObject<IJBN1Cfg> config;
    if (FAILED(config.create()) || !config.server_address())
        return false;
    const CBstr unit(unitAddress);
    if (FAILED(config.connect(tx, *this, ConnectRule{.checkUnit = !newPort}, unit.Get(), slot)))
        return false;

    HRESULT hr = newPort ? config->PutPortState(port, 1) : E_FAIL;
    if (!newPort || FAILED(hr))
    {
        if (hr == kCardNoAnswer)
            return false;
        SHORT state = 0;
        if (FAILED(config->GetPortState(port, &state)))
            return false;
        if (state == 0)
        {
            m_status.m_enabled = 0;
            leave_modem_list(tx);
        }
        else if (state == 1)
            m_status.m_enabled = 1;
    }

    CBstr text;
    if (FAILED(config->GetPortNotes(port, &text)))
        return false;
    m_notes = text.View();
    if (FAILED(config->GetPortLabel(port, &text)))
        return false;
    store_label(tx, text.ToString());
    if (FAILED(config->GetPortLocation(port, &text)))
        return false;
    m_general.m_location = text.View();
    double value = 0;
    if (FAILED(config->GetPortTestPntComp(port, &value)))
        return false;
    m_testPointComp = value;
    if (FAILED(config->GetPortMaxInputPower(port, &value)))
        return false;
    m_maxInputPower = value;
    return SUCCEEDED(config->PutPortUID(port, static_cast<ULONG>(m_lUID)));
}

// --- the property records ---

HRESULT CJBNPort::get_all(Transaction& tx, B::GENERALPROP* general, B::PORTHARDWAREPROP* hardware,
                          B::NOTESPROP* notes, B::JBNSTATUSPROP* status, LONG* psvTime)
{
    if (!general || !notes || !status)
        return E_INVALIDARG;
    fill_general_record(tx, *this, *general);
    if (hardware)
    {
        hardware->testPointComp = m_testPointComp;
        hardware->maxInputPower = m_maxInputPower;
    }
    notes->notes = m_notes.str();
    fill_status_record(*this, *status);
    if (psvTime)
        *psvTime = m_psvTime;
    return S_OK;
}

HRESULT CJBNPort::set_all(Transaction& tx, B::GENERALPROP* general, const B::PORTHARDWAREPROP& hardware,
                          const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status)
{
    if (const HRESULT hr = store_all(tx, general, hardware, notes, status, StoreAll::Logged); FAILED(hr))
        return hr;
    return push_properties_to_hardware(tx, make_request(tx, kPortPushClass, 2));
}

bool CJBNPort::store_all_leaves_modem_list(const B::JBNSTATUSPROP& status) const
{
    return m_status.m_enabled && !status.JBNEnable && m_status.m_broadcast;
}

HRESULT CJBNPort::store_all(Transaction& tx, B::GENERALPROP* general, const B::PORTHARDWAREPROP& hardware,
                            const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status, StoreAll how)
{
    if (!general)
        return E_INVALIDARG;
    ++m_editVersion;
    if (how == StoreAll::Logged)
        log_port("Setting all properties", 2, m_lUID);

    m_testPointComp = hardware.testPointComp;
    m_maxInputPower = hardware.maxInputPower;
    m_general.m_lastUser = general->lastUser;
    m_general.m_location = general->location;
    m_notes = notes.notes;
    m_general.m_modifyDate = port_now_utc();
    general->modifyDate = m_general.m_modifyDate;
    store_label(tx, general->label);

    const LONG wasEnabled = m_status.m_enabled;
    const LONG wasAlarms = m_status.m_alarmsEnabled;
    m_status.m_alarmsEnabled = status.alarmEnable;
    m_status.m_enabled = status.JBNEnable;
    m_status.m_limitsEnabled = status.limitEnable;

    if (wasEnabled && !m_status.m_enabled && m_status.m_broadcast)
        leave_modem_list(tx);
    if ((!wasEnabled && m_status.m_enabled && !m_status.m_parentDisabled) ||
        (!wasAlarms && m_status.m_alarmsEnabled && !m_status.m_parentAlarmsOff))
        m_reEnabled = 1;
    return S_OK;
}

HRESULT CJBNPort::set_hw_properties(Transaction& tx, const B::PORTHARDWAREPROP& hardware)
{
    ++m_editVersion;
    log_port("Setting HW properties", 2, m_lUID);
    m_testPointComp = hardware.testPointComp;
    m_maxInputPower = hardware.maxInputPower;
    (void)push_hardware_properties(tx, make_request(tx, kPortHardwarePushClass, 2));
    return S_OK;
}

void CJBNPort::get_info(Transaction& tx, B::JBNPORTINFO* info)
{
    if (!info)
        return;
    info->enabled = m_status.effective_enabled();
    info->thresholds = m_status.effective_limits();
    info->alarms = m_status.effective_alarms();
    if (CMonitoringPlan* newest = newest_plan_copy(tx, m_planCopies))
    {
        info->monitoring = newest->header().m_enabled;
        info->monPlanRev = newest->version_text();
    }
    info->label = get_label(tx);
    info->location = m_general.m_location.str();
    info->testPointComp = m_testPointComp;
    info->maxInputPower = m_maxInputPower;
    info->uid = m_lUID;
}

void CJBNPort::leave_broadcast(Transaction& tx)
{
    m_status.m_broadcast = 0;
    notify_name_and_state(tx, true);
}

void CJBNPort::store_label(Transaction& tx, const std::string& label)
{
    store_element_label(tx, m_lUID, label);
}

IBroadcastList* CJBNPort::find_broadcast_list(Transaction& tx)
{
    const LONG modem = get_master_zda_uid(tx, 0);
    return modem != 0 ? dynamic_cast<IBroadcastList*>(find_element(tx, modem)) : nullptr;
}

void CJBNPort::leave_modem_list(Transaction& tx)
{
    if (IBroadcastList* list = find_broadcast_list(tx))
        (void)list->remove_from_broadcast(tx, m_lUID);
    m_status.m_broadcast = 0;
}

HRESULT CJBNPort::add_to_broadcast(Transaction& tx)
{
    if (m_status.m_broadcast)
        return ZPS_E_ROUTE_EXISTS;
    IBroadcastList* list = find_broadcast_list(tx);
    CNetworkElement* card = get_parent(tx);
    if (!list || !card)
        return E_UNEXPECTED;
    const HRESULT hr = list->add_to_broadcast(tx, m_lUID, static_cast<USHORT>(m_portNumber),
                                              static_cast<USHORT>(card->get_position()));
    if (SUCCEEDED(hr))
    {
        m_status.m_broadcast = 1;
        notify_name_and_state(tx, true);
    }
    return hr;
}

HRESULT CJBNPort::remove_from_broadcast(Transaction& tx)
{
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    if (!list || !get_parent(tx))
        return E_UNEXPECTED;
    const HRESULT hr = list->remove_from_broadcast(tx, m_lUID);
    if (SUCCEEDED(hr))
        leave_broadcast(tx);
    return hr;
}

HRESULT CJBNPort::get_broadcast_properties(Transaction& tx, ULONG* version, BROADCASTPROP* properties)
{
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    return list ? list->get_broadcast_properties(tx, m_lUID, version, properties) : E_UNEXPECTED;
}

HRESULT CJBNPort::set_broadcast_properties(Transaction& tx, const BROADCASTPROP& properties, ULONG version)
{
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    return list ? list->set_broadcast_properties(tx, m_lUID, version, properties) : E_UNEXPECTED;
}

void CJBNPort::clear_connection_slots()
{
    for (ULONG& slot : m_saConnection)
        slot = 0;
    for (ULONG& slot : m_liveConnection)
        slot = 0;
    m_archConnection = 0;
}

// --- notifications ---

LONG CJBNPort::handle_device_event(Transaction& tx, LONG code, void* record)
{
    switch (code)
    {
    case kElementEventCode:
        // The request is the port's to free (the base would free it unread).
        (void)run_request(tx, std::unique_ptr<CElementEvent>(static_cast<CElementEvent*>(record)));
        return 1;
    case kDeviceEventCode:
        if (record)
            device_event(tx, *static_cast<const QNBEventStc*>(record));
        break;
    case kStartNoticeCode:
        // Keys of an earlier run name nothing in this process's maps.
        clear_connection_slots();
        break;
    case kAlarmGoneCode:
        if (!alarm_notice(tx, static_cast<const CAlarmNotice*>(record)))
            return 1;
        break;
    case kReleaseConnectionsCode:
        // The live, analyzer, demodulator and archive objects are released without a disconnect; every slot
        // ends free.
        release_live_connections(false);
        release_demod_connections(false);
        release_sa_connections(false);
        release_arch_connection(false);
        clear_connection_slots();
        break;
    default:
        break;
    }
    return CNetworkElement::handle_device_event(tx, code, record);
}

void CJBNPort::device_event(Transaction& tx, const QNBEventStc& event)
{
    if (event.ulEventID == kEventLimitState)
    {
        const ULONG word = event.uPayloadLen > 0 ? event.ulPayload[0] : 0;
        if (word == 0 || word == 1)
            m_status.m_limitsEnabled = static_cast<LONG>(word);
    }
    else if (event.ulEventID == kEventPortConfigChanged)
        (void)refresh_from_hardware(tx, make_request(tx, kPortRefreshClass, 2));
}

bool CJBNPort::alarm_notice(Transaction& tx, const CAlarmNotice* notice)
{
    if (!notice || notice->m_flag == 0 || notice->m_eventType < kPortEventLimitViolation ||
        notice->m_eventType > kPortEventIntervalThreshold)
        return true;
    return SUCCEEDED(ack_limit_on_card(tx, make_request(tx, kPortAckLimitClass, 2)));
}

// --- plans ---

std::int64_t CJBNPort::keep_first_plan(Transaction& tx)
{
    auto* copies = tx.Get(m_planCopies);
    return copies ? keep_first_plan_of(tx, *copies) : 0;
}

// --- destruction ---

void CJBNPort::OnPersistentDelete(Transaction& tx)
{
    set_parent_connected(tx, 0);
    // Open live, analyzer, demodulator and archive connections are halted, disconnected and released.
    release_live_connections(true);
    release_demod_connections(true);
    release_sa_connections(true);
    release_arch_connection(true);
    clear_connection_slots();
    (void)ack_all_alarms(tx);
    if (m_status.m_broadcast)
        leave_modem_list(tx);
    cancel_connection_request(tx, this);
    if (auto* copies = tx.Get(m_planCopies))
    {
        while (const auto copy = copies->RemoveFirst())
            if (CMonitoringPlan* plan = tx.Get(*copy))
                tx.Delete(plan);
        tx.Delete(copies);
    }
    if (auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    // The entry goes whether or not an element manager runs: one left behind would name a deleted object.
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
    m_plan.destroy(tx);
}
} // namespace zp::server
