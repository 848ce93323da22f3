// Per-operation call bounds: how long a caller waits for an operation whose server works on something slow
// (a unit's device call of up to 25 s, the take-up of a unit, a firmware installation) instead of the
// process's Zephrin.CallTimeout. The rows come from the process's settings, in milliseconds:
//
//     Zephrin.CallBound.IQNBProperties=30000          every operation of the interface (facet)
//     Zephrin.CallBound.IQNBManagement.AddQNB=600000  one operation
//
// An operation's own row wins over its interface's. Ice bounds a proxy, not an operation, so a proxy that the
// layer hands out for an interface (CreateInstanceEx's interfaces, CRemoteObject::QueryInterface) carries the
// largest bound of the interface's rows; the forwarding front bounds each call it forwards by the row of that
// very operation (Forwarder.h), so that a call through the front is bounded as a direct one is. A bound never
// shortens the own bound of a proxy handed out (a call site's ice_invocationTimeout, or none at all). Any
// thread.
#pragma once

#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
class Properties;
} // namespace Ice

namespace zp::remote
{
// Replaces the rows with those of the settings (prefix Zephrin.CallBound.); a row that is no positive
// number of milliseconds is logged and left out. The run time does this as it starts.
void LoadCallBounds(const std::shared_ptr<Ice::Properties>& properties);
// Sets one row (operation empty: the interface's row); ms <= 0 removes it. For tests and programs that add
// rows of their own after the start.
void SetCallBound(const std::string& facet, const std::string& operation, int ms);

// The operation's bound: its row, else its interface's, else 0 (none: the default applies).
int OperationCallBound(const std::string& facet, const std::string& operation);
// The largest row of the interface (its own and its operations'), 0 when it has none.
int InterfaceCallBound(const std::string& facet);
// The proxy with the interface's largest bound when that is longer than the proxy's own; the proxy itself
// otherwise (and for a proxy without a bound).
std::shared_ptr<Ice::ObjectPrx> WithInterfaceBound(const std::shared_ptr<Ice::ObjectPrx>& proxy,
                                                   const std::string& facet);
} // namespace zp::remote
