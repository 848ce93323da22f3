// The performance history of a port: its one archive connection (m_archConnection), the process-wide map
// of the archive driver objects, the connect with its driver step (class 8), the directory walk, the trace
// requests and reads passed to the driver as they stand, and the purge of the card's archive on a driver
// object of its own (PurgePerformance, class 12).
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortDataSteps.h"
#include "Server/ZPServer/ElementServer/JBNServer/PortSlotMaps.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"

#include "LATHMERELib.h"

#include <Ice/Proxy.h>

#include <ctime>
#include <span>
#include <unordered_set>
#include <utility>

namespace zp::server
{
std::unordered_map<ULONG, zp::com::ComPtr<IJBN1ArchDat>> CJBNPort::s_archDriverMap;
ULONG CJBNPort::s_nextArchKey = 1;

namespace
{
constexpr HRESULT kArchCardBusy = static_cast<HRESULT>(0x80041002u); // the card refuses another connection
constexpr HRESULT kArchNoAnswer = static_cast<HRESULT>(0x8004200Cu); // the card did not answer
constexpr HRESULT kArchBusy = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kArchNoConnection = static_cast<HRESULT>(0x80044311u);
constexpr HRESULT kArchEmptyTrace = static_cast<HRESULT>(0x00044315u);
constexpr HRESULT kArchTimedOut = static_cast<HRESULT>(0x80044016u); // a call without an answer, mapped
constexpr HRESULT kArchNoEventServer = static_cast<HRESULT>(0x80044018u);
constexpr HRESULT kArchPurgeSetupFailed = static_cast<HRESULT>(0x80044019u);

// The keys of open archive connections whose driver object was released after a time-out (process-wide,
// as the driver map).
std::unordered_set<ULONG> g_archRetired;

// A read's status: a complete record that holds nothing is the success code 0x00044315.
HRESULT arch_read_result(HRESULT hr, bool empty)
{
    if (hr == S_OK && empty)
        return kArchEmptyTrace;
    return map_device_error(hr);
}
} // namespace

HRESULT log_port_event(LONG uid, const std::string& text, LONG eventType)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    HRESULT hr = get_interface(SLOT_LOG_EVENT, itf);
    if (SUCCEEDED(hr) && !itf)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    const auto log = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventPrx>(itf);
    const int token = get_element_token();
    const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    int result = 0;
    return zp::remote::Modal([&] { return log->LogEvent(token, now, uid, text, eventType, result); });
}

void CJBNPort::release_arch_driver_objects()
{
    s_archDriverMap.clear();
    g_archRetired.clear();
}

IJBN1ArchDat* CJBNPort::arch_driver() const
{
    if (!slots::is_open(m_archConnection))
        return nullptr;
    const auto found = s_archDriverMap.find(m_archConnection);
    return found != s_archDriverMap.end() ? found->second.Get() : nullptr;
}

template <class Call> HRESULT CJBNPort::arch_call(Transaction& tx, Call&& call)
{
    return data_steps::run_call<IJBN1ArchDat, ArchConnect>(
        data_steps::inside(tx, *this), data_steps::archive_steps(), std::forward<Call>(call),
        [&](IJBN1ArchDat* driver, HRESULT answer) { return arch_request_end(tx, driver, answer); });
}

template <class Call> HRESULT CJBNPort::arch_read(Transaction& tx, Call&& call)
{
    // A read runs in a read transaction, where no new object can be entered: nothing comes until the next
    // request connects one.
    if (!is_disabled() && slots::is_open(m_archConnection) && g_archRetired.contains(m_archConnection))
        return kArchEmptyTrace;
    return arch_call(tx, std::forward<Call>(call));
}

HRESULT CJBNPort::arch_request_begin(Transaction& tx, zp::com::ComPtr<IJBN1ArchDat>& driver,
                                     ArchConnect& renewal)
{
    driver = nullptr;
    if (is_disabled())
        return kPortDisabled;
    if (slots::is_open(m_archConnection) && g_archRetired.erase(m_archConnection))
    {
        // Made anew before the call through the connect step, whose unit call follows once this transaction
        // is committed; its failure frees the port as a failed PSVConnect does.
        m_archConnection = slots::kReserved;
        if (const HRESULT hr =
                connect_archive_prepare(tx, make_request(tx, kPortArchiveConnectClass, 2), renewal);
            FAILED(hr) || renewal.object)
            return hr;
    }
    // Held for the call: a call admitted while it waits may take the object out of the map.
    driver = zp::com::ComPtr<IJBN1ArchDat>(arch_driver());
    return driver ? S_OK : kArchNoConnection;
}

HRESULT CJBNPort::arch_renew_end(Transaction& tx, ArchConnect& renewal, zp::com::ComPtr<IJBN1ArchDat>& driver)
{
    // A connection closed while the unit answered is not opened again (archive_connect_undo disconnects the
    // new object).
    return data_steps::hand_out_renewed(psv_connect_end(tx, renewal), driver, [&] { return arch_driver(); });
}

HRESULT CJBNPort::arch_request_end(Transaction&, IJBN1ArchDat* driver, HRESULT answer)
{
    const HRESULT hr = map_device_error(answer);
    if (hr == kArchTimedOut && driver)
    {
        // Out of step: released now, so that the card frees the connection; the port's connection stays
        // open and its next call connects a new object.
        const auto found = s_archDriverMap.find(m_archConnection);
        if (found != s_archDriverMap.end() && found->second.Get() == driver)
        {
            g_archRetired.insert(found->first);
            s_archDriverMap.erase(found);
        }
    }
    return hr;
}

HRESULT CJBNPort::psv_purge_end(Transaction& tx, IJBN1ArchDat* driver, HRESULT answer)
{
    const HRESULT hr = arch_request_end(tx, driver, answer);
    if (FAILED(hr))
        return hr;
    // A purge through the open connection is recorded as PurgePerformance's is (its log entry is the
    // caller's, written once the frame has closed).
    if (m_plan.enabled())
        m_psvTime = static_cast<LONG>(std::time(nullptr));
    return hr;
}

HRESULT data_steps::log_archive_purge(LONG uid)
{
    return log_port_event(uid, std::string(), Zephrin::Lathmere::EVENT_TYPE_PURGE_PORT_HISTORY);
}

// --- the connect ---

HRESULT CJBNPort::psv_connect(Transaction& tx)
{
    ArchConnect step;
    const HRESULT hr = psv_connect_begin(tx, step);
    if (FAILED(hr) || !step.object)
        return hr;
    (void)data_steps::connect(step, [&] { return psv_connect_end(tx, step); });
    return S_OK;
}

HRESULT CJBNPort::psv_connect_begin(Transaction& tx, ArchConnect& step)
{
    if (m_archConnection != slots::kFree)
        return kArchBusy;
    m_archConnection = slots::kReserved;
    (void)connect_archive_prepare(tx, make_request(tx, kPortArchiveConnectClass, 2), step);
    return S_OK;
}

HRESULT CJBNPort::connect_archive(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    return data_steps::connect_inside<ArchConnect>(
        [&](ArchConnect& step) { return connect_archive_prepare(tx, std::move(event), step); },
        [&](ArchConnect& step) { return psv_connect_end(tx, step); });
}

HRESULT CJBNPort::connect_archive_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event,
                                          ArchConnect& step)
{
    if (!event)
        return S_OK;
    const std::string unitAddress = std::move(event->m_text);
    event.reset();
    if (m_archConnection != slots::kReserved)
    {
        m_archConnection = slots::kFree;
        return E_UNEXPECTED;
    }

    zp::com::ComPtr<IJBN1ArchDat> object;
    // Every failure frees the port: a connect that can no longer end must not hold it.
    const auto fail = [&](HRESULT hr)
    {
        m_archConnection = slots::kFree;
        object = nullptr;
        return hr;
    };
    if (const HRESULT created = make_driver_object(object); FAILED(created))
        return fail(created);
    CJBN* card = get_card(tx);
    if (!card)
        return fail(ZPS_E_NO_SUCH_ELEMENT);
    if (card->get_connection_status() != S_OK)
        return fail(ZPS_E_NOT_INITIALIZED);
    double minimum = 0;
    double maximum = 0;
    (void)card->get_freq_range(&minimum, &maximum);
    if (const HRESULT hr = object->SetFreqRange(minimum, maximum); FAILED(hr))
        return fail(hr);
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull() || unitAddress.empty())
        return fail(ZPS_E_NO_SERVER_IP_ADDRESS);
    if (!request_connection(tx))
        return fail(ZPS_E_NOT_CONNECTED);

    step.unitAddress = zp::com::CBstr(unitAddress);
    step.serverAddress = std::move(server);
    step.cardPosition = static_cast<USHORT>(card->get_position());
    step.portNumber = static_cast<USHORT>(m_portNumber);
    step.object = std::move(object);
    return S_OK;
}

void CJBNPort::archive_connect_unit(ArchConnect& step)
{
    step.connected = step.object->Connect(step.serverAddress.Get(), step.unitAddress.Get(), step.cardPosition,
                                          step.portNumber);
}

HRESULT CJBNPort::psv_connect_end(Transaction& tx, ArchConnect& step)
{
    if (!step.object)
        return S_OK;
    const HRESULT hr = slots::open_slot<IJBN1ArchDat>(
        m_archConnection, step, {s_archDriverMap, s_nextArchKey, kArchCardBusy, kArchBusy},
        [&] { connection_failed(tx, kIJBN1ArchDatText); }, [](ULONG) {});
    // The archive's one connection answers S_OK, whatever success Connect gave.
    return SUCCEEDED(hr) ? S_OK : hr;
}

void CJBNPort::archive_connect_undo(ArchConnect& step, HRESULT ended)
{
    slots::undo_open<IJBN1ArchDat>(step, ended, s_archDriverMap, [](ULONG) {});
}

HRESULT CJBNPort::psv_check_connection(Transaction&)
{
    return slots::check(is_disabled(), std::span<const ULONG>(&m_archConnection, 1), 0);
}

HRESULT CJBNPort::psv_disconnect(Transaction& tx)
{
    return slots::disconnect<IJBN1ArchDat>([&](auto& object) { return psv_release(tx, object); });
}

HRESULT CJBNPort::psv_release(Transaction&, zp::com::ComPtr<IJBN1ArchDat>& object)
{
    object = nullptr;
    // A retired connection's object is gone already.
    HRESULT result =
        slots::is_open(m_archConnection) && g_archRetired.erase(m_archConnection) ? S_OK : kArchNoConnection;
    if (const auto found = s_archDriverMap.find(m_archConnection);
        slots::is_open(m_archConnection) && found != s_archDriverMap.end())
    {
        object = std::move(found->second);
        s_archDriverMap.erase(found);
        if (object)
            result = S_OK;
    }
    if (s_archDriverMap.empty())
        s_archDriverMap = {};
    m_archConnection = slots::kFree;
    return result;
}

void CJBNPort::release_arch_connection(bool disconnect)
{
    g_archRetired.erase(m_archConnection);
    if (const auto found = s_archDriverMap.find(m_archConnection);
        slots::is_open(m_archConnection) && found != s_archDriverMap.end())
    {
        zp::com::ComPtr<IJBN1ArchDat> object = std::move(found->second);
        s_archDriverMap.erase(found);
        if (object && disconnect)
        {
            (void)object->AbortMultTrace();
            (void)object->Disconnect();
        }
    }
    m_archConnection = slots::kFree;
}

// --- requests and reads of the open connection ---

HRESULT CJBNPort::psv_purge(Transaction& tx)
{
    return data_steps::run_call<IJBN1ArchDat, ArchConnect>(
        data_steps::inside(tx, *this), data_steps::archive_steps(), [](IJBN1ArchDat& d) { return d.Purge(); },
        [&](IJBN1ArchDat* driver, HRESULT answer)
        {
            const HRESULT hr = psv_purge_end(tx, driver, answer);
            return SUCCEEDED(hr) && FAILED(data_steps::log_archive_purge(get_uid())) ? kArchNoEventServer
                                                                                     : hr;
        });
}

HRESULT CJBNPort::psv_find_dir_info_first(Transaction& tx, LONG time, JBN1ArchDirInfoStc* info)
{
    return arch_call(tx, [&](IJBN1ArchDat& d) { return map_device_error(d.FindDirInfoFirst(time, info)); });
}

HRESULT CJBNPort::psv_find_dir_info_next(Transaction& tx, JBN1ArchDirInfoStc* info)
{
    return arch_call(tx, [&](IJBN1ArchDat& d) { return map_device_error(d.FindDirInfoNext(info)); });
}

HRESULT CJBNPort::psv_read_sum_trace(Transaction& tx, SHORT handle, JBN1ArchSumTraceStc* trace)
{
    return arch_read(tx,
                     [&](IJBN1ArchDat& d)
                     {
                         const HRESULT hr = d.ReadSumTrace(handle, trace);
                         return arch_read_result(hr, trace && trace->uNumDataPnts == 0);
                     });
}

HRESULT CJBNPort::psv_read_time_trace(Transaction& tx, SHORT handle, JBN1ArchTimeTraceStc* trace)
{
    return arch_read(tx,
                     [&](IJBN1ArchDat& d)
                     {
                         const HRESULT hr = d.ReadTimeTrace(handle, trace);
                         return arch_read_result(hr, trace && trace->uNumDataPnts == 0);
                     });
}

HRESULT CJBNPort::psv_read_mult_trace(Transaction& tx, SHORT handle, JBN1ArchMultTraceStc* trace)
{
    return arch_read(tx,
                     [&](IJBN1ArchDat& d)
                     {
                         const HRESULT hr = d.ReadMultTrace(handle, trace);
                         return arch_read_result(hr, trace && trace->uNumTraces == 0);
                     });
}

HRESULT CJBNPort::psv_read_mult_day_time_window(Transaction& tx, SHORT handle, JBN1ArchMultDTWTraceStc* trace)
{
    return arch_read(tx,
                     [&](IJBN1ArchDat& d)
                     {
                         const HRESULT hr = d.ReadMultDayTimeWindow(handle, trace);
                         return arch_read_result(hr, trace && trace->uNumTraces == 0);
                     });
}

// --- the purge ---

HRESULT CJBNPort::purge_performance(Transaction& tx, LONG& time)
{
    ArchPurge step;
    if (SUCCEEDED(purge_performance_begin(tx, step)))
        purge_unit(step);
    const HRESULT hr = purge_performance_end(tx, step, time);
    return data_steps::archive_purge_owes_log(step) && FAILED(data_steps::log_archive_purge(get_uid()))
               ? kArchNoEventServer
               : hr;
}

HRESULT CJBNPort::purge_performance_begin(Transaction& tx, ArchPurge& step)
{
    step.ready = purge_performance_ready(tx, step);
    if (FAILED(step.ready))
        step.object = nullptr;
    return step.ready;
}

HRESULT CJBNPort::purge_performance_ready(Transaction& tx, ArchPurge& step)
{
    zp::com::ComPtr<IJBN1ArchDat> object;
    if (FAILED(make_driver_object(object)))
        return kArchPurgeSetupFailed;
    CJBN* card = get_card(tx);
    if (!card || card->get_connection_status() != S_OK)
        return kArchPurgeSetupFailed;
    double minimum = 0;
    double maximum = 0;
    (void)card->get_freq_range(&minimum, &maximum);
    if (FAILED(object->SetFreqRange(minimum, maximum)))
        return kArchPurgeSetupFailed;
    // Without either address nothing is purged, and the caller learns so.
    zp::com::CBstr server;
    server.Attach(get_local_ip_address());
    const std::string unitAddress = get_ip_address(tx);
    if (server.IsNull() || unitAddress.empty())
        return ZPS_E_NO_SERVER_IP_ADDRESS;
    if (!request_connection(tx))
        return ZPS_E_NOT_CONNECTED;
    step.unitAddress = zp::com::CBstr(unitAddress);
    step.serverAddress = std::move(server);
    step.cardPosition = static_cast<USHORT>(card->get_position());
    step.portNumber = static_cast<USHORT>(m_portNumber);
    step.object = std::move(object);
    return S_OK;
}

void CJBNPort::purge_unit(ArchPurge& step)
{
    if (!step.object)
        return;
    step.connected = step.object->Connect(step.serverAddress.Get(), step.unitAddress.Get(), step.cardPosition,
                                          step.portNumber);
    if (FAILED(step.connected))
        return;
    step.purged = step.object->Purge();
    // After a time-out the object is out of step: its Disconnect would not reach the card, and only the
    // release ends its connection.
    step.disconnected = step.purged == kArchNoAnswer ? step.purged : step.object->Disconnect();
    step.object = nullptr;
}

HRESULT CJBNPort::purge_performance_end(Transaction& tx, ArchPurge& step, LONG& time)
{
    const HRESULT status = [&]() -> HRESULT
    {
        if (FAILED(step.ready))
            return step.ready;
        if (FAILED(step.connected))
        {
            connection_failed(tx, kIJBN1ArchDatText);
            return ZPS_E_NO_CONNECTION;
        }
        if (FAILED(step.purged))
            return step.purged;
        // The card's archive is gone: its new start is recorded (the log entry is the caller's, written
        // once the frame has closed; see archive_purge_owes_log).
        if (m_plan.enabled())
            m_psvTime = static_cast<LONG>(std::time(nullptr));
        return FAILED(step.disconnected) ? step.disconnected : step.purged;
    }();
    if (status == kArchNoAnswer)
        (void)connection_lost(tx);
    time = m_psvTime;
    return map_device_error(status);
}

HRESULT CJBNPort::purge_archive(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    event.reset();
    LONG time = 0;
    return purge_performance(tx, time);
}
} // namespace zp::server
