/*
 * Carries one event retrieval to the server's handler object: Connect creates it, Retrieve opens
 * the query, SendSegment brings one page of records and SendConclude ends it. Failures come on
 * three levels: the HRESULT of the call, the server's own return code, and the shape of the
 * delivered data. The proxy and the object reference are held together and dropped together by
 * Release.
 */
#include "Client/Aldmoor/Events/EventListConnection.h"

#include "Com/Guid.h"
#include "Com/Variant.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"

#include "LATHMERELib.h"

#include <Ice/Proxy.h>

namespace
{
constexpr CLSID kClsidEventListHandler = MakeGuid("{24D01D90-58EC-11D1-8019-00E029058E5A}");
using EventListHandlerPrx = Zephrin::Lathmere::IEventListHandlerPrx;
} // namespace

CEventListConnection::~CEventListConnection()
{
    Release();
}

HRESULT CEventListConnection::Connect(const std::string& strServer, BOOL bPing)
{
    // An existing connection is given up first; otherwise its ping cookie would be overwritten and
    // could no longer be unregistered.
    Release();
    zp::remote::RemoteQI qi{"IEventListHandler", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kClsidEventListHandler, strServer, 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // The creation and the interface query report separately, so both must succeed. A success code
    // without an object or interface becomes E_NOINTERFACE, and the members stay empty as Release
    // left them.
    if (FAILED(hr) || !object || !qi.itf)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    m_pHandler = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pHandler, GetClientAuthInfo());
    m_pUnknown = object;
    if (bPing)
    {
        (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
        m_dwPingCookie = RegisterPingInterface("IZephrinPingES", object.get());
    }
    return S_OK;
}

void CEventListConnection::Release()
{
    // The ping list was given a raw pointer, so the entry is removed before the reference held
    // here is dropped. A cookie of 0 means not registered, which makes a second Release harmless.
    if (m_dwPingCookie != 0)
        UnregisterPingInterface(m_dwPingCookie);
    m_dwPingCookie = 0;
    m_pHandler.reset();
    m_pUnknown.reset();
}

HRESULT CEventListConnection::Retrieve(long lToken, const EventQuery& query, int& nParts, int& nResult)
{
    nParts = 0;
    nResult = 0;
    if (!m_pHandler)
        return E_POINTER;
    // uncheckedCast only changes the proxy's type and makes no call to the server, so the cast
    // itself cannot fail over the network.
    auto handler = Ice::uncheckedCast<EventListHandlerPrx>(m_pHandler);
    const Zephrin::Lathmere::UidSeq uids(query.uids.begin(), query.uids.end());
    int parts = 0, result = 0;
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(handler->RetrieveEventList(
                static_cast<int>(lToken), query.dtStart, query.dtStop, query.nTimePeriod, query.strSources,
                static_cast<int>(query.lTypeMask), uids, static_cast<int>(uids.size()),
                static_cast<short>(query.wParmsMask), query.nRetrievalType, parts, result));
        });
    // The outs keep their zeros when the call fails. When it succeeds, nResult may still carry a
    // refusal by the server, so the caller has to test both.
    if (SUCCEEDED(hr))
    {
        nParts = parts;
        nResult = result;
    }
    return hr;
}

HRESULT CEventListConnection::SendSegment(long lToken, EventPage& page, int& nResult, BOOL& bShapeOk)
{
    page.events.clear();
    nResult = 0;
    bShapeOk = TRUE;
    if (!m_pHandler)
        return E_POINTER;
    auto handler = Ice::uncheckedCast<EventListHandlerPrx>(m_pHandler);
    int count = 0, result = 0;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    const HRESULT hr = zp::remote::Modal(
        [&] {
            return static_cast<HRESULT>(handler->SendSegment(static_cast<int>(lToken), count, wire, result));
        });
    if (FAILED(hr))
        return hr;
    nResult = result;
    // With a non-zero code the segment is not looked at: the page stays empty and bShapeOk stays
    // TRUE. Callers should therefore read nResult before bShapeOk.
    if (result != 0)
        return hr;
    zp::com::CVariant segment;
    // A missing or misshapen segment is reported through bShapeOk alone; the HRESULT remains that
    // of the successful call.
    if (!wire || FAILED(zp::remote::VariantFromWire(wire, &segment)) ||
        !ParseEventSegment(segment, count, page))
        bShapeOk = FALSE;
    return hr;
}

void CEventListConnection::SendConclude(long lToken)
{
    if (!m_pHandler)
        return;
    auto handler = Ice::uncheckedCast<EventListHandlerPrx>(m_pHandler);
    int result = 0;
    (void)zp::remote::Modal(
        [&] { return static_cast<HRESULT>(handler->SendConclude(static_cast<int>(lToken), result)); });
}
