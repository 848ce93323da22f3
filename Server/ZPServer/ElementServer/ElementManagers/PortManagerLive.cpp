// IWendleData of the port manager: the live family's methods and its facet.
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerLive.h"

#include "Server/ZPServer/ElementServer/ElementManagers/DataConnectionCount.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanRecordWire.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortFamilyFrame.h"

#include "BRENMARSHLibLiveData.h"

#include <Ice/Current.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using M = ManagerClass;

// Carries live monitoring calls from the Ice facet to the port. CLiveDataServant turns wire types
// into native ones, and CLiveData runs each call as one or more steps in port frames, with the
// unit called between transactions for connect, disconnect and the push requests. The servant and
// CLiveData work on one shared CPortManagerState: MVConnect records the connection there, and
// MVDisconnect accepts only that one. A close handler registered with the first facet halts and
// disconnects what is still remembered.
constexpr std::string_view kLiveFacet = "IWendleData";

// One count for the whole process, shared by the manager objects. It rises at the end of a
// successful MVConnect and falls at the end of a successful MVDisconnect, so a failed call leaves
// it as it was.
CDataConnectionCount g_liveConnections;

// The frame of a connection-id method (no rights, lookup with the port check of the kind, no status).
ElementMethodOptions connection_options(TransactionKind kind = TransactionKind::Update)
{
    ElementMethodOptions options;
    options.kind = kind;
    return options;
}

HRESULT run_live_method(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                        const data_steps::PortStep& op, const ElementMethodOptions& options = {})
{
    return run_port_method(kLiveFacet, method, token, label, uid, op, options);
}
// The frame of the live family's steps.
data_steps::PortFrame live_frame(std::string_view method, LONG token, const TransactionLabel& label, LONG uid)
{
    return port_frame(kLiveFacet, method, token, label, uid);
}
// A push request in the shared steps (a retired object made anew first; the answer mapped in a read
// transaction).
HRESULT run_live_request(std::string_view method, const TransactionLabel& label, ULONG connectionId, LONG uid,
                         const std::function<HRESULT(IJBN1MonDat&)>& request)
{
    // Token 0, as the request methods receive no token from their caller. The same frame serves
    // the steps of run_call and the closing step below.
    const data_steps::PortFrame frame = live_frame(method, 0, label, uid);
    return data_steps::run_call<IJBN1MonDat, CJBNPort::LiveConnect>(
        frame, data_steps::live_steps(connectionId), request,
        [&](IJBN1MonDat* driver, HRESULT answer)
        {
            // The port gets both the driver that was called and its answer, since the call itself
            // ran outside this transaction.
            return frame([&](Transaction& tx, CJBNPort& port)
                         { return port.mv_request_end(tx, connectionId, driver, answer); },
                         true, TransactionKind::ReadOnly);
        });
}
} // namespace

HRESULT CLiveData::MVCheckConnection(ULONG connectionId, LONG uid)
{
    // Starts from the options of a connection-id method and switches off the abort, so a failing
    // answer does not roll back what the check stored in its update transaction.
    return run_live_method(
        "MVCheckConnection", 0, ZP_TX_LABEL("mv_check_connection_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.mv_check_connection(tx, connectionId); },
        []
        {
            auto options = connection_options();
            options.abortOnFailure = false;
            return options;
        }());
}

HRESULT CLiveData::MVConnect(LONG token, const MonPorts_t& ports, USHORT queueSize, ULONG& connectionId)
{
    // Runs ahead of the count check, so a call refused with E_INVALIDARG has passed through it
    // too.
    m_state->begin_connect(PortFamily::Live);
    // Must precede the read of PortID[0], which means nothing with no entries. The upper bound
    // also catches negative wire counts: -1 arrives here as 65535 and is refused.
    if (ports.numPorts == 0 || ports.numPorts > kJBN1MaxMonPorts)
        return E_INVALIDARG;
    // The first entry's uid selects the port for both steps and is the one remembered for the
    // final release.
    const LONG uid = ports.PortID[0];
    // Kept local until every step has succeeded, so a failed connect leaves the caller's
    // connectionId untouched.
    ULONG id = 0;
    // The slot is reserved and committed before the unit is called, and opened (or freed) in a transaction
    // of its own afterwards: no write lock is held while the unit answers.
    CJBNPort::LiveConnect step;
    HRESULT hr = run_live_method("MVConnect", token, ZP_TX_LABEL("mv_connect_jbn_port_mgr"), uid,
                                 [&](Transaction& tx, CJBNPort& port)
                                 { return port.mv_connect_begin(tx, ports, id, queueSize, step); });
    if (FAILED(hr))
        return hr;
    // With no object left by the first step there is no unit to call, and the id it handed out
    // already stands.
    if (step.object)
    {
        hr = data_steps::connect(
            live_frame("MVConnect", token, ZP_TX_LABEL("mv_connect_jbn_port_mgr"), uid), step,
            [&](Transaction& tx, CJBNPort& port) { return port.mv_connect_end(tx, step); });
        if (FAILED(hr))
            return hr;
    }
    connectionId = id;
    // Reached only when the connection is complete. Remembering and counting belong together,
    // because MVDisconnect reverses both.
    m_state->connected(PortFamily::Live, uid, static_cast<LONG>(id));
    g_liveConnections.opened();
    return hr;
}

HRESULT CLiveData::MVDisconnect(ULONG connectionId, LONG uid)
{
    // Checked before any frame is opened. The family is compared as well as the id, because ids
    // are plain slot numbers: slot 2 of another family would otherwise pass for live slot 2.
    if (!m_state->is_connected() || m_state->last_family() != PortFamily::Live ||
        static_cast<LONG>(connectionId) != m_state->remembered_connection())
        return ZPS_E_NOT_CONNECTED;
    // The slot is freed and committed first; the unit is called after.
    zp::com::ComPtr<IJBN1MonDat> object;
    const HRESULT hr = run_live_method("MVDisconnect", 0, ZP_TX_LABEL("mv_disconnect_jbn_port_mgr"), uid,
                                       [&](Transaction& tx, CJBNPort& port)
                                       { return port.mv_release(tx, connectionId, object); });
    // Decided by the object alone, not by hr. The unit's answer is dropped, so the result of the
    // method comes only from the release.
    if (object)
        (void)object->Disconnect();
    // A disconnect that found no port closed nothing: the connection stays this object's.
    if (FAILED(hr))
        return hr;
    m_state->disconnected(PortFamily::Live);
    g_liveConnections.closed();
    return S_OK;
}

HRESULT CLiveData::MVGetMonitoringPlan(LONG uid, LONG token, const MONITORING_PLAN_REV_TAG& revision,
                                       LONG& size, MONITORING_PLAN_MEAS_SHORT_TAG* records)
{
    // Zeroed before the frame, so a call refused there reports no records.
    size = 0;
    ElementMethodOptions options;
    options.abortOnFailure = false;
    return run_live_method(
        "MVGetMonitoringPlan", token, ZP_TX_LABEL("get_monitoring_plan_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        { return port.mv_get_monitoring_plan(tx, revision, size, records); },
        options);
}

HRESULT CLiveData::MVHaltMultTrace(ULONG connectionId, LONG uid)
{
    // A read transaction, so halting stores nothing. Freeing the slot is left to MVDisconnect.
    return run_live_method(
        "MVHaltMultTrace", 0, ZP_TX_LABEL("mv_halt_mult_trace_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.mv_halt_mult_trace(tx, connectionId); },
        connection_options(TransactionKind::ReadOnly));
}

HRESULT CLiveData::MVReadTrace(ULONG connectionId, LONG uid, USHORT* numTrace, USHORT* numPoints,
                               double* base, double* step, ULONG* packed, MonDataInfo_t* info, SHORT mode,
                               USHORT* tracesInQueue)
{
    // The caller's pointers go straight through to the port within the frame, so the buffers must
    // stay valid and full-sized until this returns.
    return run_live_method(
        "MVReadTrace", 0, ZP_TX_LABEL("mv_read_trace_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        {
            return port.mv_read_trace(tx, connectionId, numTrace, numPoints, base, step, packed, info, mode,
                                      tracesInQueue);
        },
        connection_options(TransactionKind::ReadOnly));
}

HRESULT CLiveData::MVReqMultTrace(ULONG connectionId, LONG uid, ULONG intervalTime)
{
    // Supplies only the driver call. run_live_request provides the driver, which may have been
    // made anew, and hands the answer to the port.
    return run_live_request(
        "MVReqMultTrace", ZP_TX_LABEL("mv_req_mult_trace_jbn_port_mgr"), connectionId, uid,
        [intervalTime](IJBN1MonDat& driver) { return driver.ReqMultTrace(intervalTime); });
}

HRESULT CLiveData::MVReqSnglTrace(ULONG connectionId, LONG uid)
{
    return run_live_request("MVReqSnglTrace", ZP_TX_LABEL("mv_req_sngl_trace_jbn_port_mgr"), connectionId,
                            uid, [](IJBN1MonDat& driver) { return driver.ReqSnglTrace(); });
}

void register_live_data_close()
{
    register_family_close(PortFamily::Live,
                          [](CPortManagerState& state)
                          {
                              CLiveData live(state);
                              // Copied before the disconnect, which changes the remembered
                              // connection. The halt comes first, while the id still names a slot,
                              // and its failure does not stop the disconnect.
                              const auto id = static_cast<ULONG>(state.remembered_connection());
                              (void)live.MVHaltMultTrace(id, state.remembered_uid());
                              (void)live.MVDisconnect(id, state.remembered_uid());
                          });
}

long open_live_data_connections()
{
    return g_liveConnections.open();
}

// --- the facet ---

namespace
{
class CLiveDataServant final : public B::IWendleData
{
public:
    explicit CLiveDataServant(std::shared_ptr<CPortManagerState> state)
        : m_state(std::move(state)), m_live(*m_state)
    {
    }

    int MVCheckConnection(int connectionID, int uid, const Ice::Current&) override
    {
        return m_live.MVCheckConnection(static_cast<ULONG>(connectionID), uid);
    }
    int MVConnect(int token, B::MonPorts_t ports, short queueSize, int& connectionID,
                  const Ice::Current&) override
    {
        // Zeroed first, as the wire sequences may be shorter than the arrays: 3 entries fill slots
        // 0 to 2 and leave 3 to 7 at zero. Of 10 entries only the first 8 are copied.
        MonPorts_t record{};
        record.numPorts = static_cast<USHORT>(ports.numPorts);
        std::copy_n(ports.jbnID.begin(), std::min<std::size_t>(ports.jbnID.size(), 8), record.jbnID);
        std::copy_n(ports.PortID.begin(), std::min<std::size_t>(ports.PortID.size(), 8), record.PortID);
        // Stays 0 when the connect fails, so the reply then carries connection id 0.
        ULONG id = 0;
        const HRESULT hr = m_live.MVConnect(token, record, static_cast<USHORT>(queueSize), id);
        connectionID = static_cast<int>(id);
        return hr;
    }
    int MVDisconnect(int connectionID, int uid, const Ice::Current&) override
    {
        return m_live.MVDisconnect(static_cast<ULONG>(connectionID), uid);
    }
    int MVGetMonitoringPlan(int uid, int token, B::MONITORING_PLAN_REV_TAG revision, int, int& size,
                            B::PlanMeasShortSeq& plan, const Ice::Current&) override
    {
        // Sized by the server's own slot count. The size the caller sends is ignored.
        std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> records(kPortPlanSlots);
        LONG count = 0;
        const HRESULT hr =
            m_live.MVGetMonitoringPlan(uid, token, plan_rev_from_wire(revision), count, records.data());
        // Converted after a failure too, with the count that MVGetMonitoringPlan zeroed at its
        // start.
        size = plan_short_list_to_wire(records, count, plan);
        return hr;
    }
    int MVHaltMultTrace(int connectionID, int uid, const Ice::Current&) override
    {
        return m_live.MVHaltMultTrace(static_cast<ULONG>(connectionID), uid);
    }
    int MVReadTrace(int connectionID, int uid, short, short mode, short& numTraceOut, short& numPoints,
                    B::DoubleSeq& base, B::DoubleSeq& step, B::PackedValueSeq& packed,
                    B::MonDataInfoSeq& info, short& numTraces, const Ice::Current&) override
    {
        // The driver writes the reply's own buffers, with room for every trace of a set; they are cut to
        // what it wrote afterwards.
        base.assign(kJBN1MaxMonTraces, 0.0);
        step.assign(kJBN1MaxMonTraces, 0.0);
        packed.assign(std::size_t{kJBN1MaxMonTraces} * kJBN1PackedWords, 0);
        MonDataInfo_t records[kJBN1MaxMonTraces] = {};
        USHORT traces = 0;
        USHORT points = 0;
        USHORT waiting = 0;
        const HRESULT hr =
            m_live.MVReadTrace(static_cast<ULONG>(connectionID), uid, &traces, &points, base.data(),
                               step.data(), reinterpret_cast<ULONG*>(packed.data()), records, mode, &waiting);
        // The bound keeps the resizes below from growing the buffers and the loop inside records.
        // With 3 traces, base and step keep 3 values, packed keeps 3 * kJBN1PackedWords, and info
        // gets 3 entries; with 0, all four end empty.
        const std::size_t n = std::min<std::size_t>(traces, kJBN1MaxMonTraces);
        base.resize(n);
        step.resize(n);
        packed.resize(n * kJBN1PackedWords);
        info.clear();
        info.reserve(n);
        for (std::size_t t = 0; t < n; ++t)
        {
            const MonDataInfo_t& r = records[t];
            // Filled by position, so the order must follow the fields of the wire structure.
            info.push_back({static_cast<short>(r.nNumDataPnts),
                            static_cast<short>(r.usJBNID),
                            static_cast<short>(r.usPortID),
                            r.dwTestPntComp,
                            {static_cast<short>(r.MonPlanRev.uMajorRevNo),
                             static_cast<short>(r.MonPlanRev.uMinorRevNo)}});
        }
        // Sends the bounded n rather than the driver's count, so it matches the sequence lengths.
        numTraceOut = static_cast<short>(n);
        // Unsigned 16-bit values travel as signed shorts: 40000 goes out as -25536, and a cast
        // back to unsigned restores it.
        numPoints = static_cast<short>(points);
        numTraces = static_cast<short>(waiting);
        return hr;
    }
    int MVReqMultTrace(int connectionID, int uid, int intervalTime, const Ice::Current&) override
    {
        return m_live.MVReqMultTrace(static_cast<ULONG>(connectionID), uid, static_cast<ULONG>(intervalTime));
    }
    int MVReqSnglTrace(int connectionID, int uid, const Ice::Current&) override
    {
        return m_live.MVReqSnglTrace(static_cast<ULONG>(connectionID), uid);
    }

private:
    // Must stay declared before m_live. Members are built in declaration order, and m_live takes a
    // pointer to the state held here. The shared ownership keeps that state alive as long as the
    // servant.
    std::shared_ptr<CPortManagerState> m_state;
    CLiveData m_live;
};
} // namespace

void add_live_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state)
{
    // The close handler is registered once per process, however many manager objects are made.
    // call_once also holds back a concurrent caller until the registration is done, so no facet is
    // added before it.
    static std::once_flag registered;
    std::call_once(registered, register_live_data_close);
    made.facets[std::string(kLiveFacet)] = std::make_shared<CLiveDataServant>(std::move(state));
}
} // namespace zp::server
