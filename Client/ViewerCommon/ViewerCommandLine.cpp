/*
 * Turns a viewer's arguments into typed values and reads a password line from a descriptor.
 * ReadViewerOptions walks the arguments once, takes a value after each option and stores it
 * through the caller's sinks, with ParseViewerNumber checking the numeric ones. Sinks are written
 * as the walk goes, so a later bad option leaves the earlier values stored. The password has its
 * own reader because the option parser refuses it.
 */
#include "Client/ViewerCommon/ViewerCommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool ParseViewerNumber(const std::string& text, long min, long max, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // end must have reached the terminator: "12x" stops at the x and is refused.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool ReadViewerOptions(const std::vector<std::string>& args, const ViewerOptionSinks& sinks, bool& given,
                       std::string& error)
{
    given = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (a.rfind("--", 0) != 0 || a.rfind("--Zephrin.", 0) == 0 || a.rfind("--Ice.", 0) == 0)
            continue;
        // Set before the option is checked, so given is true even when the call then fails.
        given = true;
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
        // Advancing i here consumes the value, so the loop never takes it for an option, even if
        // it begins with "--".
        const std::string& v = args[++i];
        long n = 0;
        if (std::find(sinks.uidOptions.begin(), sinks.uidOptions.end(), a) != sinks.uidOptions.end())
        {
            if (!ParseViewerNumber(v, 1, 0x7FFFFFFF, n))
            {
                error = a + ": not a UID: " + v;
                return false;
            }
            sinks.uid(a, n);
        }
        else if (a == "--units")
        {
            if (!ParseViewerNumber(v, 0, 2, n))
            {
                error = "--units: 0 (dBmV), 1 (dBm) or 2 (dBuV), not " + v;
                return false;
            }
            *sinks.units = static_cast<short>(n);
        }
        else if (a == "--server")
            *sinks.server = v;
        else if (a == "--label")
            sinks.label(v);
        else if (a == "--user")
            *sinks.user = v;
        else
        {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

std::string ReadViewerPassword(int fd, std::FILE* prompt)
{
    termios saved{};
    const bool terminal = ::isatty(fd) == 1 && ::tcgetattr(fd, &saved) == 0;
    if (terminal)
    {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off the Enter key would not show either; ECHONL still echoes the line end, so
        // later output starts on a new line.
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
        // A signal can interrupt the wait for typing; that is not the end of input, so the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error both end the line and keep the bytes read so far.
        if (n <= 0 || c == '\n')
            break;
        password += c;
    }
    if (terminal)
        (void)::tcsetattr(fd, TCSAFLUSH, &saved);
    return password;
}
