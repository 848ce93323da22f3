// IPerformanceDataView, the port manager's performance history: a viewer connects one port's archive,
// walks its directory, requests traces and polls for them, and draws limit lines from the plan revision
// the archive records name; IJBNPortProperties::PurgePerformance erases a port's archive.
//
// Only PSVConnect names its port and takes a token. Every other method works on the port of the object's
// remembered connection, so the viewer's workers use the same manager object. The record is written only
// by a successful connect, and the data methods act only while that connection is open and is this
// family's (else 0x80044023): a refused connect never points the object at a port another viewer holds.
// A fresh object answers 0x80044020 (no remembered port).
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include <memory>

namespace zp::server
{
class CPerformanceDataView
{
public:
    explicit CPerformanceDataView(CPortManagerState& state) : m_state(&state) {}

    HRESULT PSVCheckConnection();
    // S_OK when the connect began (its outcome: PSVCheckConnection); 0x80044310 the port is held. The token
    // is kept for PSVPurge.
    HRESULT PSVConnect(LONG token, LONG uid);
    HRESULT PSVDisconnect();
    // Permission 1 with the connect's token; the purge logged and the history's start recorded.
    HRESULT PSVPurge();
    HRESULT PSVFindDirInfoFirst(LONG time, JBN1ArchDirInfoStc* info);
    HRESULT PSVFindDirInfoNext(JBN1ArchDirInfoStc* info);
    HRESULT PSVReqSumTrace(LONG start, LONG stop, SHORT statId, SHORT* handle);
    HRESULT PSVReadSumTrace(SHORT handle, JBN1ArchSumTraceStc* trace);
    HRESULT PSVReqTimeTrace(LONG start, LONG stop, ULONG interval, SHORT statId, double freq, SHORT* handle);
    HRESULT PSVReadTimeTrace(SHORT handle, JBN1ArchTimeTraceStc* trace);
    HRESULT PSVReqMultTrace(LONG start, LONG stop, ULONG interval, SHORT statId, SHORT* handle);
    HRESULT PSVReqMultTraceNext(SHORT* handle);
    HRESULT PSVAbortMultTrace();
    HRESULT PSVReadMultTrace(SHORT handle, JBN1ArchMultTraceStc* trace);
    HRESULT PSVReadMultDayTimeWindow(SHORT handle, JBN1ArchMultDTWTraceStc* trace);
    HRESULT PSVReqMultDayTimeWindowTrace(LONG start, LONG stop, ULONG windowOpen, ULONG windowClose,
                                         SHORT statId, SHORT* handle);
    // `size` 0 first; room for 250 records.
    HRESULT PSVGetMonitoringPlan(const MONITORING_PLAN_REV_TAG& revision, LONG& size,
                                 MONITORING_PLAN_MEAS_SHORT_TAG* records);

    // IJBNPortProperties::PurgePerformance: 0x8004431B (time untouched) while the port's unit is locked
    // for backup; else `time` 0, permission 1, the purge. 0x80044018 (purged, not logged) keeps the new
    // start of the history stored.
    static HRESULT PurgePerformance(LONG token, LONG uid, LONG& time);

private:
    // A data method on the remembered port: 0x80044023 unless this family's connection is open. The reads
    // change nothing stored: they run in read-only transactions.
    HRESULT run_data(std::string_view method, const TransactionLabel& label,
                     const std::function<HRESULT(Transaction&, CJBNPort&)>& op, bool abortOnFailure = true,
                     TransactionKind kind = TransactionKind::Update);
    // A request (or a directory look-up) of the open connection: the driver object found in a transaction
    // committed before the unit is called, the call outside any transaction, its answer mapped in a read
    // transaction after; a retired object is made anew between the two.
    HRESULT run_request(std::string_view method, const TransactionLabel& label,
                        const std::function<HRESULT(IJBN1ArchDat&)>& request);

    CPortManagerState* m_state;
};

// Registers the family's close for the final release (abort of a series, then the disconnect).
// add_performance_data_facet does it once; a test that makes the state itself calls it.
void register_performance_data_close();

// The IPerformanceDataView facet of one manager object over its state.
void add_performance_data_facet(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state);
} // namespace zp::server
