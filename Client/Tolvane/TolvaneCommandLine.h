// The analyzer's command line: switches with "/" or "-", "Regserver" and "SmartLaunch" in any case, KEY:VALUE
// items with case-sensitive keys (IP, TOKEN, LABEL, NODE, UD, ST, SP). Any switch clears the launch flag
// before it is read, so a later plain switch turns a launch off again; every KEY:VALUE item turns it on. An
// item without a prefix is a document file name, which the program cannot open: it ends.
//
// "/TOKEN:-" reads the token from the first line of standard input, so that it never shows in a process
// listing. "--user NAME" logs in with the password on standard input and launches with the session's token.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct TolvaneCommandLine
{
    bool registerOnly = false;
    bool unregister = false;
    bool automation = false;
    std::string serverName = std::string(1, '\xFF');
    long token = -1;
    bool tokenFromInput = false;
    std::string label = std::string(1, '\xFF');
    long portUid = -1;
    long units = -1;
    double startFrequency = -1.0;
    double stopFrequency = -1.0;
    bool launchFromCommandLine = false;
    std::string fileName; // an item without a prefix
    std::string user;     // --user NAME
};

// One item, prefix removed, isSwitch when it had one.
void ParseTolvaneItem(TolvaneCommandLine& line, const std::string& item, bool isSwitch);
// Every argument but argv[0]. FALSE with an error for a malformed "--user".
bool ParseTolvaneCommandLine(const std::vector<std::string>& args, TolvaneCommandLine& line,
                             std::string& error);
// The first line of the stream, without its line end (a terminal reads without echo when prompt is set).
std::string ReadTolvaneSecretLine(int fd, std::FILE* prompt, const char* promptText);
