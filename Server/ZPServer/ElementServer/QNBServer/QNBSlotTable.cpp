// The control unit's slot table as clients read it: the unit's own answer per slot, with the card filed at
// each slot's device id (the cards read in a transaction, the unit asked after it).
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"

#include "BRENMARSHLibRecords.h"

#include <map>

namespace zp::server
{
namespace
{
// The cards under the unit by their slot (get_position); the hierarchy's server-token walk.
HRESULT cards_by_slot(Transaction& tx, LONG unitUid, std::map<LONG, LONG>& cards)
{
    const auto tree = element_hierarchy();
    if (!tree)
        return E_UNEXPECTED;
    LONG child = 0;
    for (HRESULT hr = tree->GetFirstChild(unitUid, child); SUCCEEDED(hr); hr = tree->GetNext(child, child))
        if (CNetworkElement* element = find_element(tx, child); element && element->get_type() == ELEMENT_JBN)
            cards[element->get_position()] = child;
    return S_OK;
}
} // namespace

HRESULT CQNB::slot_table_begin(Transaction& tx, UnitSlotTable& read)
{
    std::map<LONG, LONG> cards;
    if (FAILED(cards_by_slot(tx, m_lUID, cards)))
        return E_UNEXPECTED;
    read.link = unit_link();
    read.cards.clear();
    for (const auto& [slot, uid] : cards)
        if (CNetworkElement* element = find_element(tx, uid))
            read.cards[slot] = {uid, element->get_label(tx)};
    return S_OK;
}

HRESULT CQNB::read_slot_table(const UnitSlotTable& read, USHORT& size,
                              std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table)
{
    size = 0;
    table.clear();
    zp::com::ComPtr<IQNBConfig> config;
    if (FAILED(make_qnb_config(config)) || !config)
        return E_UNEXPECTED;
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return E_UNEXPECTED;
    if (unit_request_connection(read.link) == 0)
        return ZPS_E_NOT_CONNECTED;
    const zp::com::CBstr unit(read.link.storedAddress);
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        unit_connection_failed(read.link, kIQNBConfigText);
        return ZPS_E_NO_CONNECTION;
    }
    USHORT slots = 0;
    HRESULT hr = config->GetNumSlots(&slots);
    // A slot the unit does not answer ends the read with the unit's result; the entries before it stay.
    for (USHORT slot = 0; SUCCEEDED(hr) && slot < slots; ++slot)
    {
        QNBSlotInfoStc info{};
        hr = config->GetSlotInfo(slot, &info);
        if (FAILED(hr))
            break;
        Zephrin::Brenmarsh::SLOT_TABLE& entry = table.emplace_back();
        entry.detDevType = static_cast<short>(info.usDevTypeDetected);
        entry.assignDevType = static_cast<short>(info.usDevTypeAssigned);
        entry.status = static_cast<short>(info.usStatus);
        entry.deviceID = static_cast<short>(info.usDevId);
        entry.uid = 0;
        if (const auto card = read.cards.find(info.usDevId); info.usDevId != 0 && card != read.cards.end())
        {
            entry.uid = card->second.first;
            entry.label = card->second.second;
        }
    }
    if (hr == DEVERR_COMM_FAILURE)
        (void)unit_connection_lost(read.link);
    (void)config->Disconnect();
    size = static_cast<USHORT>(table.size());
    return SUCCEEDED(hr) ? S_OK : hr;
}
} // namespace zp::server
