// The central server's result codes that its database services produce (the 0x80044xxx family).
#pragma once

#include "Com/HResult.h"

// "An error has occurred with the ObjectStore database.": a database error inside a transaction, the retry
// limit included.
inline constexpr HRESULT ZPS_E_DATABASE_EXCEPTION = static_cast<HRESULT>(0x80044000u);
// "Server could not find first database root!"
inline constexpr HRESULT ZPS_E_ROOT_MISSING = static_cast<HRESULT>(0x80044001u);
// "An error occurred when opening the database."
inline constexpr HRESULT ZPS_E_DATABASE_OPEN = static_cast<HRESULT>(0x80044007u);
// "Not enough server memory to service request!": an object could not be allocated in the database.
inline constexpr HRESULT ZPS_E_NO_MEMORY = static_cast<HRESULT>(0x80044014u);
