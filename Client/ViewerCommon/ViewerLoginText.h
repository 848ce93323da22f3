// The security server's answer to a login as every client program shows it: the main client's login dialog
// and each viewer that logs in with --user (Wendle) take their texts from this one table.
#pragma once

#include <string>

// The text shown for a refused login's code (CALL_NO_PERMISSION "Invalid Password", CALL_NO_USER_EXISTS
// "User does not exist.", ...); code 37 names the two versions. Empty for CALL_OK and for a code the table
// does not know (the login dialog then shows nothing, a viewer its own error text).
std::string LoginAnswerText(long code, const std::string& clientVersion = {},
                            const std::string& serverVersion = {});
