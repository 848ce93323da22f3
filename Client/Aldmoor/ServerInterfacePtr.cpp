/*
 * Holds one remote object together with its interface and its keep-alive registration.
 * CreateInstance first releases what was held, then stores the new pointers only after creation
 * and the interface query have both succeeded, so a failure leaves the holder empty. Release may
 * be called repeatedly, since m_bPinged limits the unregistering to once per registration.
 */
#include "Client/Aldmoor/ServerInterfacePtr.h"

#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"

CServerInterfacePtr::~CServerInterfacePtr()
{
    Release();
}

HRESULT CServerInterfacePtr::CreateInstance(const CLSID& clsid, const char* iid, const char* pingIid,
                                            const std::string& machine)
{
    Release();
    zp::remote::RemoteQI qi{iid ? iid : "", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr =
        zp::remote::CreateInstanceEx(clsid, machine.empty() ? GetServerName() : machine, 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // A success code with a null interface or object is turned into E_NOINTERFACE.
    if (FAILED(hr) || !qi.itf || !object)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_pItf = qi.itf;
    m_pUnk = object;
    m_dwPingCookie = RegisterPingInterface(pingIid ? pingIid : "", object.get());
    m_bPinged = true;
    return S_OK;
}

void CServerInterfacePtr::Release()
{
    // The ping leaves the list before its object goes.
    if (m_bPinged)
        UnregisterPingInterface(m_dwPingCookie);
    m_bPinged = false;
    m_dwPingCookie = 0;
    m_pItf.reset();
    m_pUnk.reset();
}
