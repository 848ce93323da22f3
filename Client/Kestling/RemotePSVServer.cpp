#include "Client/Kestling/RemotePSVServer.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Ice.h>

#include <algorithm>

#include "BRENMARSHLibPerformance.h"
#include "BRENMARSHLibPing.h"
#include "ZPSecurity.h"

namespace
{
namespace PB = Zephrin::Brenmarsh;
namespace PS = Zephrin::Security;

// The common part of both trace records; the point count is kept within what the record holds and what came.
template <typename Wire> void RpsvCopyTrace(const Wire& in, PSVArchTrace& out)
{
    out.dataValid = in.dataValid;
    out.traceNo = in.traceNo;
    out.numTraces = in.numTraces;
    out.startTime = in.startTime;
    out.stopTime = in.stopTime;
    out.startMonPlanMajRev = in.startMonPlanMajRev;
    out.stopMonPlanMajRev = in.stopMonPlanMajRev;
    out.statID = in.statID;
    const std::size_t points =
        std::min<std::size_t>({static_cast<std::size_t>(std::max<short>(in.numDataPnts, 0)), in.stat.size(),
                               in.freq.size(), static_cast<std::size_t>(kPSVTracePoints)});
    out.numDataPnts = static_cast<short>(points);
    out.stat.fill(kPSVMissingValue);
    out.freq.fill(0.0);
    std::copy_n(in.stat.begin(), points, out.stat.begin());
    std::copy_n(in.freq.begin(), points, out.freq.begin());
}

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

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<PB::IPerformanceDataViewPrx> m_view;
    CViewerServerInfo* m_pInfo;
};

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

void CRemotePSVServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    m_strMachine = machine;
    m_pInfo = info;
}

HRESULT CRemotePSVServer::CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made)
{
    zp::remote::RemoteQI qi{"IPerformanceDataView", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    const HRESULT hr = zp::remote::CreateInstanceEx(clsid, m_strMachine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    auto view = Ice::uncheckedCast<PB::IPerformanceDataViewPrx>(qi.itf);
    (void)ViewerSetBlanket(view, m_pInfo);
    made = std::make_unique<CRemotePSVDataView>(std::move(object), std::move(view), m_pInfo);
    return S_OK;
}

HRESULT CRemotePSVServer::CreatePermission(std::unique_ptr<IPSVPermission>& made)
{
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
