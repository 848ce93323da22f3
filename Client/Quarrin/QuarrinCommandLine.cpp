/*
 * Turns launch arguments into a QuarrinCommandLine: the shared reader fills it through the sinks,
 * then the counts are checked. Ports, cards and labels belong together by position.
 */
#include "Client/Quarrin/QuarrinCommandLine.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

#include "Client/Quarrin/QuarrinTypes.h"

bool ParseQuarrinCommandLine(const std::vector<std::string>& args, QuarrinCommandLine& out,
                             std::string& error)
{
    // Cleared first, so nothing from an earlier parse remains.
    out = {};
    ViewerOptionSinks sinks;
    sinks.server = &out.server;
    sinks.units = &out.units;
    sinks.user = &out.user;
    sinks.uidOptions = {"--port", "--card"};
    sinks.uid = [&](const std::string& name, long uid)
    { (name == "--port" ? out.ports : out.cards).push_back(uid); };
    sinks.label = [&](const std::string& text) { out.labels.push_back(text); };
    if (!ReadViewerOptions(args, sinks, out.given, error))
        return false;
    // Without viewer options this succeeds and skips the count checks.
    if (!out.given)
        return true;
    if (out.ports.empty() || out.ports.size() != out.cards.size() || out.user.empty())
    {
        error = "--port and --card in pairs, and --user, are needed";
        return false;
    }
    if (out.ports.size() > static_cast<std::size_t>(kQuarrinMaxPorts))
    {
        error = "at most eight --port/--card pairs";
        return false;
    }
    if (out.labels.size() > out.ports.size())
    {
        error = "more --label than --port";
        return false;
    }
    // Missing labels are filled from the port: ports 7 and 9 with one label "A" give "A" and "Port
    // 9".
    for (std::size_t i = out.labels.size(); i < out.ports.size(); ++i)
        out.labels.push_back("Port " + std::to_string(out.ports[i]));
    return true;
}
