// The modem's writes to the device: the push of the pending bits, the properties a client sets, the
// telemetry, and the enable and broadcast states handed to the virtual modems.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

#include "BRENMARSHLib.h"

#include <cmath>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr int kPushAllAttempts = 3;

// A virtual modem of a slot: the element when the uid names a modem, else null.
CZDA* virtual_modem(Transaction& tx, LONG uid)
{
    return uid != 0 ? dynamic_cast<CZDA*>(find_element(tx, uid)) : nullptr;
}
} // namespace

HRESULT CZDA::push_changes(Transaction& tx, std::unique_ptr<CElementEvent> event, bool telemetry)
{
    const std::string unitAddress = event ? std::move(event->m_text) : std::string();
    event.reset();

    // The flag stays until the routes are gone, so that a later push removes them.
    if (m_pendingRouteRemoval && SUCCEEDED(remove_all_broadcast(tx, false)))
        m_pendingRouteRemoval = 0;

    CDriverObject<IZDAConfig> config;
    if (const HRESULT created = config.create(); FAILED(created))
    {
        notify_name_and_state(tx, true);
        return created;
    }
    // Without the server's own address nothing reaches the modem: the caller's abort keeps the database
    // equal to it.
    if (!config.server_address())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    const CBstr unit(unitAddress);
    if (FAILED(config.connect(tx, *this, ConnectRule{}, unit.Get(), m_deviceId)))
    {
        config.release();
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }

    HRESULT last = S_OK;
    bool commFailure = false;
    // One pending bit: the put, and on a refusal the device's own value read back (stored when the read
    // succeeds). A modem that does not answer ends the push with this bit and the later ones kept.
    const auto push_bit = [&](USHORT bit, auto put, auto read_back)
    {
        if (commFailure || !(m_pendingPush & bit))
            return;
        last = put();
        if (last == kModemDoesNotAnswer)
        {
            commFailure = true;
            return;
        }
        if (FAILED(last))
            last = read_back();
        m_pendingPush = static_cast<USHORT>(m_pendingPush & ~bit);
    };
    const auto read_text = [&](auto get, auto store)
    {
        CBstr text;
        const HRESULT hr = (config.get()->*get)(&text);
        if (SUCCEEDED(hr))
            store(text.IsNull() ? std::string() : text.ToString());
        return hr;
    };

    push_bit(
        kZdaPendingEnable, [&] { return config->PutState(static_cast<SHORT>(m_status.effective_enabled())); },
        [&]
        {
            SHORT state = 0;
            const HRESULT hr = config->GetState(&state);
            if (SUCCEEDED(hr))
            {
                set_enabled_state(tx, state != 0 ? 1 : 0);
                if (state == 0)
                    (void)remove_all_broadcast(tx, false);
            }
            return hr;
        });
    push_bit(
        kZdaPendingBroadcast, [&] { return config->PutBroadcastState(m_status.m_broadcast ? 1 : 0); },
        [&]
        {
            SHORT state = 0;
            const HRESULT hr = config->GetBroadcastState(&state);
            if (SUCCEEDED(hr))
                set_broadcast_state(tx, state != 0 ? 1 : 0);
            return hr;
        });
    push_bit(
        kZdaPendingLabel,
        [&]
        {
            CBstr text(get_label(tx));
            return config->PutLabel(text.Get());
        },
        [&] { return read_text(&IZDAConfig::GetLabel, [&](const std::string& t) { store_label(tx, t); }); });
    push_bit(
        kZdaPendingNotes,
        [&]
        {
            CBstr text(m_notes.str());
            return config->PutNotes(text.Get());
        },
        [&] { return read_text(&IZDAConfig::GetNotes, [&](const std::string& t) { m_notes = t; }); });
    push_bit(
        kZdaPendingLocation,
        [&]
        {
            CBstr text(m_general.m_location.str());
            return config->PutLocation(text.Get());
        },
        [&] {
            return read_text(&IZDAConfig::GetLocation,
                             [&](const std::string& t) { m_general.m_location = t; });
        });

    if (telemetry && !commFailure)
    {
        if (get_type() == ELEMENT_ZDA)
        {
            if (last = config->PutTelemetryFrequency(m_hardware.m_telemetryFrequency); SUCCEEDED(last))
                last = config->PutTelemetryLevel(m_hardware.m_telemetryLevel);
        }
        if (SUCCEEDED(last))
            last = config->PutUid(m_lUID);
        commFailure = FAILED(last);
    }
    config.release();

    if (commFailure)
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    notify_name_and_state(tx, true);
    return last;
}

HRESULT CZDA::push_all_to_device(Transaction& tx)
{
    m_pendingPush |= get_type() == ELEMENT_ZDA ? kZdaPendingAll : kZdaPendingTexts;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < kPushAllAttempts && FAILED(hr); ++attempt)
        hr = push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), true);
    return hr;
}

HRESULT CZDA::connect_with_request_3(Transaction& tx)
{
    return push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), false);
}

HRESULT CZDA::connect_for_broadcast(Transaction& tx)
{
    m_pendingPush |= kZdaPendingBroadcast;
    return push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), false);
}

HRESULT CZDA::set_all(Transaction& tx, B::GENERALPROP* general, const B::ZDASTATUSPROP& status,
                      const B::NOTESPROP& notes)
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
            set_enabled_state(tx, status.ZDAEnable);
            m_pendingPush |= kZdaPendingEnable;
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
    if (m_pendingPush == 0)
        return result;
    const HRESULT pushed = push_changes(tx, make_request(tx, kZdaPushClass, kZdaRequestCode), false);
    return FAILED(pushed) || result == S_OK ? pushed : result;
}

class CModemConfigCall
{
public:
    CModemCall<IZDAConfig> config;
};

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
    if (!changed)
        return SUCCEEDED(last) ? ZPS_S_ZDA_TELEMETRY_UNCHANGED : failure;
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

void CZDA::set_enabled_state(Transaction& tx, LONG state)
{
    m_status.m_enabled = state;
    for (const LONG uid : m_virtualZdas)
        if (CZDA* modem = virtual_modem(tx, uid))
        {
            if (state == 0 && modem->m_status.m_enabled == 1)
                (void)modem->remove_all_broadcast(tx, false);
            modem->m_status.m_enabled = state;
            modem->notify_name_and_state(tx, false);
        }
}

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
