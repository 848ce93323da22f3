#include "Client/ViewerCommon/ViewerCommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool ParseViewerNumber(const std::string& text, long min, long max, long& value)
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

std::string ReadViewerPassword(int fd, std::FILE* prompt)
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
