#include "Client/Quarrin/RemoteQuarrinServer.h"

#include "Client/ViewerCommon/ViewerRemote.h"

#include "BRENMARSHLibLiveData.h"

namespace
{
namespace WB = Zephrin::Brenmarsh;

class CRemoteQuarrinPortManager final : public IQuarrinPortManager
{
public:
    CRemoteQuarrinPortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                              std::shared_ptr<WB::IWendleDataPrx> data)
        : m_object(std::move(object)), m_data(std::move(data))
    {
    }

    HRESULT MVConnect(long token, const QuarrinPorts& ports, unsigned short queueSize, unsigned& id) override
    {
        WB::MonPorts_t wire;
        wire.numPorts = static_cast<short>(ports.numPorts);
        wire.jbnID.assign(kQuarrinMaxPorts, 0);
        wire.PortID.assign(kQuarrinMaxPorts, 0);
        for (int i = 0; i < kQuarrinMaxPorts; ++i)
        {
            wire.jbnID[i] = static_cast<int>(ports.jbnID[i]);
            wire.PortID[i] = static_cast<int>(ports.portID[i]);
        }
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
    HRESULT MVReadTrace(unsigned id, long uid, int room, short mode, QuarrinReadReply& reply) override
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
            QuarrinTraceInfo out;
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

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<WB::IWendleDataPrx> m_data;
};
} // namespace

void CRemoteQuarrinServer::SetServer(const std::string& machine, CViewerServerInfo* info)
{
    std::lock_guard lock(m_lock);
    m_strMachine = machine;
    m_pInfo = info;
}

std::pair<std::string, CViewerServerInfo*> CRemoteQuarrinServer::Server()
{
    std::lock_guard lock(m_lock);
    return {m_strMachine, m_pInfo};
}

HRESULT CRemoteQuarrinServer::CreatePortManager(REFCLSID clsid, std::unique_ptr<IQuarrinPortManager>& made)
{
    const auto [machine, info] = Server();
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<WB::IWendleDataPrx> data;
    if (const HRESULT hr = ViewerCreateRemote(clsid, machine, info, "IWendleData", object, data); FAILED(hr))
        return hr;
    made = std::make_unique<CRemoteQuarrinPortManager>(std::move(object), std::move(data));
    return S_OK;
}

HRESULT CRemoteQuarrinServer::CreatePermission(std::unique_ptr<IQuarrinPermission>& made)
{
    const auto [machine, info] = Server();
    return ViewerCreatePermission(machine, info, made);
}
