// ZDARoute over ZDAROUTESVR.x (program 0x2000000c, version 1).
#include "Outside/ZDADriver/ZDARoute.h"

#include "Interfaces/Device/ZDAROUTESVR.h"

#include <algorithm>

using zp::zda::CModemLink;
using zp::zda::ModemPort;
using zp::zda::VirtualModemRecord;

namespace
{
// Sets up, changes and stops the routes of card ports to a modem. A real modem gets each call over
// the session's link; for a virtual one OnMaster opens a short-lived link to the master and saves
// the record once the call succeeds. The record lists the ports this virtual modem routed, and
// that list lets StopRoute, ModifyRoute and RemoveAllRoutes leave the master's other routes alone.
// Connect has to come before any routing call.
ZDARouteParmsStc WireParms(const ZDARouteParameterStc& parms)
{
    return {parms.usJbnId,   parms.usPortId, parms.ulPortUID, parms.ulDwell, parms.dStartFreq,
            parms.dStopFreq, parms.nDetMode, parms.nVBW,      parms.nRBW};
}

// Route uses this to keep the list free of duplicates, StopRoute and ModifyRoute to tell whether a
// port is this modem's at all.
bool Holds(const VirtualModemRecord& record, ModemPort port)
{
    return std::find(record.routes.begin(), record.routes.end(), port) != record.routes.end();
}

// Takes the link as an argument so that one stop serves both the session's own link and the
// temporary one to a master.
HRESULT StopOn(CModemLink& link, ModemPort port)
{
    ZDARoutePortStc wire{port.usJbnId, port.usPortId};
    return link.Put(zdaroutesvr_stoproute_1, &wire);
}
} // namespace

CZDARoute::CZDARoute() : m_session(ZDAROUTESVR, zdaroutesvr_routeconnect_1, zdaroutesvr_routedisconnect_1) {}

HRESULT CZDARoute::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId)
{
    return m_session.Connect(bstrSCIPAddr, bstrQNBIPAddr, usDeviceId);
}

HRESULT CZDARoute::Disconnect()
{
    return m_session.Disconnect();
}

HRESULT CZDARoute::OnMaster(const std::function<HRESULT(CModemLink&, VirtualModemRecord&)>& call)
{
    // A working copy: call may edit it freely, since nothing reaches the store before the save at
    // the end.
    VirtualModemRecord record = zp::zda::LoadVirtualModem(m_session.UnitAddress());
    if (record.masterAddress.empty())
        return DEVERR_BAD_ARGUMENT;
    CModemLink link(ZDAROUTESVR);
    if (const HRESULT hr = link.Open(record.masterAddress, zdaroutesvr_routeconnect_1); hr != S_OK)
        return hr;
    // Close follows whatever call answered, and comes before the save, so the master's routing
    // program is not held while the record is written.
    HRESULT hr = call(link, record);
    (void)link.Close(zdaroutesvr_routedisconnect_1); // the call's answer is what counts
    // Only S_OK saves. Any other answer, even another success code, leaves the stored record as it
    // was.
    if (hr == S_OK)
        hr = zp::zda::SaveVirtualModem(m_session.UnitAddress(), record);
    return hr;
}

HRESULT CZDARoute::Route(ZDARouteParameterStc Parms)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    ZDARouteParmsStc wire = WireParms(Parms);
    if (!m_session.IsVirtual())
        return m_session.Link().Put(zdaroutesvr_route_1, &wire);
    return OnMaster(
        [&](CModemLink& link, VirtualModemRecord& record)
        {
            const HRESULT hr = link.Put(zdaroutesvr_route_1, &wire);
            const ModemPort port{Parms.usJbnId, Parms.usPortId};
            // Routing a port again sends the new parameters but adds no second entry: with {6, 1}
            // already listed, another Route of card 6, port 1 leaves the list as it is.
            if (hr == S_OK && !Holds(record, port))
                record.routes.push_back(port);
            return hr;
        });
}

HRESULT CZDARoute::StopRoute(USHORT usJbnId, USHORT usPortId)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    const ModemPort port{usJbnId, usPortId};
    if (!m_session.IsVirtual())
        return StopOn(m_session.Link(), port);
    const VirtualModemRecord current = zp::zda::LoadVirtualModem(m_session.UnitAddress());
    // Has to precede the Holds test. A modem without a master and with an empty list would
    // otherwise get S_OK instead of the refusal.
    if (current.masterAddress.empty())
        return DEVERR_BAD_ARGUMENT;
    // A port this modem did not route has no route of its, as the modem answers for any port without one;
    // the master's own route of that card and port is not this modem's to stop.
    if (!Holds(current, port))
        return S_OK;
    return OnMaster(
        [&](CModemLink& link, VirtualModemRecord& record)
        {
            const HRESULT hr = StopOn(link, port);
            // The port leaves the list only after the master has stopped it, so a failed stop can
            // be tried again.
            if (hr == S_OK)
                std::erase(record.routes, port);
            return hr;
        });
}

HRESULT CZDARoute::ModifyRoute(ZDARouteParameterStc Parms)
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    ZDARouteParmsStc wire = WireParms(Parms);
    if (!m_session.IsVirtual())
        return m_session.Link().Put(zdaroutesvr_modifyparms_1, &wire);
    const VirtualModemRecord current = zp::zda::LoadVirtualModem(m_session.UnitAddress());
    if (current.masterAddress.empty())
        return DEVERR_BAD_ARGUMENT;
    if (!Holds(current, {Parms.usJbnId, Parms.usPortId}))
        return S_OK; // as the modem answers for a port without a route: nothing changes
    // The record parameter is unnamed because it does not change: it holds ports, not their
    // parameters.
    return OnMaster([&](CModemLink& link, VirtualModemRecord&)
                    { return link.Put(zdaroutesvr_modifyparms_1, &wire); });
}

HRESULT CZDARoute::RemoveAllRoutes()
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    // The template argument is spelled out because a bare nullptr gives the compiler no pointer
    // type to deduce.
    if (!m_session.IsVirtual())
        return m_session.Link().Put<void>(zdaroutesvr_removeall_1, nullptr);
    const VirtualModemRecord current = zp::zda::LoadVirtualModem(m_session.UnitAddress());
    if (current.masterAddress.empty())
        return DEVERR_BAD_ARGUMENT;
    // With nothing to stop, the master is not contacted.
    if (current.routes.empty())
        return S_OK;
    // Only this modem's routes go; the record keeps those that could not be stopped.
    HRESULT failed = S_OK;
    const HRESULT hr = OnMaster(
        [&](CModemLink& link, VirtualModemRecord& record)
        {
            // Each turn stops the first port and then removes it, or leaves the loop. With {6, 1},
            // {6, 2} and {7, 1} listed and the second stop failing, the record keeps {6, 2} and
            // {7, 1}. The failure goes out through failed, because returning it from here would
            // keep OnMaster from saving the progress.
            while (!record.routes.empty())
            {
                if (const HRESULT stop = StopOn(link, record.routes.front()); stop != S_OK)
                {
                    failed = stop;
                    break;
                }
                record.routes.erase(record.routes.begin());
            }
            return S_OK; // saves what was stopped
        });
    // A failed connect or save comes first; otherwise the answer is that of the stop that ended
    // the loop, or S_OK.
    return hr != S_OK ? hr : failed;
}

HRESULT CZDARoute::RemoveAllRoutesWithVirtual()
{
    if (!m_session.IsConnected())
        return DEVERR_NOT_CONNECTED;
    if (m_session.IsVirtual())
        return RemoveAllRoutes(); // a virtual modem has no virtual modems of its own
    // The modem is cleared before any record. If that fails, the lists stay, as the routes may
    // still stand.
    if (const HRESULT hr = m_session.Link().Put<void>(zdaroutesvr_removeall_1, nullptr); hr != S_OK)
        return hr;
    // The modem's table is empty now, so is every route list of the virtual modems it serves.
    HRESULT result = S_OK;
    for (const std::string& unit : zp::zda::VirtualModemUnits())
    {
        VirtualModemRecord record = zp::zda::LoadVirtualModem(unit);
        // Skips units served by another master, and those with an empty list, which need no save.
        if (record.masterAddress != m_session.UnitAddress() || record.routes.empty())
            continue;
        record.routes.clear();
        // A failed save does not end the loop: the remaining units are still cleared, and the
        // first error is the one returned.
        if (const HRESULT hr = zp::zda::SaveVirtualModem(unit, record); FAILED(hr) && result == S_OK)
            result = hr;
    }
    return result;
}
