// The port's settings between the database and its card: the properties push (class 3), the refresh from
// the card (class 7), the hardware-properties push (class 16) and the limit acknowledgement (class 6).
#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"

#include "ObjectStore/Dictionary.h"

#include <optional>
#include <string>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
SHORT port_flag(LONG own, LONG parentOff)
{
    return own && !parentOff ? 1 : 0;
}

// One value of the push: the put; on a refused value the card's value read back and stored. False when
// the push has failed (another failure of the put; a get that the card did not answer, or with
// `anyGetFailure` any failed get).
template <class Put, class Get> bool push_value(Put put, Get get, bool anyGetFailure = false)
{
    const HRESULT hr = put();
    if (SUCCEEDED(hr))
        return true;
    if (hr != kCardRefusedValue)
        return false;
    const HRESULT got = get();
    return !(FAILED(got) && (anyGetFailure || got == kCardNoAnswer));
}

// The limit acknowledgement of every limit (thresholds 1 to 4 and the interval threshold); the status of the
// last call.
HRESULT ack_all_port_limits(CDriverObject<IJBN1MonEvnt>& events, USHORT slot, USHORT port)
{
    HRESULT hr = S_OK;
    for (USHORT limit = 0; limit < 5; ++limit)
        hr = events->AckLimit(slot, port, limit);
    return hr;
}

// What a push to the card starts from: the card's slot, the port's number, the unit address of the request
// (which is freed). `noCard` without a parent card; 0x80044012 without the server's own address, before any
// driver call, so that the caller's abort keeps the database equal to the card.
struct CardPush
{
    USHORT slot = 0;
    USHORT port = 0;
    CBstr unit;
};

HRESULT begin_card_push(Transaction& tx, CJBNPort& p, std::unique_ptr<CElementEvent> event, HRESULT noCard,
                        CardPush& push)
{
    CJBN* card = p.get_card(tx);
    if (!card)
        return noCard;
    push.slot = static_cast<USHORT>(card->get_position());
    push.port = static_cast<USHORT>(p.m_portNumber);
    push.unit = CBstr(event ? std::string_view(event->m_text) : std::string_view());
    event.reset();
    CDriverObject<IJBN1Cfg> probe;
    return probe.server_address() ? S_OK : ZPS_E_NO_SERVER_IP_ADDRESS;
}
} // namespace

// What the push's unit calls need, read in the transaction before them, and what the card answered, for the
// transaction after them.
struct PortPropertyPush
{
    LONG uid = 0;
    USHORT slot = 0;
    USHORT port = 0;
    CBstr unit;
    UnitCallLink link;
    SHORT state = 0;
    std::string label;
    std::string location;
    double testPointComp = 0;
    double maxInputPower = 0;
    std::string notes;
    SHORT limitState = 0;
    bool ackLimits = false; // the port is back and no threshold alarm is open

    bool failed = false;            // a value of the configuration failed
    HRESULT limitResult = S_OK;     // the limit-checking state's put
    HRESULT ackResult = S_OK;       // the acknowledgement's (or its connect's) result
    std::optional<SHORT> cardState; // the card's own values, taken over where it refused ours
    std::optional<std::string> cardLabel;
    std::optional<std::string> cardLocation;
    std::optional<double> cardTestPointComp;
    std::optional<double> cardMaxInputPower;
    std::optional<std::string> cardNotes;
};

HRESULT CJBNPort::push_properties_to_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    // Inside a split method's frames: the calls are gathered, made after the first frame, and their answers
    // stored in the next.
    if (auto* deferred = CDeferredUnitWork::replaying())
        if (const auto push = deferred->take<PortPropertyPush>(m_lUID))
            return push_end(tx, *push);
    std::shared_ptr<PortPropertyPush> push;
    if (const HRESULT hr = push_begin(tx, std::move(event), push); FAILED(hr))
        return hr;
    if (auto* deferred = CDeferredUnitWork::gathering())
    {
        deferred->add(m_lUID, push, [push] { return run_push(*push); });
        return S_OK;
    }
    run_push(*push);
    return push_end(tx, *push);
}

HRESULT CJBNPort::push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event,
                             std::shared_ptr<PortPropertyPush>& out)
{
    log_port("Pushing properties to hardware", 2, m_lUID);
    CardPush card;
    if (const HRESULT hr = begin_card_push(tx, *this, std::move(event), ZPS_E_NO_CONNECTION, card);
        FAILED(hr))
        return hr;
    auto push = std::make_shared<PortPropertyPush>();
    (void)push->link.read(tx, *this);
    push->uid = m_lUID;
    push->slot = card.slot;
    push->port = card.port;
    push->unit = std::move(card.unit);
    push->state = port_flag(m_status.m_enabled, m_status.m_parentDisabled);
    push->label = get_label(tx);
    push->location = m_general.m_location.str();
    push->testPointComp = m_testPointComp;
    push->maxInputPower = m_maxInputPower;
    push->notes = m_notes.str();
    push->limitState = port_flag(m_status.m_limitsEnabled, m_status.m_parentLimitsOff);
    push->ackLimits = m_reEnabled && !has_threshold_alarm();
    out = std::move(push);
    return S_OK;
}

bool CJBNPort::run_push(PortPropertyPush& push)
{
    const USHORT port = push.port;
    // The six configuration values.
    {
        CDriverObject<IJBN1Cfg> config;
        if (FAILED(config.create()))
            log_port(kUnableToCreateInterface, 0, push.uid);
        else if (FAILED(config.connect_outside(push.link, push.unit.Get(), push.slot)))
            log_port(kUnableToCreateInterface, 0, push.uid);
        else
        {
            bool& failed = push.failed;
            const auto step = [&](auto put, auto get, bool anyGetFailure = false)
            {
                if (!failed)
                    failed = !push_value(put, get, anyGetFailure);
            };
            const auto text_of = [](auto get, std::optional<std::string>& into)
            {
                CBstr text;
                const HRESULT hr = get(&text);
                if (SUCCEEDED(hr))
                    into = text.ToString();
                return hr;
            };
            step([&] { return config->PutPortState(port, push.state); },
                 [&]
                 {
                     SHORT state = 0;
                     const HRESULT hr = config->GetPortState(port, &state);
                     if (SUCCEEDED(hr) && (state == 0 || state == 1))
                         push.cardState = state;
                     return hr;
                 });
            step([&] { return config->PutPortLabel(port, CBstr(push.label).Get()); }, [&]
                 { return text_of([&](BSTR* t) { return config->GetPortLabel(port, t); }, push.cardLabel); });
            step([&] { return config->PutPortLocation(port, CBstr(push.location).Get()); },
                 [&] {
                     return text_of([&](BSTR* t) { return config->GetPortLocation(port, t); },
                                    push.cardLocation);
                 });
            step([&] { return config->PutPortTestPntComp(port, push.testPointComp); },
                 [&]
                 {
                     double value = push.testPointComp;
                     const HRESULT hr = config->GetPortTestPntComp(port, &value);
                     push.cardTestPointComp = value;
                     return hr;
                 },
                 true);
            step([&] { return config->PutPortMaxInputPower(port, push.maxInputPower); },
                 [&]
                 {
                     double value = push.maxInputPower;
                     const HRESULT hr = config->GetPortMaxInputPower(port, &value);
                     push.cardMaxInputPower = value;
                     return hr;
                 });
            step([&] { return config->PutPortNotes(port, CBstr(push.notes).Get()); }, [&]
                 { return text_of([&](BSTR* t) { return config->GetPortNotes(port, t); }, push.cardNotes); });
        }
    }
    if (push.failed)
        return false;

    // The limit-checking state.
    {
        CDriverObject<IJBN1MonCfg> config;
        HRESULT hr = config.create();
        if (SUCCEEDED(hr))
            hr = config.connect_outside(push.link, push.unit.Get(), push.slot, port);
        if (SUCCEEDED(hr))
            hr = config->PutLimitState(push.limitState);
        push.limitResult = hr;
    }
    if (push.limitResult == kCardNoAnswer)
        return false;

    // The limits acknowledged once the port is back, unless a threshold alarm is still open.
    push.ackResult = push.limitResult;
    if (push.ackLimits)
    {
        CDriverObject<IJBN1MonEvnt> events;
        HRESULT hr = events.create();
        if (FAILED(hr))
            log_port(kUnableToCreateInterface, 0, push.uid);
        else
            hr = events.connect_outside(push.link, push.unit.Get());
        if (events.connected())
            hr = ack_all_port_limits(events, push.slot, port);
        push.ackResult = hr;
    }
    return SUCCEEDED(push.ackResult);
}

HRESULT CJBNPort::push_end(Transaction& tx, const PortPropertyPush& push)
{
    push.link.report(tx, *this);
    if (push.cardState)
        m_status.m_enabled = *push.cardState;
    if (push.cardLabel)
        store_label(tx, *push.cardLabel);
    if (push.cardLocation)
        m_general.m_location = *push.cardLocation;
    if (push.cardTestPointComp)
        m_testPointComp = *push.cardTestPointComp;
    if (push.cardMaxInputPower)
        m_maxInputPower = *push.cardMaxInputPower;
    if (push.cardNotes)
        m_notes = *push.cardNotes;
    if (push.failed)
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    if (push.limitResult == kCardNoAnswer)
    {
        (void)connection_lost(tx);
        return kCardNoAnswer;
    }
    if (push.ackLimits)
        m_reEnabled = 0;
    HRESULT hr = push.ackResult;
    if (FAILED(hr))
        return hr;
    hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    if (hr == kCardNoAnswer)
        (void)connection_lost(tx);
    return hr;
}

HRESULT CJBNPort::refresh_from_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    const std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    if (!read_port_config(tx, unit, false))
    {
        (void)connection_lost(tx);
        return kPortRequestFailed;
    }
    notify_name_and_state(tx, true);
    return S_OK;
}

HRESULT CJBNPort::push_hardware_properties(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    log_port("Pushing JBN Port HW properties to actual hardware", 2, m_lUID);
    CardPush push;
    if (const HRESULT hr = begin_card_push(tx, *this, std::move(event), kPortRequestFailed, push); FAILED(hr))
        return hr;
    const USHORT slot = push.slot, port = push.port;
    const CBstr& unit = push.unit;

    bool lost = false;
    {
        CDriverObject<IJBN1Cfg> config;
        if (FAILED(config.create()))
            log_port(kUnableToCreateInterface, 0, m_lUID);
        else if (FAILED(config.connect(tx, *this, ConnectRule{}, unit.Get(), slot)))
        {
            log_port(kUnableToCreateInterface, 0, m_lUID);
            lost = config.connect_result() == kCardNoAnswer;
        }
        else
        {
            const auto value = [&](auto put, auto get)
            {
                HRESULT hr = put();
                if (hr == kCardRefusedValue)
                    hr = get();
                if (hr == kCardNoAnswer)
                    lost = true;
            };
            value([&] { return config->PutPortTestPntComp(port, m_testPointComp); },
                  [&] { return config->GetPortTestPntComp(port, &m_testPointComp); });
            if (!lost)
                value([&] { return config->PutPortMaxInputPower(port, m_maxInputPower); },
                      [&] { return config->GetPortMaxInputPower(port, &m_maxInputPower); });
        }
    }
    if (lost)
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }

    {
        CDriverObject<IJBN1MonCfg> config;
        HRESULT hr = config.create();
        if (SUCCEEDED(hr))
            hr = config.connect(tx, *this, ConnectRule{}, unit.Get(), slot, port);
        if (SUCCEEDED(hr))
            hr = config->PutLimitState(port_flag(m_status.m_limitsEnabled, m_status.m_parentLimitsOff));
        if (hr == kCardNoAnswer)
        {
            config.release();
            (void)connection_lost(tx);
            return ZPS_E_NO_CONNECTION;
        }
    }

    // Here no alarm of any kind may be open.
    if (m_reEnabled && !has_any_alarm())
    {
        CDriverObject<IJBN1MonEvnt> events;
        if (FAILED(events.create()))
            log_port(kUnableToCreateInterface, 0, m_lUID);
        else if (SUCCEEDED(events.connect(tx, *this, ConnectRule{}, unit.Get())))
            (void)ack_all_port_limits(events, slot, port);
        m_reEnabled = 0;
    }

    const HRESULT hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return hr;
}

HRESULT CJBNPort::ack_limit_on_card(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    CJBN* card = get_card(tx);
    if (!card)
        return kPortRequestFailed;
    const CBstr unit(event ? std::string_view(event->m_text) : std::string_view());
    event.reset();
    CDriverObject<IJBN1MonEvnt> events;
    if (const HRESULT created = events.create(); FAILED(created))
        return created;
    if (!events.server_address())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    HRESULT hr = events.connect(tx, *this, ConnectRule{}, unit.Get());
    if (SUCCEEDED(hr))
        hr = events->AckLimit(static_cast<USHORT>(card->get_position()), static_cast<USHORT>(m_portNumber),
                              m_lastThresholdIndex);
    if (FAILED(hr))
    {
        events.release();
        (void)connection_lost(tx);
        return hr;
    }
    return S_OK;
}
} // namespace zp::server
