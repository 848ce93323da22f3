#include "Client/Kestling/KestlingCommandLine.h"

#include "Client/ViewerCommon/ViewerCommandLine.h"

bool ParseKestlingCommandLine(const std::vector<std::string>& args, KestlingCommandLine& out,
                              std::string& error)
{
    out = {};
    bool port = false;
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
        if (a == "--port")
        {
            if (!ParseViewerNumber(v, 1, 0x7FFFFFFF, n))
            {
                error = "--port: not a UID: " + v;
                return false;
            }
            out.port = n;
            port = true;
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
            out.label = v;
        else if (a == "--user")
            out.user = v;
        else
        {
            error = "unknown option " + a;
            return false;
        }
    }
    if (out.given && (!port || out.user.empty()))
    {
        error = "--port and --user are needed";
        return false;
    }
    return true;
}
