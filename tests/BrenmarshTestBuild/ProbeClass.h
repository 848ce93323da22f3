// The test build's probe class of the central server (its interfaces in FilterProbe.ice). Test code only.
#pragma once

#include "Com/Guid.h"

namespace zp::server::test
{
inline constexpr CLSID CLSID_FilterProbe = MakeGuid("{5A0C7E21-3B1F-4D2A-9E61-2F7C0D4B8A13}");

// Adds the probe class to the classes the server serves (before brenmarsh_main).
void add_filter_probe();
} // namespace zp::server::test
