/*
 * Fills a KestlingCommandLine from the double-dash options through the common option reader, then
 * scans the arguments again for KEY:VALUE switches and checks that the login has what it needs.
 */
#include "Client/Kestling/KestlingCommandLine.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

bool ParseKestlingCommandLine(const std::vector<std::string>& args, KestlingCommandLine& out,
                              std::string& error)
{
    out = {};
    bool port = false;
    ViewerOptionSinks sinks;
    sinks.server = &out.server;
    sinks.units = &out.units;
    sinks.user = &out.user;
    sinks.uidOptions = {"--port"};
    sinks.uid = [&](const std::string&, long uid)
    {
        // The flag records that the option came, so a value of 0 is not taken for a missing port.
        out.port = uid;
        port = true;
    };
    sinks.label = [&](const std::string& text) { out.label = text; };
    if (!ReadViewerOptions(args, sinks, out.given, error))
        return false;
    // With KEY:VALUE switches the port comes from NODE; the login gives the launch its token.
    for (const std::string& arg : args)
        if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && arg.compare(0, 2, "--") != 0 &&
            arg.find(':') != std::string::npos)
            out.keyValue = true;
    // For example, "--user ann -NODE:7" passes without --port, while "--user ann" alone fails.
    if (out.given && ((!port && !out.keyValue) || out.user.empty()))
    {
        error = "--port and --user are needed";
        return false;
    }
    return true;
}
