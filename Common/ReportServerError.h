// Tells the user, in one message box, why a call to the servers failed.
#pragma once

#include "Com/HResult.h"

#include <string>

// The text for a failed server call: a fixed sentence for the servers' own codes and for lost connections,
// otherwise the generic sentence with the message, the code, its facility and its symbolic name.
std::string GetServerErrorText(HRESULT hr);

// Shows GetServerErrorText(hr) in an OK box (no icon, no help) and returns when it is closed. GUI thread.
void ReportServerError(HRESULT hr);
