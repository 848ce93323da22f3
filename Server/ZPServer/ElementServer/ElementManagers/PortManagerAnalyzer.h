// ISpectrumAnalyzerData, the port manager's spectrum analyzer: a viewer opens up to five analyzer
// connections on a port, sets the sweep and reads the traces the card pushes back. Every setting and trace
// passes through to the connection's driver object; the server keeps none of them.
//
// The manager object remembers the connection it opened last (uid, id, the family) and counts it as an
// open data connection of the server; its final release halts and disconnects it when the object ever
// connected an analyzer. Connection ids are slot indexes of the port and are not bound to the object that
// connected; only SADisconnect compares the id with the one this object remembers.
//
// SAReadTrace writes nothing: its frame is a read transaction, which the message filter lets in while the
// main thread waits on an outgoing call.
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include <memory>

namespace zp::server
{
// The analyzer's methods of one manager object, as the facet calls them; the state outlives it.
class CAnalyzerData
{
public:
    explicit CAnalyzerData(CPortManagerState& state) : m_state(&state) {}

    HRESULT SACheckConnection(ULONG connectionId, LONG uid);
    // Marks the object as an analyzer user before anything else. On success the object remembers the
    // connection and one more data connection is counted; the transaction is committed whatever the result.
    HRESULT SAConnect(LONG token, LONG uid, USHORT numTraces, ULONG& connectionId);
    // 0x80044023 at once when the id is not the one this object remembers (or that one is closed). Once the
    // port is found, the object's connection counts as closed whatever the port answers.
    HRESULT SADisconnect(ULONG connectionId, LONG uid);
    HRESULT SAReadTrace(ULONG connectionId, LONG uid, _SAPackedTrace* trace, SHORT mode, USHORT* numTraces);
#define ZP_ANALYZER_MANAGER_DECLARE(method, op, driver, kind, T, check, abort)                               \
    HRESULT method(ULONG connectionId, LONG uid ZP_ANALYZER_PARAM(kind, T));
    ZP_ANALYZER_METHODS(ZP_ANALYZER_MANAGER_DECLARE)
#undef ZP_ANALYZER_MANAGER_DECLARE

private:
    CPortManagerState* m_state;
};

// Registers the analyzer's close for the final release (halt, then disconnect, with the remembered id and
// uid). add_analyzer_data_facet does it once; a test that makes the state itself calls it.
void register_analyzer_data_close();
// The data connections the analyzer counts open in this process (never below 0; diagnostics, tests).
long open_analyzer_data_connections();

// The ISpectrumAnalyzerData facet of one manager object over its state.
void add_analyzer_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state);
} // namespace zp::server
