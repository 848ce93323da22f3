/*
 * Turns a login answer code into the sentence shown to the user, through one switch that keeps no
 * state. Code 37 alone builds its text from the two version strings, which the other codes ignore.
 */
#include "Client/ViewerCommon/ViewerLoginText.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include <cstdio>

std::string LoginAnswerText(long code, const std::string& clientVersion, const std::string& serverVersion)
{
    switch (code)
    {
    case CALL_NO_PERMISSION:
        return "Invalid Password";
    case CALL_NO_USER_EXISTS:
        return "User does not exist.";
    case CALL_ACCOUNT_DISABLED:
        return "This account has been disabled.  Please contact your system administrator.";
    case CALL_COM_FAILURE:
        return "There was an error connecting to the server machine.  Please contact your system "
               "administrator.";
    case CALL_MISC_OSTORE_ERROR:
        return "There was an unknown Object Store error. Please check your Username.";
    case CALL_TOO_MANY_LOGINS:
        return "Too many login attempts, try again later.";
    case 37:
    {
        // With "2.4" and "2.5" the text starts "Client version 2.4 is not compatible with server
        // version 2.5." snprintf stops at 511 characters and the closing zero, so very long
        // versions cut the text short.
        char text[512];
        std::snprintf(text, sizeof text,
                      "Client version %s is not compatible with server version %s.  Please upgrade your "
                      "client in order to log in.",
                      clientVersion.c_str(), serverVersion.c_str());
        return text;
    }
    default:
        return {};
    }
}
