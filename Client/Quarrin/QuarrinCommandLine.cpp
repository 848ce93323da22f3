#include "Client/Quarrin/QuarrinCommandLine.h"

#include "Client/Quarrin/QuarrinTypes.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace
{
bool QuarrinParseNumber(const std::string& text, long min, long max, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}
} // namespace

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
            if (!QuarrinParseNumber(v, 1, 0x7FFFFFFF, n))
            {
                error = a + ": not a UID: " + v;
                return false;
            }
            (a == "--port" ? out.ports : out.cards).push_back(n);
        }
        else if (a == "--units")
        {
            if (!QuarrinParseNumber(v, 0, 2, n))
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

std::string ReadQuarrinPassword(int fd, std::FILE* prompt)
{
    termios saved{};
    const bool terminal = ::isatty(fd) == 1 && ::tcgetattr(fd, &saved) == 0;
    if (terminal)
    {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
        std::fputs("Password: ", prompt);
        std::fflush(prompt);
    }
    // One byte at a time: nothing after the line is taken from the descriptor.
    std::string password;
    for (char c = 0;;)
    {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        password += c;
    }
    if (terminal)
        (void)::tcsetattr(fd, TCSAFLUSH, &saved);
    return password;
}
