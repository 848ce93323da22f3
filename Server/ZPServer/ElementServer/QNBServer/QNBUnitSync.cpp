// The two synchronisations of a whole control unit with its hardware. Both run inside the caller's
// transaction and hold it open while the unit is asked; the modem and the cards are told through work
// records (class 3: re-apply the configuration, class 7: refresh from the hardware).
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"

#include <memory>
#include <vector>

namespace zp::server
{
namespace
{
using zp::com::CBstr;
using zp::com::ComPtr;

// Hands an element a work record of the class (the element frees it).
void tell(Transaction& tx, CNetworkElement& element, USHORT eventClass)
{
    auto event = std::make_unique<CElementEvent>();
    event->m_element = &element;
    event->m_lUID = element.get_uid();
    event->m_eventClass = eventClass;
    event->m_eventCode = 2;
    event->m_text = element.get_ip_address(tx);
    (void)element.handle_device_event(tx, kElementEventCode, event.release());
}

CNetworkElement* modem_of(Transaction& tx, LONG masterUid)
{
    if (masterUid == 0)
        return nullptr;
    CNetworkElement* modem = find_element(tx, masterUid);
    if (!modem || (modem->get_type() != ELEMENT_ZDA && modem->get_type() != ELEMENT_VIRTUAL_ZDA))
        return nullptr;
    return modem;
}
} // namespace

std::vector<CNetworkElement*> unit_cards(Transaction& tx, LONG uid)
{
    std::vector<CNetworkElement*> cards;
    const auto tree = element_hierarchy();
    if (!tree)
        return cards;
    LONG child = 0;
    if (FAILED(tree->GetFirstChild(uid, child)))
        return cards;
    for (LONG next = 0;; child = next)
    {
        if (CNetworkElement* element = find_element(tx, child); element && element->get_type() == ELEMENT_JBN)
            cards.push_back(element);
        if (FAILED(tree->GetNext(child, next)))
            break;
    }
    return cards;
}

HRESULT CQNB::syncqnb_to_hardware(Transaction& tx)
{
    ComPtr<IQNBConfig> config;
    HRESULT hr = connect_config(tx, config);
    if (FAILED(hr))
        return hr;
    HRESULT kept = S_OK;
    for (USHORT slot = 1; slot < m_slotCount; ++slot)
    {
        QNBSlotInfoStc entry{};
        hr = config->GetSlotInfo(slot, &entry);
        if (FAILED(hr))
        {
            (void)config->Disconnect();
            return hr;
        }
        if (is_card_type(entry.usDevTypeDetected))
            entry.usDevTypeAssigned = entry.usDevTypeDetected;
        kept = config->PutSlotInfo(slot, entry);
    }
    (void)config->Disconnect();
    config = nullptr;
    if (FAILED(kept))
        return kept;

    (void)push_properties(tx, unit_event(*this, tx, kPushEventClass, 2).release());
    if (CNetworkElement* modem = modem_of(tx, m_masterZdaUid))
        tell(tx, *modem, kPushEventClass);
    (void)get_properties_from_hardware(tx, true);
    for (CNetworkElement* card : unit_cards(tx, m_lUID))
        tell(tx, *card, kPushEventClass);
    if (m_status.effective_enabled())
    {
        ComPtr<IQNBComm> comm;
        if (SUCCEEDED(make_qnb_comm(comm)))
        {
            CBstr server;
            server.Attach(get_local_ip_address());
            const CBstr unit(m_comm.get_ip_address());
            (void)comm->ResetQNB(server.Get(), unit.Get(), 0);
        }
    }
    return kept;
}

HRESULT CQNB::sync_to_hardware(Transaction& tx)
{
    ComPtr<IQNBConfig> config;
    HRESULT hr = connect_config(tx, config);
    if (FAILED(hr))
        return hr;
    hr = refresh_from_hardware(tx, unit_event(*this, tx, kRefreshEventClass, 2).release());
    if (CNetworkElement* modem = modem_of(tx, m_masterZdaUid))
        tell(tx, *modem, kRefreshEventClass);
    for (CNetworkElement* card : unit_cards(tx, m_lUID))
    {
        tell(tx, *card, kRefreshEventClass);
        LONG ports[8] = {};
        if (auto* sync = dynamic_cast<ICardSync*>(card); sync && SUCCEEDED(sync->get_port_uids(tx, ports)))
            for (const LONG uid : ports)
                if (CNetworkElement* port = uid != 0 ? find_element(tx, uid) : nullptr)
                    tell(tx, *port, kRefreshEventClass);
    }
    (void)config->Disconnect();
    return hr;
}
} // namespace zp::server
