// IPerformanceDataView and PurgePerformance of the port manager.
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerArchive.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortFamilyFrame.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"

#include "BRENMARSHLibPerformance.h"

#include <Ice/Current.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zp::server
{
namespace
{
using M = ManagerClass;

// Carries the performance archive calls of one manager object to the port and its archive driver,
// and purges archives. The servant converts wire values and calls CPerformanceDataView, whose
// methods either run one step on the port or place a driver request between two transactions.
// PSVConnect leaves uid, family and token in the shared CPortManagerState; the later PSV calls
// find their port through it, and PSVDisconnect or the registered close ends the connection.
// PurgePerformance uses none of that state: it takes its own uid and has the unit connected,
// purged and disconnected within the one call.
constexpr std::string_view kPerformanceFacet = "IPerformanceDataView";
constexpr HRESULT kArchivePortHeld = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kPurgeNotLogged = static_cast<HRESULT>(0x80044018u);

// These connections are counted in the element manager itself. Without a manager the call does
// nothing, so connect and disconnect need not test for one.
void count_archive_connection(bool open)
{
    if (ElementManager* manager = get_element_manager())
    {
        if (open)
            manager->add_data_connection();
        else
            manager->remove_data_connection();
    }
}

// The interface name is a parameter because PurgePerformance runs under IJBNPortProperties, while
// the PSV methods use the facet's own name.
HRESULT run_archive_method(std::string_view iface, std::string_view method, LONG token,
                           const TransactionLabel& label, LONG uid, const data_steps::PortStep& op,
                           bool abortOnFailure, TransactionKind kind = TransactionKind::Update)
{
    return run_port_method(iface, method, token, label, uid, op, step_options(abortOnFailure, kind));
}

// The frame of the archive's steps on the port `uid`.
data_steps::PortFrame archive_frame(std::string_view method, LONG token, const TransactionLabel& label,
                                    LONG uid)
{
    return port_frame(kPerformanceFacet, method, token, label, uid);
}

// The purge's entry in the event log, written once the frame that recorded the purge has closed: the call
// to the event log never holds the database's write lock. The frame's answer `hr`, or 0x80044018 when the
// entry could not be written and the frame answered what its end step `ended` did.
HRESULT log_purge(LONG uid, bool owed, HRESULT hr, HRESULT ended)
{
    // When nothing is owed the event log is not called at all and the frame's answer stands.
    if (!owed || SUCCEEDED(data_steps::log_archive_purge(uid)))
        return hr;
    // With ended and hr both S_OK, a failed log entry gives 0x80044018. If the frame failed on its
    // own after the step succeeded, hr differs from ended and that failure is kept, as it says
    // more than a missing log entry.
    return hr == ended ? kPurgeNotLogged : hr;
}
} // namespace

HRESULT CPerformanceDataView::run_data(std::string_view method, const TransactionLabel& label,
                                       const std::function<HRESULT(Transaction&, CJBNPort&)>& op,
                                       bool abortOnFailure, TransactionKind kind)
{
    const LONG uid = m_state->remembered_uid();
    // An object that remembers no uid skips this test and goes on with the marker value as uid,
    // leaving the answer to the frame. One that remembers a uid must still be connected, and by
    // this family: after a later analyzer connect the remembered uid belongs to that connection.
    if (uid != kNoRememberedValue &&
        (!m_state->is_connected() || m_state->last_family() != PortFamily::Performance))
        return ZPS_E_NOT_CONNECTED;
    return run_archive_method(kPerformanceFacet, method, 0, label, uid, op, abortOnFailure, kind);
}

HRESULT CPerformanceDataView::run_request(std::string_view method, const TransactionLabel& label,
                                          const std::function<HRESULT(IJBN1ArchDat&)>& request)
{
    // Each step passes through run_data, so the remembered connection is tested again before the
    // end step. A disconnect that came in while the unit was answering is noticed there.
    const data_steps::PortFrame frame =
        [&](const data_steps::PortStep& step, bool abortOnFailure, TransactionKind kind)
    { return run_data(method, label, step, abortOnFailure, kind); };
    return data_steps::run_call<IJBN1ArchDat, CJBNPort::ArchConnect>(
        frame, data_steps::archive_steps(), request,
        [&](IJBN1ArchDat* driver, HRESULT answer)
        {
            // The end step gets both the driver and its answer, because the transaction in which
            // the driver was found has already closed.
            return frame([&](Transaction& tx, CJBNPort& port)
                         { return port.arch_request_end(tx, driver, answer); },
                         true, TransactionKind::ReadOnly);
        });
}

// Goes to the port without the connection test of run_data, so the port gives the answer even when
// this object has already disconnected.
HRESULT CPerformanceDataView::PSVCheckConnection()
{
    return run_archive_method(
        kPerformanceFacet, "PSVCheckConnection", 0, ZP_TX_LABEL("psv_check_connection_jbn_port_mgr"),
        m_state->remembered_uid(),
        [](Transaction& tx, CJBNPort& port) { return port.psv_check_connection(tx); }, false,
        TransactionKind::ReadOnly);
}

HRESULT CPerformanceDataView::PSVConnect(LONG token, LONG uid)
{
    // Marks the object before the port is even looked up; a connect that fails below does not undo
    // it.
    m_state->begin_connect(PortFamily::Performance);
    // The connect is begun and committed before the unit is called, and its outcome stored in a transaction
    // of its own afterwards: no write lock is held while the unit answers.
    CJBNPort::ArchConnect step;
    const HRESULT hr = run_archive_method(
        kPerformanceFacet, "PSVConnect", token, ZP_TX_LABEL("psv_connect_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.psv_connect_begin(tx, step); }, false);
    // A failed begin step ends the call before the unit is touched, with nothing remembered and
    // nothing counted.
    if (FAILED(hr))
        return hr;
    // S_OK whatever the connect gives: its outcome shows in the port's connection word.
    (void)data_steps::connect(
        archive_frame("PSVConnect", token, ZP_TX_LABEL("psv_connect_jbn_port_mgr"), uid), step,
        [&](Transaction& tx, CJBNPort& port) { return port.psv_connect_end(tx, step); });
    // Kept for PSVPurge, which runs its frames under this token; the other calls on the connection
    // pass 0.
    m_state->performanceToken = token;
    // The archive connection has no slot number, so 0 is stored as its id and uid and family alone
    // identify it.
    m_state->connected(PortFamily::Performance, uid, 0);
    count_archive_connection(true);
    return hr;
}

HRESULT CPerformanceDataView::PSVDisconnect()
{
    // The family is tested as well, because the remembered uid may come from another family's
    // connect and would then name the wrong connection to release.
    if (!m_state->is_connected() || m_state->last_family() != PortFamily::Performance)
        return ZPS_E_NOT_CONNECTED;
    // The word is freed and committed first; the unit is called after.
    bool reached = false;
    // Receives the driver object from psv_release, so that its Disconnect can run after the frame
    // has closed.
    zp::com::ComPtr<IJBN1ArchDat> object;
    const HRESULT hr = run_archive_method(
        kPerformanceFacet, "PSVDisconnect", 0, ZP_TX_LABEL("psv_disconnect_jbn_port_mgr"),
        m_state->remembered_uid(),
        [&](Transaction& tx, CJBNPort& port)
        {
            // Tells a port that was found but answered with a failure from a port that was never
            // found.
            reached = true;
            return port.psv_release(tx, object);
        },
        false);
    // The result is ignored: the port's word is already free, whatever the unit says now.
    if (object)
        (void)object->Disconnect();
    // With no port found nothing was released, so the object stays connected and counted, and the
    // disconnect can be tried again.
    if (!reached)
        return hr;
    m_state->disconnected(PortFamily::Performance);
    // Balances the count made in PSVConnect; the connection test at the top keeps a second
    // disconnect from lowering it again.
    count_archive_connection(false);
    return hr;
}

HRESULT CPerformanceDataView::PSVPurge()
{
    const LONG uid = m_state->remembered_uid();
    // The same test as in run_data, repeated because this method builds its frame directly in
    // order to pass the stored token.
    if (uid != kNoRememberedValue &&
        (!m_state->is_connected() || m_state->last_family() != PortFamily::Performance))
        return ZPS_E_NOT_CONNECTED;
    // The driver object found in a committed transaction, the purge outside any, its record stored after.
    const data_steps::PortFrame frame =
        archive_frame("PSVPurge", m_state->performanceToken, ZP_TX_LABEL("psv_purge_jbn_port_mgr"), uid);
    // The driver's answer to Purge is not acted on here; it goes to psv_purge_end, which decides
    // the result.
    return data_steps::run_call<IJBN1ArchDat, CJBNPort::ArchConnect>(
        frame, data_steps::archive_steps(), [](IJBN1ArchDat& d) { return d.Purge(); },
        [&](IJBN1ArchDat* driver, HRESULT answer)
        {
            // If the frame never runs its step, ended keeps this value and owed stays false, so
            // log_purge returns the frame's own answer and writes no entry.
            HRESULT ended = E_UNEXPECTED;
            bool owed = false;
            // An update transaction, unlike the end step of the other requests, because it stores
            // the purge's record. A failing end step aborts it.
            const HRESULT hr = run_archive_method(
                kPerformanceFacet, "PSVPurge", m_state->performanceToken,
                ZP_TX_LABEL("psv_purge_jbn_port_mgr"), uid,
                [&](Transaction& tx, CJBNPort& port)
                {
                    ended = port.psv_purge_end(tx, driver, answer);
                    // Only a purge whose end step succeeded is to be logged.
                    owed = SUCCEEDED(ended);
                    return ended;
                },
                true);
            // Called after the frame has returned, so the outcome of the transaction is known by
            // now.
            return log_purge(uid, owed, hr, ended);
        });
}

// The driver's answer goes through map_device_error before run_call sees it, whereas the trace
// requests hand on theirs as it came.
HRESULT CPerformanceDataView::PSVFindDirInfoFirst(LONG time, JBN1ArchDirInfoStc* info)
{
    return run_request("PSVFindDirInfoFirst", ZP_TX_LABEL("psv_find_dir_info_first_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d) { return map_device_error(d.FindDirInfoFirst(time, info)); });
}

// The record is input as well as output: the servant fills it from the entry the client sent, and
// the driver writes the next one over it.
HRESULT CPerformanceDataView::PSVFindDirInfoNext(JBN1ArchDirInfoStc* info)
{
    return run_request("PSVFindDirInfoNext", ZP_TX_LABEL("psv_find_dir_info_next_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d) { return map_device_error(d.FindDirInfoNext(info)); });
}

// Only places the request. The handle it gives is what PSVReadSumTrace takes to fetch the trace,
// and the other trace requests pair with their readers in the same way.
HRESULT CPerformanceDataView::PSVReqSumTrace(LONG start, LONG stop, SHORT statId, SHORT* handle)
{
    return run_request("PSVReqSumTrace", ZP_TX_LABEL("psv_req_sum_trace_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d) { return d.ReqSumTrace(start, stop, statId, handle); });
}

// Runs as a single read step on the port, with no driver request and so no end step.
HRESULT CPerformanceDataView::PSVReadSumTrace(SHORT handle, JBN1ArchSumTraceStc* trace)
{
    return run_data(
        "PSVReadSumTrace", ZP_TX_LABEL("psv_read_sum_trace_jbn_port_mgr"),
        [&](Transaction& tx, CJBNPort& port) { return port.psv_read_sum_trace(tx, handle, trace); }, true,
        TransactionKind::ReadOnly);
}

HRESULT CPerformanceDataView::PSVReqTimeTrace(LONG start, LONG stop, ULONG interval, SHORT statId,
                                              double freq, SHORT* handle)
{
    return run_request("PSVReqTimeTrace", ZP_TX_LABEL("psv_req_time_trace_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d)
                       { return d.ReqTimeTrace(start, stop, interval, statId, freq, handle); });
}

HRESULT CPerformanceDataView::PSVReadTimeTrace(SHORT handle, JBN1ArchTimeTraceStc* trace)
{
    return run_data(
        "PSVReadTimeTrace", ZP_TX_LABEL("psv_read_time_trace_jbn_port_mgr"),
        [&](Transaction& tx, CJBNPort& port) { return port.psv_read_time_trace(tx, handle, trace); }, true,
        TransactionKind::ReadOnly);
}

HRESULT CPerformanceDataView::PSVReqMultTrace(LONG start, LONG stop, ULONG interval, SHORT statId,
                                              SHORT* handle)
{
    return run_request("PSVReqMultTrace", ZP_TX_LABEL("psv_req_mult_trace_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d)
                       { return d.ReqMultTrace(start, stop, interval, statId, handle); });
}

// The handle goes in as well as out: the driver receives the client's current value and may
// replace it.
HRESULT CPerformanceDataView::PSVReqMultTraceNext(SHORT* handle)
{
    return run_request("PSVReqMultTraceNext", ZP_TX_LABEL("psv_req_mult_trace_next_jbn_port_mgr"),
                       [&](IJBN1ArchDat& d) { return d.ReqMultTraceNext(handle); });
}

// Also the first half of the registered close, so it has to work with nothing but the remembered
// state.
HRESULT CPerformanceDataView::PSVAbortMultTrace()
{
    return run_request("PSVAbortMultTrace", ZP_TX_LABEL("psv_abort_mult_trace_jbn_port_mgr"),
                       [](IJBN1ArchDat& d) { return d.AbortMultTrace(); });
}

HRESULT CPerformanceDataView::PSVReadMultTrace(SHORT handle, JBN1ArchMultTraceStc* trace)
{
    return run_data(
        "PSVReadMultTrace", ZP_TX_LABEL("psv_read_mult_trace_jbn_port_mgr"),
        [&](Transaction& tx, CJBNPort& port) { return port.psv_read_mult_trace(tx, handle, trace); }, true,
        TransactionKind::ReadOnly);
}

HRESULT CPerformanceDataView::PSVReadMultDayTimeWindow(SHORT handle, JBN1ArchMultDTWTraceStc* trace)
{
    return run_data(
        "PSVReadMultDayTimeWindow", ZP_TX_LABEL("psv_read_mult_day_time_window_jbn_port_mgr"),
        [&](Transaction& tx, CJBNPort& port)
        { return port.psv_read_mult_day_time_window(tx, handle, trace); },
        true, TransactionKind::ReadOnly);
}

// The handle goes to PSVReadMultDayTimeWindow, not to PSVReadMultTrace, although both requests are
// for multiple traces.
HRESULT CPerformanceDataView::PSVReqMultDayTimeWindowTrace(LONG start, LONG stop, ULONG windowOpen,
                                                           ULONG windowClose, SHORT statId, SHORT* handle)
{
    return run_request(
        "PSVReqMultDayTimeWindowTrace", ZP_TX_LABEL("psv_req_mult_day_time_window_trace_jbn_port_mgr"),
        [&](IJBN1ArchDat& d)
        { return d.ReqMultDayTimeWindowTrace(start, stop, windowOpen, windowClose, statId, handle); });
}

// Runs without the connection test of run_data, on the port of the remembered uid. The records
// buffer must have room for all the port may write; the servant passes kPortPlanSlots entries.
HRESULT CPerformanceDataView::PSVGetMonitoringPlan(const MONITORING_PLAN_REV_TAG& revision, LONG& size,
                                                   MONITORING_PLAN_MEAS_SHORT_TAG* records)
{
    // Cleared first, so that a port that is not found gives an empty list and not the caller's old
    // number.
    size = 0;
    return run_archive_method(
        kPerformanceFacet, "PSVGetMonitoringPlan", 0, ZP_TX_LABEL("get_psv_plan_jbn_port_mgr"),
        m_state->remembered_uid(),
        [&](Transaction& tx, CJBNPort& port)
        { return port.mv_get_monitoring_plan(tx, revision, size, records); },
        false);
}

HRESULT CPerformanceDataView::PurgePerformance(LONG token, LONG uid, LONG& time)
{
    // Tested before anything else. A refusal here returns before time is cleared, so the caller's
    // value is left as it was.
    if (const HRESULT locked = check_backup_lock(BackupLockKind::Ports, uid); FAILED(locked))
        return locked;
    time = 0;
    LONG stored = 0;
    bool reached = false;
    // The driver object readied in a committed transaction, the unit's connect, purge and disconnect
    // outside any, the purge recorded in a transaction of its own and logged after it.
    CJBNPort::ArchPurge step;
    HRESULT hr = run_archive_method(
        "IJBNPortProperties", "PurgePerformance", token, ZP_TX_LABEL("purge_performance_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        {
            // Noted on entry, so that time is filled from stored only if a port was found.
            reached = true;
            // When begin fails there is no unit work to wait for, so the end step runs at once in
            // the same transaction and its answer becomes the frame's.
            if (FAILED(port.purge_performance_begin(tx, step)))
                return port.purge_performance_end(tx, step, stored);
            return S_OK;
        },
        true);
    // Both tests are needed: a begin step that failed may still end in a success code, and then
    // only the missing object shows that there is no unit to call.
    if (SUCCEEDED(hr) && step.object)
    {
        // Runs between the two frames, with no transaction of this method open. Its outcome is
        // kept in step, where the end step below finds it.
        CJBNPort::purge_unit(step);
        // Stays in place when the second frame does not reach the port; owed is then false and hr
        // passes through log_purge unchanged.
        HRESULT ended = E_UNEXPECTED;
        bool owed = false;
        hr = run_archive_method(
            "IJBNPortProperties", "PurgePerformance", token, ZP_TX_LABEL("purge_performance_jbn_port_mgr"),
            uid,
            [&](Transaction& tx, CJBNPort& port)
            {
                ended = port.purge_performance_end(tx, step, stored);
                // Whether an entry is owed is read from the step and not from the success of the
                // end step, as PSVPurge does it.
                owed = data_steps::archive_purge_owes_log(step);
                return ended;
            },
            true);
        // Comes after the frame has closed, and may turn a success into 0x80044018 although the
        // purge itself is already recorded.
        hr = log_purge(uid, owed, hr, ended);
    }
    // Written on failure too, as long as the step ran: the client then gets whatever the end step
    // stored, or 0.
    if (reached)
        time = stored;
    return hr;
}

void register_performance_data_close()
{
    // The abort must come first: it is a request over the connection, and the connection test
    // would turn it away after the disconnect. Its result is dropped, so the disconnect runs in
    // either case.
    register_family_close(PortFamily::Performance,
                          [](CPortManagerState& state)
                          {
                              CPerformanceDataView view(state);
                              (void)view.PSVAbortMultTrace();
                              (void)view.PSVDisconnect();
                          });
}

// --- the facet ---

namespace
{
namespace B = Zephrin::Brenmarsh;

// Reads kJBN1MaxArchPoints values whatever the trace's own point count is, so the pointer must
// lead to an array of at least that length.
B::DoubleSeq arch_points(const double* values)
{
    return B::DoubleSeq(values, values + kJBN1MaxArchPoints);
}

// An archive trace record on the wire: the fields every kind carries, then those of its kind (a series'
// trace number and count, an interval, a day's time window, one frequency with its times). The records that
// are no series carry their scan count in numTraces.
template <class Wire, class Trace> Wire arch_trace_to_wire(const Trace& t)
{
    // The branches below are chosen at compile time by the fields the wire type has. A branch not
    // taken is not compiled for that type, so a record needs only the members its own kind uses.
    Wire out;
    out.dataValid = t.nDataValid;
    out.startTime = t.StartTime;
    out.stopTime = t.StopTime;
    out.startMonPlanMajRev = static_cast<short>(t.uStartMonPlanMajRev);
    out.stopMonPlanMajRev = static_cast<short>(t.uStopMonPlanMajRev);
    out.statID = t.nStatID;
    out.numDataPnts = static_cast<short>(t.uNumDataPnts);
    out.stat = arch_points(t.dwStat);
    // Only a series has traceNo. There numTraces is the length of the series and the scans get a
    // field of their own.
    if constexpr (requires { out.traceNo; })
    {
        out.traceNo = static_cast<short>(t.uTraceNo);
        out.numTraces = static_cast<short>(t.uNumTraces);
        out.numJBNScans = static_cast<int>(t.ulNumJBNScans);
    }
    else
        out.numTraces = static_cast<int>(t.ulNumJBNScans);
    if constexpr (requires { out.intervalTime; })
        out.intervalTime = static_cast<int>(t.ulIntervalTime);
    if constexpr (requires { out.windowOpen; })
    {
        out.windowOpen = static_cast<int>(t.ulWindowOpen);
        out.windowClose = static_cast<int>(t.ulWindowClose);
    }
    // The member dwFreq differs by kind: a single number in the record that carries times, an
    // array of points in the others.
    if constexpr (requires { out.time; })
    {
        out.freq = t.dwFreq;
        out.time = B::ArchTimeSeq(t.dwTime, t.dwTime + kJBN1MaxArchPoints);
    }
    else
        out.freq = arch_points(t.dwFreq);
    return out;
}

B::ArchDirInfo_t dir_info_to_wire(const JBN1ArchDirInfoStc& d)
{
    // Filled by position, so the order must match the fields of the wire type; dir_info_from_wire
    // sets the same fields by name.
    return {d.Reserved,
            d.nDataValid,
            d.BeginTime,
            d.EndTime,
            static_cast<short>(d.uBeginMonPlanMajRev),
            static_cast<short>(d.uEndMonPlanMajRev),
            static_cast<int>(d.ulIntervalTime),
            static_cast<short>(d.uNumDataPnts)};
}

JBN1ArchDirInfoStc dir_info_from_wire(const B::ArchDirInfo_t& d)
{
    JBN1ArchDirInfoStc r{};
    r.Reserved = d.reserved;
    r.nDataValid = d.dataValid;
    r.BeginTime = d.beginTime;
    r.EndTime = d.endTime;
    // Undoes the cast made on the way out: revision 40000 travels as the short -25536 and becomes
    // 40000 again here.
    r.uBeginMonPlanMajRev = static_cast<USHORT>(d.beginMonPlanMajRev);
    r.uEndMonPlanMajRev = static_cast<USHORT>(d.endMonPlanMajRev);
    r.ulIntervalTime = static_cast<ULONG>(d.intervalTime);
    r.uNumDataPnts = static_cast<USHORT>(d.numDataPoints);
    return r;
}

// Gives each wire call to the view and returns its HRESULT as the int result, so a failure reaches
// the client as an ordinary answer together with the out values.
class CPerformanceDataServant final : public B::IPerformanceDataView
{
public:
    explicit CPerformanceDataServant(std::shared_ptr<CPortManagerState> state)
        : m_state(std::move(state)), m_view(*m_state)
    {
    }

    int PSVCheckConnection(const Ice::Current&) override { return m_view.PSVCheckConnection(); }
    int PSVConnect(int token, int uid, const Ice::Current&) override { return m_view.PSVConnect(token, uid); }
    int PSVDisconnect(const Ice::Current&) override { return m_view.PSVDisconnect(); }
    int PSVPurge(const Ice::Current&) override { return m_view.PSVPurge(); }
    int PSVFindDirInfoFirst(int time, B::ArchDirInfo_t& out, const Ice::Current&) override
    {
        // Zeroed because it is converted and sent even after a failure; the trace readers below do
        // the same with their records.
        JBN1ArchDirInfoStc info{};
        const HRESULT hr = m_view.PSVFindDirInfoFirst(time, &info);
        out = dir_info_to_wire(info);
        return hr;
    }
    int PSVFindDirInfoNext(B::ArchDirInfo_t in, B::ArchDirInfo_t& out, const Ice::Current&) override
    {
        // Starts from the client's entry and not from zeros, so after a failure the client gets
        // that entry back unless the call changed it.
        JBN1ArchDirInfoStc info = dir_info_from_wire(in);
        const HRESULT hr = m_view.PSVFindDirInfoNext(&info);
        out = dir_info_to_wire(info);
        return hr;
    }
    int PSVReqSumTrace(int start, int stop, short stat, short& handle, const Ice::Current&) override
    {
        return m_view.PSVReqSumTrace(start, stop, stat, &handle);
    }
    int PSVReadSumTrace(short handle, B::ArchSumTrace_t& out, const Ice::Current&) override
    {
        JBN1ArchSumTraceStc t{};
        const HRESULT hr = m_view.PSVReadSumTrace(handle, &t);
        out = arch_trace_to_wire<B::ArchSumTrace_t>(t);
        return hr;
    }
    int PSVReqTimeTrace(int start, int stop, int interval, short stat, double freq, short& handle,
                        const Ice::Current&) override
    {
        return m_view.PSVReqTimeTrace(start, stop, static_cast<ULONG>(interval), stat, freq, &handle);
    }
    int PSVReadTimeTrace(short handle, B::ArchTimeTrace_t& out, const Ice::Current&) override
    {
        JBN1ArchTimeTraceStc t{};
        const HRESULT hr = m_view.PSVReadTimeTrace(handle, &t);
        out = arch_trace_to_wire<B::ArchTimeTrace_t>(t);
        return hr;
    }
    int PSVReqMultTrace(int start, int stop, int interval, short stat, short& handle,
                        const Ice::Current&) override
    {
        return m_view.PSVReqMultTrace(start, stop, static_cast<ULONG>(interval), stat, &handle);
    }
    int PSVReqMultTraceNext(short in, short& out, const Ice::Current&) override
    {
        // A copy, since the client's value comes in one parameter and the answer leaves in
        // another. If the driver writes nothing, out repeats the incoming handle.
        SHORT handle = in;
        const HRESULT hr = m_view.PSVReqMultTraceNext(&handle);
        out = handle;
        return hr;
    }
    int PSVAbortMultTrace(const Ice::Current&) override { return m_view.PSVAbortMultTrace(); }
    int PSVReadMultTrace(short handle, B::ArchMultTrace_t& out, const Ice::Current&) override
    {
        JBN1ArchMultTraceStc t{};
        const HRESULT hr = m_view.PSVReadMultTrace(handle, &t);
        out = arch_trace_to_wire<B::ArchMultTrace_t>(t);
        return hr;
    }
    int PSVReadMultDayTimeWindow(short handle, B::ArchMultDTWTrace_t& out, const Ice::Current&) override
    {
        JBN1ArchMultDTWTraceStc t{};
        const HRESULT hr = m_view.PSVReadMultDayTimeWindow(handle, &t);
        out = arch_trace_to_wire<B::ArchMultDTWTrace_t>(t);
        return hr;
    }
    int PSVReqMultDayTimeWindowTrace(int start, int stop, int open, int close, short stat, short& handle,
                                     const Ice::Current&) override
    {
        return m_view.PSVReqMultDayTimeWindowTrace(start, stop, static_cast<ULONG>(open),
                                                   static_cast<ULONG>(close), stat, &handle);
    }
    int PSVGetMonitoringPlan(B::MONITORING_PLAN_REV_TAG revision, int& size, B::PlanMeasShortSeq& plan,
                             const Ice::Current&) override
    {
        // Room for a full plan is made beforehand, because the port writes through a bare pointer
        // and cannot enlarge the buffer.
        std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> records(kPortPlanSlots);
        LONG count = 0;
        const HRESULT hr = m_view.PSVGetMonitoringPlan(plan_rev_from_wire(revision), count, records.data());
        // The size the client sees is the return value of the conversion, which also fills plan;
        // it is set even when hr is a failure.
        size = plan_short_list_to_wire(records, count, plan);
        return hr;
    }

private:
    // Declared before m_view on purpose: the view is built from *m_state, which must exist by
    // then, and is destroyed before it.
    std::shared_ptr<CPortManagerState> m_state;
    CPerformanceDataView m_view;
};
} // namespace

void add_performance_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state)
{
    static std::once_flag registered;
    // The close belongs to the family and not to one object, so later facets skip the registration
    // and only add their servant.
    std::call_once(registered, register_performance_data_close);
    made.facets[std::string(kPerformanceFacet)] = std::make_shared<CPerformanceDataServant>(std::move(state));
}
} // namespace zp::server
