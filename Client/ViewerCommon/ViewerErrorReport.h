// The viewers' central error report: the message for a code from each viewer's own table (data), the
// caller's text joined with "%1 %2" where the table says so, and a generic text for any other code.
#pragma once

#include "Com/HResult.h"

#include <span>
#include <string>

struct ViewerErrorEntry
{
    HRESULT first = 0; // the codes first to last (most rows name one code)
    HRESULT last = 0;
    const char* text = "";
    bool formatted = false;         // "%1 %2" with the caller's text; otherwise the text alone
    bool serverUnreachable = false; // the server is gone: exit makes no more calls to it
};

struct ViewerErrorMessage
{
    std::string text;
    bool serverUnreachable = false;
};

// Any thread.
ViewerErrorMessage BuildViewerErrorMessage(std::span<const ViewerErrorEntry> table, HRESULT hr,
                                           const std::string& callerText);
