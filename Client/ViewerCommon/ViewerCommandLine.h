// What the viewers' own command lines share: the numbers of their options and the password of "--user".
#pragma once

#include <cstdio>
#include <string>

// A whole decimal number from min to max; FALSE (value unchanged) for anything else.
bool ParseViewerNumber(const std::string& text, long min, long max, long& value);

// The password line from the descriptor (without its line end; empty at the end of input). At a terminal the
// prompt goes to the given stream and the typed characters are not echoed; from a pipe or a file the line is
// read as it stands, without a prompt.
std::string ReadViewerPassword(int fd, std::FILE* prompt);
