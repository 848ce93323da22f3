// The facility, symbolic name and message text of an HRESULT, for error boxes and error mappers.
#pragma once

#include "Com/HResult.h"

#include <string>

// Empties the three texts, then fills them: the facility name ("FACILITY_WIN32", or "Unknown or new FACILITY
// code"), the symbolic name ("E_ACCESSDENIED", the Win32 name for other FACILITY_WIN32 codes, empty for the
// interface-specific FACILITY_ITF and FACILITY_CONTROL ranges, "Unknown or new error" otherwise) and the
// message. The platform has no system message texts, so the message is empty except for the sentences of the
// interface-specific ranges. Any thread; never fails.
void HResultSymbolicName(HRESULT hr, std::string& facility, std::string& symbol, std::string& message);
