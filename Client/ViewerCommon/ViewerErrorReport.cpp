/*
 * Finds the message for a result code in the caller's table, or composes a generic one from the
 * code's symbolic name and system text. The generic message leaves serverUnreachable false.
 */
#include "Client/ViewerCommon/ViewerErrorReport.h"

#include "Common/HResultSymbolicName.h"

#include <cstdio>

ViewerErrorMessage BuildViewerErrorMessage(std::span<const ViewerErrorEntry> table, HRESULT hr,
                                           const std::string& callerText)
{
    const auto u = [](HRESULT v) { return static_cast<std::uint32_t>(v); };
    for (const ViewerErrorEntry& entry : table)
    {
        // Compared as unsigned, so failure codes such as 0x80004005 sort above the success codes.
        // The first matching row wins: a single code must stand before a range that contains it.
        if (u(hr) < u(entry.first) || u(hr) > u(entry.last))
            continue;
        ViewerErrorMessage message;
        message.text = entry.formatted ? std::string(entry.text) + " " + callerText : entry.text;
        message.serverUnreachable = entry.serverUnreachable;
        return message;
    }
    std::string facility;
    std::string symbol;
    std::string systemText;
    HResultSymbolicName(hr, facility, symbol, systemText);
    char code[16];
    std::snprintf(code, sizeof code, "%#x", u(hr));
    ViewerErrorMessage message;
    message.text = "A message error occurred.\n" + systemText + "\n\n HRESULT = " + code + ", " + facility +
                   ", " + symbol;
    return message;
}
