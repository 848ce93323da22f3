// The two synchronisations of a whole control unit with its hardware. Each runs in a labelled frame of its
// own that joins the caller's transaction and holds it open while the unit is asked; the modem and the cards
// are told through work records (class 3: re-apply the configuration, class 7: refresh from the hardware).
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

// The unit's children that are cards.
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
    return run_unit_frame(
        tx, ZP_TX_LABEL("syncqnb_to_hardware"), ZPS_E_SYNC_DATABASE,
        [&](Transaction& inner)
        {
            ComPtr<IQNBConfig> config;
            HRESULT hr = connect_config(inner, config);
            if (FAILED(hr))
                return hr;
            // Every slot is written, with each card type the unit detected as the assigned one.
            const HRESULT kept = rewrite_slots(*config, m_slotCount,
                                               [](QNBSlotInfoStc& entry)
                                               {
                                                   if (is_card_type(entry.usDevTypeDetected))
                                                       entry.usDevTypeAssigned = entry.usDevTypeDetected;
                                                   return true;
                                               });
            (void)config->Disconnect();
            config = nullptr;
            if (FAILED(kept))
                return kept;

            (void)push_properties(inner, unit_event(*this, inner, kPushEventClass, 2).release());
            if (CNetworkElement* modem = modem_of(inner, m_masterZdaUid))
                tell(inner, *modem, kPushEventClass);
            (void)get_properties_from_hardware(inner, true);
            for (CNetworkElement* card : unit_cards(inner, m_lUID))
                tell(inner, *card, kPushEventClass);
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
        });
}

HRESULT CQNB::sync_to_hardware(Transaction& tx)
{
    return run_unit_frame(
        tx, ZP_TX_LABEL("sync_to_hardware"), ZPS_E_SYNC_DATABASE,
        [&](Transaction& inner)
        {
            // The connection only proves that the unit answers. It ends before the refresh connects anew:
            // a unit takes one configuration connection of a host at a time and refuses a second.
            ComPtr<IQNBConfig> config;
            HRESULT hr = connect_config(inner, config);
            if (FAILED(hr))
                return hr;
            (void)config->Disconnect();
            config = nullptr;
            hr = refresh_from_hardware(inner, unit_event(*this, inner, kRefreshEventClass, 2).release());
            if (CNetworkElement* modem = modem_of(inner, m_masterZdaUid))
                tell(inner, *modem, kRefreshEventClass);
            for (CNetworkElement* card : unit_cards(inner, m_lUID))
            {
                tell(inner, *card, kRefreshEventClass);
                LONG ports[8] = {};
                if (auto* sync = dynamic_cast<ICardSync*>(card);
                    sync && SUCCEEDED(sync->get_port_uids(inner, ports)))
                    for (const LONG uid : ports)
                        if (CNetworkElement* port = uid != 0 ? find_element(inner, uid) : nullptr)
                            tell(inner, *port, kRefreshEventClass);
            }
            return hr;
        });
}
} // namespace zp::server
