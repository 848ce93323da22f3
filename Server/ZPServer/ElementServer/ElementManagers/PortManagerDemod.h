// IDemodulationData, the port manager's demodulator: the demodulation analyzer connects a port of a
// third-generation card, sets the carrier to demodulate, asks for one burst or repeated bursts and reads the
// records the card pushes back.
//
// Connection ids come from one counter of the process and are named together with the uid of the port that
// holds them: an id with any other uid answers as an unknown id. They are not bound to the object that
// connected (the analyzer's collection thread reads through a manager object of its own); only
// DemodDisconnect compares the id with the one this object remembers. The object counts its connection as
// an open data connection of the server; its final release halts and disconnects it.
//
// DemodReadTrace writes nothing: its frame is a read transaction, which the message filter lets in while
// the main thread waits on an outgoing call.
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include <memory>

namespace zp::server
{
// The demodulator's methods of one manager object, as the facet calls them; the state outlives it.
class CDemodData
{
public:
    explicit CDemodData(CPortManagerState& state) : m_state(&state) {}

    HRESULT DemodCheckConnection(ULONG connectionId, LONG uid);
    // On success the object remembers the connection (uid, id) and one more data connection is counted.
    HRESULT DemodConnect(LONG token, LONG uid, USHORT queueSize, ULONG& connectionId);
    // 0x80044023 at once when the id is not the demodulator connection this object opened (or that one is
    // closed already); else the connection closes and one data connection less is counted.
    HRESULT DemodDisconnect(ULONG connectionId, LONG uid);
    HRESULT DemodReqMultTrace(ULONG connectionId, LONG uid, ULONG interval);
    HRESULT DemodHaltMultTrace(ULONG connectionId, LONG uid);
    HRESULT DemodAbortSnglTrace(ULONG connectionId, LONG uid);
    HRESULT DemodReqSnglTrace(ULONG connectionId, LONG uid);
    // The record is cleared first; 0x00044313 when none is waiting.
    HRESULT DemodReadTrace(ULONG connectionId, LONG uid, Jbn3DemodReturnStc* record, ULONG mode,
                           USHORT* waiting);
    HRESULT DemodGetConfig(ULONG connectionId, LONG uid, Jbn3DemodReqStc* config);
    HRESULT DemodGetFrequency(ULONG connectionId, LONG uid, ULONG* frequency);
    HRESULT DemodPutFrequency(ULONG connectionId, LONG uid, ULONG frequency);
    HRESULT DemodGetCarrierLevel(ULONG connectionId, LONG uid, SHORT* level);
    HRESULT DemodPutCarrierLevel(ULONG connectionId, LONG uid, SHORT level);
    HRESULT DemodGetSymbolRate(ULONG connectionId, LONG uid, USHORT* rate);
    HRESULT DemodPutSymbolRate(ULONG connectionId, LONG uid, USHORT rate);
    HRESULT DemodGetAttenuation(ULONG connectionId, LONG uid, USHORT* attenuation);
    HRESULT DemodPutAttenuation(ULONG connectionId, LONG uid, USHORT attenuation);
    HRESULT DemodGetMode(ULONG connectionId, LONG uid, USHORT* mode);
    HRESULT DemodPutMode(ULONG connectionId, LONG uid, USHORT mode);

private:
    CPortManagerState* m_state;
};

// Registers the demodulator's close for the final release (halt, then disconnect, with the remembered id
// and uid). add_demod_data_facet does it once; a test that makes the state itself calls it.
void register_demod_data_close();
// The data connections the demodulator family counts open in this process (never below 0).
long open_demod_data_connections();

// The IDemodulationData facet of one manager object over its state.
void add_demod_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state);
} // namespace zp::server
