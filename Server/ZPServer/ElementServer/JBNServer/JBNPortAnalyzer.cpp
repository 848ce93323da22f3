// The spectrum analyzer of a port: the five analyzer slots, the process-wide map of their driver objects,
// the connect with its driver step, the check and the disconnect, the read straight into the caller's
// record, the pass-through operations of the method table, and the closes (the release notification, the
// destruction).
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortDataSteps.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortSlotMaps.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zp::server
{
std::unordered_map<ULONG, zp::com::ComPtr<IJBN1SA>> CJBNPort::s_saDriverMap;
ULONG CJBNPort::s_nextSaKey = 1;

namespace
{
// The unit's firmware must be newer than this for the analyzer.
constexpr double kSaOldestFirmware = 2.0;
constexpr HRESULT kSaDriverCardBusy = static_cast<HRESULT>(0x80041002u); // no free analyzer on the card
constexpr HRESULT kSaCardNotConnected = static_cast<HRESULT>(0x80044010u);
constexpr HRESULT kSaDriverNoReply = static_cast<HRESULT>(0x8004200Cu); // the call timed out

// What an analyzer connection needs to be connected anew after its driver object timed out, by its key:
// the trace count of its connect and, once retired, the settings the object held (process-wide, as the
// driver map).
struct SaRenewal
{
    USHORT numTraces = 0;
    bool retired = false;
    JBN1SAConfigStc settings{};
};
std::unordered_map<ULONG, SaRenewal> g_saRenewals;

slots::SlotFamily<IJBN1SA> sa_family()
{
    return {CJBNPort::s_saDriverMap, CJBNPort::s_nextSaKey, kSaDriverCardBusy, kLiveNoFreeConnection};
}
} // namespace

void CJBNPort::release_sa_driver_objects()
{
    s_saDriverMap.clear();
    g_saRenewals.clear();
}

bool CJBNPort::sa_retired(ULONG connectionId) const
{
    if (connectionId >= static_cast<ULONG>(kSaConnectionSlots))
        return false;
    const ULONG word = m_saConnection[connectionId];
    const auto renewal = g_saRenewals.find(word);
    return slots::is_open(word) && !s_saDriverMap.contains(word) && renewal != g_saRenewals.end() &&
           renewal->second.retired;
}

HRESULT CJBNPort::sa_call(Transaction& tx, ULONG connectionId, bool halt,
                          const std::function<HRESULT(IJBN1SA&)>& call)
{
    return data_steps::run_call<IJBN1SA, SaRenewStep>(
        data_steps::inside(tx, *this), data_steps::analyzer_steps(connectionId, false, halt, true), call,
        [&](IJBN1SA* driver, HRESULT answer) { return sa_request_end(tx, connectionId, driver, answer); });
}

HRESULT CJBNPort::sa_request_begin(Transaction& tx, ULONG connectionId, bool portCheck, bool halt,
                                   zp::com::ComPtr<IJBN1SA>& driver, SaRenewStep& renewal)
{
    driver = nullptr;
    if (portCheck && is_disabled())
        return kPortDisabled;
    if (sa_retired(connectionId))
    {
        // The halt has nothing to stop: the card's connection ended with the old object.
        if (halt)
            return S_OK;
        // Made anew before the call: the slot is reserved here, the unit is called once this transaction
        // is committed. Every failure of the connect step frees the slot, as a failed SAConnect does.
        ULONG& word = m_saConnection[connectionId];
        const SaRenewal kept = g_saRenewals[word];
        g_saRenewals.erase(word);
        word = kLiveSlotConnecting;
        renewal.settings = kept.settings;
        return sa_connect_prepare(tx, static_cast<LONG>(connectionId), kept.numTraces, renewal.connect);
    }
    // Held for the call: a call admitted while it waits may take the object out of the map.
    driver = zp::com::ComPtr<IJBN1SA>(sa_driver(connectionId));
    return driver ? S_OK : kLiveNoConnection;
}

HRESULT CJBNPort::sa_renew_end(Transaction& tx, ULONG connectionId, SaRenewStep& renewal,
                               zp::com::ComPtr<IJBN1SA>& driver)
{
    // A slot closed while the unit answered is not opened again (sa_connect_undo disconnects the object).
    return data_steps::hand_out_renewed(sa_connect_end(tx, renewal.connect), driver,
                                        [&] { return sa_driver(connectionId); });
}

void CJBNPort::sa_put_settings(IJBN1SA& renewed, const JBN1SAConfigStc& s)
{
    // The settings the analyst made on the old object, spans last (they follow the centre).
    (void)renewed.PutTraceMode(s.nTraceMode);
    (void)renewed.PutStartFreq(s.dwStartFreq);
    (void)renewed.PutStopFreq(s.dwStopFreq);
    (void)renewed.PutCenterFreq(s.dwCenterFreq);
    (void)renewed.PutFreqSpan(s.dwFreqSpan);
    (void)renewed.PutRefLevel(s.dwRefLevel);
    (void)renewed.PutRBW(s.nRBW);
    (void)renewed.PutVBW(s.nVBW);
    (void)renewed.PutDetMode(s.nDetMode);
    (void)renewed.PutDwellTime(s.ulDwellTime);
    (void)renewed.PutTrigMode(s.nTrigMode);
    (void)renewed.PutTrigLevel(s.dwTrigLevel);
    (void)renewed.PutTrigDelay(s.ulTrigDelay);
    (void)renewed.PutTimeSpan(s.ulTimeSpan);
}

HRESULT CJBNPort::sa_request_end(Transaction&, ULONG connectionId, IJBN1SA* driver, HRESULT answer)
{
    if (answer == kSaDriverNoReply && driver && connectionId < static_cast<ULONG>(kSaConnectionSlots))
    {
        // Out of step: released now, so that the card frees the connection; the slot stays open and its
        // next call connects a new object with the same trace count and settings. Only the object the call
        // was made on: a call admitted during the wait may have replaced it.
        const auto found = s_saDriverMap.find(m_saConnection[connectionId]);
        if (found != s_saDriverMap.end() && found->second.Get() == driver)
        {
            SaRenewal& renewal = g_saRenewals[found->first];
            (void)driver->GetConfig(&renewal.settings);
            renewal.retired = true;
            s_saDriverMap.erase(found);
        }
    }
    return map_device_error(answer);
}

IJBN1SA* CJBNPort::sa_driver(ULONG connectionId) const
{
    return slots::driver_of<IJBN1SA>(m_saConnection, connectionId, s_saDriverMap);
}

// --- the connect ---

HRESULT CJBNPort::sa_connect(Transaction& tx, ULONG* connectionId, USHORT numTraces)
{
    return data_steps::connect_inside<SaConnect>(
        [&](SaConnect& step) { return sa_connect_begin(tx, connectionId, numTraces, step); },
        [&](SaConnect& step) { return sa_connect_end(tx, step); });
}

HRESULT CJBNPort::sa_connect_begin(Transaction& tx, ULONG* connectionId, USHORT numTraces, SaConnect& step)
{
    if (!connectionId)
        return E_INVALIDARG;
    if (is_disabled())
        return kPortDisabled;
    CJBN* card = get_card(tx);
    if (!card)
        return ZPS_E_NO_SUCH_ELEMENT;
    const auto* unit = dynamic_cast<const CQNB*>(card->get_parent(tx));
    if (!unit || unit->get_firmware_version_number() <= kSaOldestFirmware)
        return kLiveFirmwareTooOld;
    const auto slot = static_cast<LONG>(slots::reserve(m_saConnection));
    if (slot < 0)
        return kLiveNoFreeConnection;
    *connectionId = static_cast<ULONG>(slot);
    return sa_connect_prepare(tx, slot, numTraces, step);
}

HRESULT CJBNPort::sa_connect_driver(Transaction& tx, LONG slot, USHORT numTraces)
{
    return data_steps::connect_inside<SaConnect>([&](SaConnect& step)
                                                 { return sa_connect_prepare(tx, slot, numTraces, step); },
                                                 [&](SaConnect& step) { return sa_connect_end(tx, step); });
}

HRESULT CJBNPort::sa_connect_prepare(Transaction& tx, LONG slot, USHORT numTraces, SaConnect& step)
{
    if (slot < 0 || slot >= kSaConnectionSlots)
        return kLiveNoConnection;
    ULONG& word = m_saConnection[slot];
    zp::com::ComPtr<IJBN1SA> object;
    // Every failure frees the slot and drops the object: no reserved slot outlives the connect.
    const auto fail = [&](HRESULT hr)
    {
        word = kLiveSlotFree;
        object = nullptr;
        return hr;
    };
    if (const HRESULT created = make_driver_object(object); FAILED(created))
        return fail(created);
    CJBN* card = get_card(tx);
    if (!card)
        return fail(ZPS_E_NO_SUCH_ELEMENT);
    if (card->get_connection_status() != S_OK)
        return fail(kSaCardNotConnected);
    double minimum = 0;
    double maximum = 0;
    (void)card->get_freq_range(&minimum, &maximum);
    if (const HRESULT hr = object->SetFreqRange(minimum, maximum); FAILED(hr))
        return fail(hr);
    {
        std::string text;
        (void)card->get_model_number(&text);
        const zp::com::CBstr model(text);
        if (const HRESULT hr = object->SetModelNumber(model.Get()); FAILED(hr))
            return fail(hr);
    }
    // Without the server's own address the card could not send its traces anywhere.
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return fail(ZPS_E_NO_SERVER_IP_ADDRESS);
    if (!request_connection(tx))
        return fail(ZPS_E_NO_CONNECTION);

    step.slot = slot;
    step.unitAddress = zp::com::CBstr(get_ip_address(tx));
    step.serverAddress = std::move(server);
    step.cardPosition = static_cast<USHORT>(card->get_position());
    step.portNumber = static_cast<USHORT>(m_portNumber);
    step.numTraces = numTraces;
    step.object = std::move(object);
    return S_OK;
}

void CJBNPort::sa_connect_unit(SaConnect& step)
{
    step.connected = step.object->Connect(step.serverAddress.Get(), step.unitAddress.Get(), step.cardPosition,
                                          step.portNumber, step.numTraces);
}

HRESULT CJBNPort::sa_connect_end(Transaction& tx, SaConnect& step)
{
    if (step.slot < 0 || step.slot >= kSaConnectionSlots || !step.object)
        return S_OK;
    return slots::open_slot<IJBN1SA>(
        m_saConnection[step.slot], step, sa_family(), [&] { connection_failed(tx, kIJBN1SAText); },
        [&](ULONG key) { g_saRenewals[key] = SaRenewal{step.numTraces}; });
}

void CJBNPort::sa_connect_undo(SaConnect& step, HRESULT ended)
{
    slots::undo_open<IJBN1SA>(step, ended, s_saDriverMap, [](ULONG key) { g_saRenewals.erase(key); });
}

// --- the connection-id operations ---

HRESULT CJBNPort::sa_check_connection(Transaction&, ULONG connectionId)
{
    return slots::check(is_disabled(), m_saConnection, connectionId);
}

HRESULT CJBNPort::sa_disconnect(Transaction& tx, ULONG connectionId)
{
    return slots::disconnect<IJBN1SA>([&](auto& object) { return sa_release(tx, connectionId, object); });
}

HRESULT CJBNPort::sa_release(Transaction&, ULONG connectionId, zp::com::ComPtr<IJBN1SA>& object)
{
    object = nullptr;
    if (connectionId >= static_cast<ULONG>(kSaConnectionSlots))
        return kLiveNoConnection;
    const bool retired = sa_retired(connectionId);
    g_saRenewals.erase(m_saConnection[connectionId]);
    object = slots::take_driver(m_saConnection[connectionId], s_saDriverMap);
    if (retired)
    {
        object = nullptr;
        return S_OK; // its object is gone already; the slot is free now
    }
    return object ? S_OK : kLiveNoConnection;
}

HRESULT CJBNPort::sa_read_trace(Transaction&, ULONG connectionId, _SAPackedTrace* trace, SHORT mode,
                                USHORT* numTraces)
{
    if (!trace || !numTraces)
        return E_INVALIDARG;
    // Cleared first: an empty queue writes only the data-valid word, and the point-count rule must not read
    // what the caller held.
    *trace = _SAPackedTrace{};
    *numTraces = 0;
    if (is_disabled())
        return kPortDisabled;
    return slots::read_queue(
        sa_retired(connectionId), sa_driver(connectionId),
        [&](IJBN1SA& driver) { return driver.ReadTrace(trace, mode, numTraces); },
        [&] { return trace->nNumDataPnts == 0; });
}

// --- the pass-through operations ---

#define ZP_ANALYZER_DEFINE(method, op, driver, kind, T, check, abort)                                        \
    HRESULT CJBNPort::op(Transaction& tx, ULONG connectionId ZP_ANALYZER_PARAM(kind, T))                     \
    {                                                                                                        \
        if ((check) && is_disabled())                                                                        \
            return kPortDisabled;                                                                            \
        return sa_call(tx, connectionId, std::string_view(#method) == "SAHaltMultTrace",                     \
                       [&](IJBN1SA& d)                                                                       \
                       { return invoke_analyzer_row(d, &IJBN1SA::driver ZP_ANALYZER_ARG(kind)); });          \
    }
ZP_ANALYZER_METHODS(ZP_ANALYZER_DEFINE)
#undef ZP_ANALYZER_DEFINE

// --- the closes ---

void CJBNPort::release_sa_connections(bool disconnect)
{
    slots::release_all<IJBN1SA>(m_saConnection, s_saDriverMap, disconnect);
}
} // namespace zp::server
