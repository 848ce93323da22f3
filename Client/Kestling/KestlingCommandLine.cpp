#include "Client/Kestling/KestlingCommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace
{
bool KestlingParseNumber(const std::string& text, long min, long max, long& value)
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
            if (!KestlingParseNumber(v, 1, 0x7FFFFFFF, n))
            {
                error = "--port: not a UID: " + v;
                return false;
            }
            out.port = n;
            port = true;
        }
        else if (a == "--units")
        {
            if (!KestlingParseNumber(v, 0, 2, n))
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

std::string ReadKestlingPassword(int fd, std::FILE* prompt)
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
