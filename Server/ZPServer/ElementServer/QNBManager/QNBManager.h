// QNBManager: the central server's object through which clients manage control units: their properties,
// adding and removing units, their cards and modems, the slot table, the clock, the reset and the control
// units' alarm setup. The object keeps nothing of its own; every method finds the unit by its UID and lets
// the unit's element work inside one transaction of the manager method frame.
#pragma once

#include "Remote/ServerObjects.h"

#include "Com/Types.h"

#include <functional>

namespace zp::server
{
// The class's maker for the object map: a new object with one facet per served interface.
HRESULT make_qnb_manager(zp::remote::CObjectFacets& made);

// The security server's notice that a control unit was removed (ISecurityAdmin::QNBRemoved with the
// server's token). The process's login sets it; without it removals are not reported.
using UnitRemovalReport = std::function<HRESULT(LONG uid)>;
void set_unit_removal_report(UnitRemovalReport report);
} // namespace zp::server
