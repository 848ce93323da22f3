// The control-unit driver objects that the unit's operations make for one use each.
#pragma once

#include "Com/ComPtr.h"
#include "Interfaces/Drivers/QNBLib.h"

namespace zp::server
{
// A configuration object: from the class factory of interface cache slot 8 while no live-data session is
// open, otherwise (or when the factory fails) made anew by class id.
HRESULT make_qnb_config(zp::com::ComPtr<IQNBConfig>& config);
} // namespace zp::server
