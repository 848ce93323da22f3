/*
 * Runs the shared viewer option reader over the arguments and then checks that a line with options
 * also names a port, a card and a user.
 */
#include "Client/Wendle/WendleCommandLine.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

bool ParseWendleCommandLine(const std::vector<std::string>& args, WendleCommandLine& out, std::string& error)
{
    out = {};
    bool port = false;
    bool card = false;
    ViewerOptionSinks sinks;
    sinks.server = &out.server;
    sinks.units = &out.units;
    sinks.user = &out.user;
    sinks.uidOptions = {"--port", "--card"};
    sinks.uid = [&](const std::string& name, long uid)
    {
        (name == "--port" ? out.port : out.card) = uid;
        (name == "--port" ? port : card) = true;
    };
    sinks.label = [&](const std::string& text) { out.label = text; };
    if (!ReadViewerOptions(args, sinks, out.given, error))
        return false;
    // The flags are tested, not the values, so "--port 0" counts as given; a line without options
    // passes.
    if (out.given && (!port || !card || out.user.empty()))
    {
        error = "--port, --card and --user are needed";
        return false;
    }
    return true;
}
