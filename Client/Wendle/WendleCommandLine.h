// The live viewer's own command line, for people and tests:
//
//   Wendle --port UID --card UID [--server NAME] [--label TEXT] [--units 0|1|2] --user NAME
//
// The password comes from standard input (one line), never from the command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct WendleCommandLine
{
    bool given = false; // any of the options was given
    long port = 0;
    long card = 0;
    std::string server;
    std::string label;
    short units = 0;
    std::string user;
};

// FALSE with the reason in error for a malformed line (an unknown option, a missing or bad value, no port,
// card or user). Arguments that are not options are left for the automation start.
bool ParseWendleCommandLine(const std::vector<std::string>& args, WendleCommandLine& out, std::string& error);
