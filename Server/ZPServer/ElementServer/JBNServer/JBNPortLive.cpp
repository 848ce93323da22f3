// The live monitoring data of a port: the ten live slots, the process-wide map of their driver objects, the
// connect with its driver step (class 5), the connection-id operations, the read straight into the
// caller's buffers, the plan list a viewer draws its limits from, and the closes (a freed card slot, the
// release notification, the destruction).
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
#include <utility>

namespace zp::server
{
std::unordered_map<ULONG, zp::com::ComPtr<IJBN1MonDat>> CJBNPort::s_liveDriverMap;
ULONG CJBNPort::s_nextLiveKey = 1;

namespace
{
// The unit's firmware must be newer than this for live data.
constexpr double kLiveOldestFirmware = 2.0;
// The driver's answers the live family tells apart.
constexpr HRESULT kDriverCardBusy = static_cast<HRESULT>(0x80041002u); // no free connection on the card
constexpr HRESULT kDriverNoReply = static_cast<HRESULT>(0x8004200Cu);  // the call timed out

// The queue size of each open live connection by its key, so that a connection whose driver object timed
// out can be connected anew as it was first connected (process-wide, as the driver map).
std::unordered_map<ULONG, USHORT> g_liveQueueSizes;

slots::SlotFamily<IJBN1MonDat> live_family()
{
    return {CJBNPort::s_liveDriverMap, CJBNPort::s_nextLiveKey, kDriverCardBusy, kLiveNoFreeConnection};
}

bool live_revision_matches(const MONITORING_PLAN_REV_TAG& a, const MONITORING_PLAN_REV_TAG& b)
{
    return a.majorRevNumber == b.majorRevNumber && a.minorRevNumber == b.minorRevNumber;
}

// The element of the uid when it is of that type, else null.
CNetworkElement* element_of_type(Transaction& tx, LONG uid, _ELEMENTTYPE type)
{
    CNetworkElement* element = find_element(tx, uid);
    return element && element->get_type() == type ? element : nullptr;
}
} // namespace

void CJBNPort::release_live_driver_objects()
{
    s_liveDriverMap.clear();
}

IJBN1MonDat* CJBNPort::live_driver(ULONG connectionId) const
{
    return slots::driver_of<IJBN1MonDat>(m_liveConnection, connectionId, s_liveDriverMap);
}

// --- the connect ---

HRESULT CJBNPort::mv_connect(Transaction& tx, const MonPorts_t& ports, ULONG& connectionId, USHORT queueSize)
{
    return data_steps::connect_inside<LiveConnect>(
        [&](LiveConnect& step) { return mv_connect_begin(tx, ports, connectionId, queueSize, step); },
        [&](LiveConnect& step) { return mv_connect_end(tx, step); });
}

HRESULT CJBNPort::mv_connect_begin(Transaction& tx, const MonPorts_t& ports, ULONG& connectionId,
                                   USHORT queueSize, LiveConnect& step)
{
    if (ports.numPorts == 0 || ports.numPorts > kJBN1MaxMonPorts)
        return E_INVALIDARG;
    if (is_disabled())
        return kPortDisabled;
    CJBN* card = get_card(tx);
    if (!card)
        return ZPS_E_NO_SUCH_ELEMENT;
    const auto* unit = dynamic_cast<const CQNB*>(card->get_parent(tx));
    if (!unit || unit->get_firmware_version_number() <= kLiveOldestFirmware)
        return kLiveFirmwareTooOld;

    // Every entry must name a card and a port: the card is asked for exactly these ports.
    JBN1MonPortStc list{};
    list.usNumPorts = ports.numPorts;
    for (USHORT k = 0; k < ports.numPorts; ++k)
    {
        CNetworkElement* entryCard = element_of_type(tx, ports.jbnID[k], ELEMENT_JBN);
        CNetworkElement* entryPort = element_of_type(tx, ports.PortID[k], ELEMENT_JBNPORT);
        if (!entryCard || !entryPort)
            return ZPS_E_NO_SUCH_ELEMENT;
        list.usJBNID[k] = static_cast<USHORT>(entryCard->get_position());
        list.usPortID[k] = static_cast<USHORT>(entryPort->get_position());
    }

    const auto slot = static_cast<LONG>(slots::reserve(m_liveConnection));
    if (slot < 0)
        return kLiveNoFreeConnection;
    connectionId = static_cast<ULONG>(slot);
    m_livePorts[slot] = list;

    auto request = make_request(tx, kPortLiveConnectClass, 3);
    request->m_connectionId = slot;
    request->m_numPorts = static_cast<SHORT>(ports.numPorts);
    request->m_queueSize = static_cast<SHORT>(queueSize);
    return mv_connect_prepare(tx, std::move(request), step);
}

HRESULT CJBNPort::mv_connect_driver(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    return data_steps::connect_inside<LiveConnect>(
        [&](LiveConnect& step) { return mv_connect_prepare(tx, std::move(event), step); },
        [&](LiveConnect& step) { return mv_connect_end(tx, step); });
}

HRESULT CJBNPort::mv_connect_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event, LiveConnect& step)
{
    if (!event)
        return S_OK;
    const std::string unitAddress = std::move(event->m_text);
    const LONG slot = event->m_connectionId;
    const auto queueSize = static_cast<USHORT>(event->m_queueSize);
    event.reset();
    if (slot < 0 || slot >= kLiveConnectionSlots)
        return S_OK;
    ULONG& word = m_liveConnection[slot];
    // The connect has ended already (a free slot stays free; an open connection keeps its key).
    if (word != kLiveSlotConnecting)
        return S_OK;

    zp::com::ComPtr<IJBN1MonDat> object;
    // Every failure frees the slot and drops the object: no id is left that would never open.
    const auto fail = [&](HRESULT hr)
    {
        word = kLiveSlotFree;
        object = nullptr;
        return hr;
    };
    if (const HRESULT created = make_driver_object(object); FAILED(created))
        return fail(created);
    if (!get_card(tx))
        return fail(ZPS_E_NO_SUCH_ELEMENT);
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return fail(ZPS_E_NO_SERVER_IP_ADDRESS);
    if (!request_connection(tx))
        return fail(ZPS_E_NO_CONNECTION);

    step.slot = slot;
    step.unitAddress = zp::com::CBstr(unitAddress);
    step.serverAddress = std::move(server);
    step.ports = m_livePorts[slot];
    step.queueSize = queueSize;
    step.object = std::move(object);
    return S_OK;
}

void CJBNPort::live_connect_unit(LiveConnect& step)
{
    step.connected =
        step.object->Connect(step.serverAddress.Get(), step.unitAddress.Get(), &step.ports, step.queueSize);
}

HRESULT CJBNPort::mv_connect_end(Transaction& tx, LiveConnect& step)
{
    if (step.slot < 0 || step.slot >= kLiveConnectionSlots || !step.object)
        return S_OK;
    return slots::open_slot<IJBN1MonDat>(
        m_liveConnection[step.slot], step, live_family(), [&] { connection_failed(tx, kIJBN1MonDatText); },
        [&](ULONG key) { g_liveQueueSizes[key] = step.queueSize; });
}

void CJBNPort::live_connect_undo(LiveConnect& step, HRESULT ended)
{
    slots::undo_open<IJBN1MonDat>(step, ended, s_liveDriverMap,
                                  [](ULONG key) { g_liveQueueSizes.erase(key); });
}

// --- a driver object that timed out ---

bool CJBNPort::live_driver_retired(ULONG connectionId) const
{
    if (connectionId >= static_cast<ULONG>(kLiveConnectionSlots))
        return false;
    const ULONG word = m_liveConnection[connectionId];
    return slots::is_open(word) && !s_liveDriverMap.contains(word) && g_liveQueueSizes.contains(word);
}

HRESULT CJBNPort::live_renew_begin(Transaction& tx, ULONG connectionId, LiveConnect& renewal)
{
    ULONG& word = m_liveConnection[connectionId];
    const auto queued = g_liveQueueSizes.find(word);
    const USHORT queueSize = queued->second;
    g_liveQueueSizes.erase(queued);
    word = kLiveSlotConnecting;
    auto request = make_request(tx, kPortLiveConnectClass, 3);
    if (!request)
    {
        word = kLiveSlotFree;
        return kLiveNoConnection;
    }
    request->m_connectionId = static_cast<LONG>(connectionId);
    request->m_numPorts = static_cast<SHORT>(m_livePorts[connectionId].usNumPorts);
    request->m_queueSize = static_cast<SHORT>(queueSize);
    // Every failure of the connect step frees the slot, as a failed connect does.
    const HRESULT hr = mv_connect_prepare(tx, std::move(request), renewal);
    return SUCCEEDED(hr) && !renewal.object ? kLiveNoConnection : hr;
}

HRESULT CJBNPort::live_renew_end(Transaction& tx, ULONG connectionId, LiveConnect& renewal,
                                 zp::com::ComPtr<IJBN1MonDat>& driver)
{
    // A slot closed while the unit answered is not opened again: the new object is disconnected after
    // this transaction (live_connect_undo).
    return data_steps::hand_out_renewed(mv_connect_end(tx, renewal), driver,
                                        [&] { return live_driver(connectionId); });
}

HRESULT CJBNPort::live_call_result(ULONG connectionId, IJBN1MonDat* object, HRESULT hr)
{
    if (hr != kDriverNoReply || connectionId >= static_cast<ULONG>(kLiveConnectionSlots))
        return hr;
    // Only the object the call was made on: a call admitted during the wait may have replaced it.
    const auto found = s_liveDriverMap.find(m_liveConnection[connectionId]);
    if (found != s_liveDriverMap.end() && found->second.Get() == object)
        s_liveDriverMap.erase(found);
    return hr;
}

// --- the connection-id operations ---

HRESULT CJBNPort::mv_check_connection(Transaction&, ULONG connectionId)
{
    return slots::check(is_disabled(), m_liveConnection, connectionId);
}

HRESULT CJBNPort::mv_disconnect(Transaction& tx, ULONG connectionId)
{
    return slots::disconnect<IJBN1MonDat>([&](auto& object) { return mv_release(tx, connectionId, object); });
}

HRESULT CJBNPort::mv_release(Transaction&, ULONG connectionId, zp::com::ComPtr<IJBN1MonDat>& object)
{
    if (connectionId >= static_cast<ULONG>(kLiveConnectionSlots))
        return kLiveNoConnection;
    g_liveQueueSizes.erase(m_liveConnection[connectionId]);
    object = slots::take_driver(m_liveConnection[connectionId], s_liveDriverMap);
    return S_OK;
}

HRESULT CJBNPort::mv_halt_mult_trace(Transaction&, ULONG connectionId)
{
    // A retired object's card connection has ended, and with it the card's sending.
    if (live_driver_retired(connectionId))
        return S_OK;
    // Held for the call: a call admitted while it waits may take the object out of the map.
    const zp::com::ComPtr<IJBN1MonDat> driver(live_driver(connectionId));
    if (!driver)
        return kLiveNoConnection;
    return map_device_error(live_call_result(connectionId, driver.Get(), driver->HaltMultTrace()));
}

HRESULT CJBNPort::mv_request_begin(Transaction& tx, ULONG connectionId, bool refuseDisabled,
                                   zp::com::ComPtr<IJBN1MonDat>& driver, LiveConnect& renewal)
{
    driver = nullptr;
    if (refuseDisabled && is_disabled())
        return kPortDisabled;
    if (IJBN1MonDat* open = live_driver(connectionId))
    {
        driver = zp::com::ComPtr<IJBN1MonDat>(open);
        return S_OK;
    }
    // A driver object retired after a time-out is made anew before the request: the slot is reserved here,
    // the unit is called once this transaction is committed.
    if (!live_driver_retired(connectionId))
        return kLiveNoConnection;
    return live_renew_begin(tx, connectionId, renewal);
}

HRESULT CJBNPort::mv_request_end(Transaction&, ULONG connectionId, IJBN1MonDat* driver, HRESULT answer)
{
    return map_device_error(live_call_result(connectionId, driver, answer));
}

HRESULT CJBNPort::mv_read_trace(Transaction&, ULONG connectionId, USHORT* numTrace, USHORT* numPoints,
                                double* base, double* step, ULONG* packed, MonDataInfo_t* info, SHORT mode,
                                USHORT* tracesInQueue)
{
    if (!numTrace || !numPoints || !base || !step || !packed || !info || !tracesInQueue)
        return E_INVALIDARG;
    // Cleared first: an empty queue writes nothing, and the point-count rule must not read what the
    // caller held.
    *numTrace = 0;
    *numPoints = 0;
    *tracesInQueue = 0;
    std::fill_n(info, kJBN1MaxMonTraces, MonDataInfo_t{});
    // "No new data" by the first trace's point count.
    return slots::read_queue(
        live_driver_retired(connectionId), live_driver(connectionId),
        [&](IJBN1MonDat& driver)
        { return driver.ReadTrace(numTrace, numPoints, base, step, packed, info, mode, tracesInQueue); },
        [&] { return info[0].nNumDataPnts == 0; });
}

HRESULT CJBNPort::mv_get_monitoring_plan(Transaction& tx, const MONITORING_PLAN_REV_TAG& revision, LONG& size,
                                         MONITORING_PLAN_MEAS_SHORT_TAG* records)
{
    size = 0;
    if (is_disabled())
        return kPortDisabled;
    for (CMonitoringPlan* copy : plan_copies(tx, m_planCopies))
        if (copy && live_revision_matches(copy->get_version(), revision))
        {
            const std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> present = copy->short_list(tx);
            const std::size_t count = std::min<std::size_t>(present.size(), kPortPlanSlots);
            if (records)
                std::copy_n(present.begin(), count, records);
            size = static_cast<LONG>(count);
            return S_OK;
        }
    return kPlanRevisionMissing;
}

// --- the closes ---

void CJBNPort::close_live_sessions_for_slot(Transaction& tx, USHORT slot)
{
    for (ULONG id = 0; id < static_cast<ULONG>(kLiveConnectionSlots); ++id)
    {
        if (!slots::is_open(m_liveConnection[id]))
            continue;
        const JBN1MonPortStc& list = m_livePorts[id];
        const USHORT count = std::min<USHORT>(list.usNumPorts, kJBN1MaxMonPorts);
        if (std::find(list.usJBNID, list.usJBNID + count, slot) == list.usJBNID + count)
            continue;
        (void)mv_halt_mult_trace(tx, id);
        (void)mv_disconnect(tx, id);
    }
}

void CJBNPort::release_live_connections(bool disconnect)
{
    slots::release_all<IJBN1MonDat>(m_liveConnection, s_liveDriverMap, disconnect);
}
} // namespace zp::server
