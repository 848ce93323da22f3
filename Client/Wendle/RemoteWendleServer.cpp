#include "Client/Wendle/RemoteWendleServer.h"

#include "Client/ViewerCommon/ViewerRemote.h"

#include <algorithm>

#include "BRENMARSHLibLiveData.h"

namespace
{
namespace WB = Zephrin::Brenmarsh;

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
    HRESULT Ping() override { return ViewerPing(m_data, m_pInfo); }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<WB::IWendleDataPrx> m_data;
    CViewerServerInfo* m_pInfo;
};
} // namespace

void CRemoteWendleServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

std::pair<std::string, CViewerServerInfo*> CRemoteWendleServer::Server()
{
    std::lock_guard lock(m_lock);
    return {m_strMachine, m_pInfo};
}

HRESULT CRemoteWendleServer::CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made)
{
    const auto [machine, info] = Server();
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<WB::IWendleDataPrx> data;
    if (const HRESULT hr = ViewerCreateRemote(clsid, machine, info, "IWendleData", object, data); FAILED(hr))
        return hr;
    made = std::make_unique<CRemoteWendlePortManager>(std::move(object), std::move(data), info);
    return S_OK;
}

HRESULT CRemoteWendleServer::CreatePermission(std::unique_ptr<IWendlePermission>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreatePermission(machine, info, made);
}
