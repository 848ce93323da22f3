// The central server's program: its command line (the registration, service and maintenance switches) and,
// with no switch that stops it, the server's run as a local server or as a service.
#pragma once

#include "Server/ServerCommon/SwitchScanner.h"

namespace zp::server
{
// Brenmarsh's switches: RegServer and UnregServer (the first of the two only), Service (ends the scan),
// EvolveDB (with up to three operands) and CompactDB.
const SwitchTable& BrenmarshSwitches();

// main of Brenmarsh: the exit status (0, or 1 with the failure's HRESULT on stderr).
int brenmarsh_main(int argc, char* argv[]);
} // namespace zp::server
