#include "Client/Quarrin/QuarrinCommandLine.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

#include "Client/Quarrin/QuarrinTypes.h"

bool ParseQuarrinCommandLine(const std::vector<std::string>& args, QuarrinCommandLine& out,
                             std::string& error)
{
    out = {};
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a.rfind("--Zephrin.", 0) == 0 || a.rfind("--Ice.", 0) == 0)
            continue;
        out.given = true;
        if (a == "--password")
        {
            error = "the password is read from standard input, never from the command line";
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        long n = 0;
        if (a == "--port" || a == "--card")
        {
            if (!ParseViewerNumber(v, 1, 0x7FFFFFFF, n))
            {
                error = a + ": not a UID: " + v;
                return false;
            }
            (a == "--port" ? out.ports : out.cards).push_back(n);
        }
        else if (a == "--units")
        {
            if (!ParseViewerNumber(v, 0, 2, n))
            {
                error = "--units: 0 (dBmV), 1 (dBm) or 2 (dBuV), not " + v;
                return false;
            }
            out.units = static_cast<short>(n);
        }
        else if (a == "--server")
            out.server = v;
        else if (a == "--label")
            out.labels.push_back(v);
        else if (a == "--user")
            out.user = v;
        else
        {
            error = "unknown option " + a;
            return false;
        }
    }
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
    for (std::size_t i = out.labels.size(); i < out.ports.size(); ++i)
        out.labels.push_back("Port " + std::to_string(out.ports[i]));
    return true;
}
