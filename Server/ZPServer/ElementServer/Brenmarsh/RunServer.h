// The central server's run on its main thread: start-up, the message loop of the main apartment until the
// stop control (or, as a local server, lock count zero), and the shutdown. Each step writes one line to the
// process log ("start: ..." and "shutdown: ..."), so that the order can be followed in a site's log.
#pragma once

#include "Com/HResult.h"

namespace zp::remote
{
class CMessageLoop;
}

namespace zp::server
{
class CServiceModule;

// The run time (CRemoteRuntime) is initialised with loop as the apartment before. As a service the run holds
// one lock on the process, so that only the stop control ends it. S_OK, or the failure that abandoned the
// start-up (the process then ends without serving).
[[nodiscard]] HRESULT run_server(CServiceModule& module, zp::remote::CMessageLoop& loop);
} // namespace zp::server
