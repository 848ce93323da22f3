// What the control-unit pages ask of the session: a privilege of the login session's cache and the
// logged-in user's name. A test without a login gives its own answers. GUI thread.
#pragma once

#include "Com/Types.h"

#include <functional>
#include <string>

BOOL UnitHasPrivilege(long lPrivilege);
std::string UnitUserName();
// The answers of a test (an empty function: the session's again).
void SetUnitSessionOverride(std::function<BOOL(long)> hasPrivilege, std::string userName);
