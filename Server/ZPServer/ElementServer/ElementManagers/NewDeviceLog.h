// The event-log entries of the add methods: one entry of type "new device" through the event log of the
// interface cache (slot 1), with the server's token, the current UTC time and the given source.
#pragma once

#include "Com/Types.h"

#include <string>

namespace zp::server
{
// Writes `text` with `sourceUid` as its source. Nothing happens without an event log; its answer is not
// used. Call it outside any open transaction: the call waits on the event log.
void log_new_device_event(LONG sourceUid, const std::string& text);
} // namespace zp::server
