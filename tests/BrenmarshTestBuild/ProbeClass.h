// The test build's probe class of the central server (its interfaces in FilterProbe.ice). Test code only.
#pragma once

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Com/Guid.h"

namespace zp::server::test
{
inline constexpr CLSID CLSID_FilterProbe = MakeGuid("{5A0C7E21-3B1F-4D2A-9E61-2F7C0D4B8A13}");

// The probe class, for the classes the test build serves (set_test_classes before brenmarsh_main).
BrenmarshClass filter_probe_class();
} // namespace zp::server::test
