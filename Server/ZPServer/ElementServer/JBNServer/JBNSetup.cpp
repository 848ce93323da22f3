// The card's registration and first setup, the read from the card, and its slot on the control unit.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/Bstr.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    if (const HRESULT hr = begin_add(tx, parentUid, slot, viaWizard); FAILED(hr))
        return hr;
    HRESULT hr = first_setup(tx, make_request(tx, kCardSetupClass, 3));
    if (SUCCEEDED(hr))
        hr = assign_slot(tx);
    if (FAILED(hr))
    {
        undo_add(tx);
        (void)release_slot(tx);
        return hr;
    }
    return S_OK;
}

HRESULT CJBN::begin_add(Transaction& tx, LONG parentUid, LONG slot, LONG viaWizard)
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
    return S_OK;
}

void CJBN::undo_add(Transaction& tx)
{
    if (const auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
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
    return finish_setup(tx, add_ports(tx));
}

HRESULT CJBN::finish_setup(Transaction& tx, HRESULT added)
{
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
    return add_card_ports(m_numberOfPorts, m_lUID);
}

HRESULT CJBN::add_card_ports(USHORT count, LONG cardUid)
{
    if (const CardPortAdder& adder = card_port_adder())
    {
        HRESULT hr = S_OK;
        for (USHORT index = 0; index < count; ++index)
            if (hr = adder(get_element_token(), index, cardUid); FAILED(hr))
                return hr;
        return hr;
    }
    std::shared_ptr<Ice::ObjectPrx> manager;
    if (FAILED(get_interface(SLOT_JBN_PORT_MANAGER, manager)) || !manager)
        return kCardSetupFailed;
    HRESULT hr = S_OK;
    for (USHORT index = 0; index < count; ++index)
        if (hr = card_add_port(manager, index, cardUid); FAILED(hr))
            return hr;
    return hr;
}

// --- the read from the card ---

HRESULT CJBN::read_card_config(Transaction& tx, const std::string& unitAddress, bool setup)
{
    CardRead read;
    read_card(unitAddress, m_slotNumber, m_lUID, setup, read,
              [&] { return !setup && !request_connection(tx) ? ZPS_E_NOT_CONNECTED : S_OK; });
    return store_card_read(tx, read);
}

void CJBN::begin_card_read(Transaction& tx, const std::string& unitAddress, CardReadCall& call)
{
    call.unitAddress = unitAddress;
    call.slot = m_slotNumber;
    call.uid = m_lUID;
    call.unitConnected = request_connection(tx) != 0;
    call.read = CardRead{};
}

void CJBN::run_card_read(CardReadCall& call)
{
    const bool connected = call.unitConnected;
    read_card(call.unitAddress, call.slot, call.uid, false, call.read,
              [connected] { return connected ? S_OK : ZPS_E_NOT_CONNECTED; });
}

HRESULT CJBN::store_card_read(Transaction& tx, const CardRead& read)
{
    for (const auto& store : read.stores)
        store(tx, *this);
    return read.hr;
}

void CJBN::read_card(const std::string& unitAddress, LONG slot, LONG uid, bool setup, CardRead& read,
                     const std::function<HRESULT()>& mayConnect)
{
    read = CardRead{};
    HRESULT& hr = read.hr;
    auto& stores = read.stores;
    zp::com::ComPtr<IJBN1Cfg> config;
    if (hr = make_driver_object(config); FAILED(hr))
        return;
    CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return;
    if (mayConnect)
        if (hr = mayConnect(); FAILED(hr))
            return;
    const CBstr unit(unitAddress);
    if (FAILED(config->Connect(server.Get(), unit.Get(), static_cast<USHORT>(slot))))
    {
        hr = ZPS_E_NO_CONNECTION;
        return;
    }
    // Disconnected whatever the reading's end.
    struct Connected
    {
        IJBN1Cfg& config;
        ~Connected() { (void)config.Disconnect(); }
    } connected{*config};

    hr = setup ? config->PutState(1) : E_FAIL;
    if (!setup || FAILED(hr))
    {
        SHORT state = 0;
        if (hr = config->GetState(&state); FAILED(hr))
            return;
        if (state == 0 || state == 1)
            stores.push_back([state](Transaction&, CJBN& c) { c.m_status.m_enabled = state; });
    }

    CBstr text;
    if (hr = config->GetModelNo(&text); FAILED(hr))
        return;
    const std::string model = text.ToString();
    read.model = model;
    stores.push_back([model](Transaction&, CJBN& c) { c.m_hardware.set_model_number(model); });
    double minimum = 0;
    double maximum = 0;
    if (hr = config->GetFreqRange(&minimum, &maximum); FAILED(hr))
        return;
    stores.push_back(
        [minimum, maximum](Transaction&, CJBN& c)
        {
            c.m_hardware.m_minFrequency = minimum;
            c.m_hardware.m_maxFrequency = maximum;
        });
    if (hr = config->GetSerialNo(&text); FAILED(hr))
        return;
    stores.push_back([t = text.ToString()](Transaction&, CJBN& c) { c.m_hardware.set_serial_number(t); });

    if (model == kCardModelWithFurtherRevisions)
    {
        for (SHORT index = 0; index < kJBNFirmwareRevisions; ++index)
        {
            if (hr = config->GetFirmware3000Rev(index, &text); FAILED(hr))
                return;
            stores.push_back([index, t = text.ToString()](Transaction&, CJBN& c)
                             { c.m_hardware.set_firmware_revision(index, t); });
        }
    }
    else
    {
        if (hr = config->GetFirmwareRev(&text); FAILED(hr))
            return;
        stores.push_back([t = text.ToString()](Transaction&, CJBN& c)
                         { c.m_hardware.set_firmware_revision(0, t); });
    }

    if (hr = config->GetLabel(&text); FAILED(hr))
        return;
    stores.push_back([t = text.ToString()](Transaction& tx, CJBN& c) { c.store_label(tx, t); });
    if (hr = config->GetNotes(&text); FAILED(hr))
        return;
    stores.push_back([t = text.ToString()](Transaction&, CJBN& c) { c.m_notes = t; });

    LONG seconds = 0;
    if (hr = config->GetCalibTime(&seconds); FAILED(hr))
        return;
    stores.push_back([seconds](Transaction&, CJBN& c)
                     { c.m_hardware.m_calibrationDate = card_seconds_to_date(seconds); });
    if (hr = config->GetCalibDueTime(&seconds); FAILED(hr))
        return;
    stores.push_back([seconds](Transaction&, CJBN& c)
                     { c.m_hardware.m_calibrationDueDate = card_seconds_to_date(seconds); });

    USHORT ports = 0;
    if (hr = config->GetNumPorts(&ports); FAILED(hr))
        return;
    // Every port array of the card holds eight: a card that reports more keeps eight, and says so.
    if (ports > kCardMaxPorts)
    {
        char line[120];
        std::snprintf(line, sizeof line, "JBN in slot %ld reports %u ports; only ports 1 to %u are used",
                      static_cast<long>(slot), static_cast<unsigned>(ports),
                      static_cast<unsigned>(kCardMaxPorts));
        log_card(line, 0, uid);
    }
    const auto used = std::min<USHORT>(ports, kCardMaxPorts);
    stores.push_back([used](Transaction&, CJBN& c) { c.m_numberOfPorts = used; });

    if (setup)
        hr = config->PutUID(static_cast<ULONG>(uid));
    else
        hr = S_OK;
}

// --- the slot on the control unit ---

namespace
{
enum class CardSlotChange
{
    Assign,
    Release,
};

// The slot's entry on the unit at `unitAddress` (null: the card has no unit) rewritten: assigned the detected
// type, or freed.
HRESULT change_slot_on_unit(const std::string* unitAddress, LONG slotNumber, LONG cardUid,
                            CardSlotChange change)
{
    zp::com::ComPtr<IQNBConfig> config;
    if (const HRESULT created = make_driver_object(config); FAILED(created))
        return created;
    CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return E_UNEXPECTED;
    if (!unitAddress)
        return kCardNotRegistered;
    const CBstr address(*unitAddress);
    if (FAILED(config->Connect(server.Get(), address.Get())))
    {
        log_card("Unable to connect to hardware.", 0, cardUid);
        return ZPS_E_NO_CONNECTION;
    }
    struct Connected
    {
        IQNBConfig& config;
        ~Connected() { (void)config.Disconnect(); }
    } connected{*config};
    const auto slot = static_cast<USHORT>(slotNumber);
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

HRESULT change_card_slot(Transaction& tx, CJBN& card, CardSlotChange change)
{
    CNetworkElement* unit = card.get_parent(tx);
    const std::string address = unit ? unit->get_ip_address(tx) : std::string();
    return change_slot_on_unit(unit ? &address : nullptr, card.m_slotNumber, card.get_uid(), change);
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

void CJBN::queue_slot_release(Transaction& tx)
{
    // A card without a unit has no slot to free: nothing reaches a unit.
    CNetworkElement* unit = get_parent(tx);
    if (!unit)
        return;
    const std::string address = unit->get_ip_address(tx);
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    const LONG slot = m_slotNumber;
    run_after_outermost_transaction(
        "card_slot_release:" + std::to_string(uid),
        [path, address, uid, slot]
        {
            // The card still filed: the removal was undone, and the card keeps its slot. A database that
            // cannot be read leaves the removal as it stood, committed, and the slot is freed.
            bool filed = false;
            DatabasePtr db;
            if (SUCCEEDED(open_database(path, true, db)))
            {
                (void)ZP_READ_TRANSACTION(*db, "card_slot_release",
                                          [&](Transaction& t) { filed = find_element(t, uid) != nullptr; });
                close_database(db);
            }
            if (!filed)
                (void)release_slot_on_unit(address, slot, uid);
        });
}

HRESULT CJBN::assign_slot_on_unit(const std::string& unitAddress, LONG slot, LONG cardUid)
{
    return change_slot_on_unit(&unitAddress, slot, cardUid, CardSlotChange::Assign);
}

HRESULT CJBN::release_slot_on_unit(const std::string& unitAddress, LONG slot, LONG cardUid)
{
    return change_slot_on_unit(&unitAddress, slot, cardUid, CardSlotChange::Release);
}
} // namespace zp::server
