/*
 * Sets security blankets on proxies, connects and disconnects event sinks, and reads the client's
 * account from the secrets store. The connection functions come in two forms, one for COM
 * interface pointers and one for Ice proxies. Connecting goes from the source to its connection
 * point for an interface, then to Advise, with a blanket attempted on the way; a blanket that
 * fails is logged and does not stop the connection. No connection state is kept here: the caller
 * holds the cookie, and disconnecting finds the point again from the source and the interface.
 */
#include "Common/ZPInterfaceHelper.h"

#include "Com/TaskMem.h"
#include "Common/ClientLog.h"
#include "Common/ClientSecurity.h"
#include "Common/RegistryUtil.h"
#include "Registry/SecretStore.h"
#include "Remote/RemoteConnectionPoint.h"

#include <cstdio>
#include <utility>

namespace
{
// "<text> 0x%x" as the trace lines write an HRESULT.
std::string Hex(const char* format, HRESULT hr)
{
    // The format must hold exactly one unsigned hex conversion. The cast prints a failure as its
    // bit pattern, so E_INVALIDARG ends the line with 0x80070057. A text too long for the buffer
    // is cut, still terminated.
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(hr));
    return line;
}

// The blanket as QueryProxyBlanket reports it. The level matters most: SetProxyBlanket leaves a
// proxy at RPC_C_AUTHN_LEVEL_NONE untouched and carries any other level over into the new blanket.
struct Blanket
{
    DWORD authnSvc = RPC_C_AUTHN_NONE;
    DWORD authzSvc = RPC_C_AUTHZ_NONE;
    DWORD authnLevel = RPC_C_AUTHN_LEVEL_NONE;
    DWORD impLevel = RPC_C_IMP_LEVEL_DEFAULT;
    DWORD capabilities = EOAC_NONE;
};

// Fills the blanket from the proxy's own IClientSecurity or, without one, from the process's
// levels. Lacking that interface is therefore no error; only a null proxy or a failing
// QueryBlanket is.
HRESULT QueryProxyBlanket(IUnknown* pProxy, Blanket& blanket)
{
    if (pProxy == nullptr)
        return E_INVALIDARG;
    IClientSecurity* security = nullptr;
    if (FAILED(pProxy->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security))))
    {
        // A proxy of the site's TLS links: its blanket is the process's.
        blanket.authnSvc = RPC_C_AUTHN_WINNT;
        blanket.authnLevel = zp::remote::ProcessAuthenticationLevel();
        blanket.impLevel = zp::remote::ProcessImpersonationLevel();
        return S_OK;
    }
    OLECHAR* principal = nullptr;
    void* identity = nullptr;
    const HRESULT hr =
        security->QueryBlanket(pProxy, &blanket.authnSvc, &blanket.authzSvc, &principal, &blanket.authnLevel,
                               &blanket.impLevel, &identity, &blanket.capabilities);
    // QueryBlanket allocates the principal name for the caller, so it is freed here, and a null
    // one is harmless. The identity pointer is not the caller's to free and is left alone.
    CoTaskMemFree(principal);
    security->Release();
    return hr;
}

// Takes the same two routes as QueryProxyBlanket, so a proxy is set the way it was queried. There
// is no null check: SetProxyBlanket gets here only after the query has succeeded, which rules out
// a null proxy.
HRESULT SetBlanket(IUnknown* pProxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* principal, DWORD authnLevel,
                   DWORD impLevel, void* identity, DWORD capabilities)
{
    IClientSecurity* security = nullptr;
    if (FAILED(pProxy->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security))))
        return CoSetProxyBlanket(pProxy, authnSvc, authzSvc, principal, authnLevel, impLevel, identity,
                                 capabilities);
    const HRESULT hr = security->SetBlanket(pProxy, authnSvc, authzSvc, principal, authnLevel, impLevel,
                                            identity, capabilities);
    security->Release();
    return hr;
}
} // namespace

namespace ZPInterfaceHelper
{
// Queries first, because the new blanket needs the proxy's present level. The level in pAuthInfo
// is not used, and a null pAuthInfo means a default COAUTHINFO.
HRESULT SetProxyBlanket(IUnknown* pProxy, COAUTHINFO* pAuthInfo)
{
    WriteClientLog("\t\tZPInterfaceHelper::SetProxyBlanket begin");
    Blanket current;
    HRESULT hr = QueryProxyBlanket(pProxy, current);
    WriteClientLog(Hex("\t\tCoQueryProxyBlanket returned 0x%x", hr));
    if (SUCCEEDED(hr) && current.authnLevel != RPC_C_AUTHN_LEVEL_NONE)
    {
        const COAUTHINFO none;
        const COAUTHINFO& app = pAuthInfo != nullptr ? *pAuthInfo : none;
        // The proxy keeps its own level; the rest of the blanket is the application's.
        hr = SetBlanket(pProxy, app.dwAuthnSvc, app.dwAuthzSvc, app.pwszServerPrincName, current.authnLevel,
                        app.dwImpersonationLevel, app.pAuthIdentityData, app.dwCapabilities);
        WriteClientLog(Hex("\t\tCoSetProxyBlanket returned 0x%x", hr));
    }
    WriteClientLog(Hex("\t\tZPInterfaceHelper::SetProxyBlanket end, returning 0x%x", hr));
    return hr;
}

// Each nested step runs only when the one before succeeded and releases just the pointer it
// obtained, so a failure at any depth leaks nothing and still reaches the closing trace line. A
// null source is traced as E_POINTER and gives FALSE.
BOOL ConnectionAdvise(IUnknown* pSource, COAUTHINFO* pAuthInfo, REFIID iid, IUnknown* pSink,
                      BOOL bKeepSinkRef, DWORD* pdwCookie)
{
    WriteClientLog("\tZPInterfaceHelper::ConnectionAdvise begin");
    BOOL bResult = FALSE;
    IUnknown* unknown = nullptr;
    HRESULT hr = pSource != nullptr
                     ? pSource->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))
                     : E_POINTER;
    WriteClientLog(Hex("\tQueryInterface IID_IUnknown returned 0x%x", hr));
    if (SUCCEEDED(hr))
    {
        (void)SetProxyBlanket(unknown, pAuthInfo); // a failed blanket leaves the pointer usable
        IConnectionPointContainer* container = nullptr;
        hr = unknown->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        WriteClientLog(Hex("\tQueryInterface IID_IConnectionPointContainer returned 0x%x", hr));
        if (SUCCEEDED(hr))
        {
            (void)SetProxyBlanket(container, pAuthInfo); // as above
            IConnectionPoint* point = nullptr;
            hr = container->FindConnectionPoint(iid, &point);
            WriteClientLog(Hex("\tFindConnectionPoint returned 0x%x", hr));
            if (SUCCEEDED(hr))
            {
                (void)SetProxyBlanket(point, pAuthInfo); // as above
                hr = point->Advise(pSink, pdwCookie);
                WriteClientLog(Hex("\tAdvise returned 0x%x", hr));
                // The only place where the result can become TRUE; blanket results never count.
                bResult = SUCCEEDED(hr) ? TRUE : FALSE;
                // The pointers used on the way can go at once, since ConnectionUnadvise needs only
                // the source, the interface and the cookie.
                point->Release();
                // The connection holds the sink now; the caller's reference from its creation passes to it.
                if (bResult && !bKeepSinkRef && pSink != nullptr)
                    pSink->Release();
            }
            container->Release();
        }
        unknown->Release();
    }
    char line[96];
    std::snprintf(line, sizeof line, "\tZPInterfaceHelper::ConnectionAdvise end, returning %d", bResult);
    WriteClientLog(line);
    return bResult;
}

// Mirrors ConnectionAdvise and must get the same bKeepSinkRef, or the sink's count ends up one
// off. With FALSE and a connection holding the sink's single reference, AddRef makes it 2 and the
// server's release in Unadvise leaves 1, now the caller's.
BOOL ConnectionUnadvise(IUnknown* pSource, REFIID iid, IUnknown* pSink, BOOL bKeepSinkRef, DWORD dwCookie,
                        COAUTHINFO* pAuthInfo)
{
    BOOL bResult = FALSE;
    // The reference the advise passed on comes back to the caller, so that the sink survives the server's
    // release.
    if (!bKeepSinkRef && pSink != nullptr)
        pSink->AddRef();
    IConnectionPointContainer* container = nullptr;
    if (pSource != nullptr && SUCCEEDED(pSource->QueryInterface(IID_IConnectionPointContainer,
                                                                reinterpret_cast<void**>(&container))))
    {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(iid, &point)))
        {
            (void)SetProxyBlanket(point, pAuthInfo); // a failed blanket leaves the pointer usable
            bResult = SUCCEEDED(point->Unadvise(dwCookie)) ? TRUE : FALSE;
            point->Release();
        }
        container->Release();
    }
    // Nothing was disconnected, so the reference taken at the start is undone and the count is as
    // before the call.
    if (!bKeepSinkRef && !bResult && pSink != nullptr)
        pSink->Release();
    return bResult;
}

// The Ice form cannot query a blanket from the proxy, so the process's authentication level stands
// in for the proxy's own. At level NONE a proxy that is not null gives S_OK with nothing set.
HRESULT SetProxyBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, COAUTHINFO* pAuthInfo)
{
    WriteClientLog("\t\tZPInterfaceHelper::SetProxyBlanket begin");
    // A proxy of the site's TLS links: its blanket is the process's.
    const DWORD level = zp::remote::ProcessAuthenticationLevel();
    // No query is made here: the result only tells whether there is a proxy, and is traced under
    // the COM form's text so that both logs read alike.
    HRESULT hr = proxy ? S_OK : E_INVALIDARG;
    WriteClientLog(Hex("\t\tCoQueryProxyBlanket returned 0x%x", hr));
    if (SUCCEEDED(hr) && level != RPC_C_AUTHN_LEVEL_NONE)
    {
        const COAUTHINFO none;
        const COAUTHINFO& app = pAuthInfo != nullptr ? *pAuthInfo : none;
        hr = zp::remote::CoSetProxyBlanket(proxy, app.dwAuthnSvc, app.dwAuthzSvc, app.pwszServerPrincName,
                                           level, app.dwImpersonationLevel, app.pAuthIdentityData,
                                           app.dwCapabilities);
        WriteClientLog(Hex("\t\tCoSetProxyBlanket returned 0x%x", hr));
    }
    WriteClientLog(Hex("\t\tZPInterfaceHelper::SetProxyBlanket end, returning 0x%x", hr));
    return hr;
}

// There is no bKeepSinkRef here, because the shared pointers count the references to source and
// sink.
BOOL ConnectionAdvise(const std::shared_ptr<Ice::ObjectPrx>& source, COAUTHINFO* pAuthInfo,
                      const std::string& iid, const std::shared_ptr<Ice::ObjectPrx>& sink, DWORD* pdwCookie)
{
    WriteClientLog("\tZPInterfaceHelper::ConnectionAdvise begin");
    BOOL bResult = FALSE;
    HRESULT hr = source ? S_OK : E_POINTER;
    WriteClientLog(Hex("\tQueryInterface IID_IUnknown returned 0x%x", hr));
    if (SUCCEEDED(hr))
    {
        (void)SetProxyBlanket(source, pAuthInfo); // a failed blanket leaves the proxy usable
        // This point lives only for the call; ConnectionUnadvise finds another from the same
        // source and name and passes it the cookie.
        std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
        hr = zp::remote::CRemoteConnectionPoint::Find(source, iid, point);
        WriteClientLog(Hex("\tFindConnectionPoint returned 0x%x", hr));
        if (SUCCEEDED(hr))
        {
            hr = point->Advise(sink, pdwCookie);
            WriteClientLog(Hex("\tAdvise returned 0x%x", hr));
            bResult = SUCCEEDED(hr) ? TRUE : FALSE;
        }
    }
    char line[96];
    std::snprintf(line, sizeof line, "\tZPInterfaceHelper::ConnectionAdvise end, returning %d", bResult);
    WriteClientLog(line);
    return bResult;
}

// A null source is tested before Find is called, and like a point that is not found it gives
// FALSE.
BOOL ConnectionUnadvise(const std::shared_ptr<Ice::ObjectPrx>& source, const std::string& iid, DWORD dwCookie,
                        COAUTHINFO* pAuthInfo)
{
    std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
    if (!source || FAILED(zp::remote::CRemoteConnectionPoint::Find(source, iid, point)))
        return FALSE;
    // The point of another process is reached through the source's own link, whose blanket stays as set.
    (void)pAuthInfo;
    return SUCCEEDED(point->Unadvise(dwCookie)) ? TRUE : FALSE;
}

std::string GetLocalMachineRegString(const std::string& keyPath, const std::string& valueName)
{
    return CRegistryUtil::GetLocalMachineString(HKEY_LOCAL_MACHINE, keyPath, valueName);
}

// Both secrets must be read and be non-empty before either output is written, so on failure
// account and password keep the caller's values.
HRESULT ReadServerInfoAccount(std::string& account, std::string& password, std::string& errorText)
{
    zp::reg::CSecretStore store;
    std::string name;
    std::string secret;
    errorText.clear();
    // The second read is skipped when the first fails, so rc and the store's error text belong to
    // the read that failed.
    LONG rc = store.Get("Extra1", name);
    if (rc == ERROR_SUCCESS)
        rc = store.Get("Extra2", secret);
    if (rc != ERROR_SUCCESS)
    {
        // The store's own text comes first; when it has none, the message names the two entries
        // and the store's path.
        errorText = store.ErrorText().empty()
                        ? "the account \"Extra1\" and \"Extra2\" is not in " + store.Path()
                        : store.ErrorText();
        return E_FAIL;
    }
    // An entry that exists but is empty reads successfully, so it needs its own test and message.
    if (name.empty() || secret.empty())
    {
        errorText = "the account \"Extra1\" or its password \"Extra2\" in " + store.Path() + " is empty";
        return E_FAIL;
    }
    account = std::move(name);
    password = std::move(secret);
    return S_OK;
}
} // namespace ZPInterfaceHelper
