// The card, port and modem managers (JBNManager, JBNPortManager, ZDAManager): their objects with one facet
// per interface, and the process-wide alarm-setup store of each.
#pragma once

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"

#include "Remote/ServerObjects.h"

#include <memory>

namespace Ice
{
class Object;
}

namespace zp::server
{
class CAlarmSetupStore;

// The servant of IZephrinPingZP, which every manager class serves: Ping answers S_OK.
std::shared_ptr<Ice::Object> make_ping_servant();

// The manager's alarm setups (the cards', the ports', the modems').
CAlarmSetupStore& alarm_setups_of(ManagerClass manager);

// The facets of one new object: IAlarmSetup; IZephrinPingZP for the port and modem managers; the card
// manager's (CardManager.h) and the port manager's own.
HRESULT make_jbn_manager(zp::remote::CObjectFacets& made);
HRESULT make_jbn_port_manager(zp::remote::CObjectFacets& made);
HRESULT make_zda_manager(zp::remote::CObjectFacets& made);
} // namespace zp::server
