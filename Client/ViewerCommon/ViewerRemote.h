// The connecting steps the viewers' remote servers share: making an object on the server with the blanket of
// the server information, the permission check over it and the ping of a live-data object. Only the remote
// server sources include this (it brings the Ice and Slice headers); each viewer keeps its own interfaces.
#pragma once

#include "Client/ViewerCommon/ViewerPortReport.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Com/Guid.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include <memory>
#include <string>
#include <utility>

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPing.h"
#include "ZPSecurity.h"

// Makes `clsid` on `machine`, asks for `facet` and applies the viewers' blanket rule to the proxy. The
// creation's failure, then the interface's, else S_OK.
template <class Prx>
HRESULT ViewerCreateRemote(REFCLSID clsid, const std::string& machine, CViewerServerInfo* info,
                           const char* facet, std::shared_ptr<zp::remote::CRemoteObject>& object,
                           std::shared_ptr<Prx>& proxy)
{
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(clsid, machine, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    if (FAILED(qi.hr))
        return qi.hr;
    proxy = Ice::uncheckedCast<Prx>(qi.itf);
    (void)ViewerSetBlanket(proxy, info);
    return S_OK;
}

// ViewerCreateRemote of `Prx`, handed to a new `Made(object, proxy, extra...)` in made.
template <class Made, class Prx, class Interface, class... Extra>
HRESULT ViewerCreateMade(REFCLSID clsid, const std::string& machine, CViewerServerInfo* info,
                         const char* facet, std::unique_ptr<Interface>& made, Extra... extra)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Prx> proxy;
    if (const HRESULT hr = ViewerCreateRemote(clsid, machine, info, facet, object, proxy); FAILED(hr))
        return hr;
    made = std::make_unique<Made>(std::move(object), std::move(proxy), extra...);
    return S_OK;
}

// The ping facet of a live-data object, with the same blanket rule, asked modally.
inline HRESULT ViewerPing(const std::shared_ptr<Ice::ObjectPrx>& object, CViewerServerInfo* info)
{
    auto ping =
        Ice::uncheckedCast<Zephrin::Brenmarsh::IZephrinPingZPPrx>(object->ice_facet("IZephrinPingZP"));
    (void)ViewerSetBlanket(ping, info);
    return zp::remote::Modal([&] { return ping->Ping(); });
}

// A viewer's permission interface over the server's permission check; `Interface` is the viewer's own one,
// with CheckPermission(token, bit, granted, code).
template <class Interface> class CViewerRemotePermission final : public Interface
{
public:
    CViewerRemotePermission(std::shared_ptr<zp::remote::CRemoteObject> object,
                            std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> check)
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
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> m_check;
};

// Makes the server's permission check as a viewer's `Interface`.
template <class Interface>
HRESULT ViewerCreatePermission(const std::string& machine, CViewerServerInfo* info,
                               std::unique_ptr<Interface>& made)
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> check;
    if (const HRESULT hr = ViewerCreateRemote(CLSID_SecurityPermissionCheck, machine, info,
                                              "ICheckPermission", object, check);
        FAILED(hr))
        return hr;
    made = std::make_unique<CViewerRemotePermission<Interface>>(std::move(object), std::move(check));
    return S_OK;
}

// The port's report data from the front port object on `machine` (its class: "IJBNPortProperties"), asked
// modally: the creation's failure, else the call's.
inline HRESULT ViewerGetPortReport(const std::string& machine, CViewerServerInfo* info, long token, long uid,
                                   ViewerPortReport& data)
{
    constexpr CLSID kFrontPortClass = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Zephrin::Brenmarsh::IJBNPortPropertiesPrx> port;
    if (const HRESULT hr =
            ViewerCreateRemote(kFrontPortClass, machine, info, "IJBNPortProperties", object, port);
        FAILED(hr))
        return hr;
    return zp::remote::Modal(
        [&]
        {
            return port->GetReportData(token, uid, data.qnbLabel, data.qnbLocation, data.slot, data.port,
                                       data.portLocation, data.testPointComp, data.maxInputPower);
        });
}
