// Creating objects of other processes by class id (or ProgID), on this machine or a named one, as
// CoCreateInstanceEx with RemoteQI did: IceGrid locates ClassFactory/{CLSID} and starts its server on demand.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
// One interface asked for and its result (MULTI_QI).
struct RemoteQI
{
    std::string iid;                     // interface (facet) name, e.g. "IWendleData"
    std::shared_ptr<Ice::ObjectPrx> itf; // set when hr succeeded; narrow with Ice::uncheckedCast
    HRESULT hr = E_NOINTERFACE;
};

// The client's reference to an object made in another process. The object is released when the last
// reference goes (or when this process's connection to the server is lost). Any thread.
class CRemoteObject
{
public:
    explicit CRemoteObject(std::shared_ptr<Ice::ObjectPrx> object);
    ~CRemoteObject();
    CRemoteObject(const CRemoteObject&) = delete;
    CRemoteObject& operator=(const CRemoteObject&) = delete;

    // The object itself (its default facet).
    const std::shared_ptr<Ice::ObjectPrx>& Object() const { return m_object; }

    // QueryInterface across processes: the facet named after the interface, checked with the server.
    // E_NOINTERFACE when the object has no such interface; RPC codes when the server cannot be reached.
    HRESULT QueryInterface(const std::string& iid, std::shared_ptr<Ice::ObjectPrx>& itf) const;

    // Forgets the object without releasing it: it lives on as long as this process's connection to it.
    void Detach() { m_object = nullptr; }

private:
    std::shared_ptr<Ice::ObjectPrx> m_object;
};

// Creates one object of the class and asks it for each interface in results (none: the object alone). Returns
// S_OK when every interface was found, CO_S_NOTALLINTERFACES when some were, E_NOINTERFACE when none were,
// the class factory's failure, or the RPC code of the failed link. object, when given, receives the reference
// that keeps the object alive; without it the object lives as long as this process's connection. A server
// exiting while the creation arrives is retried a few times (IceGrid starts a new process). machine: the
// server machine's name as the user gave it; empty, "localhost" or this host's name mean this machine.
// Another machine is reached through its registry (Zephrin.Machine.NAME.Locator, or the site's registry port
// on that host); a machine name that is neither a host name nor an IP address gives E_INVALIDARG.
HRESULT CreateInstanceEx(REFCLSID clsid, std::string_view machine, DWORD count, RemoteQI* results,
                         std::shared_ptr<CRemoteObject>* object) noexcept;

// True for a host name (dot-separated labels of letters, digits and inner hyphens) or an IPv4 or IPv6
// address: the machine names CreateInstanceEx accepts.
bool IsMachineName(std::string_view name);

// Lets the server of this object call the process back (sinks) over the process's connection to it, so that
// the process needs no listening endpoint. CreateInstanceEx does this for the objects it makes; proxies
// obtained otherwise need it before a sink is advised through them. Any thread (modal on an apartment).
HRESULT AttachCallbacks(const std::shared_ptr<Ice::ObjectPrx>& server);

// The class id given as "{...}" text or as a ProgID (through the class registry, where the last server
// that registered a ProgID owns it: the front and the central server share theirs).
HRESULT CLSIDFromText(std::string_view text, CLSID* clsid);
} // namespace zp::remote
