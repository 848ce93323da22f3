/*
 * Lets clients in other processes subscribe sink proxies to an object's outgoing interfaces and
 * calls those sinks when the object fires an event. Requests reach CContainerServant, which finds
 * a Point by its short interface name and works on that point's com::CConnectionPoint. A proxy
 * enters the point wrapped in a CRemoteSink, a local COM object whose QueryInterface turns the
 * point's cast into a remote type check. FireEach walks the same points from the object's side.
 * Facet and servant share one State, whose list of points must be complete before the servant is
 * served.
 */
#include "Remote/ConnectionPointFacet.h"

#include "Com/ComPtr.h"
#include "Com/ConnectionPoint.h"
#include "Remote/Modal.h"
#include "Remote/Security.h"

#include <ZPConnectionPoints.h>

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <atomic>
#include <utility>
#include <vector>

namespace zp::remote
{
namespace
{
using Zephrin::ConnectionPoints::ConnectData;
using Zephrin::ConnectionPoints::ConnectDataSeq;

// What the sinks held by a point answer for the point's interface; never leaves this file.
constexpr IID IID_IRemoteSink = MakeGuid("{6C1D3E52-0B7A-4E39-9A55-3F0C2D8E71A4}");

// The points own no reference on anybody: they are members of the facet's state, not COM objects of their
// own.
class CNoOwner final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The one instance is a static that nothing deletes, so the count is a constant and Release
    // frees nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};
CNoOwner g_noOwner;

// One advised sink: the proxy as the client gave it and the one bound to the client's connection.
class CRemoteSink final : public IUnknown
{
public:
    CRemoteSink(std::shared_ptr<Ice::ObjectPrx> given, std::shared_ptr<Ice::ObjectPrx> bound,
                std::string typeId)
        : m_given(std::move(given)), m_bound(std::move(bound)), m_typeId(std::move(typeId))
    {
    }

    // The checked cast: IID_IRemoteSink only when the sink's facet of the point's interface is there.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != IID_IRemoteSink)
            return E_NOINTERFACE;
        if (iid == IID_IRemoteSink)
        {
            // The lambda's S_OK only says that the call came back; the answer itself is in isA. A
            // second run after the authentication fallback simply overwrites it.
            bool isA = false;
            const HRESULT hr = CallWithAuthenticationFallback(m_bound,
                                                              [&]
                                                              {
                                                                  isA = m_bound->ice_isA(m_typeId);
                                                                  return S_OK;
                                                              });
            if (FAILED(hr))
                return hr; // a missing facet reads as E_NOINTERFACE
            if (!isA)
                return E_NOINTERFACE;
        }
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is read once, from the decrement itself: after it another thread may drop the
        // last reference, so m_refs must not be touched again.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    const std::shared_ptr<Ice::ObjectPrx>& Given() const { return m_given; }
    const std::shared_ptr<Ice::ObjectPrx>& Bound() const { return m_bound; }

private:
    // Private, so that Release is the one way to destroy a sink and none can live on the stack.
    ~CRemoteSink() = default;

    // Kept for EnumConnections, which hands it back to clients.
    const std::shared_ptr<Ice::ObjectPrx> m_given;
    // The proxy that the type check and the fires call through.
    const std::shared_ptr<Ice::ObjectPrx> m_bound;
    const std::string m_typeId;
    // Starts at 1 for the creator; Advise passes that reference to its ComPtr.
    std::atomic<ULONG> m_refs{1};
};

struct Point
{
    explicit Point(std::string typeId_)
        : typeId(std::move(typeId_)), iid(CConnectionPointFacet::InterfaceName(typeId)),
          point(&g_noOwner, IID_IRemoteSink)
    {
    }
    // Must stay declared before iid: members are initialised in this order, and iid is cut from
    // this member because the constructor's argument has already been moved from.
    const std::string typeId;
    const std::string iid;
    com::CConnectionPoint point;
};
} // namespace

// Points are added only while the object is made, before any call can reach them: no lock for the list.
struct CConnectionPointFacet::State
{
    std::vector<std::unique_ptr<Point>> points;

    // Compares the short name exactly; null for an unknown name, which each caller turns into its
    // own error code.
    Point* Find(const std::string& iid) const
    {
        for (const auto& p : points)
            if (p->iid == iid)
                return p.get();
        return nullptr;
    }
};

namespace
{
class CContainerServant final : public Zephrin::ConnectionPoints::IConnectionPointContainer
{
public:
    explicit CContainerServant(std::shared_ptr<CConnectionPointFacet::State> state)
        : m_state(std::move(state))
    {
    }

    int FindConnectionPoint(std::string iid, const Ice::Current&) override
    {
        return m_state->Find(iid) ? S_OK : CONNECT_E_NOCONNECTION;
    }

    int Advise(std::string iid, std::shared_ptr<Ice::ObjectPrx> sink, int& cookie,
               const Ice::Current& current) override
    {
        cookie = 0;
        if (!sink)
            return E_POINTER;
        Point* point = m_state->Find(iid);
        if (!point)
            return CONNECT_E_NOCONNECTION;
        // The client may pass the sink object or any of its facets: the point asks for its own.
        auto given = sink->ice_facet(iid);
        // given is passed as a copy here because it is still needed below, for the sink's own
        // record.
        auto bound = BindSinkToCaller(given, current);
        com::ComPtr<IUnknown> held;
        // Attach takes over the reference the sink is born with. If the point refuses the sink,
        // held drops that reference on return and the sink is freed.
        held.Attach(new CRemoteSink(std::move(given), std::move(bound), point->typeId));
        DWORD dwCookie = 0;
        const HRESULT hr = point->point.Advise(held.Get(), &dwCookie);
        // The Slice type is a signed int, so a cookie of 0xFFFFFFFE travels as -2; Unadvise casts
        // it back to the same DWORD. After a refusal this is still the 0 set above unless the
        // point wrote something else.
        cookie = static_cast<int>(dwCookie);
        return hr;
    }

    int Unadvise(std::string iid, int cookie, const Ice::Current&) override
    {
        Point* point = m_state->Find(iid);
        return point ? point->point.Unadvise(static_cast<DWORD>(cookie)) : CONNECT_E_NOCONNECTION;
    }

    int EnumConnections(std::string iid, ConnectDataSeq& connections, const Ice::Current&) override
    {
        connections.clear();
        Point* point = m_state->Find(iid);
        if (!point)
            return CONNECT_E_NOCONNECTION;
        com::ComPtr<IEnumConnections> items;
        if (const HRESULT hr = point->point.EnumConnections(&items); FAILED(hr))
            return hr;
        for (;;)
        {
            CONNECTDATA data{};
            ULONG fetched = 0;
            // One item at a time: Next answers S_FALSE once the items run out, which ends the
            // loop.
            if (items->Next(1, &data, &fetched) != S_OK || fetched != 1)
                break;
            // The bound proxy is fixed to this server's connection and cannot travel: the client's own.
            connections.push_back(
                ConnectData{static_cast<CRemoteSink*>(data.pUnk)->Given(), static_cast<int>(data.dwCookie)});
            // Next gives out each pUnk with a reference that belongs to the receiver. The cast
            // above holds because Advise puts nothing but CRemoteSink objects into a point.
            data.pUnk->Release();
        }
        return S_OK;
    }

private:
    const std::shared_ptr<CConnectionPointFacet::State> m_state;
};
} // namespace

// The call may run twice, so whatever it captures must bear a second run. Any result other than
// the one authentication code, success or failure, is returned after the first run.
HRESULT CallWithAuthenticationFallback(const std::shared_ptr<Ice::ObjectPrx>& proxy,
                                       const std::function<HRESULT()>& call) noexcept
{
    HRESULT hr = Modal(call);
    if (hr != RPC_S_UNKNOWN_AUTHN_SERVICE_HR)
        return hr;
    (void)CoSetProxyBlanket(proxy, RPC_C_AUTHN_NONE, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                            RPC_C_IMP_LEVEL_ANONYMOUS, nullptr, EOAC_NONE);
    return Modal(call);
}

CConnectionPointFacet::CConnectionPointFacet() : m_state(std::make_shared<State>()) {}

CConnectionPointFacet::~CConnectionPointFacet() = default;

void CConnectionPointFacet::AddPoint(const std::string& typeId)
{
    // Held by pointer, so a Point keeps its address when the vector grows. A second point with the
    // same short name would never be found, as Find stops at the first.
    m_state->points.push_back(std::make_unique<Point>(typeId));
}

void CConnectionPointFacet::AddTo(CObjectFacets& object) const
{
    // The servant takes its own share of the state, so it can go on answering clients after this
    // facet object is gone.
    object.facets[kConnectionPointsFacet] = std::make_shared<CContainerServant>(m_state);
}

std::string CConnectionPointFacet::InterfaceName(const std::string& typeId)
{
    // For "::A::IB" the last colon is at index 4, so the name starts at 5: "IB". A name without a
    // colon is returned whole.
    const auto colon = typeId.rfind(':');
    return colon == std::string::npos ? typeId : typeId.substr(colon + 1);
}

std::size_t CConnectionPointFacet::ConnectionCount(const std::string& iid) const
{
    const Point* point = m_state->Find(iid);
    return point ? point->point.ConnectionCount() : 0;
}

HRESULT
CConnectionPointFacet::FireEach(const std::string& iid,
                                const std::function<HRESULT(const std::shared_ptr<Ice::ObjectPrx>&)>& call)
{
    Point* point = m_state->Find(iid);
    if (!point)
        return E_FAIL;
    return point->point.Fire<IUnknown>(
        [&](IUnknown* held)
        {
            // Refers to a member of the held sink, so it must not be kept beyond this lambda. The
            // same proxy is the target of the call and the one whose blanket the fallback changes.
            const auto& sink = static_cast<CRemoteSink*>(held)->Bound();
            return CallWithAuthenticationFallback(sink, [&] { return call(sink); });
        });
}
} // namespace zp::remote
