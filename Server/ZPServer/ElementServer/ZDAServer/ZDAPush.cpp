// The modem's writes to the device: the push of the pending bits, the properties a client sets, the
// telemetry, and the enable and broadcast states handed to the virtual modems.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

#include "BRENMARSHLibRecords.h"

#include <cmath>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
namespace B = Zephrin::Brenmarsh;

// The most pushes that push_all_to_device makes in one call, the first one included.
constexpr int kPushAllAttempts = 3;

// A virtual modem of a slot: the element when the uid names a modem, else null.
CZDA* virtual_modem(Transaction& tx, LONG uid)
{
    // dynamic_cast turns a null result or an element of another class into null, so callers need
    // to test only the pointer.
    return uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr;
}
} // namespace

// Holds the configuration call behind the shared pointer of PushStep and TelemetryStep, so that
// the object made in the begin step is still there for the run and end steps.
class CModemConfigCall
{
public:
    CModemCall<IZDAConfig> config;
};

// First of three steps, run in a transaction: everything the device calls need is copied into
// `step`, so that run_push need not read the modem's fields. When the driver object cannot be
// prepared, the answer goes into step.early and unitCall is not set here, which makes run_push
// skip the device and end_push return that answer.
void CZDA::begin_push(Transaction& tx, std::unique_ptr<CElementEvent> event, bool telemetry, PushStep& step)
{
    // The uid is kept rather than a pointer, because end_push looks the element up again and must
    // cope with a modem that has gone in the meantime.
    step.modemUid = m_lUID;
    step.unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();
    step.telemetry = telemetry;
    step.realModem = get_type() == ELEMENT_ZDA;

    // The flag stays until the routes are gone, so that a later push removes them.
    step.routeRemoval = m_pendingRouteRemoval != 0;
    if (step.routeRemoval)
    {
        // Gathered before the driver object is prepared, so the route removal is run and applied
        // even when the push itself ends early.
        step.removal = std::make_shared<ModemRoutesStep>();
        step.removal->kind = ModemRoutesStep::Kind::RemoveAll;
        begin_routes_change(tx, *step.removal);
    }

    step.call = std::make_shared<CModemConfigCall>();
    CModemCall<IZDAConfig>& config = step.call->config;
    const HRESULT prepared = config.prepare(tx, *this, m_deviceId);
    if (FAILED(prepared))
    {
        step.call.reset();
        if (prepared == ZPS_E_NO_SERVER_IP_ADDRESS)
            // Without the server's own address nothing reaches the modem: the caller's abort keeps the
            // database equal to it.
            step.early = prepared;
        else if (prepared == ZPS_E_NOT_CONNECTED)
        {
            // A unit that is not connected is answered like a failed Connect, and earlyLost makes
            // end_push report the connection as lost.
            step.early = ZPS_E_NO_CONNECTION;
            step.earlyLost = true;
        }
        else
        {
            // Any other failure, such as the driver object not being created, is no sign of a lost
            // link: end_push then only sends the notification.
            step.early = prepared;
            step.earlyNotify = true;
        }
        return;
    }
    step.unitCall = true;
    // A snapshot of the bits: step.pushed can only hold bits from it, so a bit that was not
    // pending here is still pending after end_push.
    step.pending = m_pendingPush;
    if (step.pending & kZdaPendingEnable)
    {
        // Should the modem refuse the state and read back "off", its routes go, and so do those of the
        // virtual modems that are switched off with it (as set_enabled_state gathers them).
        step.offRemoval = std::make_shared<ModemRoutesStep>();
        step.offRemoval->kind = ModemRoutesStep::Kind::RemoveAll;
        begin_routes_change(tx, *step.offRemoval);
        step.offVirtual = std::make_shared<VirtualRemovals>();
        // Only virtual modems that are on now get a removal step, in the order of m_virtualZdas;
        // set_enabled_state relies on that order when it applies the outcomes.
        for (const LONG uid : m_virtualZdas)
            if (CZDA* modem = virtual_modem(tx, uid); modem && modem->m_status.m_enabled == 1)
            {
                ModemRoutesStep& removal = step.offVirtual->steps.emplace_back();
                removal.kind = ModemRoutesStep::Kind::RemoveAll;
                modem->begin_routes_change(tx, removal);
            }
    }
    step.enabled = static_cast<SHORT>(m_status.effective_enabled());
    step.broadcast = m_status.m_broadcast ? 1 : 0;
    step.label = get_label(tx);
    step.notes = m_notes.str();
    step.location = m_general.m_location.str();
    step.telemetryFrequency = m_hardware.m_telemetryFrequency;
    step.telemetryLevel = m_hardware.m_telemetryLevel;
    step.uid = m_lUID;
}

// Second step, with no transaction at hand: it works from the values in `step` and leaves each
// outcome there for end_push. The bits go out in a fixed order, enable, broadcast, label, notes,
// location, and the telemetry follows them.
void CZDA::run_push(PushStep& step)
{
    // Comes before the unitCall test, since a pending route removal does not depend on the
    // configuration object being ready.
    if (step.removal)
        run_routes_change(*step.removal);
    if (!step.unitCall || !step.call)
        return;
    CModemCall<IZDAConfig>& config = step.call->config;
    if (FAILED(config.connect()))
    {
        step.connectFailed = true;
        return;
    }
    HRESULT& last = step.last;
    bool& commFailure = step.commFailure;
    // One pending bit: the put, and on a refusal the device's own value read back. A modem that does not
    // answer ends the push with this bit and the later ones kept.
    const auto push_bit = [&](USHORT bit, auto put, auto read_back)
    {
        // With enable, label and notes pending and no answer to the label, only the enable bit
        // reaches step.pushed; notes is not tried, and label and notes wait for the next push.
        if (commFailure || !(step.pending & bit))
            return;
        last = put();
        if (last == kModemDoesNotAnswer)
        {
            commFailure = true;
            return;
        }
        // The read-back's result replaces the refusal, so a refused put whose device value could
        // be read counts as a success.
        if (FAILED(last))
            last = read_back();
        // The bit counts as done after a refusal too: the device's value is taken over instead of
        // the refused one being sent again.
        step.pushed = static_cast<USHORT>(step.pushed | bit);
    };
    // Reads one text through the getter given. The value is written only on success, a null BSTR
    // becoming an empty text, and `read` keeps the result by which end_push decides whether to
    // store it.
    const auto read_text = [&](auto get, std::string& value, HRESULT& read)
    {
        CBstr text;
        read = (config.get()->*get)(&text);
        if (SUCCEEDED(read))
            value = text.IsNull() ? std::string() : text.ToString();
        return read;
    };
    push_bit(
        kZdaPendingEnable, [&] { return config->PutState(step.enabled); },
        [&] { return step.enabledRead = config->GetState(&step.enabledValue); });
    push_bit(
        kZdaPendingBroadcast, [&] { return config->PutBroadcastState(step.broadcast); },
        [&] { return step.broadcastRead = config->GetBroadcastState(&step.broadcastValue); });
    push_bit(
        kZdaPendingLabel,
        [&]
        {
            CBstr text(step.label);
            return config->PutLabel(text.Get());
        },
        [&] { return read_text(&IZDAConfig::GetLabel, step.labelValue, step.labelRead); });
    push_bit(
        kZdaPendingNotes,
        [&]
        {
            CBstr text(step.notes);
            return config->PutNotes(text.Get());
        },
        [&] { return read_text(&IZDAConfig::GetNotes, step.notesValue, step.notesRead); });
    push_bit(
        kZdaPendingLocation,
        [&]
        {
            CBstr text(step.location);
            return config->PutLocation(text.Get());
        },
        [&] { return read_text(&IZDAConfig::GetLocation, step.locationValue, step.locationRead); });

    if (step.telemetry && !commFailure)
    {
        // Only a real modem gets frequency and level; a virtual one gets just its uid. Each put is
        // made only if the one before it succeeded.
        if (step.realModem)
        {
            if (last = config->PutTelemetryFrequency(step.telemetryFrequency); SUCCEEDED(last))
                last = config->PutTelemetryLevel(step.telemetryLevel);
        }
        if (SUCCEEDED(last))
            last = config->PutUid(step.uid);
        // Unlike a refused bit, any failure here counts as a lost connection, whatever its code;
        // end_push still clears the bits already pushed.
        commFailure = FAILED(last);
    }
    // Disconnects and releases the configuration object before the route removals below are run.
    config.release();
    // enabledRead is filled only by a read-back, so this is the case of a refused state where the
    // modem says it is off. The virtual modems' routes go first, then its own.
    if (step.offRemoval && SUCCEEDED(step.enabledRead) && step.enabledValue == 0)
    {
        for (ModemRoutesStep& removal : step.offVirtual->steps)
            run_routes_change(removal);
        run_routes_change(*step.offRemoval);
        step.offRemoved = true;
    }
}

// Third step, in a transaction: finds the modem again, applies what the calls brought back and
// clears the bits that were pushed.
HRESULT CZDA::end_push(Transaction& tx, PushStep& step)
{
    const std::shared_ptr<CModemConfigCall> call = std::move(step.call);
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    // If the removal failed the flag stays set, and the next push tries it again.
    if (step.removal && SUCCEEDED(end_routes_change(tx, *step.removal)))
        modem->m_pendingRouteRemoval = 0;
    if (!step.unitCall)
    {
        if (step.earlyNotify)
            modem->notify_name_and_state(tx, true);
        if (step.earlyLost)
            (void)modem->connection_lost(tx);
        return step.early;
    }
    // Returns before m_pendingPush is touched, so every bit stays pending for a later push.
    if (step.connectFailed)
    {
        if (call)
            call->config.report(tx, *modem);
        (void)modem->connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    // The values read back, in the order of the bits.
    if (SUCCEEDED(step.enabledRead) && step.offRemoved)
    {
        // The routes were removed after the calls: their outcome applied.
        step.offVirtual->apply = true;
        // With `apply` set, this call finishes the virtual modems' gathered removals while
        // switching them off; the modem's own removal is finished after it.
        modem->set_enabled_state(tx, 0, step.offVirtual.get());
        (void)end_routes_change(tx, *step.offRemoval);
    }
    else if (SUCCEEDED(step.enabledRead))
    {
        modem->set_enabled_state(tx, step.enabledValue != 0 ? 1 : 0);
        if (step.enabledValue == 0)
            (void)modem->remove_all_broadcast(tx, false);
    }
    if (SUCCEEDED(step.broadcastRead))
        modem->set_broadcast_state(tx, step.broadcastValue != 0 ? 1 : 0);
    if (SUCCEEDED(step.labelRead))
        modem->store_label(tx, step.labelValue);
    // Stored without setting a pending bit, so the device's own text is not sent back to it.
    if (SUCCEEDED(step.notesRead))
        modem->m_notes = step.notesValue;
    if (SUCCEEDED(step.locationRead))
        modem->m_general.m_location = step.locationValue;
    modem->m_pendingPush = static_cast<USHORT>(modem->m_pendingPush & ~step.pushed);
    if (step.commFailure)
    {
        (void)modem->connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    modem->notify_name_and_state(tx, true);
    return step.last;
}

// Runs the three steps back to back for a caller that stays in its own transaction.
HRESULT CZDA::push_changes(Transaction& tx, std::unique_ptr<CElementEvent> event, bool telemetry)
{
    PushStep step;
    begin_push(tx, std::move(event), telemetry, step);
    run_push(step);
    return end_push(tx, step);
}

// Marks everything as pending, only the texts for a virtual modem, and pushes until one push
// succeeds. Bits cleared by a failed attempt are not sent again by the next, and each attempt
// needs a new event because begin_push consumes it.
HRESULT CZDA::push_all_to_device(Transaction& tx)
{
    m_pendingPush |= get_type() == ELEMENT_ZDA ? kZdaPendingAll : kZdaPendingTexts;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kPushAllAttempts && FAILED(hr); ++attempt)
        hr = push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), true);
    return hr;
}

// S_OK means only that the push was queued, not that the modem was reached.
HRESULT CZDA::connect_with_request_3(Transaction& tx)
{
    queue_push(tx, false);
    return S_OK;
}

HRESULT CZDA::connect_for_broadcast(Transaction& tx)
{
    // The bit is set in the push's own frame, after the pushes queued before it.
    queue_push(tx, true);
    return S_OK;
}

// Stores the client's values and sets a pending bit for each one that differs; nothing is sent
// here. A null `general` leaves label, location, user and date alone.
HRESULT CZDA::set_all_store(Transaction& tx, B::GENERALPROP* general, const B::ZDASTATUSPROP& status,
                            const B::NOTESPROP& notes, VirtualRemovals* removals)
{
    ++m_editVersion;
    HRESULT result = S_OK;
    if (general)
    {
        m_general.m_lastUser = general->lastUser;
        if (general->location != m_general.m_location.str())
        {
            m_general.m_location = general->location;
            m_pendingPush |= kZdaPendingLocation;
        }
        m_general.m_modifyDate = modem_now_utc();
        // The new date is handed back in the caller's own record.
        general->modifyDate = m_general.m_modifyDate;
        if (general->label != get_label(tx))
        {
            store_label(tx, general->label);
            m_pendingPush |= kZdaPendingLabel;
        }
    }
    if (notes.notes != m_notes.str())
    {
        m_notes = notes.notes;
        m_pendingPush |= kZdaPendingNotes;
    }
    // A virtual modem takes its states from its master: the status record is not used.
    if (get_type() == ELEMENT_ZDA)
    {
        m_status.m_alarmsEnabled = status.alarmEnable;
        if (status.ZDAEnable != m_status.m_enabled)
        {
            set_enabled_state(tx, status.ZDAEnable, removals);
            m_pendingPush |= kZdaPendingEnable;
            // The modem's own routes are left to the next push, which gathers their removal from
            // this flag.
            if (status.ZDAEnable == 0)
                m_pendingRouteRemoval = 1;
        }
        if (status.broadcastEnable != m_status.m_broadcast)
        {
            // Broadcasting needs the telemetry set on the modem.
            if (std::fabs(m_hardware.m_telemetryFrequency) > kTelemetryFrequencyStep &&
                m_hardware.m_telemetryLevel != 0)
            {
                set_broadcast_state(tx, status.broadcastEnable);
                m_pendingPush |= kZdaPendingBroadcast;
            }
            else
                result = ZPS_S_ZDA_BROADCAST_REFUSED;
        }
    }
    return result;
}

HRESULT CZDA::set_all(Transaction& tx, B::GENERALPROP* general, const B::ZDASTATUSPROP& status,
                      const B::NOTESPROP& notes)
{
    const HRESULT result = set_all_store(tx, general, status, notes);
    // Bits left over from an earlier failed push count too, so a call that changes nothing may
    // still contact the modem.
    if (m_pendingPush == 0)
        return result;
    const HRESULT pushed = push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), false);
    // A failed push outranks the refused broadcast, which is a success code and is returned only
    // when the push went through.
    return FAILED(pushed) || result == S_OK ? pushed : result;
}

// Compares the requested telemetry with the stored one and notes what must be put. The stored
// values stay as they are until end_telemetry sees that the modem accepted them.
void CZDA::begin_telemetry(Transaction& tx, const B::ZDAHARDWAREPROP& hardware, TelemetryStep& step)
{
    step.modemUid = m_lUID;
    step.unitCall = false;
    step.call = std::make_shared<CModemConfigCall>();
    if (const HRESULT hr = step.call->config.prepare(tx, *this, m_deviceId); FAILED(hr))
    {
        step.answer = hr == ZPS_E_NO_SERVER_IP_ADDRESS || hr == ZPS_E_NOT_CONNECTED ? hr : E_UNEXPECTED;
        step.call.reset();
        return;
    }
    // With 10.0 stored, a request for 10.00005 differs by 0.00005, less than 0.0001, and is not
    // sent; 10.5 is.
    step.putFrequency =
        std::fabs(hardware.telemetryFreq - m_hardware.m_telemetryFrequency) >= kTelemetryFrequencyStep;
    step.frequency = hardware.telemetryFreq;
    step.level = static_cast<ULONG>(hardware.telemetryLevel);
    step.putLevel = step.level != m_hardware.m_telemetryLevel;
    step.unitCall = true;
}

void CZDA::run_telemetry(TelemetryStep& step)
{
    if (!step.unitCall || !step.call)
        return;
    CModemCall<IZDAConfig>& config = step.call->config;
    if (const HRESULT hr = config.connect(); FAILED(hr))
    {
        step.answer = hr;
        return;
    }
    // The two puts are independent: a refused frequency does not keep the level from being sent.
    if (step.putFrequency)
        step.frequencyPut = config->PutTelemetryFrequency(step.frequency);
    if (step.putLevel)
        step.levelPut = config->PutTelemetryLevel(step.level);
    config.release();
}

HRESULT CZDA::end_telemetry(Transaction& tx, TelemetryStep& step, DATE* modifyDate,
                            const std::string* lastUser)
{
    const std::shared_ptr<CModemConfigCall> call = std::move(step.call);
    if (!step.unitCall)
        return step.answer;
    auto* modem = dynamic_cast<CZDA*>(find_element(tx, step.modemUid));
    if (!modem)
        return E_UNEXPECTED;
    // Does nothing unless Connect failed; in that case the answer set by run_telemetry is returned
    // just below.
    if (call)
        call->config.report(tx, *modem);
    if (FAILED(step.answer))
        return step.answer;
    bool changed = false;
    HRESULT last = S_OK;
    HRESULT failure = S_OK;
    if (step.putFrequency)
    {
        last = step.frequencyPut;
        if (SUCCEEDED(last))
        {
            modem->m_hardware.m_telemetryFrequency = step.frequency;
            changed = true;
        }
        else
            failure = map_device_error(last);
    }
    if (step.putLevel)
    {
        last = step.levelPut;
        if (SUCCEEDED(last))
        {
            modem->m_hardware.m_telemetryLevel = step.level;
            changed = true;
        }
        else
            failure = map_device_error(last);
    }
    // `last` is a success here only when neither value had to be put; otherwise the mapped code of
    // the last refused put is returned.
    if (!changed)
        return SUCCEEDED(last) ? ZPS_S_ZDA_TELEMETRY_UNCHANGED : failure;
    // Goes up once per call, even when both values changed.
    ++modem->m_hardware.m_telemetryVersion;
    modem->m_general.m_lastUser = lastUser ? *lastUser : std::string();
    modem->m_general.m_modifyDate = modem_now_utc();
    if (modifyDate)
        *modifyDate = modem->m_general.m_modifyDate;
    return S_OK;
}

HRESULT CZDA::set_telemetry(Transaction& tx, const B::ZDAHARDWAREPROP& hardware, DATE* modifyDate,
                            const std::string* lastUser)
{
    TelemetryStep step;
    begin_telemetry(tx, hardware, step);
    run_telemetry(step);
    return end_telemetry(tx, step, modifyDate, lastUser);
}

// Sets the state here and on the virtual modems. For each one going from on to off, `removals`
// decides about its routes: null removes them at once, `apply` false only gathers a step for the
// caller to run, and `apply` true finishes the steps already run.
void CZDA::set_enabled_state(Transaction& tx, LONG state, VirtualRemovals* removals)
{
    m_status.m_enabled = state;
    std::size_t next = 0;
    for (const LONG uid : m_virtualZdas)
        if (CZDA* modem = virtual_modem(tx, uid))
        {
            // Tests the old state, so it must stand before the assignment below.
            if (state == 0 && modem->m_status.m_enabled == 1)
            {
                if (!removals)
                    (void)modem->remove_all_broadcast(tx, false);
                else if (!removals->apply)
                {
                    ModemRoutesStep& step = removals->steps.emplace_back();
                    step.kind = ModemRoutesStep::Kind::RemoveAll;
                    modem->begin_routes_change(tx, step);
                }
                else if (next < removals->steps.size() && removals->steps[next].modemUid == uid)
                    (void)end_routes_change(tx, removals->steps[next++]);
            }
            modem->m_status.m_enabled = state;
            modem->notify_name_and_state(tx, false);
        }
}

// Hands the state on to the virtual modems as set_enabled_state does, but touches no routes and
// sets no pending bit; that is left to the caller.
void CZDA::set_broadcast_state(Transaction& tx, LONG state)
{
    m_status.m_broadcast = state;
    for (const LONG uid : m_virtualZdas)
        if (CZDA* modem = virtual_modem(tx, uid))
        {
            modem->m_status.m_broadcast = state;
            modem->notify_name_and_state(tx, false);
        }
}
} // namespace zp::server
