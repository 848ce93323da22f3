// What the viewers' own command lines share: their common options, the numbers of their options and the
// password of "--user".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A whole decimal number from min to max; FALSE (value unchanged) for anything else.
bool ParseViewerNumber(const std::string& text, long min, long max, long& value);

// The password line from the descriptor (without its line end; empty at the end of input). At a terminal the
// prompt goes to the given stream and the typed characters are not echoed; from a pipe or a file the line is
// read as it stands, without a prompt.
std::string ReadViewerPassword(int fd, std::FILE* prompt);

// Where the options every viewer's command line shares go.
struct ViewerOptionSinks
{
    std::string* server = nullptr; // --server NAME
    short* units = nullptr;        // --units 0|1|2
    std::string* user = nullptr;   // --user NAME
    // The options whose values are UIDs (1 and up: "--port", "--card"), handed over in their order.
    std::vector<std::string> uidOptions;
    std::function<void(const std::string& name, long uid)> uid;
    std::function<void(const std::string& text)> label; // --label TEXT
};

// Reads the "--NAME VALUE" options into the sinks; FALSE with the reason in error for an unknown option, a
// missing or bad value or "--password". Arguments that are not options, and the run time's "--Zephrin." and
// "--Ice." settings, are left for the automation start; given says whether any option was there.
bool ReadViewerOptions(const std::vector<std::string>& args, const ViewerOptionSinks& sinks, bool& given,
                       std::string& error);
