// The card's pushes to the hardware: the properties (class 3) with the read-back of refused values, the
// read-back on request (class 7), and the push, read-back and port refresh of the unit's synchronisation
// and restore (classes 3 and 19).
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Com/Bstr.h"
#include "Remote/Modal.h"

#include "PIMBROOKLib.h"

#include <Ice/Ice.h>

#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
constexpr int kCardRestoreAttempts = 3;

// How a failed put of the push counts.
enum class CardPutOutcome
{
    Next,      // ignored (or the card's value taken over): the next put follows
    CommFail,  // a communication failure: the puts end
    Upgrading, // the card is installing firmware: the puts end, the link is not lost
};

CardPutOutcome card_put_outcome(HRESULT hr)
{
    if (hr == kCardDoesNotAnswer)
        return CardPutOutcome::CommFail;
    if (hr == kCardFirmwareBusy)
        return CardPutOutcome::Upgrading;
    return CardPutOutcome::Next;
}
} // namespace

HRESULT CJBN::push_properties_to_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event,
                                          bool writeUid)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    log_card("Pushing properties to hardware", 2, m_lUID);

    CDriverObject<IJBN1Cfg> config;
    if (const HRESULT created = config.create(); FAILED(created))
    {
        log_card("Unable to create interface to hardware", 0, m_lUID);
        return created;
    }
    // Without the server's own address nothing reaches the card: the caller's abort keeps the database
    // equal to it.
    if (!config.server_address())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    const CBstr unit(unitAddress);
    if (const HRESULT hr =
            config.connect(tx, *this, ConnectRule{}, unit.Get(), static_cast<USHORT>(m_slotNumber));
        FAILED(hr))
    {
        log_card("Unable to connect to hardware", 0, m_lUID);
        return hr;
    }

    HRESULT failure = S_OK;
    const auto give_up = [&](HRESULT hr)
    {
        failure = hr;
        return true;
    };
    const auto puts = [&]() -> bool
    {
        // The state, with the card's own value taken over when it refuses ours.
        HRESULT hr = config->PutState(static_cast<SHORT>(m_status.effective_enabled()));
        if (card_put_outcome(hr) != CardPutOutcome::Next)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            SHORT state = 0;
            hr = config->GetState(&state);
            if (SUCCEEDED(hr) && (state == 0 || state == 1))
                m_status.m_enabled = state;
            else if (card_put_outcome(hr) != CardPutOutcome::Next)
                return give_up(hr);
        }
        if (writeUid)
            if (hr = config->PutUID(static_cast<ULONG>(m_lUID)); FAILED(hr))
                return give_up(hr);

        CBstr text(get_label(tx));
        hr = config->PutLabel(text.Get());
        if (hr == kCardDoesNotAnswer)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            // A label the card will not take is replaced by its own; a failed read leaves ours.
            CBstr own;
            if (SUCCEEDED(config->GetLabel(&own)))
                store_label(tx, own.ToString());
        }

        text = CBstr(m_notes.str());
        hr = config->PutNotes(text.Get());
        if (hr == kCardDoesNotAnswer)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            CBstr own;
            hr = config->GetNotes(&own);
            if (SUCCEEDED(hr))
                m_notes = own.View();
            else if (hr == kCardDoesNotAnswer)
                return give_up(hr);
        }
        return false;
    };
    const bool commFailure = puts();
    config.release();
    if (commFailure)
    {
        // A card busy with its firmware is no lost link.
        if (failure != kCardFirmwareBusy)
            (void)connection_lost(tx);
        return failure;
    }
    const HRESULT hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return hr;
}

HRESULT CJBN::refresh_from_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    const LONG alarms = m_status.m_alarmsEnabled;
    const LONG enabled = m_status.m_enabled;
    const LONG limits = m_status.m_limitsEnabled;
    if (FAILED(read_card_config(tx, unitAddress, false)))
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    if (alarms != m_status.m_alarmsEnabled || enabled != m_status.m_enabled ||
        limits != m_status.m_limitsEnabled)
        (void)propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return S_OK;
}

HRESULT CJBN::push_and_resync_ports(Transaction& tx, USHORT eventClass, void* restoreSink)
{
    const std::string unitAddress = get_ip_address(tx);
    LONG uids[kCardPortCount] = {};
    (void)get_port_uids(tx, uids);

    HRESULT hr = push_properties_to_hardware(tx, make_request(tx, eventClass, 2), true);
    if (FAILED(hr))
        return hr;
    if (hr = read_card_config(tx, unitAddress, false); FAILED(hr))
        return hr;

    const auto* sink = static_cast<const std::shared_ptr<Ice::ObjectPrx>*>(restoreSink);
    CNetworkElement* unit = sink && *sink ? get_parent(tx) : nullptr;
    for (USHORT position = 0; position < m_numberOfPorts && position < kCardMaxPorts; ++position)
    {
        auto* port =
            uids[position] != 0 ? dynamic_cast<CJBNPort*>(find_element(tx, uids[position])) : nullptr;
        if (!port)
        {
            hr = kCardNoPortElement;
            continue;
        }
        if (unit)
        {
            const auto prx = Ice::uncheckedCast<Zephrin::Pimbrook::IQNBRestoreUpdatePrx>(*sink);
            const LONG unitUid = unit->get_uid();
            const LONG portUid = port->get_uid();
            (void)zp::remote::Modal(
                [&] { return prx->QNBRestoreTaskBeginUpdate(get_element_token(), unitUid, portUid); });
        }
        if (hr = port->refresh(tx); FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT CJBN::raise_port_event_3(Transaction& tx)
{
    return push_and_resync_ports(tx, kCardPushClass, nullptr);
}

HRESULT CJBN::raise_event_7(Transaction& tx)
{
    (void)refresh_from_hardware(tx, make_request(tx, kCardReadBackClass, 2));
    LONG uids[kCardPortCount] = {};
    (void)get_port_uids(tx, uids);
    HRESULT hr = S_OK;
    for (const LONG uid : uids)
    {
        auto* port = uid != 0 ? dynamic_cast<CJBNPort*>(find_element(tx, uid)) : nullptr;
        hr = port ? port->resync_after_card_read(tx) : kNoPortAtPosition;
    }
    return hr;
}

HRESULT CJBN::raise_port_event_19(Transaction& tx, void* restoreSink)
{
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kCardRestoreAttempts && FAILED(hr); ++attempt)
        hr = push_and_resync_ports(tx, kCardRestoreClass, restoreSink);
    return hr;
}
} // namespace zp::server
