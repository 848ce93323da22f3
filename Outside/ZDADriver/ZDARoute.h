// CZDARoute (class ZDARoute): the routing of card ports to a headend modem over ZDAROUTESVR. A virtual
// modem routes through its master's modem: each call connects to the master's routing program, makes the
// call and disconnects again (the program takes one host at a time), and the record of the virtual modem
// keeps the ports it routed. Apartment-threaded: every method on the creating thread.
#pragma once

#include "Outside/ZDADriver/ModemSession.h"
#include "Outside/ZDADriver/VirtualModemStore.h"

#include "Interfaces/Drivers/ZDALib.h"

#include "Com/UnknownImpl.h"

#include <functional>

class CZDARoute final : public zp::com::CUnknownImpl<CZDARoute, IZDARoute>
{
public:
    CZDARoute();

    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId) override;
    HRESULT Disconnect() override;
    HRESULT Route(ZDARouteParameterStc Parms) override;
    HRESULT StopRoute(USHORT usJbnId, USHORT usPortId) override;
    HRESULT ModifyRoute(ZDARouteParameterStc Parms) override;
    HRESULT RemoveAllRoutes() override;
    HRESULT RemoveAllRoutesWithVirtual() override;

private:
    // A virtual modem's call: DEVERR_BAD_ARGUMENT without a master; else connect to the master's routing
    // program, call(link, record), disconnect, and save the record when call answered S_OK.
    HRESULT OnMaster(const std::function<HRESULT(zp::zda::CModemLink&, zp::zda::VirtualModemRecord&)>& call);

    zp::zda::CModemSession m_session;
};
