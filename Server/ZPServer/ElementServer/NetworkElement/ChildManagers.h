// How a control unit reaches the card and modem managers that make its children. Without an override the
// unit calls IJBNManagement and IZDAManagement through the interface cache (slots 9 and 23); a process
// that does that work itself (a test, the test build of the server) installs its own functions here.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <optional>

namespace zp::server
{
struct ChildManagers
{
    // Each as the manager's method of that name; an empty function is a manager the process does not have,
    // and the unit's addition that needs it answers REGDB_E_CLASSNOTREG (the others are not affected).
    std::function<HRESULT(LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)> add_jbn;
    std::function<HRESULT(LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid)> add_zda;
    std::function<HRESULT(LONG token, LONG master, LONG slave, LONG& uid)> add_virtual_zda;
};

using ChildManagerSource = std::function<ChildManagers()>;
// Set before any unit uses it (empty: the interface cache's managers again). The source is asked at each
// use, so that what a process leaves out can follow its settings.
void set_child_managers(ChildManagerSource source);
// The override's managers now; nullopt without an override.
std::optional<ChildManagers> child_managers();
} // namespace zp::server
