// The initialisation of a new central database (the switch "DBINIT"): the file made anew, then every root
// in one transaction.
#pragma once

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
// Replaces the file at `path` (mode 0664) and creates "elementLabels", "networkElements", "UID" (0),
// "alarmSetups", "timeConverted" and "broadcastDefault". ZPS_E_DATABASE_OPEN when the file cannot be made;
// a failed transaction leaves none of the roots.
[[nodiscard]] HRESULT initialize_central_database(const std::string& path, int schemaVersion);
} // namespace zp::server
