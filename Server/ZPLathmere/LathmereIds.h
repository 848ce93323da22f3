// The event server's registration: type library, classes, AppID.
#pragma once

#include "Com/Guid.h"

namespace zp::lathmere
{
inline constexpr const char* LIBID_LATHMERELib = "{24D01D80-58EC-11D1-8019-00E029058E5A}";
inline constexpr CLSID CLSID_LogEvent = MakeGuid("{24D01D8E-58EC-11D1-8019-00E029058E5A}");
inline constexpr CLSID CLSID_EventListHandler = MakeGuid("{24D01D90-58EC-11D1-8019-00E029058E5A}");
inline constexpr const char* APPID_Lathmere = "{24D01D81-58EC-11D1-8019-00E029058E5A}";
} // namespace zp::lathmere
