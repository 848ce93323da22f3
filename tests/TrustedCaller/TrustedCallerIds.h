// The class of the trusted-caller test server. Test code only.
#pragma once

#include "Com/Guid.h"

namespace zp::server::test
{
inline constexpr CLSID CLSID_TrustedCallerProbe = MakeGuid("{8B7CE7DB-E34F-475A-BC8B-88FDD221CD84}");
} // namespace zp::server::test
