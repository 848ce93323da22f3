/*
 * Reads and writes the four threshold names kept by a remote system controller object. The first
 * read connects; the object and its properties interface are then kept and reused, with a ping
 * registration that lasts until destruction. Writing does not connect by itself, so a successful
 * GetThresholdNames or Connect has to come first.
 */
#include "Client/Aldmoor/MapThreshold.h"

#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibController.h"

#include <Ice/Proxy.h>

namespace
{
constexpr CLSID kSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
}

CMapThreshold::CMapThreshold() = default;

CMapThreshold::~CMapThreshold()
{
    // Runs before the members are released, so the registration ends while the object is still
    // held.
    if (m_dwCookie != 0)
        UnregisterPingInterface(m_dwCookie);
}

HRESULT CMapThreshold::Connect()
{
    if (m_pProperties)
        return S_OK;
    zp::remote::RemoteQI qi{"ISystemControllerProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kSystemControllerManager, GetServerName(), 1, &qi, &object);
    // Creation and the interface query report separately: the object may exist without offering
    // the interface.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
        return hr;
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    m_dwCookie = RegisterPingInterface("IZephrinPingZP", object.get());
    // The members are set only after success, so a failed attempt leaves them empty and the next
    // call tries again.
    m_pUnknown = object;
    m_pProperties = qi.itf;
    return S_OK;
}

HRESULT CMapThreshold::GetThresholdNames(std::array<std::string, 4>& names)
{
    HRESULT hr = Connect();
    if (FAILED(hr))
        return hr;
    const auto properties =
        Ice::uncheckedCast<Zephrin::Brenmarsh::ISystemControllerPropertiesPrx>(m_pProperties);
    const int token = static_cast<int>(GetSecurityToken());
    Zephrin::Brenmarsh::tagThresholdNames got;
    hr = zp::remote::Modal([&] { return properties->GetThresholdNames(token, got); });
    // A shorter answer is filled up with empty strings and extra names are dropped; on failure the
    // caller's array stays untouched.
    if (SUCCEEDED(hr))
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = i < got.m_bstrNames.size() ? got.m_bstrNames[i] : std::string();
    return hr;
}

HRESULT CMapThreshold::PutThresholdNames(const std::array<std::string, 4>& names)
{
    if (!m_pProperties)
        return E_UNEXPECTED;
    const auto properties =
        Ice::uncheckedCast<Zephrin::Brenmarsh::ISystemControllerPropertiesPrx>(m_pProperties);
    const int token = static_cast<int>(GetSecurityToken());
    Zephrin::Brenmarsh::tagThresholdNames put;
    put.m_bstrNames.assign(names.begin(), names.end());
    const HRESULT hr = zp::remote::Modal([&] { return properties->PutThresholdNames(token, put); });
    // Only a failed server call is reported here; the missing connection above just returns its
    // code.
    if (FAILED(hr))
        ReportServerError(hr);
    return hr;
}
