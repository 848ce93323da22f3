/*
 * Turns the argument list into a TolvaneCommandLine and reads secrets from a descriptor.
 * ParseTolvaneCommandLine walks the arguments in order, handles "--user" itself and hands the rest
 * to ParseTolvaneItem, so a later item overrides an earlier one for the same field. A token given
 * as "-" is only marked here; the caller fetches it afterwards with ReadTolvaneSecretLine.
 */
#include "Client/Tolvane/TolvaneCommandLine.h"

#include <cstdlib>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Reads as far as the digits go: "12ab" gives 12, and text without a leading number gives 0, not
// the field's default of -1.
long TolvaneLeadingInteger(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}
} // namespace

void ParseTolvaneItem(TolvaneCommandLine& line, const std::string& item, bool isSwitch)
{
    if (isSwitch)
    {
        line.launchFromCommandLine = false;
        if (::strcasecmp(item.c_str(), "Regserver") == 0)
            line.registerOnly = true;
        else if (::strcasecmp(item.c_str(), "SmartLaunch") == 0)
            line.launchFromCommandLine = true;
        else if (::strcasecmp(item.c_str(), "Unregserver") == 0 ||
                 ::strcasecmp(item.c_str(), "Unregister") == 0)
            line.unregister = true;
        else if (::strcasecmp(item.c_str(), "Automation") == 0 ||
                 ::strcasecmp(item.c_str(), "Embedding") == 0)
            line.automation = true;
    }
    // Splits at the first colon only, so "IP:host:81" keeps "host:81" as the value. A prefixed
    // item gets here after its switch cleared the launch flag, which is why "/IP:host" ends with
    // the flag set.
    if (const auto colon = item.find(':'); colon != std::string::npos)
    {
        line.launchFromCommandLine = true;
        const std::string key = item.substr(0, colon);
        const std::string value = item.substr(colon + 1);
        if (key == "IP")
            line.serverName = value;
        else if (key == "TOKEN")
        {
            line.tokenFromInput = value == "-";
            line.token = line.tokenFromInput ? -1 : TolvaneLeadingInteger(value);
        }
        else if (key == "LABEL")
            line.label = value;
        else if (key == "NODE")
            line.portUid = TolvaneLeadingInteger(value);
        else if (key == "UD")
            line.units = TolvaneLeadingInteger(value);
        else if (key == "ST")
            line.startFrequency = std::strtod(value.c_str(), nullptr);
        else if (key == "SP")
            line.stopFrequency = std::strtod(value.c_str(), nullptr);
    }
    if (!isSwitch && line.fileName.empty())
        line.fileName = item;
}

bool ParseTolvaneCommandLine(const std::vector<std::string>& args, TolvaneCommandLine& line,
                             std::string& error)
{
    for (std::size_t n = 0; n < args.size(); ++n)
    {
        const std::string& arg = args[n];
        if (arg == "--user")
        {
            if (n + 1 >= args.size() || args[n + 1].empty())
            {
                error = "--user needs a name";
                return false;
            }
            // Steps over the name so that the loop does not parse it as an item of its own.
            line.user = args[++n];
            continue;
        }
        if (!arg.empty() && (arg[0] == '/' || arg[0] == '-'))
            ParseTolvaneItem(line, arg.substr(1), true);
        else
            ParseTolvaneItem(line, arg, false);
    }
    return true;
}

std::string ReadTolvaneSecretLine(int fd, std::FILE* prompt, const char* promptText)
{
    termios saved{};
    // Echo is touched only when the old settings were read, because they are put back at the end.
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal)
    {
        if (prompt)
        {
            std::fputs(promptText, prompt);
            std::fflush(prompt);
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string text;
    char c = 0;
    // Reading single bytes leaves everything after the newline in the descriptor for a second
    // call. End of input or a read error also ends the line, with whatever came so far.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        text += c;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (terminal)
    {
        (void)::tcsetattr(fd, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        if (prompt)
            std::fputc('\n', prompt);
    }
    return text;
}
