// The 3D view's own command line, for people and tests:
//
//   Quarrin --port UID --card UID [--port UID --card UID ...] [--server NAME] [--label TEXT ...]
//           [--units 0|1|2] --user NAME
//
// One pair opens the view over time (FAT), two to eight the view across the ports (FAP); the n-th --label
// names the n-th port ("Port UID" when not given). The password comes from standard input (one line), never
// from the command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct QuarrinCommandLine
{
    bool given = false; // any of the options was given
    std::vector<long> ports;
    std::vector<long> cards;
    std::vector<std::string> labels; // one per port once parsed
    std::string server;
    short units = 0;
    std::string user;
};

// FALSE with the reason in error for a malformed line (an unknown option, a missing or bad value, ports and
// cards not in pairs, more than eight pairs, more labels than ports, no user). Arguments that are not
// options are left for the automation start.
bool ParseQuarrinCommandLine(const std::vector<std::string>& args, QuarrinCommandLine& out,
                             std::string& error);
