// CRemoteConnectionPoint: the client's side of a connection point of an object in another process (what
// IConnectionPoint is in process), spoken to the object's facet "IConnectionPointContainer"
// (ConnectionPointFacet.h). The sink is an object this process serves (ExportObject) with a facet named after
// the point's interface; the server calls it back over this process's connection to the object.
//
//     std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
//     HRESULT hr = zp::remote::CRemoteConnectionPoint::Find(object->Object(), "IAlarmUpdate", point);
//     DWORD cookie = 0;
//     if (SUCCEEDED(hr))
//         hr = point->Advise(sinkObject, &cookie);
//
// Every call goes through Modal; any thread.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>
#include <vector>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
class CRemoteConnectionPoint
{
public:
    // Asks the object (through any of its facets) for its point of the outgoing interface iid: S_OK with the
    // point; CONNECT_E_NOCONNECTION when the object has no such point; E_NOINTERFACE when it has no
    // connection points at all; E_POINTER for a null source; else the link's code.
    static HRESULT Find(const std::shared_ptr<Ice::ObjectPrx>& source, const std::string& iid,
                        std::unique_ptr<CRemoteConnectionPoint>& point) noexcept;

    // sink: the exported object or any of its facets. S_OK with a non-zero cookie; E_POINTER for a null
    // cookie or sink; CONNECT_E_CANNOTCONNECT when the sink lacks the point's interface (cookie 0).
    HRESULT Advise(const std::shared_ptr<Ice::ObjectPrx>& sink, DWORD* cookie) const noexcept;
    // CONNECT_E_NOCONNECTION for 0 or a cookie the point does not know.
    HRESULT Unadvise(DWORD cookie) const noexcept;

    struct Connection
    {
        std::shared_ptr<Ice::ObjectPrx> sink;
        DWORD cookie = 0;
    };
    // The point's connections in the order a fire calls them.
    HRESULT EnumConnections(std::vector<Connection>& connections) const noexcept;

    const std::string& Interface() const { return m_iid; }

    CRemoteConnectionPoint(std::shared_ptr<Ice::ObjectPrx> container, std::string iid);
    ~CRemoteConnectionPoint();

private:
    std::shared_ptr<Ice::ObjectPrx> m_container; // the object's facet IConnectionPointContainer
    std::string m_iid;
};
} // namespace zp::remote
