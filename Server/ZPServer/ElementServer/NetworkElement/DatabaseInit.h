// The initialisation of a new central database (the switch "DBINIT"): the file made anew, then every root
// in one transaction.
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <string>

namespace zp::server
{
// Replaces the file at `path` (mode 0664) and creates "elementLabels", "networkElements", "UID" (0),
// "alarmSetups", "timeConverted", "broadcastDefault" and "mpDefaultRoot" (a fresh one-slot plan).
// ZPS_E_DATABASE_OPEN when the file cannot be made; a failed transaction, or a process that ends inside it,
// leaves none of the roots. `beforeCommit` (tests: a place to stop the process) runs inside the transaction
// once every root is made.
[[nodiscard]] HRESULT initialize_central_database(const std::string& path, int schemaVersion,
                                                  const std::function<void()>& beforeCommit = {});
} // namespace zp::server
