// One server connection as the client's dialogs and processors hold it: the object created on a machine with
// one interface, the blanket set on the interface and on the object, and the object in the keep-alive list
// under its server's ping interface until the holder lets it go. Main (GUI) thread.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

class CServerInterfacePtr
{
public:
    CServerInterfacePtr() = default;
    ~CServerInterfacePtr(); // releases
    CServerInterfacePtr(const CServerInterfacePtr&) = delete;
    CServerInterfacePtr& operator=(const CServerInterfacePtr&) = delete;

    // Creates clsid on the machine (the name chosen at login when empty) with the interface (facet name)
    // and enters the object into the keep-alive list under pingIid ("IZephrinPingZP"). A connection held
    // before is released first. On failure the creation's code is answered and nothing is held.
    HRESULT CreateInstance(const CLSID& clsid, const char* iid, const char* pingIid,
                           const std::string& machine = std::string());
    // Takes the ping out of the list, then releases the interface and the object.
    void Release();

    bool IsValid() const { return m_pItf != nullptr; }
    // The interface (null when none is held); narrow it with Ice::uncheckedCast.
    const std::shared_ptr<Ice::ObjectPrx>& Interface() const { return m_pItf; }
    const std::shared_ptr<zp::remote::CRemoteObject>& Object() const { return m_pUnk; }
    DWORD PingCookie() const { return m_dwPingCookie; }

private:
    std::shared_ptr<Ice::ObjectPrx> m_pItf;
    DWORD m_dwPingCookie = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pUnk;
    bool m_bPinged = false;
};
