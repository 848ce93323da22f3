// The COM core's out-of-process half: once InstallRemoteActivator has run, CoGetClassObject, CoCreateInstance
// and CoCreateInstanceEx with CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER create through IceGrid
// (CreateInstanceEx), on the machine that COSERVERINFO names. The object comes back as an IUnknown whose
// QueryInterface answers IRemoteObject (the Slice proxies of its interfaces) and every COM interface that a
// proxy maker is registered for; its final Release releases the remote object.
#pragma once

#include "Com/Interfaces.h"

#include <functional>
#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
struct IRemoteObject : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B3F2A10-51C4-4E0B-9A77-2D1C5E0F7A01}");

    // The proxy of the object's interface (facet) of that name, checked with the server: E_NOINTERFACE when
    // the object has none, RPC codes when the server cannot be reached.
    virtual HRESULT GetInterfaceProxy(const char* iid, std::shared_ptr<Ice::ObjectPrx>* proxy) = 0;

protected:
    ~IRemoteObject() = default;
};

// Makes the COM-side proxy of one interface over its Slice proxy; owner is the remote object's IUnknown,
// which the proxy keeps alive. Returns the interface pointer (one reference) or null.
using InterfaceProxyMaker =
    std::function<IUnknown*(const std::shared_ptr<Ice::ObjectPrx>& proxy, IUnknown* owner)>;

// Names a COM interface id with its Slice interface name and, when there is one, its proxy maker. Any thread;
// usually at start-up by the code that comes with a server's Slice file.
void RegisterRemoteInterface(REFIID iid, std::string name, InterfaceProxyMaker maker = nullptr);

// Plugs the remoting layer into the COM core's activation. Call once, after CRemoteRuntime::Initialize.
void InstallRemoteActivator();
} // namespace zp::remote
