#include "Client/Aldmoor/MapThreshold.h"

#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibController.h"

#include <Ice/Ice.h>

namespace
{
constexpr CLSID kSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
}

HRESULT CMapThreshold::GetThresholdNames(std::array<std::string, 4>& names)
{
    zp::remote::RemoteQI qi{"ISystemControllerProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kSystemControllerManager, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    const DWORD cookie = RegisterPingInterface("IZephrinPingZP", object.get());
    const auto properties = Ice::uncheckedCast<Zephrin::Brenmarsh::ISystemControllerPropertiesPrx>(qi.itf);
    const int token = static_cast<int>(GetSecurityToken());
    Zephrin::Brenmarsh::tagThresholdNames got;
    hr = zp::remote::Modal([&] { return properties->GetThresholdNames(token, got); });
    UnregisterPingInterface(cookie);
    if (SUCCEEDED(hr))
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = i < got.m_bstrNames.size() ? got.m_bstrNames[i] : std::string();
    return hr;
}
