// The port's settings between the database and its card: the properties push (class 3), the refresh from
// the card (class 7, its frames in JBNPortPlan.cpp), the hardware-properties push (class 16) and the limit
// acknowledgement (class 6, also for the notice of a port limit alarm).
#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/Dictionary.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp::server
{
using zp::com::CBstr;

// What every call of the port's card starts from: the port, the card's slot, the port's number, the unit
// address of the request, and the unit's side of driver objects connected outside a transaction.
struct PortCardCall
{
    LONG uid = 0;
    USHORT slot = 0;
    USHORT port = 0;
    CBstr unit;
    UnitCallLink link;
};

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

// What a push to the card starts from (the caller sets the unit address): `noCard` without a parent card;
// 0x80044012 without the server's own address, before any driver call, so that the caller's abort keeps the
// database equal to the card.
HRESULT begin_card_push(Transaction& tx, CJBNPort& p, HRESULT noCard, PortCardCall& call)
{
    CJBN* card = p.get_card(tx);
    if (!card)
        return noCard;
    call.uid = p.get_uid();
    call.slot = static_cast<USHORT>(card->get_position());
    call.port = static_cast<USHORT>(p.m_portNumber);
    return call.link.read(tx, p) ? S_OK : ZPS_E_NO_SERVER_IP_ADDRESS;
}
} // namespace

// What the push's unit calls need, read in the transaction before them, and what the card answered, for the
// transaction after them.
struct PortPropertyPush : PortCardCall
{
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
    auto push = std::make_shared<PortPropertyPush>();
    push->unit = CBstr(event ? std::string_view(event->m_text) : std::string_view());
    event.reset();
    if (const HRESULT hr = begin_card_push(tx, *this, ZPS_E_NO_CONNECTION, *push); FAILED(hr))
        return hr;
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
    // Asked inside the caller's frame (the card's configuration-changed event, a work record): the card is
    // read once the outermost frame has ended, through the unit the request names.
    std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction(
        "port_refresh:" + std::to_string(uid),
        [path, uid, unit]
        {
            std::string used;
            (void)run_refresh(path, uid, ZP_TX_LABEL("refresh_from_hardware_jbn_port"), unit, used);
        });
    return S_OK;
}

// The hardware-properties push (class 16) and the limit acknowledgement (class 6) are asked inside their
// caller's frame (the unit manager's walk of its ports, an alarm's notice) and made once the outermost frame
// has ended: what the calls need is read in a frame of their own on the port found again by UID, the card is
// called outside any transaction, and its answers are stored in the next frame.

// What the hardware push's unit calls need, and what the card answered.
struct PortHardwarePush : PortCardCall
{
    double testPointComp = 0;
    double maxInputPower = 0;
    SHORT limitState = 0;
    bool ackLimits = false; // the port is back and holds no alarm of any kind

    bool lost = false;                       // a configuration call (or its connect) found the card silent
    bool limitLost = false;                  // so did the limit state's put
    std::optional<double> cardTestPointComp; // the card's values where it refused ours
    std::optional<double> cardMaxInputPower;
};

// What the limit acknowledgement needs, and its outcome. `putBack`: the alarm ids that the notice's own
// handling forgot, stored again when the acknowledgement failed (as the notice kept them then).
struct PortLimitAck : PortCardCall
{
    USHORT limit = 0;
    std::vector<std::pair<int, LONG>> putBack;
    HRESULT result = S_OK;
    bool lost = false; // a failure after the object was made: the unit's link is marked lost
};

namespace
{
constexpr const char* kHardwarePushLabel = "push_hw_properties_jbn_port";
constexpr const char* kLimitAckLabel = "ack_limit_jbn_port";

// `body` on the port of the UID in a frame of its own (E_UNEXPECTED when it is gone meanwhile).
HRESULT on_port_again(LONG uid, const TransactionLabel& label, TransactionKind kind,
                      const std::function<HRESULT(Transaction&, CJBNPort&)>& body)
{
    FrameCall call = later_step_frame(label);
    call.kind = kind;
    ElementTarget target;
    target.uid = uid;
    target.status = StatusCheck::Off;
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element)
                             {
                                 auto* port = dynamic_cast<CJBNPort*>(&element);
                                 return port ? body(tx, *port) : E_UNEXPECTED;
                             });
}
} // namespace

HRESULT CJBNPort::push_hardware_properties(Transaction&, std::unique_ptr<CElementEvent> event)
{
    const LONG uid = m_lUID;
    std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    run_after_outermost_transaction("port_hw_push:" + std::to_string(uid),
                                    [uid, unit] { (void)run_hardware_push(uid, unit); });
    return S_OK;
}

HRESULT CJBNPort::run_hardware_push(LONG uid, const std::string& unit)
{
    PortHardwarePush push;
    HRESULT hr = on_port_again(uid, ZP_TX_LABEL(kHardwarePushLabel), TransactionKind::ReadOnly,
                               [&](Transaction& tx, CJBNPort& port)
                               { return port.hardware_push_begin(tx, unit, push); });
    if (FAILED(hr))
        return hr;
    run_hardware_calls(push);
    return on_port_again(uid, ZP_TX_LABEL(kHardwarePushLabel), TransactionKind::Update,
                         [&](Transaction& tx, CJBNPort& port) { return port.hardware_push_end(tx, push); });
}

HRESULT CJBNPort::hardware_push_begin(Transaction& tx, const std::string& unit, PortHardwarePush& push)
{
    log_port("Pushing JBN Port HW properties to actual hardware", 2, m_lUID);
    push = PortHardwarePush{};
    push.unit = CBstr(unit);
    if (const HRESULT hr = begin_card_push(tx, *this, kPortRequestFailed, push); FAILED(hr))
        return hr;
    push.testPointComp = m_testPointComp;
    push.maxInputPower = m_maxInputPower;
    push.limitState = port_flag(m_status.m_limitsEnabled, m_status.m_parentLimitsOff);
    push.ackLimits = m_reEnabled && !has_any_alarm();
    return S_OK;
}

void CJBNPort::run_hardware_calls(PortHardwarePush& push)
{
    const USHORT port = push.port;
    {
        CDriverObject<IJBN1Cfg> config;
        if (FAILED(config.create()))
            log_port(kUnableToCreateInterface, 0, push.uid);
        else if (FAILED(config.connect_outside(push.link, push.unit.Get(), push.slot)))
        {
            log_port(kUnableToCreateInterface, 0, push.uid);
            push.lost = config.connect_result() == kCardNoAnswer;
        }
        else
        {
            const auto value = [&](auto put, auto get, double ours, std::optional<double>& card)
            {
                HRESULT hr = put();
                if (hr == kCardRefusedValue)
                {
                    double theirs = ours;
                    hr = get(&theirs);
                    card = theirs;
                }
                if (hr == kCardNoAnswer)
                    push.lost = true;
            };
            value([&] { return config->PutPortTestPntComp(port, push.testPointComp); },
                  [&](double* v) { return config->GetPortTestPntComp(port, v); }, push.testPointComp,
                  push.cardTestPointComp);
            if (!push.lost)
                value([&] { return config->PutPortMaxInputPower(port, push.maxInputPower); },
                      [&](double* v) { return config->GetPortMaxInputPower(port, v); }, push.maxInputPower,
                      push.cardMaxInputPower);
        }
    }
    if (push.lost)
        return;

    {
        CDriverObject<IJBN1MonCfg> config;
        HRESULT hr = config.create();
        if (SUCCEEDED(hr))
            hr = config.connect_outside(push.link, push.unit.Get(), push.slot, port);
        if (SUCCEEDED(hr))
            hr = config->PutLimitState(push.limitState);
        if (hr == kCardNoAnswer)
        {
            push.limitLost = true;
            return;
        }
    }

    if (push.ackLimits)
    {
        CDriverObject<IJBN1MonEvnt> events;
        if (FAILED(events.create()))
            log_port(kUnableToCreateInterface, 0, push.uid);
        else if (SUCCEEDED(events.connect_outside(push.link, push.unit.Get())))
            (void)ack_all_port_limits(events, push.slot, port);
    }
}

HRESULT CJBNPort::hardware_push_end(Transaction& tx, const PortHardwarePush& push)
{
    push.link.report(tx, *this);
    if (push.cardTestPointComp)
        m_testPointComp = *push.cardTestPointComp;
    if (push.cardMaxInputPower)
        m_maxInputPower = *push.cardMaxInputPower;
    if (push.lost || push.limitLost)
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    if (push.ackLimits)
        m_reEnabled = 0;
    const HRESULT hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return hr;
}

LONG CJBNPort::limit_alarm_notice(Transaction& tx, CAlarmNotice& notice)
{
    auto ack = std::make_shared<PortLimitAck>();
    ack->unit = CBstr(get_ip_address(tx));
    std::array<LONG, kAlarmIdCount> before{};
    std::copy(std::begin(m_alarmIds), std::end(m_alarmIds), before.begin());
    const LONG handled = CNetworkElement::handle_device_event(tx, kAlarmGoneCode, &notice);
    for (int field = 0; field < kAlarmIdCount; ++field)
        if (before[field] != 0 && m_alarmIds[field] == 0)
            ack->putBack.emplace_back(field, before[field]);
    queue_limit_ack(ack, ":" + std::to_string(notice.m_alarmId) + ":" + std::to_string(notice.m_eventType));
    return handled;
}

HRESULT CJBNPort::ack_limit_on_card(Transaction&, std::unique_ptr<CElementEvent> event)
{
    auto ack = std::make_shared<PortLimitAck>();
    ack->unit = CBstr(event ? std::string_view(event->m_text) : std::string_view());
    event.reset();
    queue_limit_ack(ack, "");
    return S_OK;
}

void CJBNPort::queue_limit_ack(const std::shared_ptr<PortLimitAck>& ack, const std::string& key)
{
    ack->uid = m_lUID;
    // The threshold of the alarm whose state changed last, as it stands now.
    ack->limit = m_lastThresholdIndex;
    run_after_outermost_transaction("port_ack_limit:" + std::to_string(m_lUID) + key,
                                    [ack] { (void)run_limit_ack(*ack); });
}

HRESULT CJBNPort::run_limit_ack(PortLimitAck& ack)
{
    const LONG uid = ack.uid;
    HRESULT hr = on_port_again(uid, ZP_TX_LABEL(kLimitAckLabel), TransactionKind::ReadOnly,
                               [&](Transaction& tx, CJBNPort& port)
                               { return begin_card_push(tx, port, kPortRequestFailed, ack); });
    ack.result = hr;
    if (SUCCEEDED(hr))
    {
        CDriverObject<IJBN1MonEvnt> events;
        hr = events.create();
        if (SUCCEEDED(hr))
        {
            hr = events.connect_outside(ack.link, ack.unit.Get());
            if (SUCCEEDED(hr))
                hr = events->AckLimit(ack.slot, ack.port, ack.limit);
            ack.lost = FAILED(hr);
        }
        ack.result = hr;
    }
    if (SUCCEEDED(ack.result) || (!ack.lost && ack.putBack.empty() && ack.link.failedConnects.empty()))
        return ack.result;
    (void)on_port_again(ack.uid, ZP_TX_LABEL(kLimitAckLabel), TransactionKind::Update,
                        [&](Transaction& tx, CJBNPort& port)
                        {
                            port.ack_limit_end(tx, ack);
                            return S_OK;
                        });
    return ack.result;
}

void CJBNPort::ack_limit_end(Transaction& tx, const PortLimitAck& ack)
{
    ack.link.report(tx, *this);
    if (ack.lost)
        (void)connection_lost(tx);
    // The notice's handling kept these when the card was not told.
    for (const auto& [field, id] : ack.putBack)
        if (m_alarmIds[field] == 0)
            m_alarmIds[field] = id;
}
} // namespace zp::server
