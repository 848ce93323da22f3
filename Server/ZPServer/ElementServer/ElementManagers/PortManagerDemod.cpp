// IDemodulationData of the port manager: the demodulator's methods and its facet.
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerDemod.h"

#include "Server/ZPServer/ElementServer/ElementManagers/DataConnectionCount.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortFamilyFrame.h"

#include "BRENMARSHLibDemod.h"

#include <Ice/Current.h>

#include <algorithm>
#include <mutex>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// The servant is published under this name and the method frames are given the same name, so the
// two cannot drift apart as long as both use the constant.
constexpr std::string_view kDemodFacet = "IDemodulationData";

// Shared by all manager objects of the process. Each successful DemodConnect raises it once and
// each DemodDisconnect that passes the own-connection test lowers it once; a new exit path in
// either method has to keep that pairing.
CDataConnectionCount g_demodConnections;

// Binds the facet name for methods that need one visit to the port. Only DemodConnect passes a
// token; the others pass 0 and name their connection by id and uid. Callers change the options
// where a failure must not roll back or where the transaction only reads.
HRESULT run_demod_method(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                         const data_steps::PortStep& op, const ElementMethodOptions& options = {})
{
    return run_port_method(kDemodFacet, method, token, label, uid, op, options);
}

// The frame of the demodulator's steps.
data_steps::PortFrame demod_frame(std::string_view method, LONG token, const TransactionLabel& label,
                                  LONG uid)
{
    // Unlike run_demod_method this runs nothing yet: it returns a callable that can open several
    // transactions under one method name, label and uid, which the multi-step calls need.
    return port_frame(kDemodFacet, method, token, label, uid);
}

// A method that hands one driver call to the port in the shared steps (a retired object made anew and
// given back its settings first; the answer mapped in a read transaction); the halt works on a disabled
// port.
HRESULT run_demod_call(std::string_view method, const TransactionLabel& label, ULONG connectionId, LONG uid,
                       const std::function<HRESULT(IJBN3Demod&)>& call, bool portCheck = true)
{
    // The closing lambda below captures this local by reference, so the frame and the lambda are
    // good only until run_call returns; neither may be kept for later work.
    const data_steps::PortFrame frame = demod_frame(method, 0, label, uid);
    // The order is the port's steps first, then `call` on the driver, then the lambda with the
    // driver's answer. portCheck goes into the first part, so a refusal there comes before the
    // driver is reached.
    return data_steps::run_call<IJBN3Demod, CJBNPort::DemodRenewStep>(
        frame, data_steps::demod_steps(connectionId, portCheck), call,
        [&](IJBN3Demod* driver, HRESULT answer)
        {
            // The second visit to the port turns the raw answer into the method's result.
            // demod_request_end gets the id and the very driver that was called, because the first
            // transaction is over by now and its view of the port can no longer be relied on.
            return frame([&](Transaction& tx, CJBNPort& port)
                         { return port.demod_request_end(tx, connectionId, driver, answer); },
                         true, TransactionKind::ReadOnly);
        });
}

ElementMethodOptions demod_read_options()
{
    // Used by DemodReadTrace alone. Only the kind differs from the defaults; an update transaction
    // here would lose the admission during outgoing calls that the analyzer's reading thread
    // depends on.
    ElementMethodOptions options;
    options.kind = TransactionKind::ReadOnly;
    return options;
}
} // namespace

HRESULT CDemodData::DemodCheckConnection(ULONG connectionId, LONG uid)
{
    // With the abort switched off, a failure code is only an answer: anything the port stored
    // while checking the connection is kept. The kind stays at its default, so this is not one of
    // the read-only methods.
    ElementMethodOptions options;
    options.abortOnFailure = false;
    return run_demod_method(
        "DemodCheckConnection", 0, ZP_TX_LABEL("demod_check_connection_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.demod_check_connection(tx, connectionId); },
        options);
}

HRESULT CDemodData::DemodConnect(LONG token, LONG uid, USHORT queueSize, ULONG& connectionId)
{
    // Tells the object's state which family is connecting before the port is touched. The matching
    // connected() call is reached only when every step below has succeeded.
    m_state->begin_connect(PortFamily::Demodulator);
    // Kept in a local so that the caller's connectionId is written only at the end; a failed
    // connect leaves the caller's variable as it was.
    ULONG id = 0;
    // The id is handed out and committed before the unit is called, and the connection entered (or its
    // failure reported) in a transaction of its own afterwards; a failed connect wrote nothing to undo.
    ElementMethodOptions options;
    options.abortOnFailure = false;
    // Carries what the first transaction prepared over to the driver call and on to the last
    // transaction. Both lambdas capture it by reference, so it has to live until the connect has
    // finished.
    CJBNPort::DemodConnect step;
    HRESULT hr = run_demod_method(
        "DemodConnect", token, ZP_TX_LABEL("demod_connect_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.demod_connect_begin(tx, queueSize, id, step); },
        options);
    if (FAILED(hr))
        return hr;
    // Without an object there is no driver to call: the result of the first transaction stands,
    // and the connection is remembered and counted like any other.
    if (step.object)
    {
        // The same method name, token, label and uid are used again, so the closing transaction
        // runs under the same terms as the first. A failure returns before the id is handed out
        // and before the count is raised.
        hr = data_steps::connect(
            demod_frame("DemodConnect", token, ZP_TX_LABEL("demod_connect_jbn_port_mgr"), uid), step,
            [&](Transaction& tx, CJBNPort& port) { return port.demod_connect_end(tx, step); });
        if (FAILED(hr))
            return hr;
    }
    connectionId = id;
    // The state keeps the id as a signed LONG, so 0x80000001 is stored as -2147483647.
    // DemodDisconnect casts its argument the same way before comparing, which makes ids above
    // 0x7FFFFFFF match too.
    m_state->connected(PortFamily::Demodulator, uid, static_cast<LONG>(id));
    g_demodConnections.opened();
    return hr;
}

HRESULT CDemodData::DemodDisconnect(ULONG connectionId, LONG uid)
{
    // The object's own connection only: its id with the port it was opened on.
    if (!m_state->is_connected() || m_state->last_family() != PortFamily::Demodulator ||
        static_cast<LONG>(connectionId) != m_state->remembered_connection() ||
        uid != m_state->remembered_uid())
        return ZPS_E_NOT_CONNECTED;
    // The id leaves the maps in a committed transaction first; the unit is called after.
    zp::com::ComPtr<IJBN3Demod> object;
    // demod_release hands the driver out through `object`, whose reference keeps it alive after
    // the transaction has ended. The uid was compared above, so this always works on the port the
    // connection was opened on.
    const HRESULT hr = run_demod_method(
        "DemodDisconnect", 0, ZP_TX_LABEL("demod_disconnect_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.demod_release(tx, connectionId, object); });
    // The driver's own result is dropped: the id has already been released, and the caller is told
    // how the release went, not how the unit answered.
    if (object)
        (void)object->Disconnect();
    // Whatever the port answered (the release of its connections may have closed it before): the object's
    // connection is over.
    m_state->disconnected(PortFamily::Demodulator);
    // Lowered even when hr is a failure. A repeated disconnect stops at the is_connected test at
    // the top, so one connect is never subtracted twice.
    g_demodConnections.closed();
    return hr;
}

HRESULT CDemodData::DemodReqMultTrace(ULONG connectionId, LONG uid, ULONG interval)
{
    return run_demod_call("DemodReqMultTrace", ZP_TX_LABEL("demod_req_mult_trace_jbn_port_mgr"), connectionId,
                          uid, [&](IJBN3Demod& d) { return d.ReqMultTrace(interval); });
}

HRESULT CDemodData::DemodHaltMultTrace(ULONG connectionId, LONG uid)
{
    // The final false leaves out the port check. The close at the final release also halts through
    // this method, and it must be able to do so whatever state the port is in by then.
    return run_demod_call(
        "DemodHaltMultTrace", ZP_TX_LABEL("demod_halt_mult_trace_jbn_port_mgr"), connectionId, uid,
        [](IJBN3Demod& d) { return d.HaltMultiTrace(); }, false);
}

HRESULT CDemodData::DemodAbortSnglTrace(ULONG connectionId, LONG uid)
{
    return run_demod_call("DemodAbortSnglTrace", ZP_TX_LABEL("demod_abort_sngl_trace_jbn_port_mgr"),
                          connectionId, uid, [](IJBN3Demod& d) { return d.AbortSnglTrace(); });
}

HRESULT CDemodData::DemodReqSnglTrace(ULONG connectionId, LONG uid)
{
    return run_demod_call("DemodReqSnglTrace", ZP_TX_LABEL("demod_req_sngl_trace_jbn_port_mgr"), connectionId,
                          uid, [](IJBN3Demod& d) { return d.ReqSnglTrace(); });
}

HRESULT CDemodData::DemodReadTrace(ULONG connectionId, LONG uid, Jbn3DemodReturnStc* record, ULONG mode,
                                   USHORT* waiting)
{
    // Uses run_demod_method because no IJBN3Demod call is made here: the port fills `record` and
    // `waiting` itself, inside the one transaction.
    return run_demod_method(
        "DemodReadTrace", 0, ZP_TX_LABEL("demod_read_trace_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port)
        { return port.demod_read_trace(tx, connectionId, record, mode, waiting); },
        demod_read_options());
}

HRESULT CDemodData::DemodGetConfig(ULONG connectionId, LONG uid, Jbn3DemodReqStc* config)
{
    // As in the other getters, the driver receives the caller's pointer directly. The value may
    // therefore be written before demod_request_end maps the answer, so a caller has to look at
    // the result before using it.
    return run_demod_call("DemodGetConfig", ZP_TX_LABEL("demod_get_config_jbn_port_mgr"), connectionId, uid,
                          [&](IJBN3Demod& d) { return d.GetConfig(config); });
}

HRESULT CDemodData::DemodGetFrequency(ULONG connectionId, LONG uid, ULONG* frequency)
{
    return run_demod_call("DemodGetFrequency", ZP_TX_LABEL("demod_get_freq_jbn_port_mgr"), connectionId, uid,
                          [&](IJBN3Demod& d) { return d.GetFrequency(frequency); });
}

HRESULT CDemodData::DemodPutFrequency(ULONG connectionId, LONG uid, ULONG frequency)
{
    // As in the other setters, the value goes to the driver unchanged; whether it was accepted
    // shows only in the driver's answer.
    return run_demod_call("DemodPutFrequency", ZP_TX_LABEL("demod_put_freq_jbn_port_mgr"), connectionId, uid,
                          [&](IJBN3Demod& d) { return d.PutFrequency(frequency); });
}

HRESULT CDemodData::DemodGetCarrierLevel(ULONG connectionId, LONG uid, SHORT* level)
{
    return run_demod_call("DemodGetCarrierLevel", ZP_TX_LABEL("demod_get_car_level_jbn_port_mgr"),
                          connectionId, uid, [&](IJBN3Demod& d) { return d.GetCarrierLevel(level); });
}

HRESULT CDemodData::DemodPutCarrierLevel(ULONG connectionId, LONG uid, SHORT level)
{
    return run_demod_call("DemodPutCarrierLevel", ZP_TX_LABEL("demod_put_car_level_jbn_port_mgr"),
                          connectionId, uid, [&](IJBN3Demod& d) { return d.PutCarrierLevel(level); });
}

HRESULT CDemodData::DemodGetSymbolRate(ULONG connectionId, LONG uid, USHORT* rate)
{
    return run_demod_call("DemodGetSymbolRate", ZP_TX_LABEL("demod_get_sym_rate_jbn_port_mgr"), connectionId,
                          uid, [&](IJBN3Demod& d) { return d.GetSymbolRate(rate); });
}

HRESULT CDemodData::DemodPutSymbolRate(ULONG connectionId, LONG uid, USHORT rate)
{
    return run_demod_call("DemodPutSymbolRate", ZP_TX_LABEL("demod_put_sym_rate_jbn_port_mgr"), connectionId,
                          uid, [&](IJBN3Demod& d) { return d.PutSymbolRate(rate); });
}

HRESULT CDemodData::DemodGetAttenuation(ULONG connectionId, LONG uid, USHORT* attenuation)
{
    return run_demod_call("DemodGetAttenuation", ZP_TX_LABEL("demod_get_attenuation_jbn_port_mgr"),
                          connectionId, uid, [&](IJBN3Demod& d) { return d.GetAttenuation(attenuation); });
}

HRESULT CDemodData::DemodPutAttenuation(ULONG connectionId, LONG uid, USHORT attenuation)
{
    return run_demod_call("DemodPutAttenuation", ZP_TX_LABEL("demod_put_attenuation_jbn_port_mgr"),
                          connectionId, uid, [&](IJBN3Demod& d) { return d.PutAttenuation(attenuation); });
}

HRESULT CDemodData::DemodGetMode(ULONG connectionId, LONG uid, USHORT* mode)
{
    return run_demod_call("DemodGetMode", ZP_TX_LABEL("demod_get_mode_jbn_port_mgr"), connectionId, uid,
                          [&](IJBN3Demod& d) { return d.GetMode(mode); });
}

HRESULT CDemodData::DemodPutMode(ULONG connectionId, LONG uid, USHORT mode)
{
    return run_demod_call("DemodPutMode", ZP_TX_LABEL("demod_put_mode_jbn_port_mgr"), connectionId, uid,
                          [&](IJBN3Demod& d) { return d.PutMode(mode); });
}

void register_demod_data_close()
{
    // The callback can use a temporary CDemodData because that class holds nothing but a pointer
    // to the state; the id, uid and family it needs are all in the state.
    register_family_close(PortFamily::Demodulator,
                          [](CPortManagerState& state)
                          {
                              CDemodData demod(state);
                              // Casting back to ULONG restores the id's original bits, -2147483647
                              // becoming 0x80000001 again. The halt must come before the
                              // disconnect, which takes the id out of the maps. Both results are
                              // ignored so that a failed halt does not keep the connection open.
                              const auto id = static_cast<ULONG>(state.remembered_connection());
                              (void)demod.DemodHaltMultTrace(id, state.remembered_uid());
                              (void)demod.DemodDisconnect(id, state.remembered_uid());
                          });
}

long open_demod_data_connections()
{
    return g_demodConnections.open();
}

// --- the facet ---

namespace
{
// The values are positional and must follow the member order of the wire struct; two neighbours of
// the same type could be swapped without a compile error. The casts keep the bits, so an unsigned
// 16-bit 40000 travels as -25536 and the client has to cast it back.
B::DemodConfig demod_config_to_wire(const Jbn3DemodReqStc& c)
{
    return {static_cast<short>(c.usJBNID),      static_cast<short>(c.usPortID),
            static_cast<short>(c.usSocketPort), static_cast<int>(c.ulRequestId),
            static_cast<int>(c.frequency),      c.carrierLevel,
            static_cast<short>(c.symbolRate),   static_cast<short>(c.attenuation),
            static_cast<short>(c.mode),         static_cast<int>(c.timeout),
            static_cast<int>(c.interval)};
}

// N comes from the array's type, so the whole fixed array is sent, not just the used part. An
// array of 8 with a dataLength of 3 still gives 8 words; the receiver needs dataLength to know
// where the data ends.
template <std::size_t N> B::DemodWordSeq demod_words(const LONG (&data)[N])
{
    return B::DemodWordSeq(std::begin(data), std::end(data));
}

// Copies every block without looking at status or mode, so a cleared record becomes zeros with
// sequences of full length, not empty ones.
B::DemodData demod_data_to_wire(const Jbn3DemodReturnStc& r)
{
    B::DemodData w;
    w.ulMsgSeqNum = static_cast<int>(r.ulMsgSeqNum);
    w.timeStamp = static_cast<int>(r.timeStamp);
    w.Config = demod_config_to_wire(r.Config);
    w.status = r.status;
    w.carrierLevel = r.carrierLevel;
    w.carrierOffset = r.carrierOffset;
    w.symbolOffset = r.symbolOffset;
    w.mer = r.mer;
    w.mode = r.mode;
    w.macAddressLow = static_cast<int>(r.macAddressLow);
    w.macAddressHigh = static_cast<int>(r.macAddressHigh);
    // Positional again: the counts first, the words last, in the order of the wire struct.
    w.constellationData = {r.constellationData.numErredSymbols,
                           static_cast<int>(r.constellationData.dataLength),
                           demod_words(r.constellationData.constellationData)};
    w.fftData = {static_cast<int>(r.fftData.startFreq), static_cast<int>(r.fftData.stepFreq),
                 static_cast<int>(r.fftData.dataLength), demod_words(r.fftData.fftData)};
    w.eqData = {static_cast<int>(r.eqData.dataLength), demod_words(r.eqData.eqData)};
    return w;
}

// Translates between Ice's signed types and the unsigned ones of CDemodData. Failures travel as
// the int return value, and output parameters are assigned even then, from locals that start at
// zero.
class CDemodDataServant final : public B::IDemodulationData
{
public:
    // m_demod is built from the member m_state because the parameter has already been moved from
    // and is null by then. This relies on m_state being declared before m_demod.
    explicit CDemodDataServant(std::shared_ptr<CPortManagerState> state)
        : m_state(std::move(state)), m_demod(*m_state)
    {
    }

    int DemodCheckConnection(int id, int uid, const Ice::Current&) override
    {
        // The id arrives as a signed int and the cast gives back the same 32 bits, so -1 on the
        // wire is 4294967295 here. The other methods treat it alike.
        return m_demod.DemodCheckConnection(static_cast<ULONG>(id), uid);
    }
    int DemodConnect(int token, int uid, short queueSize, int& id, const Ice::Current&) override
    {
        // Stays 0 unless the connect succeeds, so a failed connect returns id 0 together with its
        // error.
        ULONG made = 0;
        const HRESULT hr = m_demod.DemodConnect(token, uid, static_cast<USHORT>(queueSize), made);
        id = static_cast<int>(made);
        return hr;
    }
    int DemodDisconnect(int id, int uid, const Ice::Current&) override
    {
        return m_demod.DemodDisconnect(static_cast<ULONG>(id), uid);
    }
    int DemodReqMultTrace(int id, int uid, int interval, const Ice::Current&) override
    {
        return m_demod.DemodReqMultTrace(static_cast<ULONG>(id), uid, static_cast<ULONG>(interval));
    }
    int DemodHaltMultTrace(int id, int uid, const Ice::Current&) override
    {
        return m_demod.DemodHaltMultTrace(static_cast<ULONG>(id), uid);
    }
    int DemodAbortSnglTrace(int id, int uid, const Ice::Current&) override
    {
        return m_demod.DemodAbortSnglTrace(static_cast<ULONG>(id), uid);
    }
    int DemodReqSnglTrace(int id, int uid, const Ice::Current&) override
    {
        return m_demod.DemodReqSnglTrace(static_cast<ULONG>(id), uid);
    }
    int DemodReadTrace(int id, int uid, int mode, B::DemodData& data, short& waiting,
                       const Ice::Current&) override
    {
        // About 4 KB: on the heap, not the dispatch thread's stack.
        const auto record = std::make_unique<Jbn3DemodReturnStc>();
        USHORT queued = 0;
        const HRESULT hr = m_demod.DemodReadTrace(static_cast<ULONG>(id), uid, record.get(),
                                                  static_cast<ULONG>(mode), &queued);
        // Runs whatever hr says; make_unique zeroed the record, so there is always something
        // defined to send. The code for no record waiting, 0x00044313, has its top bit clear and
        // passes as a success, so a client must compare for it and not just test for failure.
        data = demod_data_to_wire(*record);
        waiting = static_cast<short>(queued);
        return hr;
    }
    int DemodGetConfig(int id, int uid, B::DemodConfig& config, const Ice::Current&) override
    {
        // Zeroed because the call can fail before the driver fills it, and the conversion below
        // reads every field regardless.
        Jbn3DemodReqStc record{};
        const HRESULT hr = m_demod.DemodGetConfig(static_cast<ULONG>(id), uid, &record);
        config = demod_config_to_wire(record);
        return hr;
    }
    int DemodGetFrequency(int id, int uid, int& frequency, const Ice::Current&) override
    {
        ULONG value = 0;
        const HRESULT hr = m_demod.DemodGetFrequency(static_cast<ULONG>(id), uid, &value);
        frequency = static_cast<int>(value);
        return hr;
    }
    int DemodPutFrequency(int id, int uid, int frequency, const Ice::Current&) override
    {
        return m_demod.DemodPutFrequency(static_cast<ULONG>(id), uid, static_cast<ULONG>(frequency));
    }
    int DemodGetCarrierLevel(int id, int uid, short& level, const Ice::Current&) override
    {
        SHORT value = 0;
        const HRESULT hr = m_demod.DemodGetCarrierLevel(static_cast<ULONG>(id), uid, &value);
        level = value;
        return hr;
    }
    int DemodPutCarrierLevel(int id, int uid, short level, const Ice::Current&) override
    {
        return m_demod.DemodPutCarrierLevel(static_cast<ULONG>(id), uid, level);
    }
    int DemodGetSymbolRate(int id, int uid, short& rate, const Ice::Current&) override
    {
        return get_word(&CDemodData::DemodGetSymbolRate, id, uid, rate);
    }
    int DemodPutSymbolRate(int id, int uid, short rate, const Ice::Current&) override
    {
        return m_demod.DemodPutSymbolRate(static_cast<ULONG>(id), uid, static_cast<USHORT>(rate));
    }
    int DemodGetAttenuation(int id, int uid, short& attenuation, const Ice::Current&) override
    {
        return get_word(&CDemodData::DemodGetAttenuation, id, uid, attenuation);
    }
    int DemodPutAttenuation(int id, int uid, short attenuation, const Ice::Current&) override
    {
        return m_demod.DemodPutAttenuation(static_cast<ULONG>(id), uid, static_cast<USHORT>(attenuation));
    }
    int DemodGetMode(int id, int uid, short& mode, const Ice::Current&) override
    {
        return get_word(&CDemodData::DemodGetMode, id, uid, mode);
    }
    int DemodPutMode(int id, int uid, short mode, const Ice::Current&) override
    {
        return m_demod.DemodPutMode(static_cast<ULONG>(id), uid, static_cast<USHORT>(mode));
    }

private:
    // A 16-bit unsigned setting read into the wire's short.
    int get_word(HRESULT (CDemodData::*get)(ULONG, LONG, USHORT*), int id, int uid, short& out)
    {
        // A failed getter thus yields 0. On success the bits are kept: 65535 goes out as -1.
        USHORT value = 0;
        const HRESULT hr = (m_demod.*get)(static_cast<ULONG>(id), uid, &value);
        out = static_cast<short>(value);
        return hr;
    }

    // Shares ownership of the state, which m_demod only points to, so the state lives at least as
    // long as this servant. Keep it declared first: the constructor depends on the order.
    std::shared_ptr<CPortManagerState> m_state;
    CDemodData m_demod;
};
} // namespace

void add_demod_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state)
{
    // Runs for each manager object, but the registration belongs to the process and happens once;
    // a concurrent first call waits for it to finish. It comes before the facet is published, so
    // no connection can be opened through the facet while its close is still unregistered.
    static std::once_flag registered;
    std::call_once(registered, register_demod_data_close);
    // Assigning through the name replaces a facet already entered under it.
    made.facets[std::string(kDemodFacet)] = std::make_shared<CDemodDataServant>(std::move(state));
}
} // namespace zp::server
