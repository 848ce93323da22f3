// The viewer's own command line for people and tests (the client starts it by automation):
//
//   Kestling --port UID [--server NAME] [--label TEXT] [--units 0|1|2] --user NAME
//   Kestling --user NAME [--server NAME] -IP:NAME -NODE:UID -QUERY:2 ... (the KEY:VALUE launch, logged in)
//
// The password comes from standard input (one line), never from the command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct KestlingCommandLine
{
    bool given = false; // any of the options was given
    long port = 0;
    std::string server;
    std::string label;
    short units = 0;
    std::string user;
    bool keyValue = false; // KEY:VALUE switches beside the options: --user logs in for their launch
};

// FALSE with the reason in error for a malformed line (an unknown option, a missing or bad value, no port or
// user). Arguments that are not options are left for the automation start.
bool ParseKestlingCommandLine(const std::vector<std::string>& args, KestlingCommandLine& out,
                              std::string& error);
