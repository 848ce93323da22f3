// The test build's probe of the system controller and the element manager (ControllerProbe.ice), and the
// clock its periodic threads run on. Test code only.
#pragma once

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Com/Guid.h"

namespace zp::server::test
{
inline constexpr CLSID CLSID_ControllerProbe = MakeGuid("{3E5D2C71-8A4B-4F09-B6D2-7C1E9A0F4B36}");

// The probe class, for the classes the test build serves.
BrenmarshClass controller_probe_class();
// Puts the test build's clock in place (before the server starts): the system clock, or the test clock
// that the site setting Zephrin.TestBuild.Clock asks for, decided at its first use.
void install_probe_clock();
} // namespace zp::server::test
