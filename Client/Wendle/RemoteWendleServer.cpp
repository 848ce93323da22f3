#include "Client/Wendle/RemoteWendleServer.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Ice.h>

#include <algorithm>

#include "BRENMARSHLibLiveData.h"
#include "BRENMARSHLibPing.h"
#include "ZPSecurity.h"

namespace
{
namespace WB = Zephrin::Brenmarsh;
namespace WS = Zephrin::Security;

class CRemoteWendlePortManager final : public IWendlePortManager
{
public:
    CRemoteWendlePortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                             std::shared_ptr<WB::IWendleDataPrx> data, CViewerServerInfo* info)
        : m_object(std::move(object)), m_data(std::move(data)), m_pInfo(info)
    {
    }

    HRESULT MVConnect(long token, const WendlePorts& ports, unsigned short queueSize, unsigned& id) override
    {
        WB::MonPorts_t wire;
        wire.numPorts = 1;
        wire.jbnID.assign(8, 0);
        wire.PortID.assign(8, 0);
        wire.jbnID[0] = ports.card;
        wire.PortID[0] = ports.port;
        int connection = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->MVConnect(token, wire, static_cast<short>(queueSize), connection); });
        id = static_cast<unsigned>(connection);
        return hr;
    }
    HRESULT MVCheckConnection(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVCheckConnection(static_cast<int>(id), uid); });
    }
    HRESULT MVReqMultTrace(unsigned id, long uid, unsigned long interval) override
    {
        return zp::remote::Modal(
            [&] { return m_data->MVReqMultTrace(static_cast<int>(id), uid, static_cast<int>(interval)); });
    }
    HRESULT MVHaltMultTrace(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVHaltMultTrace(static_cast<int>(id), uid); });
    }
    HRESULT MVDisconnect(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVDisconnect(static_cast<int>(id), uid); });
    }
    HRESULT MVReadTrace(unsigned id, long uid, int room, short mode, WendleReadReply& reply) override
    {
        short traces = 0;
        short points = 0;
        short queued = 0;
        WB::DoubleSeq base;
        WB::DoubleSeq step;
        WB::PackedValueSeq packed;
        WB::MonDataInfoSeq info;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_data->MVReadTrace(static_cast<int>(id), uid, static_cast<short>(room), mode, traces,
                                           points, base, step, packed, info, queued);
            });
        reply.numArrays = traces;
        reply.numPoints = points;
        reply.base = std::move(base);
        reply.step = std::move(step);
        reply.packed.assign(packed.begin(), packed.end());
        reply.info.clear();
        reply.info.reserve(info.size());
        for (const auto& i : info)
        {
            WendleTraceInfo out;
            out.numDataPoints = static_cast<std::uint16_t>(i.numDataPoints);
            out.jbnID = static_cast<std::uint16_t>(i.jbnID);
            out.portID = static_cast<std::uint16_t>(i.PortID);
            out.testPointComp = i.testPointComp;
            out.monPlanRev.major = static_cast<std::uint16_t>(i.monPlanRev.uMajorRevNo);
            out.monPlanRev.minor = static_cast<std::uint16_t>(i.monPlanRev.uMinorRevNo);
            reply.info.push_back(out);
        }
        return hr;
    }
    HRESULT MVGetMonitoringPlan(long uid, long token, WendlePlanRevision revision, int capacity,
                                std::vector<LimitPlanPoint>& plan) override
    {
        plan.clear();
        WB::MONITORING_PLAN_REV_TAG rev;
        rev.majorRevNumber = static_cast<short>(revision.major);
        rev.minorRevNumber = static_cast<short>(revision.minor);
        int size = 0;
        WB::PlanMeasShortSeq records;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_data->MVGetMonitoringPlan(uid, token, rev, capacity, size, records); });
        if (FAILED(hr))
            return hr;
        // Only what the size names and the room allows; the lists' entries are checked before use.
        const std::size_t count = std::min({records.size(), static_cast<std::size_t>(std::max(size, 0)),
                                            static_cast<std::size_t>(std::max(capacity, 0))});
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto& r = records[j];
            LimitPlanPoint point;
            point.enabled = r.enabled;
            point.freq = r.freq;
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
    HRESULT Ping() override
    {
        auto ping = Ice::uncheckedCast<WB::IZephrinPingZPPrx>(m_data->ice_facet("IZephrinPingZP"));
        (void)ViewerSetBlanket(ping, m_pInfo);
        return zp::remote::Modal([&] { return ping->Ping(); });
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<WB::IWendleDataPrx> m_data;
    CViewerServerInfo* m_pInfo;
};

class CRemoteWendlePermission final : public IWendlePermission
{
public:
    CRemoteWendlePermission(std::shared_ptr<zp::remote::CRemoteObject> object,
                            std::shared_ptr<WS::ICheckPermissionPrx> check)
        : m_object(std::move(object)), m_check(std::move(check))
    {
    }
    HRESULT CheckPermission(long token, long bit, long& granted, long& code) override
    {
        int g = 0;
        int c = 0;
        const HRESULT hr = zp::remote::Modal([&] { return m_check->CheckPermission(token, bit, g, c); });
        granted = g;
        code = c;
        return hr;
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<WS::ICheckPermissionPrx> m_check;
};
} // namespace

void CRemoteWendleServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

HRESULT CRemoteWendleServer::CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made)
{
    std::string machine;
    CViewerServerInfo* info = nullptr;
    {
        std::lock_guard lock(m_lock);
        machine = m_strMachine;
        info = m_pInfo;
    }
    zp::remote::RemoteQI qi{"IWendleData", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(clsid, machine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    auto data = Ice::uncheckedCast<WB::IWendleDataPrx>(qi.itf);
    (void)ViewerSetBlanket(data, info);
    made = std::make_unique<CRemoteWendlePortManager>(std::move(object), std::move(data), info);
    return S_OK;
}

HRESULT CRemoteWendleServer::CreatePermission(std::unique_ptr<IWendlePermission>& made)
{
    std::string machine;
    CViewerServerInfo* info = nullptr;
    {
        std::lock_guard lock(m_lock);
        machine = m_strMachine;
        info = m_pInfo;
    }
    zp::remote::RemoteQI qi{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityPermissionCheck, machine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    auto check = Ice::uncheckedCast<WS::ICheckPermissionPrx>(qi.itf);
    (void)ViewerSetBlanket(check, info);
    made = std::make_unique<CRemoteWendlePermission>(std::move(object), std::move(check));
    return S_OK;
}
