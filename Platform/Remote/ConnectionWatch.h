// Silent peers. A process heartbeats every connection on which it has calls of its peer in hand (queued for
// the apartment or running), once a second; a process whose call has had nothing back from its peer (no
// reply, no heartbeat) for Zephrin.ServerTimeout seconds closes that connection, which fails the call with
// RPC_S_CALL_FAILED. A stopped or hung peer process thus fails the calls waiting on it within seconds,
// however long their own time-out, while a peer that is merely slow keeps its callers waiting.
//
// Ice's connection management cannot do this by itself: a heartbeat counts as activity of the connection that
// sends it, so a client that keeps its idle connections alive (its servers free its objects when it goes
// silent) would never see a silent server, and a server's heartbeats stop while its client's arrive.
//
// Internal to the run time (RemoteRuntime.cpp): it feeds the watch from the communicator's observer and its
// dispatcher. Only calls to the layer's own objects are watched; the IceGrid registry's (locating,
// activation) are bounded by their time-out alone, as the registry does not heartbeat its pending calls.
#pragma once

#include <Ice/Connection.h>
#include <Ice/Instrumentation.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <memory>
#include <string>

namespace zp::remote::detail
{
// Starts the watch thread; silence: how long a pending call may go without a byte from its peer.
void StartConnectionWatch(std::chrono::milliseconds silence);
// Stops and joins it (before the communicator is destroyed).
void StopConnectionWatch();

// The observers the communicator's observer hands out (null for what is not watched).
std::shared_ptr<Ice::Instrumentation::InvocationObserver>
WatchInvocation(const std::shared_ptr<Ice::ObjectPrx>& proxy, const std::string& operation);
std::shared_ptr<Ice::Instrumentation::ConnectionObserver>
WatchConnection(const std::shared_ptr<Ice::ConnectionInfo>& info, Ice::Instrumentation::ConnectionState state,
                const std::shared_ptr<Ice::Instrumentation::ConnectionObserver>& previous);

// Brackets work that the dispatcher runs for a connection (an incoming call, from its arrival to its end).
void DispatchBegins(const std::shared_ptr<Ice::Connection>& connection);
void DispatchEnds(const std::shared_ptr<Ice::Connection>& connection);
} // namespace zp::remote::detail
