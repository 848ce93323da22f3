// The modem's reads from the device: the read-back, the take-up of a new modem in its steps (its
// registration, the first connection, the assignment of its IO port on the control unit) and the calls of
// its destruction.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"
#include "Interfaces/Drivers/QNBLib.h"

#include <memory>
#include <string>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
// The device type of a modem on an IO port.
constexpr USHORT kIoPortModemType = 3;

// The element's entry of the hierarchy model below `parentUid`.
HierarchyEntry modem_hierarchy_entry(const CNetworkElement& modem, LONG parentUid, LONG type)
{
    HierarchyEntry entry;
    entry.uid = modem.get_uid();
    entry.parent = parentUid;
    entry.type = type;
    entry.alarmState = modem.m_status.get_alarm_state();
    entry.online = modem.m_status.m_online;
    entry.connected = modem.m_status.m_connected;
    entry.enabled = modem.m_status.m_enabled;
    entry.limitsEnabled = modem.m_status.m_limitsEnabled;
    entry.broadcast = modem.m_status.m_broadcast;
    entry.name = kHierarchyModemName;
    return entry;
}
} // namespace

HRESULT CZDA::connect_with_request_7(Transaction& tx)
{
    queue_read_back(tx, get_ip_address(tx));
    return S_OK;
}

// The driver objects of one take-up, each with its unit's side: the first read connects without the unit
// check; the route step checks the unit and reports no failed Connect; the master's call does both.
class CModemTakeUpCalls
{
public:
    CDriverObject<IZDAConfig> config;
    UnitCallLink configLink;
    HRESULT configMade = S_OK;
    CDriverObject<IZDARoute> route;
    UnitCallLink routeLink;
};

namespace
{
// The server's address into the link (no unit check: the link takes the unit as connected).
void read_server_only(UnitCallLink& link)
{
    if (link.server.IsNull())
        link.server.Attach(get_local_ip_address());
    link.unitConnected = true;
}

// Inside a transaction: the object made and, when it was, the unit's side read (the server's address and
// the unit check). The creation's result.
template <class I>
HRESULT ready_checked(Transaction& tx, CNetworkElement& element, CDriverObject<I>& object, UnitCallLink& link)
{
    const HRESULT made = object.create();
    if (SUCCEEDED(made))
        (void)link.read(tx, element);
    return made;
}

// Outside any transaction, after `readied` succeeded: Connect to the modem, then `call`. The first failure
// (else the call's result); the object is released in every case.
template <class I, class Call>
HRESULT connect_and_call(CDriverObject<I>& object, UnitCallLink& link, const std::string& unitAddress,
                         USHORT deviceId, HRESULT readied, Call call)
{
    HRESULT hr = readied;
    if (SUCCEEDED(hr))
    {
        const CBstr unit(unitAddress);
        hr = object.connect_outside(link, unit.Get(), deviceId);
        if (SUCCEEDED(hr))
            hr = call(object);
    }
    object.release();
    return hr;
}
} // namespace

HRESULT CZDA::begin_add(Transaction& tx, LONG parentUid, USHORT deviceId, LONG addedByOperator,
                        ModemTakeUpStep& step)
{
    const auto update = element_hierarchy_update();
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (!update || !elements)
    {
        log_modem("Unable to add ZDA", 0, m_lUID);
        return ZPS_E_ZDA_ADD_FAILED;
    }
    m_deviceId = deviceId;
    m_addedByOperator = addedByOperator;
    elements->Insert(m_lUID, this);

    if (FAILED(update->Add(modem_hierarchy_entry(*this, parentUid, get_type()))))
    {
        log_modem("Unable to add ZDA to hierarchy", 0, m_lUID);
        // Nothing stays behind: the collection entry made above goes again.
        elements->RemoveAll(m_lUID);
        return ZPS_E_ZDA_ADD_FAILED;
    }
    begin_first_read(tx, get_ip_address(tx), step);
    return S_OK;
}

HRESULT CZDA::begin_add_virtual(Transaction& tx, LONG unitUid, LONG masterUnitUid, ModemTakeUpStep& step)
{
    const auto update = element_hierarchy_update();
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    CNetworkElement* master = masterUnitUid != 0 ? find_element(tx, masterUnitUid) : nullptr;
    if (!update || !elements || !master || master->get_type() != ELEMENT_QNB)
        return ZPS_E_ZDA_ADD_FAILED;
    const LONG masterModemUid = master->get_master_zda_uid(tx, 0);
    auto* masterModem = masterModemUid != 0 ? dynamic_cast<CZDA*>(find_element(tx, masterModemUid)) : nullptr;
    if (!masterModem)
        return ZPS_E_ZDA_ADD_FAILED;

    m_status.m_enabled = masterModem->m_status.m_enabled;
    m_status.m_broadcast = masterModem->m_status.m_broadcast;
    m_deviceId = 0;
    m_addedByOperator = 1;
    elements->Insert(m_lUID, this);
    HierarchyEntry entry = modem_hierarchy_entry(*this, unitUid, ELEMENT_VIRTUAL_ZDA);
    entry.name = kHierarchyVirtualModemName;
    if (FAILED(update->Add(entry)))
    {
        elements->RemoveAll(m_lUID);
        return ZPS_E_ZDA_ADD_FAILED;
    }

    // The modem of this unit is told whose modem it stands for.
    step = ModemTakeUpStep{};
    step.modemUid = m_lUID;
    step.realModem = false;
    step.masterUnitUid = masterUnitUid;
    step.unitAddress = get_ip_address(tx);
    step.masterAddress = master->get_ip_address(tx);
    step.calls = std::make_shared<CModemTakeUpCalls>();
    step.master = ready_checked(tx, *this, step.calls->config, step.calls->configLink);
    return S_OK;
}

void CZDA::run_master(ModemTakeUpStep& step)
{
    if (!step.calls)
        return;
    CModemTakeUpCalls& calls = *step.calls;
    step.master =
        connect_and_call(calls.config, calls.configLink, step.unitAddress, step.deviceId, step.master,
                         [&](CDriverObject<IZDAConfig>& config)
                         {
                             const CBstr masterAddress(step.masterAddress);
                             return config->PutMasterAddress(masterAddress.Get());
                         });
}

HRESULT CZDA::end_master(Transaction& tx, ModemTakeUpStep& step)
{
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    if (step.calls)
        step.calls->configLink.report(tx, *modem);
    if (FAILED(step.master))
        return map_device_error(step.master);
    const LONG masterUnitUid = step.masterUnitUid;
    modem->begin_first_read(tx, modem->get_ip_address(tx), step);
    step.masterUnitUid = masterUnitUid;
    return S_OK;
}

void CZDA::begin_first_read(Transaction&, const std::string& unitAddress, ModemTakeUpStep& step)
{
    step = ModemTakeUpStep{};
    step.modemUid = m_lUID;
    step.realModem = get_type() == ELEMENT_ZDA;
    step.deviceId = m_deviceId;
    step.unitAddress = unitAddress;
    step.calls = std::make_shared<CModemTakeUpCalls>();
    step.calls->configMade = step.calls->config.create();
    if (SUCCEEDED(step.calls->configMade))
        read_server_only(step.calls->configLink);
}

void CZDA::run_first_read(ModemTakeUpStep& step)
{
    if (!step.calls)
        return;
    CModemTakeUpCalls& calls = *step.calls;
    CDriverObject<IZDAConfig>& config = calls.config;
    // The reads up to the first failing call; release disconnects in every case.
    const auto read = [&]
    {
        if (FAILED(calls.configMade))
            return;
        const CBstr unit(step.unitAddress);
        if (FAILED(config.connect_outside(calls.configLink, unit.Get(), step.deviceId)))
            return;
        if (FAILED(config->PutUid(step.modemUid)) || FAILED(config->PutState(1)))
            return;
        step.stateSet = true;
        const auto text = [&](HRESULT (IZDAConfig::*get)(BSTR*), std::optional<std::string>& into)
        { return read_modem_text(*config.get(), get, into); };
        if (!text(&IZDAConfig::GetLabel, step.label) || !text(&IZDAConfig::GetLocation, step.location) ||
            !text(&IZDAConfig::GetNotes, step.notes))
            return;
        if (step.realModem)
        {
            if (!text(&IZDAConfig::GetFirmwareRevision, step.firmwareRevision) ||
                !text(&IZDAConfig::GetModelNumber, step.modelNumber) ||
                !text(&IZDAConfig::GetSerialNumber, step.serialNumber))
                return;
            double frequency = 0;
            if (FAILED(config->GetTelemetryFrequency(&frequency)))
                return;
            step.telemetryFrequency = frequency;
            ULONG level = 0;
            if (FAILED(config->GetTelemetryLevel(&level)))
                return;
            step.telemetryLevel = level;
        }
        step.readDone = true;
    };
    read();
    config.release();
}

HRESULT CZDA::end_first_read(Transaction& tx, ModemTakeUpStep& step)
{
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    if (step.calls)
        step.calls->configLink.report(tx, *modem);
    // What was read is stored, in the order of the reads.
    if (step.stateSet && step.realModem)
        modem->set_broadcast_state(tx, 0);
    if (step.label)
        modem->store_label(tx, *step.label);
    if (step.location)
        modem->m_general.m_location = *step.location;
    if (step.notes)
        modem->m_notes = *step.notes;
    if (step.firmwareRevision)
        modem->m_hardware.set_firmware_revision(*step.firmwareRevision);
    if (step.modelNumber)
        modem->m_hardware.set_model_number(*step.modelNumber);
    if (step.serialNumber)
        modem->m_hardware.set_serial_number(*step.serialNumber);
    if (step.telemetryFrequency)
        modem->m_hardware.m_telemetryFrequency = *step.telemetryFrequency;
    if (step.telemetryLevel)
        modem->m_hardware.m_telemetryLevel = *step.telemetryLevel;
    if (!step.readDone)
    {
        modem->m_statusWord = ZPS_E_ZDA_SETUP_FAILED;
        return ZPS_E_ZDA_SETUP_FAILED;
    }

    // A new modem starts without routes: the route object readied with the unit's check (the reads went
    // through, so the step has its calls).
    step.routes = ready_checked(tx, *modem, step.calls->route, step.calls->routeLink);
    return S_OK;
}

void CZDA::run_first_routes(ModemTakeUpStep& step)
{
    if (!step.calls)
        return;
    CModemTakeUpCalls& calls = *step.calls;
    // A failed Connect here is not reported to the unit.
    step.routes = connect_and_call(calls.route, calls.routeLink, step.unitAddress, step.deviceId, step.routes,
                                   [](CDriverObject<IZDARoute>& route) { return route->RemoveAllRoutes(); });
}

HRESULT CZDA::end_first_connection(Transaction& tx, ModemTakeUpStep& step)
{
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    modem->notify_name_and_state(tx, true);
    modem->m_statusWord = ZPS_S_VIA_PARENT;
    // Added by an operator: the manager methods accept the modem at once; otherwise the unit's connection
    // keeper sets the flag.
    if (modem->m_addedByOperator)
        modem->set_parent_connected(tx, 1);
    if (SUCCEEDED(step.routes) && !step.realModem && step.masterUnitUid != 0)
    {
        // The virtual modem remembers its master.
        CNetworkElement* master = find_element(tx, step.masterUnitUid);
        if (!master)
            return ZPS_E_ZDA_ADD_FAILED;
        modem->m_masterUnit = zp::objectstore::Ref<CNetworkElement>(master);
    }
    return step.routes;
}

HRESULT CZDA::first_connection(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    ModemTakeUpStep step;
    begin_first_read(tx, unitAddress, step);
    run_first_read(step);
    if (const HRESULT read = end_first_read(tx, step); FAILED(read))
        return read;
    run_first_routes(step);
    return end_first_connection(tx, step);
}

void CZDA::undo_take_up(Transaction& tx, LONG modemUid)
{
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, modemUid));
    if (!modem)
        return;
    if (const auto update = element_hierarchy_update())
        (void)update->Delete(modemUid);
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(modemUid);
    // Its destruction takes back whatever else the take-up registered.
    tx.Delete(modem);
}

namespace
{
// The calls of one modem's destruction, read inside its transaction.
struct DestructionCalls
{
    std::string databasePath;
    LONG modemUid = 0;
    LONG parentUid = 0;
    bool clearMaster = false;
    CModemCall<IZDAConfig> config;
    ModemRoutesStep routes;
};

// True when the modem is no longer stored: the frame that deleted it committed.
bool deletion_committed(const DestructionCalls& calls)
{
    if (calls.databasePath.empty())
        return false;
    DatabasePtr db;
    if (FAILED(open_database(calls.databasePath, false, db)))
        return false;
    bool gone = false;
    (void)ZP_READ_TRANSACTION(*db, "zda_destruction_check",
                              [&](Transaction& tx) { gone = find_element(tx, calls.modemUid) == nullptr; });
    close_database(db);
    return gone;
}

void run_destruction_calls(DestructionCalls& calls)
{
    if (!deletion_committed(calls))
        return;
    if (calls.clearMaster)
    {
        if (SUCCEEDED(calls.config.connect()))
            (void)calls.config->ClearMaster();
        calls.config.release();
    }
    // Best effort: the list is already gone, whatever the modem answers.
    CZDA::run_routes_change(calls.routes);
    if (calls.routes.connected != ZPS_E_NO_CONNECTION || calls.parentUid == 0 || calls.databasePath.empty())
        return;
    DatabasePtr db;
    if (FAILED(open_database(calls.databasePath, false, db)))
        return;
    (void)ZP_UPDATE_TRANSACTION(*db, "zda_destruction_report",
                                [&](Transaction& tx)
                                {
                                    if (CNetworkElement* parent = find_element(tx, calls.parentUid))
                                        parent->connection_failed(tx, kIZDARouteText);
                                });
    close_database(db);
}
} // namespace

void CZDA::queue_destruction_calls(Transaction& tx)
{
    auto calls = std::make_shared<DestructionCalls>();
    calls->databasePath = tx.path();
    calls->modemUid = m_lUID;
    if (CNetworkElement* parent = get_parent(tx))
        calls->parentUid = parent->get_uid();
    if (m_masterUnit)
    {
        calls->clearMaster = SUCCEEDED(calls->config.prepare(tx, *this, m_deviceId));
        // The master's modem no longer lends itself to this unit.
        if (CNetworkElement* master = get_master_unit(tx))
            if (auto* modem = dynamic_cast<CZDA*>(find_element(tx, master->get_master_zda_uid(tx, 0))))
                (void)modem->remove_virtual_zda(m_lUID);
    }
    calls->routes.kind = ModemRoutesStep::Kind::RemoveAll;
    calls->routes.alwaysClear = true;
    begin_routes_change(tx, calls->routes);
    run_after_outermost_transaction("zda_destruction_" + std::to_string(m_lUID),
                                    [calls] { run_destruction_calls(*calls); });
}

HRESULT CZDA::assign_io_port(const std::string* unitAddress, LONG modemUid)
{
    CDriverObject<IQNBConfig> config;
    if (const HRESULT created = config.create(); FAILED(created))
        return created;
    if (!config.server_address())
        return E_UNEXPECTED;
    if (!unitAddress)
        return ZPS_E_ZDA_NO_PARENT;
    // No unit check and no report of a failed Connect: the unit's link is the IO port's only.
    UnitCallLink link;
    read_server_only(link);
    const CBstr unit(*unitAddress);
    if (FAILED(config.connect_outside(link, unit.Get())))
    {
        log_modem("Unable to connect to hardware.", 0, modemUid);
        return ZPS_E_NO_CONNECTION;
    }
    USHORT ports = 0;
    HRESULT hr = config->GetNumIoPorts(&ports);
    if (FAILED(hr))
        return hr;
    for (USHORT port = 1; port <= ports; ++port)
    {
        QNBIoPortInfoStc record{};
        record.PortNo = port;
        record.usDevId = port;
        hr = config->GetIoPortInfo(port, &record);
        if (FAILED(hr) || record.usDevTypeDetected != kIoPortModemType)
            continue;
        record.usAutoDetect = 1;
        record.usDevTypeAssigned = kIoPortModemType;
        if (hr = config->PutIoPortInfo(port, record); SUCCEEDED(hr))
            break;
    }
    return hr;
}
} // namespace zp::server
