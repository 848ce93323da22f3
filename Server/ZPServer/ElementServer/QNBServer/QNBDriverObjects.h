// The control-unit driver objects that the unit's operations make for one use each.
#pragma once

#include "Com/ComPtr.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/QNBLib.h"

namespace zp::server
{
// A configuration object: from the class factory of interface cache slot 8 while no live-data session is
// open, otherwise (or when the factory fails) made anew by class id.
HRESULT make_qnb_config(zp::com::ComPtr<IQNBConfig>& config);
// The same rule for the communication object (slot 10) and the cards' limit-event object (slot 12).
HRESULT make_qnb_comm(zp::com::ComPtr<IQNBComm>& comm);
HRESULT make_jbn1_mon_evnt(zp::com::ComPtr<IJBN1MonEvnt>& events);
// A configuration object from the slot-8 factory only: the factory's failure when it has none.
HRESULT make_qnb_config_from_cache(zp::com::ComPtr<IQNBConfig>& config);
} // namespace zp::server
