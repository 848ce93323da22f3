// The modem's reads from the device: the read-back, the first connection of a new modem, its registration
// and the assignment of its IO port on the control unit.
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

// The text of a BSTR read from the device.
std::string modem_text(const CBstr& text)
{
    return text.IsNull() ? std::string() : text.ToString();
}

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

bool CZDA::read_device(Transaction& tx, const std::string& unitAddress, bool firstConnection)
{
    CDriverObject<IZDAConfig> config;
    if (FAILED(config.create()))
        return false;
    const CBstr unit(unitAddress);
    if (FAILED(config.connect(tx, *this, ConnectRule{.checkUnit = !firstConnection}, unit.Get(), m_deviceId)))
        return false;
    const bool real = get_type() == ELEMENT_ZDA;

    if (firstConnection)
    {
        if (FAILED(config->PutUid(m_lUID)) || FAILED(config->PutState(1)))
            return false;
    }
    else if (real)
    {
        SHORT state = 0;
        if (FAILED(config->GetState(&state)))
            return false;
        // A modem switched out of service on the device routes nothing any more.
        if (m_status.m_enabled && state == 0)
            (void)remove_all_broadcast(tx, false);
        set_enabled_state(tx, state != 0 ? 1 : 0);
    }
    if (real)
    {
        SHORT broadcast = 0;
        if (!firstConnection && FAILED(config->GetBroadcastState(&broadcast)))
            return false;
        set_broadcast_state(tx, broadcast != 0 ? 1 : 0);
    }

    CBstr text;
    if (FAILED(config->GetLabel(&text)))
        return false;
    store_label(tx, modem_text(text));
    if (FAILED(config->GetLocation(&text)))
        return false;
    m_general.m_location = modem_text(text);
    if (FAILED(config->GetNotes(&text)))
        return false;
    m_notes = modem_text(text);
    if (!real)
        return true;

    if (FAILED(config->GetFirmwareRevision(&text)))
        return false;
    m_hardware.set_firmware_revision(modem_text(text));
    if (FAILED(config->GetModelNumber(&text)))
        return false;
    m_hardware.set_model_number(modem_text(text));
    if (FAILED(config->GetSerialNumber(&text)))
        return false;
    m_hardware.set_serial_number(modem_text(text));
    double frequency = 0;
    if (FAILED(config->GetTelemetryFrequency(&frequency)))
        return false;
    m_hardware.m_telemetryFrequency = frequency;
    ULONG level = 0;
    if (FAILED(config->GetTelemetryLevel(&level)))
        return false;
    m_hardware.m_telemetryLevel = level;
    return true;
}

HRESULT CZDA::connect_and_notify(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    if (!read_device(tx, unitAddress, false))
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    notify_name_and_state(tx, true);
    return S_OK;
}

HRESULT CZDA::connect_with_request_7(Transaction& tx)
{
    return connect_and_notify(tx, make_request(tx, kZdaReadBackClass, kZdaRequestCode));
}

HRESULT CZDA::first_connection(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    if (!read_device(tx, unitAddress, true))
    {
        m_statusWord = ZPS_E_ZDA_SETUP_FAILED;
        return ZPS_E_ZDA_SETUP_FAILED;
    }

    // A new modem starts without routes. A failed Connect here is not reported to the unit.
    HRESULT routes = S_OK;
    CDriverObject<IZDARoute> route;
    if (routes = route.create(); SUCCEEDED(routes))
    {
        const CBstr unit(unitAddress);
        routes = route.connect(tx, *this, ConnectRule{.reportFailure = false}, unit.Get(), m_deviceId);
        if (SUCCEEDED(routes))
            routes = route->RemoveAllRoutes();
    }
    route.release();

    notify_name_and_state(tx, true);
    m_statusWord = ZPS_S_VIA_PARENT;
    // Added by an operator: the manager methods accept the modem at once; otherwise the unit's connection
    // keeper sets the flag.
    if (m_addedByOperator)
        set_parent_connected(tx, 1);
    return routes;
}

HRESULT CZDA::add(Transaction& tx, LONG parentUid, USHORT deviceId, LONG addedByOperator)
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

    HRESULT hr = first_connection(tx, make_request(tx, kZdaFirstConnectionClass, kZdaFirstConnectionCode));
    if (SUCCEEDED(hr))
        hr = assign_io_port(tx);
    if (FAILED(hr))
    {
        (void)update->Delete(m_lUID);
        elements->RemoveAll(m_lUID);
        return hr;
    }
    return S_OK;
}

HRESULT CZDA::add_virtual(Transaction& tx, LONG unitUid, LONG masterUnitUid)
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
    HRESULT hr = S_OK;
    {
        CDriverObject<IZDAConfig> config;
        hr = config.create();
        if (SUCCEEDED(hr))
        {
            const CBstr unit(get_ip_address(tx));
            hr = config.connect(tx, *this, ConnectRule{}, unit.Get(), m_deviceId);
            if (SUCCEEDED(hr))
            {
                const CBstr masterAddress(master->get_ip_address(tx));
                hr = config->PutMasterAddress(masterAddress.Get());
            }
        }
        if (FAILED(hr))
            hr = map_device_error(hr);
    }
    if (SUCCEEDED(hr))
        hr = first_connection(tx, make_request(tx, kZdaFirstConnectionClass, kZdaFirstConnectionCode));
    if (FAILED(hr))
    {
        (void)update->Delete(m_lUID);
        elements->RemoveAll(m_lUID);
        return hr;
    }
    m_masterUnit = zp::objectstore::Ref<CNetworkElement>(master);
    return S_OK;
}

namespace
{
// The calls of one modem's destruction, read inside its transaction.
struct DestructionCalls
{
    std::string databasePath;
    LONG parentUid = 0;
    bool clearMaster = false;
    CModemCall<IZDAConfig> config;
    ModemRoutesStep routes;
};

void run_destruction_calls(DestructionCalls& calls)
{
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

HRESULT CZDA::assign_io_port(Transaction& tx)
{
    CDriverObject<IQNBConfig> config;
    if (const HRESULT created = config.create(); FAILED(created))
        return created;
    if (!config.server_address())
        return E_UNEXPECTED;
    if (!get_parent(tx))
        return ZPS_E_ZDA_NO_PARENT;
    const CBstr unit(get_ip_address(tx));
    if (FAILED(
            config.connect(tx, *this, ConnectRule{.checkUnit = false, .reportFailure = false}, unit.Get())))
    {
        log_modem("Unable to connect to hardware.", 0, m_lUID);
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
