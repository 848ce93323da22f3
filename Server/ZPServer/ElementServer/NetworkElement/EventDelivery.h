// How the event outbox's rows reach the side servers: the event log in batches (its ILogEventBatch facet,
// one LogEvent per row where the server has none), the notification server's mail, and the alarm step on
// the element's alarm-id field, read and stored in short frames of the worker's own that find the element
// by UID. Slots 1, 3 and 5 of the interface cache, with the element token.
#pragma once

#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"

#include <functional>
#include <memory>

namespace Ice
{
class ObjectPrx;
}

namespace zp::server
{
// Where the delivery finds the side server of an interface-cache slot; the process's interface cache unless
// one is given (a maintenance switch has its own objects). A null proxy with its failure when there is none.
using DeliveryServiceSource = std::function<std::shared_ptr<Ice::ObjectPrx>(short slot, HRESULT& hr)>;

std::shared_ptr<IOutboxDelivery> make_side_server_delivery(DeliveryServiceSource source = {});

// True for a failure of the link (no answer, no server, a call refused for now), as opposed to the server's
// own answer: the row waits for the former and is done with after the latter.
bool is_link_failure(HRESULT hr);
} // namespace zp::server
