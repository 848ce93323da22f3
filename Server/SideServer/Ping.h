// The side servers' ping and the name of the machine they run on.
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <string>

namespace zp::server
{
// Ping of every side-server class: S_OK. The alarm, hierarchy and notification objects first ping their own
// sinks (pingOwnSinks; its failures are the sinks' business and do not change the answer).
HRESULT SidePing(const std::function<void()>& pingOwnSinks = {});

// The machine's name as the servers show it: the host name up to its first dot, at most 15 characters.
std::string ComputerName();
} // namespace zp::server
