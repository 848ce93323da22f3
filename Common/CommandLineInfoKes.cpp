// Switches are whole arguments: "-Automation" is one. An argument that starts with "/" and holds another "/"
// is a path ("/tmp/automation/x"), a parameter, since this platform's paths start with the switch character.
#include "Common/CommandLineInfoKes.h"

#include <strings.h>

namespace
{
bool Is(const std::string& param, const char* name)
{
    return ::strcasecmp(param.c_str(), name) == 0;
}
} // namespace

void CCommandLineInfoKes::ParseCommandLine(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i] ? argv[i] : "";
        const bool bFlag =
            arg.size() > 1 && (arg[0] == '-' || (arg[0] == '/' && arg.find('/', 1) == std::string::npos));
        ParseParam(bFlag ? arg.substr(1) : arg, bFlag);
    }
}

void CCommandLineInfoKes::ParseParam(const std::string& param, bool bFlag)
{
    if (bFlag)
    {
        if (Is(param, "Regserver"))
            m_bRegisterOnly = true;
        else if (Is(param, "Unregserver") || Is(param, "Unregister"))
            m_nShellCommand = AppUnregister;
        else if (Is(param, "Automation"))
            m_bRunAutomated = true;
        else if (Is(param, "Embedding"))
            m_bRunEmbedded = true;
        return;
    }
    m_params.push_back(param);
    if (m_strFileName.empty() && m_nShellCommand == FileNew)
    {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}
