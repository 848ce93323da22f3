// The console side of a server's maintenance switches. A server run with a switch has no window: its message
// boxes go to stderr as "caption: text", its yes/no questions are answered on stdin, and a switch's HRESULT
// becomes the exit status.
#pragma once

#include "Com/HResult.h"

#include <cstdio>
#include <iosfwd>
#include <string_view>

namespace zp::server
{
class CMaintenanceConsole
{
public:
    // The process's own stderr and stdin; a question is asked only when stdin is a terminal.
    CMaintenanceConsole();
    // For tests: the streams, and whether the input counts as a terminal.
    CMaintenanceConsole(std::ostream& errors, std::istream& input, bool inputIsTerminal);

    void Message(std::string_view caption, std::string_view text);
    // Shows the question and reads a line: "y" or "yes" (any case) is yes. No terminal, the end of input or
    // any other answer is no.
    bool AskYesNo(std::string_view caption, std::string_view question);

private:
    std::ostream& m_errors;
    std::istream& m_input;
    bool m_inputIsTerminal;
};

// The exit status of a switch that ended with hr: 0 when it succeeded; otherwise 1, and the HRESULT goes to
// the stream as "0x%08X".
int ExitStatusOf(HRESULT hr, std::ostream& errors);
int ExitStatusOf(HRESULT hr);
} // namespace zp::server
