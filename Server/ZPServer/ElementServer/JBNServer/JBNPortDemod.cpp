// The demodulator of a port: the process-wide maps of the open connections (driver object, owning port),
// the id counter, the connect with its driver step (class 18), the id operations with their driver calls,
// and the closes (the release notification, the destruction).
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortDataSteps.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"

#include <cstddef>
#include <utility>
#include <vector>

// The records pass between caller and driver as they stand: the type library's layouts.
static_assert(sizeof(Jbn3DemodReqStc) == 32);
static_assert(sizeof(ConstellationReturnDataStc) == 2056);
static_assert(sizeof(FftReturnDataStc) == 2060);
static_assert(sizeof(EqReturnDataStc) == 260);
static_assert(sizeof(Jbn3DemodReturnStc) == 4436);
static_assert(offsetof(Jbn3DemodReturnStc, constellationData) == 60);
static_assert(offsetof(Jbn3DemodReturnStc, fftData) == 2116);
static_assert(offsetof(Jbn3DemodReturnStc, eqData) == 4176);

namespace zp::server
{
std::unordered_map<ULONG, zp::com::ComPtr<IJBN3Demod>> CJBNPort::s_demodDriverMap;
std::unordered_map<ULONG, LONG> CJBNPort::s_demodPortMap;
ULONG CJBNPort::s_nextDemodKey = 1;

namespace
{
// The demodulator driver's answers the connect tells apart.
constexpr HRESULT kDemodCardBusy = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT kDemodPassedOn1 = static_cast<HRESULT>(0x80041021u);
constexpr HRESULT kDemodPassedOn2 = static_cast<HRESULT>(0x80042021u);
constexpr HRESULT kDemodDriverNoReply = static_cast<HRESULT>(0x8004200Cu);    // the call timed out
constexpr HRESULT kDemodDriverQueueEmpty = static_cast<HRESULT>(0x0004100Fu); // no result waiting

// What a connection needs to be connected anew after its driver object timed out: the queue size of its
// connect and, once retired, the settings the object held (process-wide, as the driver map).
struct DemodRenewal
{
    USHORT queueSize = 0;
    bool retired = false;
    bool renewing = false; // a new object's connect is under way
    Jbn3DemodReqStc settings{};
};
std::unordered_map<ULONG, DemodRenewal> g_demodRenewals;

// The id out of both maps; the driver object it held (null when none).
zp::com::ComPtr<IJBN3Demod> take_demod_connection(ULONG connectionId)
{
    zp::com::ComPtr<IJBN3Demod> object;
    if (const auto found = CJBNPort::s_demodDriverMap.find(connectionId);
        found != CJBNPort::s_demodDriverMap.end())
    {
        object = std::move(found->second);
        CJBNPort::s_demodDriverMap.erase(found);
    }
    CJBNPort::s_demodPortMap.erase(connectionId);
    g_demodRenewals.erase(connectionId);
    return object;
}

// An id of the port `uid` whose new driver object is being connected.
bool demod_renewing(ULONG connectionId, LONG uid)
{
    const auto owner = CJBNPort::s_demodPortMap.find(connectionId);
    const auto renewal = g_demodRenewals.find(connectionId);
    return owner != CJBNPort::s_demodPortMap.end() && owner->second == uid &&
           renewal != g_demodRenewals.end() && renewal->second.renewing;
}
} // namespace

void CJBNPort::release_demod_driver_objects()
{
    s_demodDriverMap.clear();
    s_demodPortMap.clear();
    g_demodRenewals.clear();
}

bool CJBNPort::demod_retired(ULONG connectionId) const
{
    const auto owner = s_demodPortMap.find(connectionId);
    const auto renewal = g_demodRenewals.find(connectionId);
    return owner != s_demodPortMap.end() && owner->second == get_uid() && renewal != g_demodRenewals.end() &&
           renewal->second.retired;
}

HRESULT CJBNPort::demod_renew_begin(Transaction& tx, ULONG connectionId, DemodRenewStep& renewal)
{
    // The id stays this port's while the unit is called, neither open nor retired; a failed connect step
    // leaves it closed, as a failed DemodConnect does.
    DemodRenewal& kept = g_demodRenewals[connectionId];
    kept.retired = false;
    kept.renewing = true;
    renewal.settings = kept.settings;
    auto request = make_request(tx, kPortDemodConnectClass, 3);
    if (!request)
    {
        (void)take_demod_connection(connectionId);
        return kDemodNoConnection;
    }
    request->m_connectionId = static_cast<LONG>(connectionId);
    request->m_queueSize = static_cast<SHORT>(kept.queueSize);
    const HRESULT hr = demod_connect_prepare(tx, std::move(request), renewal.connect);
    if (FAILED(hr) || !renewal.connect.object)
    {
        (void)take_demod_connection(connectionId);
        return FAILED(hr) ? hr : kDemodNoConnection;
    }
    return S_OK;
}

HRESULT CJBNPort::demod_renew_end(Transaction& tx, ULONG connectionId, DemodRenewStep& renewal,
                                  zp::com::ComPtr<IJBN3Demod>& driver)
{
    driver = nullptr;
    // Closed while the unit answered: not opened again (demod_connect_undo disconnects the new object).
    if (!demod_renewing(connectionId, get_uid()))
        return kDemodNoConnection;
    (void)take_demod_connection(connectionId);
    return data_steps::hand_out_renewed(demod_connect_end(tx, renewal.connect), driver,
                                        [&] { return demod_driver(connectionId); });
}

void CJBNPort::demod_put_settings(IJBN3Demod& renewed, const Jbn3DemodReqStc& s)
{
    // The settings the viewer made on the old object; each was taken by a driver before.
    (void)renewed.PutFrequency(s.frequency);
    (void)renewed.PutCarrierLevel(s.carrierLevel);
    (void)renewed.PutSymbolRate(s.symbolRate);
    (void)renewed.PutAttenuation(s.attenuation);
    (void)renewed.PutMode(s.mode);
}

IJBN3Demod* CJBNPort::demod_driver(ULONG connectionId) const
{
    // An id counts only with the port that holds it: another port's id names nothing here.
    const auto owner = s_demodPortMap.find(connectionId);
    if (owner == s_demodPortMap.end() || owner->second != get_uid())
        return nullptr;
    const auto found = s_demodDriverMap.find(connectionId);
    return found != s_demodDriverMap.end() ? found->second.Get() : nullptr;
}

// --- the connect ---

HRESULT CJBNPort::demod_connect(Transaction& tx, USHORT queueSize, ULONG& connectionId)
{
    return data_steps::connect_inside<DemodConnect>(
        [&](DemodConnect& step) { return demod_connect_begin(tx, queueSize, connectionId, step); },
        [&](DemodConnect& step) { return demod_connect_end(tx, step); });
}

HRESULT CJBNPort::demod_connect_begin(Transaction& tx, USHORT queueSize, ULONG& connectionId,
                                      DemodConnect& step)
{
    if (is_disabled())
        return kPortDisabled;
    // Used up whatever the driver step answers: an id is never handed out twice in one run.
    connectionId = s_nextDemodKey++;
    auto request = make_request(tx, kPortDemodConnectClass, 3);
    request->m_connectionId = static_cast<LONG>(connectionId);
    request->m_queueSize = static_cast<SHORT>(queueSize);
    return demod_connect_prepare(tx, std::move(request), step);
}

HRESULT CJBNPort::demod_connect_driver(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    return data_steps::connect_inside<DemodConnect>(
        [&](DemodConnect& step) { return demod_connect_prepare(tx, std::move(event), step); },
        [&](DemodConnect& step) { return demod_connect_end(tx, step); });
}

HRESULT CJBNPort::demod_connect_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event,
                                        DemodConnect& step)
{
    if (!event)
        return S_OK;
    const std::string unitAddress = std::move(event->m_text);
    const auto connectionId = static_cast<ULONG>(event->m_connectionId);
    const auto queueSize = static_cast<USHORT>(event->m_queueSize);
    event.reset();

    zp::com::ComPtr<IJBN3Demod> object;
    if (const HRESULT created = make_driver_object(object); FAILED(created))
        return created;
    // Without a card or the server's address nothing can open: a failure, so that the caller neither
    // remembers nor counts a connection.
    CJBN* card = get_card(tx);
    if (!card)
        return ZPS_E_NO_SUCH_ELEMENT;
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    if (!request_connection(tx))
        return ZPS_E_NO_CONNECTION;

    step.id = connectionId;
    step.unitAddress = zp::com::CBstr(unitAddress);
    step.serverAddress = std::move(server);
    step.cardPosition = static_cast<USHORT>(card->get_position());
    step.portNumber = static_cast<USHORT>(m_portNumber);
    step.queueSize = queueSize;
    step.object = std::move(object);
    return S_OK;
}

void CJBNPort::demod_connect_unit(DemodConnect& step)
{
    step.connected = step.object->Connect(step.serverAddress.Get(), step.unitAddress.Get(), step.cardPosition,
                                          step.portNumber, step.queueSize);
}

HRESULT CJBNPort::demod_connect_end(Transaction& tx, DemodConnect& step)
{
    if (!step.object || step.opened)
        return S_OK;
    const HRESULT hr = step.connected;
    if (FAILED(hr))
    {
        if (hr == kDemodCardBusy)
            return kDemodNoFreeConnection;
        if (!step.reported)
            connection_failed(tx, kIJBN3DemodText);
        step.reported = true;
        return hr == kDemodPassedOn1 || hr == kDemodPassedOn2 ? hr : ZPS_E_NO_CONNECTION;
    }
    s_demodDriverMap[step.id] = step.object;
    s_demodPortMap[step.id] = get_uid();
    g_demodRenewals[step.id] = DemodRenewal{step.queueSize};
    step.opened = true;
    return hr;
}

void CJBNPort::demod_connect_undo(DemodConnect& step, HRESULT ended)
{
    if (SUCCEEDED(ended) || !step.object)
        return;
    if (step.opened)
        (void)take_demod_connection(step.id);
    if (SUCCEEDED(step.connected))
        (void)step.object->Disconnect();
}

// --- the id operations ---

HRESULT CJBNPort::demod_check_connection(Transaction&, ULONG connectionId)
{
    if (is_disabled())
        return kPortDisabled;
    return demod_driver(connectionId) || demod_retired(connectionId) ? S_OK : ZPS_E_NOT_CONNECTED;
}

HRESULT CJBNPort::demod_disconnect(Transaction& tx, ULONG connectionId)
{
    zp::com::ComPtr<IJBN3Demod> object;
    const HRESULT hr = demod_release(tx, connectionId, object);
    if (object)
        (void)object->Disconnect();
    return hr;
}

HRESULT CJBNPort::demod_release(Transaction&, ULONG connectionId, zp::com::ComPtr<IJBN3Demod>& object)
{
    object = nullptr;
    // Another port's id stays open: only the holder closes it.
    if (!demod_driver(connectionId) && !demod_retired(connectionId) &&
        !demod_renewing(connectionId, get_uid()))
        return kDemodNoConnection;
    object = take_demod_connection(connectionId);
    return S_OK;
}

HRESULT CJBNPort::demod_call(Transaction& tx, ULONG connectionId,
                             const std::function<HRESULT(IJBN3Demod&)>& call, bool portCheck)
{
    return data_steps::run_call<IJBN3Demod, DemodRenewStep>(
        data_steps::inside(tx, *this), data_steps::demod_steps(connectionId, portCheck), call,
        [&](IJBN3Demod* driver, HRESULT answer)
        { return demod_request_end(tx, connectionId, driver, answer); });
}

HRESULT CJBNPort::demod_request_begin(Transaction& tx, ULONG connectionId, bool portCheck,
                                      zp::com::ComPtr<IJBN3Demod>& driver, DemodRenewStep& renewal)
{
    driver = nullptr;
    if (portCheck && is_disabled())
        return kPortDisabled;
    if (demod_retired(connectionId))
    {
        // The halt has nothing to stop: the card's connection ended with the old object.
        if (!portCheck)
            return S_OK;
        // Made anew before the call; the unit is called once this transaction is committed.
        return demod_renew_begin(tx, connectionId, renewal);
    }
    // Held for the call: a call admitted while it waits may take the object out of the map.
    driver = zp::com::ComPtr<IJBN3Demod>(demod_driver(connectionId));
    return driver ? S_OK : kDemodNoConnection;
}

HRESULT CJBNPort::demod_request_end(Transaction&, ULONG connectionId, IJBN3Demod* driver, HRESULT answer)
{
    if (answer == kDemodDriverNoReply && driver)
    {
        // Out of step: released now, so that the card frees the connection; the id stays open and its
        // next call connects a new object with the same queue size and settings. Only the object the call
        // was made on: a call admitted during the wait may have replaced it.
        const auto found = s_demodDriverMap.find(connectionId);
        if (found != s_demodDriverMap.end() && found->second.Get() == driver)
        {
            DemodRenewal& renewal = g_demodRenewals[connectionId];
            (void)driver->GetConfig(&renewal.settings);
            renewal.retired = true;
            s_demodDriverMap.erase(found);
        }
    }
    return map_device_error(answer);
}

HRESULT CJBNPort::demod_read_trace(Transaction& tx, ULONG connectionId, Jbn3DemodReturnStc* record,
                                   ULONG mode, USHORT* waiting)
{
    if (!record || !waiting)
        return E_INVALIDARG;
    // Cleared first: an empty queue writes nothing, and the caller reads the record as empty then.
    *record = Jbn3DemodReturnStc{};
    *waiting = 0;
    // Nothing comes until the next request connects a new object.
    if (demod_retired(connectionId))
        return map_device_error(kDemodDriverQueueEmpty);
    return demod_call(tx, connectionId,
                      [&](IJBN3Demod& driver)
                      { return driver.ReadTrace(record, static_cast<SHORT>(mode), waiting); });
}

// --- the closes ---

void CJBNPort::release_demod_connections(bool disconnect)
{
    std::vector<ULONG> mine;
    for (const auto& [id, uid] : s_demodPortMap)
        if (uid == get_uid())
            mine.push_back(id);
    for (const ULONG id : mine)
    {
        zp::com::ComPtr<IJBN3Demod> object = take_demod_connection(id);
        if (object && disconnect)
        {
            (void)object->HaltMultiTrace();
            (void)object->Disconnect();
        }
    }
}
} // namespace zp::server
