// The modem's broadcast list: the ports' entries with their routes on the modem, the lists of the virtual
// modems, and the removal of every route with the list emptied.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zp::server
{
namespace
{
// A route object of the modem, made and connected; a modem that does not answer gives 0x80044016.
HRESULT connect_broadcast_route(Transaction& tx, CZDA& modem, CDriverObject<IZDARoute>& route)
{
    HRESULT hr = route.create();
    if (FAILED(hr))
        return hr;
    const zp::com::CBstr unit(modem.get_ip_address(tx));
    hr = route.connect(tx, modem, ConnectRule{}, unit.Get(), modem.m_deviceId);
    if (FAILED(hr) && route.connect_result() == kModemDoesNotAnswer)
        hr = ZPS_E_COMM_FAILURE;
    return hr;
}

ZDARouteParameterStc broadcast_route_parameters(const ModemBroadcastRecord& record)
{
    ZDARouteParameterStc parameters{};
    static_assert(sizeof(parameters) == kModemBroadcastRecordSize);
    std::memcpy(&parameters, record.data(), record.size());
    return parameters;
}

std::size_t broadcast_capacity(SHORT maxSize)
{
    return static_cast<std::size_t>(std::max<SHORT>(maxSize, 0));
}
} // namespace

HRESULT CZDA::add_to_broadcast(Transaction& tx, LONG portUid, USHORT portNumber, USHORT cardSlot)
{
    if (!m_status.m_enabled || m_status.m_parentDisabled)
        return ZPS_E_MODEM_OUT_OF_SERVICE;
    CDriverObject<IZDARoute> route;
    if (const HRESULT hr = connect_broadcast_route(tx, *this, route); FAILED(hr))
        return hr;
    auto* list = tx.Get(m_broadcastList);
    if (!list)
        return ZPS_E_ZDA_TOO_MANY;
    auto* entry = tx.New<CBroadcastProperties>();
    if (const auto* defaults = tx.Get(m_broadcastDefault))
    {
        entry->m_notes = defaults->m_notes;
        entry->m_dwellTime = defaults->m_dwellTime;
        entry->m_startFreq = defaults->m_startFreq;
        entry->m_stopFreq = defaults->m_stopFreq;
    }
    entry->m_value1 = cardSlot;
    entry->m_value2 = portNumber;
    entry->m_lUID = portUid;
    entry->m_startDate = modem_now_utc();
    entry->m_editVersion = 1;
    const HRESULT routed = route->Route(broadcast_route_parameters(entry->to_modem_record()));
    if (FAILED(routed))
    {
        tx.Delete(entry);
        return map_device_error(routed);
    }
    list->InsertLast(zp::objectstore::Ref<CBroadcastProperties>(entry));
    return S_OK;
}

HRESULT CZDA::remove_from_broadcast(Transaction& tx, LONG portUid)
{
    CDriverObject<IZDARoute> route;
    if (const HRESULT hr = connect_broadcast_route(tx, *this, route); FAILED(hr))
        return hr;
    CBroadcastProperties* entry = find_broadcast_entry(tx, portUid);
    if (!entry)
        return ZPS_E_ELEMENT_MISSING;
    const HRESULT stopped = route->StopRoute(entry->m_value1, entry->m_value2);
    if (FAILED(stopped))
        return map_device_error(stopped);
    if (auto* list = tx.Get(m_broadcastList))
        (void)list->Remove(zp::objectstore::Ref<CBroadcastProperties>(entry));
    tx.Delete(entry);
    return stopped;
}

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
    CDriverObject<IZDARoute> route;
    if (FAILED(route.create()))
        return E_UNEXPECTED;
    const zp::com::CBstr unit(get_ip_address(tx));
    if (const HRESULT hr = route.connect(tx, *this, ConnectRule{}, unit.Get(), m_deviceId); FAILED(hr))
        return map_device_error(route.connect_result() == kModemDoesNotAnswer ? kModemDoesNotAnswer : hr);
    CBroadcastProperties* entry = find_broadcast_entry(tx, portUid);
    if (!entry)
        return ZPS_E_ELEMENT_MISSING;
    if (version != 0 && version != static_cast<ULONG>(entry->m_editVersion))
        return ZPS_E_VERSION_MISMATCH;
    ZDARouteParameterStc parameters = broadcast_route_parameters(entry->to_modem_record());
    parameters.ulDwell = static_cast<ULONG>(properties.dwellTime);
    parameters.dStartFreq = properties.startFreq;
    parameters.dStopFreq = properties.stopFreq;
    if (const HRESULT modified = route->ModifyRoute(parameters); FAILED(modified))
        return map_device_error(modified);
    entry->assign(properties);
    return S_OK;
}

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
        auto* modem = uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr;
        if (!modem)
            continue;
        // Each virtual list is read whole: only the caller's size bounds the answer.
        const std::vector<CBroadcastProperties*> entries = modem->broadcast_entries(tx);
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

HRESULT CZDA::remove_all_broadcast_comprehensive(Transaction& tx)
{
    CDriverObject<IZDARoute> route;
    if (const HRESULT hr = connect_broadcast_route(tx, *this, route); FAILED(hr))
        return hr;
    const HRESULT removed =
        has_virtual_zdas() ? route->RemoveAllRoutesWithVirtual() : route->RemoveAllRoutes();
    if (FAILED(removed))
        return map_device_error(removed);
    route.release();
    empty_broadcast_list(tx);
    for (const LONG uid : m_virtualZdas)
        if (auto* modem = uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr)
            modem->clear_broadcast_list(tx);
    return S_OK;
}

HRESULT CZDA::prune_broadcast_list(Transaction& tx)
{
    const DATE now = modem_now_utc();
    CDriverObject<IZDARoute> route;
    if (const HRESULT hr = connect_broadcast_route(tx, *this, route); FAILED(hr))
        return hr;
    auto* list = tx.Get(m_broadcastList);
    if (!list)
        return S_OK;
    for (CBroadcastProperties* entry : broadcast_entries(tx))
    {
        if (std::trunc(now - entry->m_startDate) < 1)
            continue;
        const HRESULT stopped = route->StopRoute(entry->m_value1, entry->m_value2);
        if (stopped == kModemDoesNotAnswer)
            break;
        if (FAILED(stopped))
            continue;
        (void)list->Remove(zp::objectstore::Ref<CBroadcastProperties>(entry));
        if (CNetworkElement* port = entry->m_lUID != 0 ? find_element(tx, entry->m_lUID) : nullptr)
        {
            port->m_status.m_broadcast = 0;
            port->notify_name_and_state(tx, true);
        }
        tx.Delete(entry);
    }
    return S_OK;
}

CBroadcastProperties* CZDA::find_broadcast_entry(Transaction& tx, LONG portUid)
{
    for (CBroadcastProperties* entry : broadcast_entries(tx))
        if (entry->m_lUID == portUid)
            return entry;
    return nullptr;
}

HRESULT CZDA::remove_all_broadcast(Transaction& tx, bool alwaysClear)
{
    CDriverObject<IZDARoute> route;
    HRESULT hr = route.create();
    if (SUCCEEDED(hr))
    {
        const zp::com::CBstr unit(get_ip_address(tx));
        hr = route.connect(tx, *this, ConnectRule{}, unit.Get(), m_deviceId);
        // A modem that does not answer is told apart from a failed connection.
        if (FAILED(hr) && route.connect_result() == kModemDoesNotAnswer)
            hr = ZPS_E_COMM_FAILURE;
    }
    if (FAILED(hr) && !alwaysClear)
        return hr;
    if (SUCCEEDED(hr))
    {
        if (alwaysClear && has_virtual_zdas())
            (void)route->RemoveAllRoutesWithVirtual();
        else if (const HRESULT removed = route->RemoveAllRoutes(); FAILED(removed) && !alwaysClear)
            return map_device_error(removed);
    }
    route.release();
    empty_broadcast_list(tx);
    return S_OK;
}

void CZDA::clear_broadcast_list(Transaction& tx)
{
    empty_broadcast_list(tx);
}

std::vector<CBroadcastProperties*> CZDA::broadcast_entries(Transaction& tx)
{
    std::vector<CBroadcastProperties*> entries;
    if (auto* list = tx.Get(m_broadcastList))
        for (const auto& ref : list->Values())
            if (auto* entry = tx.Get(ref))
                entries.push_back(entry);
    return entries;
}

void CZDA::empty_broadcast_list(Transaction& tx)
{
    auto* list = tx.Get(m_broadcastList);
    if (!list)
        return;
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
