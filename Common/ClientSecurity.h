// The blanket interface a proxy may answer (the platform's IClientSecurity): its authentication service,
// level, impersonation and identity, read and set per proxy. The remoting layer's proxies do not carry one:
// their links are the site's TLS, set up by the run time (Remote/Security.h).
#pragma once

#include "Com/Interfaces.h"

struct IClientSecurity : IUnknown
{
    static constexpr IID kIID = MakeGuid("{0000013D-0000-0000-C000-000000000046}");

    // The principal name comes back in task memory (CoTaskMemFree), or null.
    virtual HRESULT QueryBlanket(IUnknown* pProxy, DWORD* pAuthnSvc, DWORD* pAuthzSvc,
                                 OLECHAR** pServerPrincName, DWORD* pAuthnLevel, DWORD* pImpLevel,
                                 void** pAuthInfo, DWORD* pCapabilities) = 0;
    virtual HRESULT SetBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                               OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                               void* pAuthInfo, DWORD dwCapabilities) = 0;
    virtual HRESULT CopyProxy(IUnknown* pProxy, IUnknown** ppCopy) = 0;

protected:
    ~IClientSecurity() = default;
};

inline constexpr IID IID_IClientSecurity = IClientSecurity::kIID;
