// IWendleData, the port manager's live monitoring data: a viewer connects a port (up to eight ports of one
// unit in one connection), asks for repeated data sets, reads them from the driver's queue and draws the
// limit lines from the plan revision each trace names.
//
// The manager object remembers the connection it opened last (uid, id, the live family) and counts it as an
// open data connection of the server; its final release halts and disconnects it. Connection ids are slot
// indexes of the port and are not bound to the object that connected: a viewer's reading thread uses a
// manager object of its own with the id the connecting object received. Only MVDisconnect compares the id
// with the one this object remembers.
//
// MVReadTrace writes nothing: its frame is a read transaction, which the message filter lets in while the
// main thread waits on an outgoing call (it then joins that call's open transaction as a read savepoint,
// and its failure undoes nothing of the other's).
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include <memory>

namespace zp::server
{
// The live family's methods of one manager object, as the facet calls them; the state outlives it.
class CLiveData
{
public:
    explicit CLiveData(CPortManagerState& state) : m_state(&state) {}

    HRESULT MVCheckConnection(ULONG connectionId, LONG uid);
    // E_INVALIDARG for 0 or more than 8 ports (before the rights check). On success the object remembers
    // the connection (the first port entry's uid and the id) and one more data connection is counted.
    HRESULT MVConnect(LONG token, const MonPorts_t& ports, USHORT queueSize, ULONG& connectionId);
    // 0x80044023 at once when the id is not the one this object opened (or that one is closed already).
    HRESULT MVDisconnect(ULONG connectionId, LONG uid);
    // `size` 0 before the rights check; room for 250 records.
    HRESULT MVGetMonitoringPlan(LONG uid, LONG token, const MONITORING_PLAN_REV_TAG& revision, LONG& size,
                                MONITORING_PLAN_MEAS_SHORT_TAG* records);
    HRESULT MVHaltMultTrace(ULONG connectionId, LONG uid);
    // The buffers hold room for kJBN1MaxMonTraces traces; the driver writes them directly.
    HRESULT MVReadTrace(ULONG connectionId, LONG uid, USHORT* numTrace, USHORT* numPoints, double* base,
                        double* step, ULONG* packed, MonDataInfo_t* info, SHORT mode, USHORT* tracesInQueue);
    HRESULT MVReqMultTrace(ULONG connectionId, LONG uid, ULONG intervalTime);
    HRESULT MVReqSnglTrace(ULONG connectionId, LONG uid);

private:
    CPortManagerState* m_state;
};

// Registers the live family's close for the final release (halt, then disconnect, with the remembered id
// and uid). add_live_data_facet does it once; a test that makes the state itself calls it.
void register_live_data_close();
// The data connections the live family counts open in this process (never below 0): what it added to and
// took from the element manager's count (diagnostics, tests).
long open_live_data_connections();

// The IWendleData facet of one manager object over its state.
void add_live_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state);
} // namespace zp::server
