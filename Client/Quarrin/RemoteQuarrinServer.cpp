#include "Client/Quarrin/RemoteQuarrinServer.h"

#include "Client/ViewerCommon/ViewerRemoteLive.h"

namespace
{
namespace WB = Zephrin::Brenmarsh;

class CRemoteQuarrinPortManager final : public CViewerRemoteLiveData<IQuarrinPortManager, QuarrinReadReply>
{
public:
    CRemoteQuarrinPortManager(std::shared_ptr<zp::remote::CRemoteObject> object,
                              std::shared_ptr<WB::IWendleDataPrx> data)
        : CViewerRemoteLiveData(std::move(object), std::move(data))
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
