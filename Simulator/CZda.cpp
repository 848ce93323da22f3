/*
 * Keeps the modem's table of routed card ports, grants its host connections and stores its state
 * in the document. A route is identified by card and port, and FindRoute gives the index that
 * StopRoute and ModifyParms work on. A free entry is marked by its card id alone, so the id and
 * m_usRouteCount must change together. Port UID and label are copies taken when a route is made or
 * modified.
 */
#include "Simulator/CZda.h"

#include "Interfaces/Device/DeviceFieldSizes.h"

#include "Simulator/CJbnMgr.h"
#include "Simulator/SimSerialize.h"

#include "Interfaces/Device/DeviceStatus.h"

namespace
{
// The sweep a route request asks for (all but the card and port it names).
void SetSweep(ZdaRoute& r, const ZdaRouteParms& parms)
{
    r.ulDwell = parms.ulDwell;
    r.dStartFreq = parms.dStartFreq;
    r.dStopFreq = parms.dStopFreq;
    r.nDetMode = parms.nDetMode;
    r.nVBW = parms.nVBW;
    r.nRBW = parms.nRBW;
}
} // namespace

CZda::CZda() = default;

HRESULT CZda::Connect(bool& bConnected)
{
    if (!IsAvailable())
        return DEVERR_BAD_ARGUMENT;
    // bConnected refers to one of three flags, so each connection is granted separately and stays
    // taken until ResetConnections.
    if (bConnected)
        return DEVERR_TOO_MANY_CONNECTIONS;
    bConnected = true;
    return S_OK;
}

int CZda::FindRoute(std::uint16_t usJbnId, std::uint16_t usPortId) const
{
    // Without this test a query for card id 99 could match a free entry, which keeps its old port
    // number.
    if (usJbnId == ZdaRoute::kFree)
        return -1;
    for (int i = 0; i < kRoutes; ++i)
        if (m_routes[i].usJbnId == usJbnId && m_routes[i].usPortId == usPortId)
            return i;
    return -1;
}

void CZda::LookUpPort(ZdaRoute& route, const CJbnMgr& cards) const
{
    // The port's UID and label come from the card model; without such a port the entry keeps its own.
    std::uint32_t uid = 0;
    std::string label;
    // Both lookups must succeed before either field is written, so an entry never pairs a new UID
    // with an old label.
    if (SUCCEEDED(cards.GetPortUid(route.usJbnId, route.usPortId, uid)) &&
        SUCCEEDED(cards.GetPortLabel(route.usJbnId, route.usPortId, label)))
    {
        route.ulPortUID = uid;
        route.strPortLabel = CutToField(label, zp::device::kLabelField);
    }
}

HRESULT CZda::Route(const ZdaRouteParms& parms, const CJbnMgr& cards)
{
    if (FindRoute(parms.usJbnId, parms.usPortId) >= 0)
        return DEVERR_ROUTE_EXISTS;
    int onCard = 0;
    // A card with four routes is refused a fifth even when the other 11 entries are free.
    for (const ZdaRoute& r : m_routes)
        if (r.usJbnId != ZdaRoute::kFree && r.usJbnId == parms.usJbnId)
            ++onCard;
    if (onCard >= kRoutesPerCard || m_usRouteCount >= kRoutes)
        return DEVERR_ROUTE_LIMIT;
    // The first free entry is taken, so table order need not be request order: after entry 1 of 0
    // to 2 is stopped, the next route lands in entry 1.
    for (ZdaRoute& r : m_routes)
    {
        if (r.usJbnId != ZdaRoute::kFree)
            continue;
        ++m_usRouteCount;
        r.usJbnId = parms.usJbnId;
        r.usPortId = parms.usPortId;
        SetSweep(r, parms);
        LookUpPort(r, cards);
        Notify();
        return S_OK;
    }
    // The count said there was room but no entry is free: the stored table is inconsistent (an edited
    // document); refuse rather than overwrite a route.
    return DEVERR_ROUTE_LIMIT;
}

void CZda::StopRoute(std::uint16_t usJbnId, std::uint16_t usPortId)
{
    const int i = FindRoute(usJbnId, usPortId);
    if (i >= 0)
    {
        // A loaded count may be 0 although an entry is in use. Decrementing it would wrap to
        // 65535, and Route would then refuse every new route.
        if (m_usRouteCount > 0)
            --m_usRouteCount;
        m_routes[i].usJbnId = ZdaRoute::kFree;
    }
    Notify();
}

void CZda::ModifyParms(const ZdaRouteParms& parms, const CJbnMgr& cards)
{
    // An unknown route is ignored without an error, and the dialog is not told.
    const int i = FindRoute(parms.usJbnId, parms.usPortId);
    if (i < 0)
        return;
    ZdaRoute& r = m_routes[i];
    SetSweep(r, parms);
    LookUpPort(r, cards);
    Notify();
}

void CZda::RemoveAll()
{
    for (ZdaRoute& r : m_routes)
        r.usJbnId = ZdaRoute::kFree;
    m_usRouteCount = 0;
    Notify();
}

std::vector<ZdaRoute> CZda::UsedRoutes() const
{
    std::vector<ZdaRoute> used;
    for (const ZdaRoute& r : m_routes)
        if (r.usJbnId != ZdaRoute::kFree)
            used.push_back(r);
    return used;
}

void CZda::ClearTelemetry()
{
    m_dTelemetryFreq = 0.0;
    m_ulTelemetryLevel = 0;
    m_usBroadcastState = 0;
    Notify();
}

// The order and width of these calls are the file format: moving or inserting one shifts every
// field after it. The connection flags are not stored.
void CZda::Serialize(CSimArchive& ar)
{
    sim_ar::Text(ar, m_strModel);
    sim_ar::Text(ar, m_strSerial);
    sim_ar::Text(ar, m_strModel); // stored twice; the second copy is the one read back
    sim_ar::Text(ar, m_strFirmwareRev);
    sim_ar::Text(ar, m_strBootFirmwareRev);
    sim_ar::Text(ar, m_strLabel);
    sim_ar::Text(ar, m_strLocation);
    sim_ar::Text(ar, m_strNotes);
    sim_ar::Dword(ar, m_ulUID);
    sim_ar::Byte(ar, m_bDetected);
    sim_ar::Byte(ar, m_bAssigned);
    sim_ar::Word(ar, m_usIoPort);
    sim_ar::Word(ar, m_usState);
    sim_ar::Word(ar, m_usBroadcastState);
    sim_ar::Word(ar, m_usModemId);
    sim_ar::Word(ar, m_usRouteCount);
    sim_ar::Double(ar, m_dTelemetryFreq);
    sim_ar::Dword(ar, m_ulTelemetryLevel);
    // All 15 entries are stored, free ones too, so the number of records is fixed and each route
    // keeps its index.
    for (ZdaRoute& r : m_routes)
    {
        sim_ar::Word(ar, r.usJbnId);
        sim_ar::Word(ar, r.usPortId);
        sim_ar::Dword(ar, r.ulDwell);
        sim_ar::Double(ar, r.dStartFreq);
        sim_ar::Double(ar, r.dStopFreq);
        sim_ar::Long(ar, r.nDetMode);
        sim_ar::Long(ar, r.nVBW);
        sim_ar::Long(ar, r.nRBW);
        sim_ar::Dword(ar, r.ulPortUID);
        sim_ar::Text(ar, r.strPortLabel);
    }
}
