// A forwarding object: the twin of one central-server object. At construction it creates the twin on this
// machine, asking for every twin interface of its class at once; every call on an interface the twin gave is
// relayed to it unchanged (CForwarder, no thread waits on it); the interfaces the twin refused, or all when
// there is no twin, stay on the object and their calls fail with RPC_E_DISCONNECTED. The ping and the
// modem-adding operations are answered by the front. The twin is released with the object, also when the
// object's client is lost, and never created again.
#pragma once

#include "Server/ForwardingFront/FrontClasses.h"

#include "Com/HResult.h"
#include "Remote/ServerObjects.h"

namespace zp::front
{
// Makes one object of the class (a class object's maker). Always S_OK: the object exists without its twin.
HRESULT MakeForwardingObject(const FrontClass& frontClass, zp::remote::CObjectFacets& made);

// The class object's maker for a class of the map.
zp::remote::ObjectMaker ForwardingMaker(const FrontClass& frontClass);
} // namespace zp::front
