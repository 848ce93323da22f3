// The remote server clock.
#include "Common/ZPRemoteServerClock.h"

#include "Common/ClientSession.h"
#include "Common/ZPServerDateTime.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <utility>

// The new clock reaches the caller only when complete; after a failed activation *ppClock is null,
// since any earlier clock is dropped first.
HRESULT CZPRemoteServerClock::Create(const std::string& strServer, std::unique_ptr<IZPServerClock>* ppClock)
{
    if (!ppClock)
        return E_POINTER;
    ppClock->reset();
    zp::remote::RemoteQI qi{"IServerDateTime", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_ServerDateTime, strServer, 1, &qi, &object);
    if (FAILED(hr))
        return hr;
    // Activation and interface query report separately; qi.hr starts as E_NOINTERFACE, so an entry
    // left unfilled counts as failure.
    if (FAILED(qi.hr))
        return qi.hr;
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<CZPRemoteServerClock> clock(new CZPRemoteServerClock());
    clock->m_object = std::move(object);
    // An unchecked cast asks the server nothing, so a wrong type would only show at the first
    // call.
    clock->m_clock = Ice::uncheckedCast<Zephrin::Security::IServerDateTimePrx>(qi.itf);
    clock->m_dwPingCookie = RegisterPingInterface("IZephrinPingSS", clock->m_object.get());
    *ppClock = std::move(clock);
    return S_OK;
}

CZPRemoteServerClock::~CZPRemoteServerClock()
{
    // Out of the list before the object goes.
    if (m_dwPingCookie != kNoPingCookie)
        UnregisterPingInterface(m_dwPingCookie);
}

HRESULT CZPRemoteServerClock::GetServerTime(DATE* pdtNow)
{
    if (!pdtNow)
        return E_POINTER;
    // The reply goes into a local first, so a failed call leaves *pdtNow unchanged.
    double now = 0;
    const HRESULT hr = zp::remote::Modal([&] { return m_clock->GetServerTime(now); });
    if (SUCCEEDED(hr))
        *pdtNow = now;
    return hr;
}

HRESULT CZPRemoteServerClock::Ping()
{
    // Addresses the same remote object under another facet; building this proxy makes no remote
    // call, only Ping does.
    auto ping = Ice::uncheckedCast<Zephrin::Security::IZephrinPingSSPrx>(
        m_object->Object()->ice_facet("IZephrinPingSS"));
    return zp::remote::Modal([&] { return ping->Ping(); });
}

ZPServerClockFactory CZPRemoteServerClock::Factory()
{
    return [](const std::string& strServer, std::unique_ptr<IZPServerClock>* ppClock)
    { return Create(strServer, ppClock); };
}

void InstallRemoteServerClock()
{
    // The factory before (the local clock's) is not kept: the remote clock serves the rest of the process.
    (void)CZPServerDateTime::SetServerClockFactory(CZPRemoteServerClock::Factory());
}
