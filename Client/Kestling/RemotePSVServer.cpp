/*
 * Wraps remote proxies in the viewer's local interfaces, so callers deal in plain records and
 * HRESULTs. CRemotePSVServer creates an object on the stored machine, asks it for one interface,
 * applies the blanket to the proxy and moves both into a wrapper class. The wrappers run their
 * remote calls inside Modal, and the reading methods receive into a local wire record that is
 * copied out after a success. SetServer has to come before the Create methods and GetReportData,
 * since they all use the machine name and info it stores.
 */
#include "Client/Kestling/RemotePSVServer.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/ViewerCommon/ViewerRemote.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Ice.h>

#include <algorithm>

#include "BRENMARSHLibPerformance.h"
#include "BRENMARSHLibPing.h"
#include "BRENMARSHLibPlans.h"
#include "ZPSecurity.h"

namespace
{
namespace PB = Zephrin::Brenmarsh;
namespace PS = Zephrin::Security;

// The common part of both trace records; the point count is kept within what the record holds and what came.
template <typename Wire> void RpsvCopyTrace(const Wire& in, PSVArchTrace& out)
{
    out.dataValid = in.dataValid;
    // Decided at compile time for each wire type: a record without a traceNo leaves the caller's
    // value alone, and PSVReadSumTrace sets its own afterwards.
    if constexpr (requires { in.traceNo; })
        out.traceNo = in.traceNo;
    out.numTraces = static_cast<short>(in.numTraces);
    out.startTime = in.startTime;
    out.stopTime = in.stopTime;
    out.startMonPlanMajRev = in.startMonPlanMajRev;
    out.stopMonPlanMajRev = in.stopMonPlanMajRev;
    out.statID = in.statID;
    // The smallest of four limits wins: a count of 300 with 250 stat and 280 freq entries copies
    // 250, if the record holds that many. A negative count is raised to 0 before the cast, because
    // as a size_t it would turn into a huge number and drop out of the minimum.
    const std::size_t points =
        std::min<std::size_t>({static_cast<std::size_t>(std::max<short>(in.numDataPnts, 0)), in.stat.size(),
                               in.freq.size(), static_cast<std::size_t>(kPSVTracePoints)});
    out.numDataPnts = static_cast<short>(points);
    // Both arrays are filled before the copy because the caller may reuse a trace: entries past
    // the new count then read as missing instead of keeping values from a longer earlier read.
    out.stat.fill(kPSVMissingValue);
    out.freq.fill(0.0);
    std::copy_n(in.stat.begin(), points, out.stat.begin());
    std::copy_n(in.freq.begin(), points, out.freq.begin());
}

// Forwards the data view calls to the proxy. The Req methods hand back a handle, which the
// matching Read method takes to fetch a trace. A failed read leaves the caller's trace untouched,
// as the wire record is copied only for hr >= 0.
class CRemotePSVDataView final : public IPSVDataView
{
public:
    CRemotePSVDataView(std::shared_ptr<zp::remote::CRemoteObject> object,
                       std::shared_ptr<PB::IPerformanceDataViewPrx> view, CViewerServerInfo* info)
        : m_object(std::move(object)), m_view(std::move(view)), m_pInfo(info)
    {
    }
    HRESULT PSVConnect(long token, long uid) override
    {
        return zp::remote::Modal([&] { return m_view->PSVConnect(token, uid); });
    }
    HRESULT PSVCheckConnection() override
    {
        return zp::remote::Modal([&] { return m_view->PSVCheckConnection(); });
    }
    HRESULT PSVDisconnect() override
    {
        return zp::remote::Modal([&] { return m_view->PSVDisconnect(); });
    }
    HRESULT Ping() override
    {
        // The ping interface is a facet of the same Ice object. uncheckedCast makes no remote
        // call, so a facet the server lacks shows up only in Ping itself. The facet proxy is made
        // anew here and gets its own blanket, rather than relying on the one set on m_view.
        auto ping = Ice::uncheckedCast<PB::IZephrinPingZPPrx>(m_view->ice_facet("IZephrinPingZP"));
        (void)ViewerSetBlanket(ping, m_pInfo);
        return zp::remote::Modal([&] { return ping->Ping(); });
    }
    HRESULT PSVReqMultTrace(long startTime, long stopTime, long intervalTime, short statID,
                            short& handle) override
    {
        return zp::remote::Modal(
            [&]
            {
                // The times are narrowed from long to the int of the wire interface, so where long
                // has 64 bits the caller must keep them within the 32-bit range. The other request
                // methods do the same.
                return m_view->PSVReqMultTrace(static_cast<int>(startTime), static_cast<int>(stopTime),
                                               static_cast<int>(intervalTime), statID, handle);
            });
    }
    HRESULT PSVReqMultDayTimeWindowTrace(long startTime, long stopTime, long windowOpen, long windowClose,
                                         short statID, short& handle) override
    {
        return zp::remote::Modal(
            [&]
            {
                return m_view->PSVReqMultDayTimeWindowTrace(
                    static_cast<int>(startTime), static_cast<int>(stopTime), static_cast<int>(windowOpen),
                    static_cast<int>(windowClose), statID, handle);
            });
    }
    HRESULT PSVReqMultTraceNext(short& handle) override
    {
        // The handle sent and the one received are kept in separate variables. next starts as the
        // old handle, so if the call sets nothing the caller gets its old value back; it is
        // written back whatever hr says.
        short next = handle;
        const HRESULT hr = zp::remote::Modal([&] { return m_view->PSVReqMultTraceNext(handle, next); });
        handle = next;
        return hr;
    }
    HRESULT PSVReadMultTrace(short handle, PSVMultTrace& trace) override
    {
        PB::ArchMultTrace_t wire;
        const HRESULT hr = zp::remote::Modal([&] { return m_view->PSVReadMultTrace(handle, wire); });
        if (hr >= 0)
        {
            RpsvCopyTrace(wire, trace);
            trace.intervalTime = wire.intervalTime;
        }
        return hr;
    }
    HRESULT PSVReadMultDayTimeWindow(short handle, PSVMultDTWTrace& trace) override
    {
        PB::ArchMultDTWTrace_t wire;
        const HRESULT hr = zp::remote::Modal([&] { return m_view->PSVReadMultDayTimeWindow(handle, wire); });
        if (hr >= 0)
        {
            RpsvCopyTrace(wire, trace);
            trace.windowOpen = wire.windowOpen;
            trace.windowClose = wire.windowClose;
        }
        return hr;
    }
    HRESULT PSVAbortMultTrace() override
    {
        return zp::remote::Modal([&] { return m_view->PSVAbortMultTrace(); });
    }
    HRESULT PSVReqTimeTrace(long startTime, long stopTime, long intervalTime, short statID, double freq,
                            short& handle) override
    {
        return zp::remote::Modal(
            [&]
            {
                return m_view->PSVReqTimeTrace(static_cast<int>(startTime), static_cast<int>(stopTime),
                                               static_cast<int>(intervalTime), statID, freq, handle);
            });
    }
    HRESULT PSVReadTimeTrace(short handle, PSVTimeTrace& trace) override
    {
        // This record pairs stat with time instead of freq and carries a single frequency, so
        // RpsvCopyTrace doesn't fit and its steps are repeated here: limit the count, fill both
        // arrays, then copy.
        PB::ArchTimeTrace_t wire;
        const HRESULT hr = zp::remote::Modal([&] { return m_view->PSVReadTimeTrace(handle, wire); });
        if (hr >= 0)
        {
            trace.dataValid = wire.dataValid;
            trace.startTime = wire.startTime;
            trace.stopTime = wire.stopTime;
            trace.numTraces = wire.numTraces;
            trace.intervalTime = wire.intervalTime;
            trace.startMonPlanMajRev = wire.startMonPlanMajRev;
            trace.stopMonPlanMajRev = wire.stopMonPlanMajRev;
            trace.statID = wire.statID;
            trace.freq = wire.freq;
            // The count within the record and what came.
            const std::size_t points = std::min<std::size_t>(
                {static_cast<std::size_t>(std::max<short>(wire.numDataPnts, 0)), wire.stat.size(),
                 wire.time.size(), static_cast<std::size_t>(kPSVTracePoints)});
            trace.numDataPnts = static_cast<short>(points);
            trace.stat.fill(kPSVMissingValue);
            trace.time.fill(0);
            std::copy_n(wire.stat.begin(), points, trace.stat.begin());
            std::copy_n(wire.time.begin(), points, trace.time.begin());
        }
        return hr;
    }
    HRESULT PSVReqSumTrace(long startTime, long stopTime, short statID, short& handle) override
    {
        return zp::remote::Modal(
            [&] {
                return m_view->PSVReqSumTrace(static_cast<int>(startTime), static_cast<int>(stopTime), statID,
                                              handle);
            });
    }
    HRESULT PSVReadSumTrace(short handle, PSVSumTrace& trace) override
    {
        PB::ArchSumTrace_t wire;
        const HRESULT hr = zp::remote::Modal([&] { return m_view->PSVReadSumTrace(handle, wire); });
        if (hr >= 0)
        {
            RpsvCopyTrace(wire, trace);
            // A sum trace has no number of its own for the caller, so a fixed 0 replaces whatever
            // an earlier read left in the record.
            trace.traceNo = 0;
            trace.numTraces = static_cast<short>(wire.numTraces);
        }
        return hr;
    }

private:
    // Shares ownership of the created object for as long as the wrapper lives; the pointer in
    // CreateDataView ends with that call.
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<PB::IPerformanceDataViewPrx> m_view;
    // Not owned. Ping reads it on each call, so the info must outlive this object.
    CViewerServerInfo* m_pInfo;
};

// Turns the server's plan records into LimitPlanPoints. Unlike the other two wrappers it keeps no
// server info, because it makes no further proxies that would need a blanket.
class CRemotePSVPlanEdit final : public IPSVPlanEdit
{
public:
    CRemotePSVPlanEdit(std::shared_ptr<zp::remote::CRemoteObject> object,
                       std::shared_ptr<PB::IMonitoringPlanEditPrx> edit)
        : m_object(std::move(object)), m_edit(std::move(edit))
    {
    }
    HRESULT GetLatest(long uid, long token, short size, std::vector<LimitPlanPoint>& plan) override
    {
        // Cleared before the call, so after a failure the caller holds an empty plan and not the
        // previous one.
        plan.clear();
        short sizeOut = 0;
        int editVersion = 0;
        PB::MONITORING_PLAN_HEADER_TAG header;
        PB::PlanMeasSeq records;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_edit->GetLatest(static_cast<int>(uid), static_cast<int>(token), size, sizeOut,
                                         editVersion, header, records);
            });
        if (FAILED(hr))
            return hr;
        // Only what the size names and the room allows; the limit lists' entries are checked before use.
        const std::size_t count =
            std::min({records.size(), static_cast<std::size_t>(std::max<short>(size, 0))});
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto& r = records[j];
            LimitPlanPoint point;
            point.present = r.present;
            point.enabled = r.enabled;
            point.freq = r.freq;
            // Slots 0 to 3 take the measurement limits and slot 4 the first archive limit. The
            // wire lists may be shorter than that, so each is tested before it is indexed, and a
            // slot without an entry keeps what LimitPlanPoint starts with.
            for (std::size_t k = 0; k < 4 && k < r.measLimit.size(); ++k)
            {
                point.state[k] = r.measLimit[k].state;
                point.level[k] = r.measLimit[k].level;
            }
            if (!r.archLimit.empty())
            {
                point.state[4] = r.archLimit[0].state;
                point.level[4] = r.archLimit[0].level;
            }
            plan.push_back(point);
        }
        return hr;
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<PB::IMonitoringPlanEditPrx> m_edit;
};

// Forwards permission checks to the security server's object. The return value tells whether the
// call worked; the answer itself is in granted and code, so a caller has to look at both.
class CRemotePSVPermission final : public IPSVPermission
{
public:
    CRemotePSVPermission(std::shared_ptr<zp::remote::CRemoteObject> object,
                         std::shared_ptr<PS::ICheckPermissionPrx> check, CViewerServerInfo* info)
        : m_object(std::move(object)), m_check(std::move(check)), m_pInfo(info)
    {
    }
    HRESULT CheckPermission(long token, long bit, long& granted, long& code) override
    {
        // The wire call wants int references, so the caller's longs go through local copies. They
        // are written back only on success, which leaves granted and code as they were after a
        // failure.
        int g = static_cast<int>(granted);
        int c = static_cast<int>(code);
        const HRESULT hr = zp::remote::Modal([&] { return m_check->CheckPermission(token, bit, g, c); });
        if (SUCCEEDED(hr))
        {
            granted = g;
            code = c;
        }
        return hr;
    }
    HRESULT Ping() override
    {
        auto ping = Ice::uncheckedCast<PS::IZephrinPingSSPrx>(m_check->ice_facet("IZephrinPingSS"));
        (void)ViewerSetBlanket(ping, m_pInfo);
        return zp::remote::Modal([&] { return ping->Ping(); });
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<PS::ICheckPermissionPrx> m_check;
    CViewerServerInfo* m_pInfo;
};
} // namespace

// Keeps the pointer, not a copy. Data view and permission objects take it over when they are made,
// so a later SetServer affects only objects created after it.
void CRemotePSVServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    m_strMachine = machine;
    m_pInfo = info;
}

HRESULT CRemotePSVServer::CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made)
{
    // The entry starts as E_NOINTERFACE, so an interface that is never filled in counts as
    // refused. Creation and interface have separate results: hr can succeed while qi.hr fails, and
    // both must pass before qi.itf is used.
    zp::remote::RemoteQI qi{"IPerformanceDataView", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, m_strMachine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    // The blanket goes on before the proxy is moved into the wrapper, as view is empty after the
    // move. made is assigned last, so on an early return the caller's pointer is unchanged.
    auto view = Ice::uncheckedCast<PB::IPerformanceDataViewPrx>(qi.itf);
    (void)ViewerSetBlanket(view, m_pInfo);
    made = std::make_unique<CRemotePSVDataView>(std::move(object), std::move(view), m_pInfo);
    return S_OK;
}

HRESULT CRemotePSVServer::CreatePlanEdit(std::unique_ptr<IPSVPlanEdit>& made)
{
    // The forwarding front's JBNPortManager, asked for IMonitoringPlanEdit only.
    static constexpr CLSID kFrontPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
    // Same steps as CreateDataView, but the class is fixed here instead of coming from the caller.
    zp::remote::RemoteQI qi{"IMonitoringPlanEdit", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr = zp::remote::CreateInstanceEx(kFrontPortManager, m_strMachine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    auto edit = Ice::uncheckedCast<PB::IMonitoringPlanEditPrx>(qi.itf);
    (void)ViewerSetBlanket(edit, m_pInfo);
    made = std::make_unique<CRemotePSVPlanEdit>(std::move(object), std::move(edit));
    return S_OK;
}

HRESULT CRemotePSVServer::CreatePermission(std::unique_ptr<IPSVPermission>& made)
{
    // Here too the class is fixed, and both results are checked before the proxy is used. The
    // wrapper receives the info because its Ping needs it for the facet proxy.
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr =
        zp::remote::CreateInstanceEx(CLSID_SecurityPermissionCheck, m_strMachine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    auto check = Ice::uncheckedCast<PS::ICheckPermissionPrx>(qi.itf);
    (void)ViewerSetBlanket(check, m_pInfo);
    made = std::make_unique<CRemotePSVPermission>(std::move(object), std::move(check), m_pInfo);
    return S_OK;
}

// Makes no wrapper object: the stored machine and info go straight to the shared viewer function,
// whose result is returned as it is.
HRESULT CRemotePSVServer::GetReportData(long token, long uid, ViewerPortReport& data)
{
    return ViewerGetPortReport(m_strMachine, m_pInfo, token, uid, data);
}
