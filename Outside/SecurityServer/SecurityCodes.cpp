// Names of the return codes.
#include "Outside/SecurityServer/SecurityCodes.h"

// Maps a return code to its enumerator's name for log lines, as a string literal that the caller
// may keep and must not free.
const char* ReturnCodeName(std::int32_t code)
{
    // The switch is over a plain integer, not the enum, so compilers do not point out an
    // enumerator without a case: a new code has to be added here by hand.
    switch (code)
    {
    case CALL_OK:
        return "CALL_OK";
    case CALL_NO_PERMISSION:
        return "CALL_NO_PERMISSION";
    case CALL_NO_DATABASE_EXISTS:
        return "CALL_NO_DATABASE_EXISTS";
    case CALL_NO_COLLECTION_EXISTS:
        return "CALL_NO_COLLECTION_EXISTS";
    case CALL_NO_USER_EXISTS:
        return "CALL_NO_USER_EXISTS";
    case CALL_ACCOUNT_DISABLED:
        return "CALL_ACCOUNT_DISABLED";
    case CALL_USER_ALREADY_EXISTS:
        return "CALL_USER_ALREADY_EXISTS";
    case CALL_COM_FAILURE:
        return "CALL_COM_FAILURE";
    case CALL_IGNORED:
        return "CALL_IGNORED";
    case CALL_MISC_OSTORE_ERROR:
        return "CALL_MISC_OSTORE_ERROR";
    case CALL_NO_GROUP_EXISTS:
        return "CALL_NO_GROUP_EXISTS";
    case CALL_CANNOT_DELETE_ADMIN:
        return "CALL_CANNOT_DELETE_ADMIN";
    case CALL_CANNOT_DELETE_LAST_ADMIN:
        return "CALL_CANNOT_DELETE_LAST_ADMIN";
    case CALL_CANNOT_DISABLE_LAST_ADMIN:
        return "CALL_CANNOT_DISABLE_LAST_ADMIN";
    case CALL_GROUP_ALREADY_EXISTS:
        return "CALL_GROUP_ALREADY_EXISTS";
    case CALL_TOO_MANY_GROUPS:
        return "CALL_TOO_MANY_GROUPS";
    case CALL_CANNOT_KICK_SELF:
        return "CALL_CANNOT_KICK_SELF";
    case CALL_USER_NOT_LOGGED:
        return "CALL_USER_NOT_LOGGED";
    case CALL_USER_CURRENTLY_LOGGED:
        return "CALL_USER_CURRENTLY_LOGGED";
    case CALL_QNB_HIDDEN:
        return "CALL_QNB_HIDDEN";
    case CALL_VERSION_MISMATCH:
        return "CALL_VERSION_MISMATCH";
    case CALL_TOO_MANY_LOGINS:
        return "CALL_TOO_MANY_LOGINS";
    default:
        // Numbers outside the enum end here, and so do enumerators without a case, such as
        // CALL_SEND_ERROR (17). The result is never null, so it can go straight to a %s.
        return "code (unnamed)";
    }
}
