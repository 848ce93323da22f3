// The class factory and the object the COM core's out-of-process activation hands out.
#include "Remote/RemoteActivator.h"

#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/UnknownImpl.h"
#include "Remote/Activation.h"

#include <Ice/Proxy.h>

#include <map>
#include <mutex>
#include <utility>

namespace zp::remote
{
namespace
{
// What is registered for one IID: the name to ask the remote object for, and the maker, which may
// be null.
struct RemoteInterface
{
    std::string name;
    InterfaceProxyMaker maker;
};
std::mutex g_interfacesMutex; // guards g_interfaces
std::map<IID, RemoteInterface> g_interfaces;

// Copies the entry out under the lock, so the caller can make its remote query and run the maker
// without holding the mutex.
bool FindInterface(REFIID iid, RemoteInterface& found)
{
    std::lock_guard lock(g_interfacesMutex);
    auto it = g_interfaces.find(iid);
    if (it == g_interfaces.end())
        return false;
    found = it->second;
    return true;
}

class CRemoteUnknown final : public zp::com::CUnknownImpl<CRemoteUnknown, IRemoteObject>
{
public:
    void Attach(std::shared_ptr<CRemoteObject> object) { m_object = std::move(object); }

    HRESULT GetInterfaceProxy(const char* iid, std::shared_ptr<Ice::ObjectPrx>* proxy) override
    {
        if (!iid || !proxy)
            return E_POINTER;
        return m_object->QueryInterface(iid, *proxy);
    }

    // IUnknown and IRemoteObject from the object itself; every registered interface through its proxy maker.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // The base class answers first. Its success or any failure other than E_NOINTERFACE is
        // final; E_NOINTERFACE alone leads on to the registered interfaces.
        const HRESULT hr = CUnknownImpl::QueryInterface(iid, ppv);
        if (hr != E_NOINTERFACE)
            return hr;
        RemoteInterface known;
        // An interface registered without a maker is answered like an unknown one, since nothing
        // can build its COM side.
        if (!FindInterface(iid, known) || !known.maker)
            return E_NOINTERFACE;
        std::shared_ptr<Ice::ObjectPrx> facet;
        if (const HRESULT found = m_object->QueryInterface(known.name, facet); FAILED(found))
            return found;
        // The maker's one reference passes to the caller, so there is no AddRef here. Passing this
        // object as owner lets the proxy keep it, and with it the remote object, alive.
        IUnknown* itf = known.maker(facet, static_cast<IRemoteObject*>(this));
        if (!itf)
            return E_OUTOFMEMORY;
        *ppv = itf;
        return S_OK;
    }

private:
    std::shared_ptr<CRemoteObject> m_object; // released with the last reference
};

// Holds the class and machine of one activation. Set has to run before CreateInstance, which reads
// both.
class CRemoteClassFactory final : public zp::com::CUnknownImpl<CRemoteClassFactory, IClassFactory>
{
public:
    void Set(REFCLSID clsid, std::string machine)
    {
        m_clsid = clsid;
        m_machine = std::move(machine);
    }

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        // The remote object is created first and its local wrapper second. If the wrapper cannot
        // be made, this shared_ptr gives up its hold on the remote object on return.
        std::shared_ptr<CRemoteObject> object;
        const HRESULT hr = CreateInstanceEx(m_clsid, m_machine, 0, nullptr, &object);
        if (FAILED(hr))
            return hr;
        zp::com::ComPtr<IRemoteObject> made;
        if (const HRESULT created = CRemoteUnknown::CreateInstance(nullptr, IID_PPV_ARGS(&made));
            FAILED(created))
            return created;
        // Attach comes before the query below, because a registered interface is looked up through
        // m_object.
        static_cast<CRemoteUnknown*>(made.Get())->Attach(std::move(object));
        // The query adds the caller's reference, and made drops its own on return. When the query
        // fails, that was the last one and the wrapper goes away together with its remote object.
        return made->QueryInterface(iid, ppv);
    }

    // Keeps no lock count: the call succeeds and changes nothing.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID m_clsid{};
    std::string m_machine;
};

HRESULT Activate(REFCLSID clsid, DWORD, const COSERVERINFO* serverInfo, REFIID riid, void** ppv)
{
    zp::com::ComPtr<IClassFactory> factory;
    using Base =
        zp::com::CUnknownImpl<CRemoteClassFactory, IClassFactory>; // its creator, not IClassFactory's
    if (const HRESULT hr = Base::CreateInstance(nullptr, IID_PPV_ARGS(&factory)); FAILED(hr))
        return hr;
    // A null serverInfo or a null name in it becomes an empty machine name.
    static_cast<CRemoteClassFactory*>(factory.Get())
        ->Set(clsid, serverInfo && serverInfo->pwszName ? serverInfo->pwszName : "");
    return factory->QueryInterface(riid, ppv);
}
} // namespace

void RegisterRemoteInterface(REFIID iid, std::string name, InterfaceProxyMaker maker)
{
    std::lock_guard lock(g_interfacesMutex);
    // Registering an IID again replaces its entry; a lookup that already copied the old one goes
    // on with that copy.
    g_interfaces[iid] = RemoteInterface{std::move(name), std::move(maker)};
}

void InstallRemoteActivator()
{
    zp::com::SetOutOfProcessActivator(&Activate);
}
} // namespace zp::remote
