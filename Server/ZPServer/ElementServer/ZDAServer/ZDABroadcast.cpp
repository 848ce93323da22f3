// The modem's broadcast list as the modem's own steps empty it: every route removed from the modem, the
// entries destroyed and their ports' broadcast flags cleared.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

namespace zp::server
{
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
