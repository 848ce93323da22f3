/*
 * Carries messages and yes/no questions over a pair of streams and turns an HRESULT into an exit
 * status. The default constructor hands the process's own streams to the other one, so both run
 * the same code. Only references are kept: the streams must outlive the console.
 */
#include "Server/ServerCommon/MaintenanceConsole.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace zp::server
{
CMaintenanceConsole::CMaintenanceConsole()
    : CMaintenanceConsole(std::cerr, std::cin, ::isatty(STDIN_FILENO) == 1)
{
}

CMaintenanceConsole::CMaintenanceConsole(std::ostream& errors, std::istream& input, bool inputIsTerminal)
    : m_errors(errors), m_input(input), m_inputIsTerminal(inputIsTerminal)
{
}

void CMaintenanceConsole::Message(std::string_view caption, std::string_view text)
{
    m_errors << caption << ": " << text << std::endl;
}

bool CMaintenanceConsole::AskYesNo(std::string_view caption, std::string_view question)
{
    m_errors << caption << ": " << question << " [y/N] " << std::flush;
    // Tested after the question is written, so the output shows what was asked, and before
    // reading, so an unattended run never waits for input.
    if (!m_inputIsTerminal)
    {
        m_errors << "(no terminal: no)" << std::endl;
        return false;
    }
    std::string answer;
    if (!std::getline(m_input, answer))
    {
        m_errors << std::endl;
        return false;
    }
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

int ExitStatusOf(HRESULT hr, std::ostream& errors)
{
    if (SUCCEEDED(hr))
        return 0;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    errors << text << std::endl;
    return 1;
}

int ExitStatusOf(HRESULT hr)
{
    return ExitStatusOf(hr, std::cerr);
}
} // namespace zp::server
