// The security server's identities, return codes and privilege bits, shared by the server, its
// administrator command and its callers.
#pragma once

#include "Com/Guid.h"

#include <cstdint>

// Class ids of the security server's classes.
inline constexpr CLSID CLSID_SecurityLogin = MakeGuid("{829EA80E-46D1-11D1-8019-00E029058E5A}");
inline constexpr CLSID CLSID_SecurityPermissionCheck = MakeGuid("{829EA814-46D1-11D1-8019-00E029058E5A}");
inline constexpr CLSID CLSID_SecuritySession = MakeGuid("{829EA810-46D1-11D1-8019-00E029058E5A}");
inline constexpr CLSID CLSID_SecurityQuery = MakeGuid("{829EA816-46D1-11D1-8019-00E029058E5A}");
inline constexpr CLSID CLSID_SecurityAdmin = MakeGuid("{829EA827-46D1-11D1-8019-00E029058E5A}");
// The server clock (CLSID_ServerDateTime in Common/IZPServerClock.h) is served by the same program.
inline constexpr CLSID CLSID_SecurityServerDateTime = MakeGuid("{153D3CF3-DBCB-11D2-A53D-00E029102EFB}");

// Interface ids (the facets carry the interface names).
inline constexpr IID IID_ILogin = MakeGuid("{829EA824-46D1-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ILoginEx = MakeGuid("{D803F3A4-283E-4D25-8F68-7BBEF0821B20}");
inline constexpr IID IID_ICheckPermission = MakeGuid("{829EA828-46D1-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ISecuritySession = MakeGuid("{829EA825-46D1-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ISecurityQuery = MakeGuid("{829EA829-46D1-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ISecurityQueryEx = MakeGuid("{A9DE2FDE-9B30-4273-B177-C5A76F4A4197}");
inline constexpr IID IID_ISecurityAdmin = MakeGuid("{829EA826-46D1-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ISecurityAdminEx = MakeGuid("{43E18ADD-0999-48A4-9B33-A1C168610906}");

// _RETURN_CODE as the security server answers it (the missing numbers are not used).
enum _RETURN_CODE : std::int32_t
{
    CALL_OK = 0,
    CALL_NO_PERMISSION = 1,
    CALL_NO_DATABASE_EXISTS = 2,
    CALL_NO_COLLECTION_EXISTS = 3,
    CALL_EMPTY_QUERY_STRING = 4,
    CALL_DUPLICATE_TOKEN = 5,
    CALL_NO_USER_EXISTS = 6,
    CALL_NO_LOGIN_EXISTS = 7,
    CALL_DUPLICATE_CALL = 8,
    CALL_NO_SNAPSHOT_EXISTS = 9,
    CALL_BUFFER_TOO_SMALL = 10,
    CALL_ACCOUNT_DISABLED = 11,
    CALL_USER_ALREADY_EXISTS = 12,
    CALL_COM_FAILURE = 14,
    CALL_IGNORED = 15,
    CALL_MISC_OSTORE_ERROR = 16,
    CALL_SEND_ERROR = 17,
    CALL_NO_ADDRESS_EXISTS = 18,
    CALL_NO_GROUP_EXISTS = 19,
    CALL_CANNOT_DELETE_ADMIN = 20,
    CALL_CANNOT_DELETE_LAST_ADMIN = 21,
    CALL_CANNOT_DISABLE_LAST_ADMIN = 22,
    CALL_MIN_GT_MAX = 23,
    CALL_GROUP_ALREADY_EXISTS = 27,
    CALL_TOO_MANY_GROUPS = 28,
    CALL_CANNOT_KICK_SELF = 29,
    CALL_USER_NOT_LOGGED = 30,
    CALL_TOO_MANY_GRP_USERS = 31,
    CALL_USER_CURRENTLY_LOGGED = 34,
    CALL_PURGING_GOING_ON = 35,
    CALL_QNB_HIDDEN = 36,
    CALL_VERSION_MISMATCH = 37, // AuthenticateLoginEx: the client's version is not served
    CALL_TOO_MANY_LOGINS = 38,  // a login refused unchecked: too many attempts of its address wait
};

// The name of a code for logs and test output ("CALL_USER_NOT_LOGGED"); "code N" for others.
const char* ReturnCodeName(std::int32_t code);

// Privilege bits of a group's permission mask.
enum _PRIVILEGE : std::int32_t
{
    PRIV_SESSION_VALID = 0, // asks only whether the session is valid
    PRIV_MODIFY_ELEMENTS = 1,
    PRIV_ADD_DELETE_ELEMENTS = 2,
    PRIV_ADMINISTER = 4,
    PRIV_EDIT_BROADCAST = 8,
    PRIV_LAUNCH_MONITORING = 16,
    PRIV_LAUNCH_SPECTRUM = 32,
    PRIV_LAUNCH_HISTORY = 64,
    PRIV_LAUNCH_ENHANCED_ALARMS = 128,
    PRIV_CLEAR_ALARMS = 256,
    PRIV_CONFIGURE_ALARMS = 512,
    PRIV_EDIT_PLAN = 1024,
    PRIV_VIEW_EVENT_LOG = 2048,
    PRIV_UPDATE_FIRMWARE = 4096,
    PRIV_REBOOT = 8192,
    PRIV_BACKUP = 16384,
};
inline constexpr std::int32_t kAllPrivileges = 0x7FFF;

// The server's version text and the client versions it serves ("v2.5" to "v2.7").
inline constexpr const char* kSecurityServerVersion = "v2.7";
