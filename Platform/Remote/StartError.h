// Why the remoting run time did not start (CRemoteRuntime::Initialize's last failure), in words a program can
// show beside its own message: a missing site is then not taken for something else.
#pragma once

#include <string>

namespace zp::remote
{
// The reason of the last failed start, without the "zp_remote: " of its stderr line; empty when none.
std::string LastStartError();
} // namespace zp::remote
