/*
 * Finds a connection point on an object in another process and adds, removes and lists its sinks
 * there. Find turns any proxy of the object into one for its connection point facet and, once the
 * server confirms the point, keeps that proxy with the interface name. The other calls send the
 * name along each time, so the client holds no state of the connections themselves. Remote calls
 * run inside Modal, which hands back an HRESULT.
 */
#include "Remote/RemoteConnectionPoint.h"

#include "Remote/ConnectionPointFacet.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <ZPConnectionPoints.h>

#include <Ice/Connection.h>
#include <Ice/Proxy.h>

#include <utility>

namespace zp::remote
{
namespace
{
using ContainerPrx = Zephrin::ConnectionPoints::IConnectionPointContainerPrx;
} // namespace

CRemoteConnectionPoint::CRemoteConnectionPoint(std::shared_ptr<Ice::ObjectPrx> container, std::string iid)
    : m_container(std::move(container)), m_iid(std::move(iid))
{
}

CRemoteConnectionPoint::~CRemoteConnectionPoint() = default;

HRESULT CRemoteConnectionPoint::Find(const std::shared_ptr<Ice::ObjectPrx>& source, const std::string& iid,
                                     std::unique_ptr<CRemoteConnectionPoint>& point) noexcept
{
    // Cleared first, so a failure never leaves the caller with an earlier point.
    point.reset();
    if (!source)
        return E_POINTER;
    try
    {
        // The unchecked cast asks the server nothing; FindConnectionPoint below is the first call
        // that shows whether the facet exists.
        auto container = Ice::uncheckedCast<ContainerPrx>(source->ice_facet(kConnectionPointsFacet));
        const HRESULT hr = Modal([&] { return container->FindConnectionPoint(iid); });
        if (FAILED(hr))
            return hr; // an object without points has no such facet: E_NOINTERFACE
        point = std::make_unique<CRemoteConnectionPoint>(container, iid);
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        // The method is noexcept, so an exception that got out would end the process.
        return E_OUTOFMEMORY;
    }
}

HRESULT CRemoteConnectionPoint::Advise(const std::shared_ptr<Ice::ObjectPrx>& sink,
                                       DWORD* cookie) const noexcept
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    auto adapter = CRemoteRuntime::Adapter();
    int value = 0;
    const HRESULT hr = Modal(
        [&]
        {
            // The server calls the sink back over this connection: it needs this process's adapter.
            if (auto connection = m_container->ice_getConnection(); connection && adapter)
                connection->setAdapter(adapter);
            return Ice::uncheckedCast<ContainerPrx>(m_container)->Advise(m_iid, sink, value);
        });
    // The cookie is written on success alone and stays 0 otherwise. Slice carries it as a signed
    // int, and Unadvise casts it back: -1 becomes 4294967295 here and -1 again there.
    if (SUCCEEDED(hr))
        *cookie = static_cast<DWORD>(value);
    return hr;
}

HRESULT CRemoteConnectionPoint::Unadvise(DWORD cookie) const noexcept
{
    return Modal(
        [&]
        { return Ice::uncheckedCast<ContainerPrx>(m_container)->Unadvise(m_iid, static_cast<int>(cookie)); });
}

HRESULT CRemoteConnectionPoint::EnumConnections(std::vector<Connection>& connections) const noexcept
{
    connections.clear();
    Zephrin::ConnectionPoints::ConnectDataSeq items;
    const HRESULT hr =
        Modal([&] { return Ice::uncheckedCast<ContainerPrx>(m_container)->EnumConnections(m_iid, items); });
    if (FAILED(hr))
        return hr;
    try
    {
        // The sinks are moved out of items, which is not used afterwards; the server's order is
        // kept.
        for (auto& item : items)
            connections.push_back(Connection{std::move(item.sink), static_cast<DWORD>(item.cookie)});
    }
    catch (const std::bad_alloc&)
    {
        // Drops a half-filled list, so a failure returns no connections.
        connections.clear();
        return E_OUTOFMEMORY;
    }
    return hr;
}
} // namespace zp::remote
