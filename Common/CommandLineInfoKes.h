// The command line of a GUI program as the class library read it, with one more flag: a switch (an argument
// that starts with "-" or "/") equal to "Regserver" sets the register-only flag. Switches are whole
// arguments compared without regard to case: "Unregserver" (or "Unregister") asks for the removal of the
// registration, "Automation" marks a start by a creator of the program's automation document, "Embedding" a
// start as an embedded object. Every other argument is a parameter (the first one a file name to open).
// Parse after the toolkit and the remoting run time have taken out their own options (QApplication's
// constructor, CRemoteRuntime::Initialize).
#pragma once

#include <string>
#include <vector>

class CCommandLineInfoKes
{
public:
    enum ShellCommand
    {
        FileNew,
        FileOpen,
        AppUnregister,
    };

    virtual ~CCommandLineInfoKes() = default;

    // argv[0] is the program and is skipped.
    void ParseCommandLine(int argc, const char* const argv[]);
    // One argument; bFlag when it came with a switch character, which pszParam no longer holds. A program's
    // own parser overrides it and passes every argument on.
    virtual void ParseParam(const std::string& param, bool bFlag);

    bool m_bRegisterOnly = false;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;
    std::vector<std::string> m_params; // every parameter, in order
};
