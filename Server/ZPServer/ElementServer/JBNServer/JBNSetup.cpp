// The card's registration and first setup, the read from the card, and its slot on the control unit.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

#include "Com/Bstr.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Remote/Modal.h"

#include "BRENMARSHLib.h"

#include <Ice/Ice.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
namespace B = Zephrin::Brenmarsh;

// The models whose four further firmware revisions the card reports.
constexpr const char* kCardModelWithFurtherRevisions = "JBN3";

// A new port at `index` of the card through the server's own port manager (its AddJBNPort).
HRESULT card_add_port(const std::shared_ptr<Ice::ObjectPrx>& manager, LONG index, LONG cardUid)
{
    const auto prx = Ice::uncheckedCast<B::IJBNPortManagementPrx>(manager);
    return zp::remote::Modal([&] { return prx->AddJBNPort(get_element_token(), index, cardUid); });
}
CardPortAdder& card_port_adder()
{
    static CardPortAdder adder;
    return adder;
}
} // namespace

void set_card_port_adder(CardPortAdder adder)
{
    card_port_adder() = std::move(adder);
}

// --- registration ---

HRESULT CJBN::add_to_system(Transaction& tx, LONG parentUid, LONG slot, LONG viaWizard)
{
    const auto update = element_hierarchy_update();
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (!update || !elements)
    {
        log_card("Unable to add JBN", 0, m_lUID);
        return kCardNotRegistered;
    }
    m_slotNumber = slot;
    m_viaWizard = viaWizard;
    elements->Insert(m_lUID, this);

    if (FAILED(update->Add(element_hierarchy_entry(*this, parentUid, ELEMENT_JBN, kHierarchyCardName))))
    {
        log_card("Unable to add JBN to hierarchy", 0, m_lUID);
        // Nothing stays behind: the collection entry made above goes again.
        elements->RemoveAll(m_lUID);
        return kCardNotRegistered;
    }

    HRESULT hr = first_setup(tx, make_request(tx, kCardSetupClass, 3));
    if (SUCCEEDED(hr))
        hr = assign_slot(tx);
    if (FAILED(hr))
    {
        (void)update->Delete(m_lUID);
        elements->RemoveAll(m_lUID);
        (void)release_slot(tx);
        return hr;
    }
    return S_OK;
}

HRESULT CJBN::first_setup(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    if (FAILED(read_card_config(tx, unit, true)))
    {
        m_statusWord = kCardSetupFailed;
        return kCardSetupFailed;
    }
    const HRESULT added = add_ports(tx);
    if (FAILED(added))
    {
        m_statusWord = kCardSetupFailed;
        return kCardSetupFailed;
    }
    (void)propagate_parent_state(tx);
    notify_name_and_state(tx, true);

    // A port whose own setup failed shows in the card's status word; the add still succeeds.
    bool portFailed = false;
    LONG uids[kCardPortCount] = {};
    (void)get_port_uids(tx, uids);
    for (const LONG uid : uids)
        if (CNetworkElement* port = uid != 0 ? find_element(tx, uid) : nullptr)
            portFailed = portFailed || port->get_status_word() == kCardSetupFailed;
    if (portFailed)
        m_statusWord = kCardSetupFailed;
    else
    {
        m_statusWord = ZPS_S_VIA_PARENT;
        if (m_viaWizard)
            set_parent_connected(tx, 1);
    }
    return added;
}

HRESULT CJBN::add_ports(Transaction&)
{
    if (const CardPortAdder& adder = card_port_adder())
    {
        HRESULT hr = S_OK;
        for (USHORT index = 0; index < m_numberOfPorts; ++index)
            if (hr = adder(get_element_token(), index, m_lUID); FAILED(hr))
                return hr;
        return hr;
    }
    std::shared_ptr<Ice::ObjectPrx> manager;
    if (FAILED(get_interface(SLOT_JBN_PORT_MANAGER, manager)) || !manager)
        return kCardSetupFailed;
    HRESULT hr = S_OK;
    for (USHORT index = 0; index < m_numberOfPorts; ++index)
        if (hr = card_add_port(manager, index, m_lUID); FAILED(hr))
            return hr;
    return hr;
}

// --- the read from the card ---

HRESULT CJBN::read_card_config(Transaction& tx, const std::string& unitAddress, bool setup)
{
    CDriverObject<IJBN1Cfg> config;
    if (const HRESULT created = config.create(); FAILED(created))
        return created;
    if (!config.server_address())
        return S_OK;
    const CBstr unit(unitAddress);
    if (const HRESULT hr = config.connect(tx, *this, ConnectRule{.checkUnit = !setup, .reportFailure = false},
                                          unit.Get(), static_cast<USHORT>(m_slotNumber));
        FAILED(hr))
        return hr;

    HRESULT hr = setup ? config->PutState(1) : E_FAIL;
    if (!setup || FAILED(hr))
    {
        SHORT state = 0;
        if (hr = config->GetState(&state); FAILED(hr))
            return hr;
        if (state == 0 || state == 1)
            m_status.m_enabled = state;
    }

    CBstr text;
    if (hr = config->GetModelNo(&text); FAILED(hr))
        return hr;
    m_hardware.set_model_number(text.ToString());
    double minimum = 0;
    double maximum = 0;
    if (hr = config->GetFreqRange(&minimum, &maximum); FAILED(hr))
        return hr;
    m_hardware.m_minFrequency = minimum;
    m_hardware.m_maxFrequency = maximum;
    if (hr = config->GetSerialNo(&text); FAILED(hr))
        return hr;
    m_hardware.set_serial_number(text.ToString());

    if (m_hardware.get_model_number() == kCardModelWithFurtherRevisions)
    {
        for (SHORT index = 0; index < kJBNFirmwareRevisions; ++index)
        {
            if (hr = config->GetFirmware3000Rev(index, &text); FAILED(hr))
                return hr;
            m_hardware.set_firmware_revision(index, text.ToString());
        }
    }
    else
    {
        if (hr = config->GetFirmwareRev(&text); FAILED(hr))
            return hr;
        m_hardware.set_firmware_revision(0, text.ToString());
    }

    if (hr = config->GetLabel(&text); FAILED(hr))
        return hr;
    store_label(tx, text.ToString());
    if (hr = config->GetNotes(&text); FAILED(hr))
        return hr;
    m_notes = text.View();

    LONG seconds = 0;
    if (hr = config->GetCalibTime(&seconds); FAILED(hr))
        return hr;
    m_hardware.m_calibrationDate = card_seconds_to_date(seconds);
    if (hr = config->GetCalibDueTime(&seconds); FAILED(hr))
        return hr;
    m_hardware.m_calibrationDueDate = card_seconds_to_date(seconds);

    USHORT ports = 0;
    if (hr = config->GetNumPorts(&ports); FAILED(hr))
        return hr;
    // Every port array of the card holds eight: a card that reports more keeps eight, and says so.
    if (ports > kCardMaxPorts)
    {
        char line[120];
        std::snprintf(line, sizeof line, "JBN in slot %ld reports %u ports; only ports 1 to %u are used",
                      static_cast<long>(m_slotNumber), static_cast<unsigned>(ports),
                      static_cast<unsigned>(kCardMaxPorts));
        log_card(line, 0, m_lUID);
    }
    m_numberOfPorts = std::min<USHORT>(ports, kCardMaxPorts);

    if (setup)
        return config->PutUID(static_cast<ULONG>(m_lUID));
    return S_OK;
}

// --- the slot on the control unit ---

namespace
{
enum class CardSlotChange
{
    Assign,
    Release,
};

HRESULT change_card_slot(Transaction& tx, CJBN& card, CardSlotChange change)
{
    CDriverObject<IQNBConfig> config;
    if (const HRESULT created = config.create(); FAILED(created))
        return created;
    if (!config.server_address())
        return E_UNEXPECTED;
    CNetworkElement* unit = card.get_parent(tx);
    if (!unit)
        return kCardNotRegistered;
    const CBstr unitAddress(unit->get_ip_address(tx));
    if (FAILED(config.connect(tx, card, ConnectRule{.checkUnit = false, .reportFailure = false},
                              unitAddress.Get())))
    {
        log_card("Unable to connect to hardware.", 0, card.get_uid());
        return ZPS_E_NO_CONNECTION;
    }
    const auto slot = static_cast<USHORT>(card.m_slotNumber);
    QNBSlotInfoStc info{};
    if (FAILED(config->GetSlotInfo(slot, &info)))
        return ZPS_E_NO_CONNECTION;
    if (change == CardSlotChange::Assign)
    {
        info.usDefaultVMECfg = 1;
        info.usAutoDetect = 1;
        info.usDevTypeAssigned = info.usDevTypeDetected;
    }
    else
        info.usDevTypeAssigned = 0;
    const HRESULT put = config->PutSlotInfo(slot, info);
    if (FAILED(put))
        return kCardNotRegistered;
    return change == CardSlotChange::Assign ? S_OK : put;
}
} // namespace

HRESULT CJBN::assign_slot(Transaction& tx)
{
    return change_card_slot(tx, *this, CardSlotChange::Assign);
}

HRESULT CJBN::release_slot(Transaction& tx)
{
    return change_card_slot(tx, *this, CardSlotChange::Release);
}
} // namespace zp::server
