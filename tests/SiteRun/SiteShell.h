// Shell commands of the site tests: ./zp and the deploy scripts run as a user types them, with their output.
// Test code only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zp::siterun::test
{
struct CommandOutput
{
    int status = -1;
    std::string text;
};

// The text as one word of a shell command line.
inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// sh -c COMMAND with standard error in the output and no input; the exit status (-1 when killed).
inline CommandOutput RunShell(const std::string& command)
{
    CommandOutput out;
    FILE* pipe = ::popen(("(" + command + ") 2>&1 </dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
} // namespace zp::siterun::test
