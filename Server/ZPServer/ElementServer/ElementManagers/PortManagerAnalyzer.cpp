// ISpectrumAnalyzerData of the port manager: the analyzer's methods and its facet.
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerAnalyzer.h"

#include "Server/ZPServer/ElementServer/ElementManagers/DataConnectionCount.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortFamilyFrame.h"

#include "BRENMARSHLibAnalyzer.h"

#include <Ice/Current.h>

#include <algorithm>
#include <mutex>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// Carries the spectrum analyzer calls of one manager object from the wire to the port and its
// driver object and back. The servant converts ids and records and calls CAnalyzerData, which runs
// each call as one or more steps on the port found by uid; the calls of the method table go
// through data_steps, with the driver called between the steps. SAConnect stores family, uid and
// id in the shared CPortManagerState; SADisconnect and the registered close read that state back,
// so they act only on a connection made before. The process-wide connection count changes in
// SAConnect and SADisconnect alone.
constexpr std::string_view kAnalyzerFacet = "ISpectrumAnalyzerData";

// One counter for all manager objects of the process, unlike the state, which belongs to a single
// object.
CDataConnectionCount g_analyzerConnections;

void count_analyzer_connection(bool open)
{
    if (open)
        g_analyzerConnections.opened();
    else
        g_analyzerConnections.closed();
}

// Binds the facet name and folds the two flags into step options. A caller that leaves out the
// kind gets an update transaction; of the callers here only SAReadTrace asks for a read-only one.
HRESULT run_analyzer_method(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                            const data_steps::PortStep& op, bool abortOnFailure,
                            TransactionKind kind = TransactionKind::Update)
{
    return run_port_method(kAnalyzerFacet, method, token, label, uid, op, step_options(abortOnFailure, kind));
}

// The frame of the analyzer's steps.
data_steps::PortFrame analyzer_frame(std::string_view method, LONG token, const TransactionLabel& label,
                                     LONG uid)
{
    return port_frame(kAnalyzerFacet, method, token, label, uid);
}
} // namespace

// The id goes to the port without being compared with the remembered one, so a connection opened
// through another object can be checked too. A failing answer does not abort the transaction.
HRESULT CAnalyzerData::SACheckConnection(ULONG connectionId, LONG uid)
{
    return run_analyzer_method(
        "SACheckConnection", 0, ZP_TX_LABEL("sa_check_connection_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.sa_check_connection(tx, connectionId); }, false);
}

HRESULT CAnalyzerData::SAConnect(LONG token, LONG uid, USHORT numTraces, ULONG& connectionId)
{
    // Nothing below takes this mark back, so it stays even when the connect fails.
    m_state->begin_connect(PortFamily::Analyzer);
    ULONG id = 0;
    // The slot is reserved and committed before the unit is called, and opened (or freed) in a transaction
    // of its own afterwards: no write lock is held while the unit answers.
    CJBNPort::SaConnect step;
    HRESULT hr = run_analyzer_method(
        "SAConnect", token, ZP_TX_LABEL("sa_connect_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.sa_connect_begin(tx, &id, numTraces, step); },
        false);
    // Handed out before the failure test, so the caller's reference is written on every path: 0
    // when no port was found and the step never ran.
    connectionId = id;
    if (FAILED(hr))
        return hr;
    // Without an object there is no unit to call, and the successful begin step alone makes the
    // connection.
    if (step.object)
    {
        hr = data_steps::connect(
            analyzer_frame("SAConnect", token, ZP_TX_LABEL("sa_connect_jbn_port_mgr"), uid), step,
            [&](Transaction& tx, CJBNPort& port) { return port.sa_connect_end(tx, step); });
        // Returning before connected() and the count keeps a failed connect both unremembered and
        // uncounted.
        if (FAILED(hr))
            return hr;
    }
    m_state->connected(PortFamily::Analyzer, uid, static_cast<LONG>(id));
    count_analyzer_connection(true);
    return hr;
}

HRESULT CAnalyzerData::SADisconnect(ULONG connectionId, LONG uid)
{
    // After a connect that gave id 2, SADisconnect(3) ends here without touching the port, while
    // SADisconnect(2) goes on.
    if (!m_state->is_connected() || static_cast<LONG>(connectionId) != m_state->remembered_connection())
        return ZPS_E_NOT_CONNECTED;
    // The slot is freed and committed first; the unit is called after.
    bool reached = false;
    // Filled by sa_release inside the step and used after the frame has returned. The smart
    // pointer holds the driver object across that gap and lets go of it on return.
    zp::com::ComPtr<IJBN1SA> object;
    const HRESULT hr = run_analyzer_method(
        "SADisconnect", 0, ZP_TX_LABEL("sa_disconnect_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        {
            // Set on entry to the step, because hr alone cannot tell a port that was not found
            // from a port that answered with a failure.
            reached = true;
            return port.sa_release(tx, connectionId, object);
        },
        false);
    // The unit's answer is dropped: the slot is already freed, so it could not change the outcome.
    if (object)
        (void)object->Disconnect();
    // A disconnect that found no port closed nothing: the connection stays this object's.
    if (!reached)
        return hr;
    m_state->disconnected(m_state->last_family());
    // Pairs with the count in SAConnect. A repeated disconnect stops at the first test and so is
    // not counted twice.
    count_analyzer_connection(false);
    return hr;
}

// The port fills trace and numTraces inside the step. If no port is found the step does not run
// and both keep what the caller put there, so callers should pass them zeroed.
HRESULT CAnalyzerData::SAReadTrace(ULONG connectionId, LONG uid, _SAPackedTrace* trace, SHORT mode,
                                   USHORT* numTraces)
{
    return run_analyzer_method(
        "SAReadTrace", 0, ZP_TX_LABEL("sa_read_trace_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        { return port.sa_read_trace(tx, connectionId, trace, mode, numTraces); },
        true, TransactionKind::ReadOnly);
}

namespace
{
// A pass-through call in the shared steps (a retired object made anew and given back its settings first;
// the answer mapped in a read transaction).
HRESULT run_analyzer_request(std::string_view method, const TransactionLabel& label, ULONG connectionId,
                             LONG uid, bool portCheck, bool abortOnFailure,
                             const std::function<HRESULT(IJBN1SA&)>& request)
{
    // The method is recognised by its name, which the macro below makes from the table's method
    // column. Renaming that row without changing this string would silently turn the flag off.
    const bool halt = method == "SAHaltMultTrace";
    const data_steps::PortFrame frame = analyzer_frame(method, 0, label, uid);
    // The order is fixed by run_call: ready the driver, place the request on it, then hand its
    // answer to the end step below.
    return data_steps::run_call<IJBN1SA, CJBNPort::SaRenewStep>(
        frame, data_steps::analyzer_steps(connectionId, portCheck, halt, abortOnFailure), request,
        [&](IJBN1SA* driver, HRESULT answer)
        {
            // The end step receives the driver that answered along with the answer, so the port
            // can relate the two although its first transaction is long over.
            return frame([&](Transaction& tx, CJBNPort& port)
                         { return port.sa_request_end(tx, connectionId, driver, answer); },
                         abortOnFailure, TransactionKind::ReadOnly);
        });
}
} // namespace

// Turns one table row into one method. The kind column decides whether there is a value parameter
// and argument, and the op column builds the label: an op of sa_x gives "sa_x_jbn_port_mgr".
#define ZP_ANALYZER_MANAGER_DEFINE(method, op, driver, kind, T, check, abort)                                \
    HRESULT CAnalyzerData::method(ULONG connectionId, LONG uid ZP_ANALYZER_PARAM(kind, T))                   \
    {                                                                                                        \
        return run_analyzer_request(                                                                         \
            #method, ZP_TX_LABEL(#op "_jbn_port_mgr"), connectionId, uid, check, abort,                      \
            [&](IJBN1SA& d) { return invoke_analyzer_row(d, &IJBN1SA::driver ZP_ANALYZER_ARG(kind)); });     \
    }
// SAHaltMultTrace, which the registered close calls, is among the methods defined here.
ZP_ANALYZER_METHODS(ZP_ANALYZER_MANAGER_DEFINE)
#undef ZP_ANALYZER_MANAGER_DEFINE

void register_analyzer_data_close()
{
    // The halt must come first, since the disconnect frees the slot it goes through. Both results
    // are dropped, so a failed halt does not keep the disconnect from running.
    register_family_close(PortFamily::Analyzer,
                          [](CPortManagerState& state)
                          {
                              // The close is given only the state, so a short-lived CAnalyzerData
                              // is built over it; it holds nothing but the pointer to that state.
                              CAnalyzerData analyzer(state);
                              const auto id = static_cast<ULONG>(state.remembered_connection());
                              (void)analyzer.SAHaltMultTrace(id, state.remembered_uid());
                              (void)analyzer.SADisconnect(id, state.remembered_uid());
                          });
}

long open_analyzer_data_connections()
{
    return g_analyzerConnections.open();
}

// --- the facet ---

namespace
{
// The wire type of a value of the table; unsigned values travel as int.
template <class T> struct AnalyzerWire
{
    using type = T;
};
template <> struct AnalyzerWire<LONG>
{
    using type = int;
};
// A value above 0x7FFFFFFF shows as negative on the wire and is restored by the cast back:
// 0xFFFFFFFF travels as -1 and becomes 0xFFFFFFFF again.
template <> struct AnalyzerWire<ULONG>
{
    using type = int;
};
// A record cannot be converted by a plain cast, so this type also needs its own analyzer_to_wire
// below.
template <> struct AnalyzerWire<JBN1SAConfigStc>
{
    using type = B::SAConfig;
};
template <class T> using analyzer_wire_t = typename AnalyzerWire<T>::type;

template <class T> analyzer_wire_t<T> analyzer_to_wire(const T& value)
{
    return static_cast<analyzer_wire_t<T>>(value);
}
template <> B::SAConfig analyzer_to_wire(const JBN1SAConfigStc& c)
{
    // Values are placed by position, so their order must follow the fields of B::SAConfig; two
    // swapped numbers would still compile. The unsigned ones are cast because braces refuse a
    // narrowing conversion.
    return {c.nTraceMode,
            c.dwCenterFreq,
            c.dwFreqSpan,
            c.dwStartFreq,
            c.dwStopFreq,
            c.dwRefLevel,
            c.nRBW,
            c.nVBW,
            c.nDetMode,
            static_cast<int>(c.ulDwellTime),
            c.nTrigMode,
            c.dwTrigLevel,
            static_cast<int>(c.ulTrigDelay),
            static_cast<int>(c.ulTimeSpan)};
}

B::SACramTrace analyzer_trace_to_wire(const _SAPackedTrace& t)
{
    B::SACramTrace wire{t.nDataValid,
                        t.nSync,
                        t.bUncal,
                        t.dwTimeSpan,
                        t.dwTestPntComp,
                        analyzer_to_wire(t.Config),
                        t.nNumDataPnts,
                        t.dwXStart,
                        t.dwXStep,
                        t.dwXRes,
                        t.dwYBase,
                        t.dwYStep,
                        {}};
    // The whole fixed array is copied whatever nNumDataPnts says, so every trace has a sequence of
    // the same length.
    wire.ulPackedVals.assign(std::begin(t.ulPackedVals), std::end(t.ulPackedVals));
    return wire;
}

#define ZP_ANALYZER_SERVANT_None(method, T)                                                                  \
    int method(int connectionID, int uid, const Ice::Current&) override                                      \
    {                                                                                                        \
        return m_analyzer.method(static_cast<ULONG>(connectionID), uid);                                     \
    }
#define ZP_ANALYZER_SERVANT_In(method, T)                                                                    \
    int method(int connectionID, int uid, analyzer_wire_t<T> value, const Ice::Current&) override            \
    {                                                                                                        \
        return m_analyzer.method(static_cast<ULONG>(connectionID), uid, static_cast<T>(value));              \
    }
// The local starts zeroed and is converted even after a failure, so the client then gets zeros
// unless the call wrote something. The HRESULT travels as the ordinary return value.
#define ZP_ANALYZER_SERVANT_Out(method, T)                                                                   \
    int method(int connectionID, int uid, analyzer_wire_t<T>& value, const Ice::Current&) override           \
    {                                                                                                        \
        T out{};                                                                                             \
        const HRESULT hr = m_analyzer.method(static_cast<ULONG>(connectionID), uid, &out);                   \
        value = analyzer_to_wire(out);                                                                       \
        return hr;                                                                                           \
    }
// Pastes the kind column onto the macro name, so a row's kind must be spelled None, In or Out.
#define ZP_ANALYZER_SERVANT(method, op, driver, kind, T, check, abort) ZP_ANALYZER_SERVANT_##kind(method, T)

class CAnalyzerDataServant final : public B::ISpectrumAnalyzerData
{
public:
    explicit CAnalyzerDataServant(std::shared_ptr<CPortManagerState> state)
        : m_state(std::move(state)), m_analyzer(*m_state)
    {
    }

    int SACheckConnection(int connectionID, int uid, const Ice::Current&) override
    {
        return m_analyzer.SACheckConnection(static_cast<ULONG>(connectionID), uid);
    }
    int SAConnect(int token, int uid, short numTraces, int& connectionID, const Ice::Current&) override
    {
        ULONG id = 0;
        const HRESULT hr = m_analyzer.SAConnect(token, uid, static_cast<USHORT>(numTraces), id);
        connectionID = static_cast<int>(id);
        return hr;
    }
    int SADisconnect(int connectionID, int uid, const Ice::Current&) override
    {
        return m_analyzer.SADisconnect(static_cast<ULONG>(connectionID), uid);
    }
    int SAReadTrace(int connectionID, int uid, int mode, B::SACramTrace& trace, short& numTraces,
                    const Ice::Current&) override
    {
        // Zeroed first because the record is put on the wire whatever the result.
        _SAPackedTrace record{};
        USHORT waiting = 0;
        const HRESULT hr = m_analyzer.SAReadTrace(static_cast<ULONG>(connectionID), uid, &record,
                                                  static_cast<SHORT>(mode), &waiting);
        trace = analyzer_trace_to_wire(record);
        numTraces = static_cast<short>(waiting);
        return hr;
    }
    ZP_ANALYZER_METHODS(ZP_ANALYZER_SERVANT)

private:
    // Must stay declared before m_analyzer: members are built in declaration order, and m_analyzer
    // is made from *m_state. The shared pointer also keeps the state alive as long as the servant.
    std::shared_ptr<CPortManagerState> m_state;
    CAnalyzerData m_analyzer;
};

#undef ZP_ANALYZER_SERVANT
#undef ZP_ANALYZER_SERVANT_Out
#undef ZP_ANALYZER_SERVANT_In
#undef ZP_ANALYZER_SERVANT_None
} // namespace

void add_analyzer_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state)
{
    // A facet is added for each manager object, but the close is registered once per process.
    // Concurrent callers wait in call_once until the registration is done.
    static std::once_flag registered;
    std::call_once(registered, register_analyzer_data_close);
    made.facets[std::string(kAnalyzerFacet)] = std::make_shared<CAnalyzerDataServant>(std::move(state));
}
} // namespace zp::server
