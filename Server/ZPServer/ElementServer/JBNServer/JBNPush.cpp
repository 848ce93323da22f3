// The card's pushes to the hardware: the properties (class 3) with the read-back of refused values, the
// read-back on request (class 7), the push, read-back and port refresh of the unit's synchronisation and
// restore (classes 3 and 19) and the restore's reset of the ports' plans on the card.
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Com/Bstr.h"
#include "Remote/Modal.h"

#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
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

// What the push's unit calls need, read in the transaction before them, and what the card answered, for the
// transaction after them.
struct CardPropertyPush
{
    LONG uid = 0;
    USHORT slot = 0;
    CBstr unit;
    bool writeUid = false;
    SHORT state = 0;
    std::string label;
    std::string notes;
    CDriverObject<IJBN1Cfg> config;
    UnitCallLink link;

    HRESULT connected = S_OK;       // connect_outside's answer
    HRESULT failure = S_OK;         // the put or get that ended the puts
    bool commFailure = false;       // the puts ended early
    std::optional<SHORT> cardState; // the card's own values, taken over where it refused ours
    std::optional<std::string> cardLabel;
    std::optional<std::string> cardNotes;
};

HRESULT CJBN::push_properties_to_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event,
                                          bool writeUid)
{
    // Inside a split method's frames: the calls are gathered (with the ports' pushes that the new state
    // asks), made after the first frame, and their answers stored in the next.
    if (auto* deferred = CDeferredUnitWork::replaying())
        if (const auto push = deferred->take<CardPropertyPush>(m_lUID))
            return push_end(tx, *push);
    std::shared_ptr<CardPropertyPush> push;
    if (const HRESULT hr = push_begin(tx, std::move(event), writeUid, push); FAILED(hr))
        return hr;
    if (auto* deferred = CDeferredUnitWork::gathering())
    {
        deferred->add(m_lUID, push, [push] { return run_push(*push); });
        (void)propagate_parent_state(tx);
        return S_OK;
    }
    run_push(*push);
    return push_end(tx, *push);
}

HRESULT CJBN::push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event, bool writeUid,
                         std::shared_ptr<CardPropertyPush>& out)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    log_card("Pushing properties to hardware", 2, m_lUID);

    auto push = std::make_shared<CardPropertyPush>();
    if (const HRESULT created = push->config.create(); FAILED(created))
    {
        log_card("Unable to create interface to hardware", 0, m_lUID);
        return created;
    }
    // Without the server's own address nothing reaches the card: the caller's abort keeps the database
    // equal to it.
    if (!push->link.read(tx, *this))
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    push->uid = m_lUID;
    push->slot = static_cast<USHORT>(m_slotNumber);
    push->unit = CBstr(unitAddress);
    push->writeUid = writeUid;
    push->state = static_cast<SHORT>(m_status.effective_enabled());
    push->label = get_label(tx);
    push->notes = m_notes.str();
    out = std::move(push);
    return S_OK;
}

bool CJBN::run_push(CardPropertyPush& push)
{
    auto& config = push.config;
    push.connected = config.connect_outside(push.link, push.unit.Get(), push.slot);
    if (FAILED(push.connected))
    {
        log_card("Unable to connect to hardware", 0, push.uid);
        return false;
    }
    const auto give_up = [&](HRESULT hr)
    {
        push.failure = hr;
        push.commFailure = true;
    };
    const auto puts = [&]
    {
        // The state, with the card's own value taken over when it refuses ours.
        HRESULT hr = config->PutState(push.state);
        if (card_put_outcome(hr) != CardPutOutcome::Next)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            SHORT state = 0;
            hr = config->GetState(&state);
            if (SUCCEEDED(hr) && (state == 0 || state == 1))
                push.cardState = state;
            else if (card_put_outcome(hr) != CardPutOutcome::Next)
                return give_up(hr);
        }
        if (push.writeUid)
            if (hr = config->PutUID(static_cast<ULONG>(push.uid)); FAILED(hr))
                return give_up(hr);

        CBstr text(push.label);
        hr = config->PutLabel(text.Get());
        if (hr == kCardDoesNotAnswer)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            // A label the card will not take is replaced by its own; a failed read leaves ours.
            CBstr own;
            if (SUCCEEDED(config->GetLabel(&own)))
                push.cardLabel = own.ToString();
        }

        text = CBstr(push.notes);
        hr = config->PutNotes(text.Get());
        if (hr == kCardDoesNotAnswer)
            return give_up(hr);
        if (hr == kCardValueRefused)
        {
            CBstr own;
            hr = config->GetNotes(&own);
            if (SUCCEEDED(hr))
                push.cardNotes = std::string(own.View());
            else if (hr == kCardDoesNotAnswer)
                return give_up(hr);
        }
    };
    puts();
    config.release();
    return !push.commFailure;
}

HRESULT CJBN::push_end(Transaction& tx, const CardPropertyPush& push)
{
    push.link.report(tx, *this);
    if (FAILED(push.connected))
        return push.connected;
    if (push.cardState)
        m_status.m_enabled = *push.cardState;
    if (push.cardLabel)
        store_label(tx, *push.cardLabel);
    if (push.cardNotes)
        m_notes = *push.cardNotes;
    if (push.commFailure)
    {
        // A card busy with its firmware is no lost link.
        if (push.failure != kCardFirmwareBusy)
            (void)connection_lost(tx);
        return push.failure;
    }
    const HRESULT hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return hr;
}

namespace
{
// One frame of the card's own work after its caller's transaction, on the card found again by UID
// (0x80044020 when it is gone). A failure keeps what the frame stored, as the caller's transaction kept it.
HRESULT in_card_frame(LONG uid, const TransactionLabel& label, TransactionKind kind,
                      const std::function<HRESULT(Transaction&, CJBN&)>& body)
{
    FrameCall call = later_step_frame(label);
    call.kind = kind;
    call.abortOnFailure = false;
    ElementTarget target;
    target.uid = uid;
    target.status = StatusCheck::Off;
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element) -> HRESULT
                             {
                                 auto* card = dynamic_cast<CJBN*>(&element);
                                 return card ? body(tx, *card) : ZPS_E_NO_SUCH_ELEMENT;
                             });
}

// The stores after the card's own calls: `store` once with the ports gathering the pushes that the card's
// state asks of them (that frame is undone), their calls made outside any transaction, then `store` again
// in the frame that stays (`last`), the ports storing their answers. Ports whose calls cannot be split
// make them inside that frame, as before.
HRESULT store_with_ports(LONG uid, const TransactionLabel& label,
                         const std::function<HRESULT(Transaction&, CJBN&, bool last)>& store)
{
    CDeferredUnitWork ports;
    bool gathered = false;
    const HRESULT hr = in_card_frame(uid, label, TransactionKind::Update,
                                     [&](Transaction& tx, CJBN& card) -> HRESULT
                                     {
                                         gathered = false;
                                         ports.begin_gathering();
                                         const HRESULT first = store(tx, card, false);
                                         ports.end_phase();
                                         if (FAILED(first) && !ports.empty())
                                             ports.set_whole();
                                         gathered = true;
                                         tx.Abort();
                                     });
    if (!gathered)
        return hr;
    if (!ports.whole())
        ports.run();
    return in_card_frame(uid, label, TransactionKind::Update,
                         [&](Transaction& tx, CJBN& card)
                         {
                             if (!ports.whole())
                                 ports.begin_replaying();
                             const HRESULT result = store(tx, card, true);
                             ports.end_phase();
                             return result;
                         });
}
} // namespace

HRESULT CJBN::refresh_from_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    // Asked inside the caller's transaction (a work record, a device event): the card is read once that
    // has ended, so that no transaction is open while it answers.
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    (void)tx;
    const LONG uid = m_lUID;
    run_after_outermost_transaction("card_refresh:" + std::to_string(uid),
                                    [uid, unitAddress] { (void)run_refresh(uid, unitAddress); });
    return S_OK;
}

void CJBN::refresh_begin(Transaction& tx, const std::string& unitAddress, CardRefresh& refresh)
{
    begin_card_read(tx, unitAddress, refresh.call);
    refresh.alarmsEnabled = m_status.m_alarmsEnabled;
    refresh.enabled = m_status.m_enabled;
    refresh.limitsEnabled = m_status.m_limitsEnabled;
}

HRESULT CJBN::refresh_end(Transaction& tx, const CardRefresh& refresh, bool last)
{
    if (FAILED(store_card_read(tx, refresh.call.read)))
    {
        if (last)
            (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    if (refresh.alarmsEnabled != m_status.m_alarmsEnabled || refresh.enabled != m_status.m_enabled ||
        refresh.limitsEnabled != m_status.m_limitsEnabled)
        (void)propagate_parent_state(tx);
    if (last)
        notify_name_and_state(tx, true);
    return S_OK;
}

HRESULT CJBN::run_refresh(LONG uid, const std::string& unitAddress)
{
    const TransactionLabel label = ZP_TX_LABEL("refresh_from_hardware_jbn");
    CardRefresh refresh;
    bool begun = false;
    const HRESULT hr = in_card_frame(uid, label, TransactionKind::ReadOnly,
                                     [&](Transaction& tx, CJBN& card)
                                     {
                                         card.refresh_begin(tx, unitAddress, refresh);
                                         begun = true;
                                         return S_OK;
                                     });
    if (!begun)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    run_card_read(refresh.call);
    return store_with_ports(uid, label,
                            [&](Transaction& tx, CJBN& card, bool last)
                            { return card.refresh_end(tx, refresh, last); });
}

HRESULT CJBN::run_event_push(LONG uid)
{
    return run_card_push(uid, kCardPushClass, false);
}

HRESULT CJBN::run_card_push(LONG uid, USHORT eventClass, bool writeUid)
{
    // The card's push is gathered with the ports' in the first frame and made first; the frame that stays
    // takes its answers back. A push that could not begin there (no server address) reaches nothing.
    HRESULT begun = E_UNEXPECTED;
    return store_with_ports(uid, ZP_TX_LABEL("push_properties_jbn"),
                            [&](Transaction& tx, CJBN& card, bool last) -> HRESULT
                            {
                                if (last && FAILED(begun))
                                    return begun;
                                const HRESULT hr = card.push_properties_to_hardware(
                                    tx, card.make_request(tx, eventClass, 2), writeUid);
                                if (!last)
                                    begun = hr;
                                return hr;
                            });
}

HRESULT CJBN::run_push_and_resync_ports(LONG uid, USHORT eventClass,
                                        const std::shared_ptr<Ice::ObjectPrx>& restoreSink)
{
    const TransactionLabel label = ZP_TX_LABEL("push_and_resync_ports_jbn");
    // Where the read-back goes and the ports, as the card has them before its push.
    std::string path;
    std::string unitAddress;
    LONG uids[kCardPortCount] = {};
    HRESULT hr = in_card_frame(uid, label, TransactionKind::ReadOnly,
                               [&](Transaction& tx, CJBN& card)
                               {
                                   path = tx.path();
                                   unitAddress = card.get_ip_address(tx);
                                   (void)card.get_port_uids(tx, uids);
                                   return S_OK;
                               });
    if (FAILED(hr))
        return hr;
    if (hr = run_card_push(uid, eventClass, true); FAILED(hr))
        return hr;

    // The read-back: the card read outside any transaction, what it gave stored (also what came before a
    // failing call) in the frame after it, with the ports the refresh then walks.
    CardReadCall read;
    bool begun = false;
    hr = in_card_frame(uid, label, TransactionKind::ReadOnly,
                       [&](Transaction& tx, CJBN& card)
                       {
                           card.begin_card_read(tx, unitAddress, read);
                           begun = true;
                           return S_OK;
                       });
    if (!begun)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    run_card_read(read);
    USHORT positions = 0;
    bool present[kCardPortCount] = {};
    LONG unitUid = 0;
    hr = in_card_frame(uid, label, TransactionKind::Update,
                       [&](Transaction& tx, CJBN& card)
                       {
                           const HRESULT stored = card.store_card_read(tx, read.read);
                           positions = std::min<USHORT>(card.m_numberOfPorts, kCardMaxPorts);
                           for (USHORT position = 0; position < positions; ++position)
                               present[position] =
                                   uids[position] != 0 &&
                                   dynamic_cast<CJBNPort*>(find_element(tx, uids[position])) != nullptr;
                           CNetworkElement* unit = restoreSink ? card.get_parent(tx) : nullptr;
                           unitUid = unit ? unit->get_uid() : 0;
                           return stored;
                       });
    if (FAILED(hr))
        return hr;

    for (USHORT position = 0; position < positions; ++position)
    {
        if (!present[position])
        {
            hr = kCardNoPortElement;
            continue;
        }
        if (unitUid != 0)
        {
            const auto prx = Ice::uncheckedCast<Zephrin::Pimbrook::IQNBRestoreUpdatePrx>(restoreSink);
            const LONG portUid = uids[position];
            (void)zp::remote::Modal(
                [&] { return prx->QNBRestoreTaskBeginUpdate(get_element_token(), unitUid, portUid); });
        }
        if (hr = CJBNPort::run_restore_refresh(path, uids[position]); FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT CJBN::run_restore_reapply(LONG uid, const std::shared_ptr<Ice::ObjectPrx>& restoreSink)
{
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kCardRestoreAttempts && FAILED(hr); ++attempt)
        hr = run_push_and_resync_ports(uid, kCardRestoreClass, restoreSink);
    return hr;
}

HRESULT CJBN::run_reset_port_plans(LONG uid)
{
    std::string path;
    std::vector<LONG> ports;
    if (FAILED(in_card_frame(uid, ZP_TX_LABEL("refresh_ports_jbn"), TransactionKind::ReadOnly,
                             [&](Transaction& tx, CJBN& card)
                             {
                                 path = tx.path();
                                 ports.clear();
                                 LONG uids[kCardPortCount] = {};
                                 (void)card.get_port_uids(tx, uids);
                                 for (USHORT position = 0;
                                      position < card.m_numberOfPorts && position < kCardMaxPorts; ++position)
                                     if (uids[position] != 0 &&
                                         dynamic_cast<CJBNPort*>(find_element(tx, uids[position])))
                                         ports.push_back(uids[position]);
                                 return S_OK;
                             })))
        return S_OK;
    for (const LONG port : ports)
        if (const HRESULT hr = CJBNPort::run_reset_card_plan(path, port);
            FAILED(hr) && hr != ZPS_E_NO_SUCH_ELEMENT)
            return hr;
    return S_OK;
}
} // namespace zp::server
