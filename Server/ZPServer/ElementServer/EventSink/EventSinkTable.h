// The process's table of event sinks (g_event_sinks): one sink per control unit, addressed by the sink
// number that the unit's element keeps. Entries stay for the life of the process, so a number once given out
// always finds its sink. Every lookup takes the table's lock (an insert may move the map's entries); the
// sink's operation then runs outside it.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <string>

namespace zp::server
{
// A new sink under the next number (from 0); that number.
LONG create_sink();
// The sink's operation; 0x8000FFFF for a number below 0 or without a sink.
HRESULT connect_sink(LONG lSink, const std::string& unitAddress, LONG token, LONG uid);
HRESULT disconnect_sink(LONG lSink);
HRESULT unadvise_sink(LONG lSink);
// 1 when the sink's socket is valid, 0 when not, 0x8000FFFF for a number below 0 or without a sink.
LONG is_sink_socket_valid(LONG lSink);
// At shutdown: ends every sink's forwarder (a call it has queued on the main thread is served meanwhile).
void shutdown_event_sinks();
} // namespace zp::server
