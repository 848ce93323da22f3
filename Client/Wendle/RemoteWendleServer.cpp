#include "Client/Wendle/RemoteWendleServer.h"

#include "Client/ViewerCommon/ViewerRemoteLive.h"

#include <algorithm>

namespace
{
namespace WB = Zephrin::Brenmarsh;

class CRemoteWendlePortManager final : public CViewerRemoteLiveData<IWendlePortManager, WendleReadReply>
{
public:
    CRemoteWendlePortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                             std::shared_ptr<WB::IWendleDataPrx> data, CViewerServerInfo* info)
        : CViewerRemoteLiveData(std::move(object), std::move(data)), m_pInfo(info)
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
