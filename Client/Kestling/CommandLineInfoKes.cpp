/*
 * Turns the viewer's command line into launch parameters and then into a decision on what the
 * start does. The parser fills the caller's record one argument at a time, the token may then be
 * read from an input descriptor, and the plan is drawn from the record and the common parser's
 * flags. The plan therefore needs all arguments parsed first.
 */
#include "Client/Kestling/CommandLineInfoKes.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <unistd.h>

namespace
{
long CmdLong(const std::string& text)
{
    // Base 10 is fixed, so "010" is 10; reading stops at the first other character, so "12x" is
    // 12.
    return std::strtol(text.c_str(), nullptr, 10);
}

double CmdDouble(const std::string& text)
{
    // The C locale whatever the user's: "5.5" is 5.5 MHz under a decimal-comma locale too.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c ? strtod_l(text.c_str(), nullptr, c) : std::strtod(text.c_str(), nullptr);
}
} // namespace

namespace kestling
{
void CCommandLineInfoKes::ParseParam(const std::string& param, bool bFlag)
{
    // A later switch without a colon takes the flag back, though the values already stored stay in
    // the record.
    if (bFlag)
        m_params.bSeen = false;
    if (const auto colon = param.find(':'); colon != std::string::npos)
    {
        m_params.bSeen = true;
        const std::string key = param.substr(0, colon);
        // Only the first colon splits: "IP:host:80" gives the value "host:80". An unknown key
        // stores nothing but still counts as seen.
        const std::string value = param.substr(colon + 1);
        if (key == "IP")
            m_params.strServerName = value;
        else if (key == "TOKEN" && value == "-")
            m_params.bTokenFromInput = true;
        else if (key == "TOKEN")
        {
            m_params.lToken = CmdLong(value);
            // The last TOKEN argument decides: a number after "TOKEN:-" turns reading from the
            // input off again.
            m_params.bTokenFromInput = false;
        }
        else if (key == "LABEL")
            m_params.strPortLabel = value;
        else if (key == "NODE")
            m_params.lPortUid = CmdLong(value);
        else if (key == "TIMESTART")
            m_params.lStartTime = CmdLong(value);
        else if (key == "TIMESTOP")
            m_params.lStopTime = CmdLong(value);
        else if (key == "QUERY")
            m_params.nGraphType = static_cast<int>(CmdLong(value));
        else if (key == "UPTOTHESEC")
            m_params.nUpToTheSecond = static_cast<int>(CmdLong(value));
        else if (key == "SFTWFREQ")
            m_params.dSingleFreq = CmdDouble(value);
        else if (key == "STAT")
            m_params.nStatistics = static_cast<int>(CmdLong(value));
        else if (key == "INC")
            m_params.nIncrement = static_cast<int>(CmdLong(value));
    }
    ::CCommandLineInfoKes::ParseParam(param, bFlag);
}
} // namespace kestling

void ReadLaunchToken(int fd, LaunchParameters& params)
{
    if (!params.bTokenFromInput)
        return;
    std::string line;
    char c = 0;
    bool any = false;
    // One line, byte by byte: nothing after it is taken from the input.
    while (line.size() < 64 && ::read(fd, &c, 1) == 1)
    {
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    // An empty line counts as input and gives 0, and "42" without a line end gives 42; only input
    // that yields no byte leaves the token as it was.
    if (any)
        params.lToken = CmdLong(line);
}

CPSVStartPlan PlanKestlingStart(const kestling::CCommandLineInfoKes& cmd, const LaunchParameters& params)
{
    CPSVStartPlan plan;
    // A KEY:VALUE start is not reachable by automation: nothing of the document is registered or served.
    plan.bRegister = cmd.m_bRegisterOnly && !params.bSeen;
    // Does not depend on bSeen: a registering start with KEY:VALUE parameters writes nothing but
    // still ends.
    plan.bEndAfterRegistering = cmd.m_bRegisterOnly;
    plan.bUnregister = !cmd.m_bRegisterOnly && cmd.m_nShellCommand == ::CCommandLineInfoKes::AppUnregister;
    if (plan.bEndAfterRegistering || plan.bUnregister)
        return plan;
    plan.bCommandLineLaunch = params.bSeen;
    // Excludes the launch above, as the two need opposite values of bSeen; a plain start sets
    // neither.
    plan.bPublishDocument = !params.bSeen && cmd.m_bRunAutomated;
    return plan;
}
