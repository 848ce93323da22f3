// The severity level of internal events: per thread. Every thread starts with level -1 and token 0, so it
// sends no internal event whatever the severity; only a thread that read the setting sends any.
#pragma once

#include "Com/Types.h"

namespace zp::server
{
// Reads "Severity_Level_Action" into the calling thread's level (unchanged when the value cannot be read)
// and keeps `token` with it. run_server calls it on the main thread with the server's token.
void read_severity_level_action(LONG token);

// The calling thread's level and the token kept with it.
LONG get_severity_level();
LONG get_severity_token();
} // namespace zp::server
