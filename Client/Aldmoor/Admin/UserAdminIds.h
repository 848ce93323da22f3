// Resource ids and texts of the users page, the user dialog, the profile, the password dialogs and the
// logged-in users, verbatim (double and trailing blanks and spellings as users have read them).
#pragma once

#include "Com/Types.h"

#include <string>

// Users page.
inline constexpr UINT IDD_USER_ADMINISTRATION = 177;
// The control ids do double duty: controls are registered under them for lookup by GetDlgItem.
// They need to be unique only within one dialog.
inline constexpr int IDC_USERS_LIST = 1015;
inline constexpr int IDC_USER_NEW = 1017;
inline constexpr int IDC_USER_EDIT = 1019;
inline constexpr int IDC_USER_DELETE = 1133;
inline constexpr int IDC_LOGGED_IN_USERS = 1018;

// The user dialog.
inline constexpr UINT IDD_ADD_EDIT_USER = 120;
inline constexpr int IDC_USER_FULL_NAME = 1023;
inline constexpr int IDC_USER_NAME = 1026;
inline constexpr int IDC_USER_GROUP = 1028;
inline constexpr int IDC_USER_EMAIL = 1027;
inline constexpr int IDC_USER_TEST_MAIL = 57671;
inline constexpr int IDC_USER_ENABLE = 1037;
inline constexpr int IDC_USER_NOTES = 1031;
inline constexpr int IDC_USER_RESET_PASSWORD = 1039;
inline constexpr int IDC_USER_OK = 1225;
inline constexpr int IDC_USER_CANCEL = 1033;

// The profile.
inline constexpr UINT IDD_USER_PROFILE = 115;
inline constexpr int IDC_PROFILE_USER = 1010;
inline constexpr int IDC_PROFILE_GROUP = 1006;
inline constexpr int IDC_PROFILE_PASSWORD = 1219;
inline constexpr int IDC_PROFILE_CLOSE = 1256;
// The change password dialog uses this id for its Help button too, and the sessions id below has
// the same value; each dialog looks up its own controls, so they do not clash.
inline constexpr int IDC_PROFILE_HELP = 57670;

// Change password (and the administrator's Set Password, which shares the new and retyped edits).
inline constexpr UINT IDD_CHANGE_PASSWORD = 116;
inline constexpr int IDC_OLD_PASSWORD = 1014;
// Both password dialogs register their edits under this id and the next, each in its own window.
inline constexpr int IDC_NEW_PASSWORD = 1021;
inline constexpr int IDC_RETYPE_PASSWORD = 1022;

// Logged-in users.
inline constexpr UINT IDD_LOGGED_USERS = 264;
inline constexpr int IDC_SESSIONS_LIST = 1446;
// The value equals the standard Windows IDOK.
inline constexpr int IDC_SESSIONS_CLOSE = 1;
inline constexpr int IDC_KICK_OFF = 1443;
inline constexpr int IDC_KICK_OFF_DISABLE = 1298;
inline constexpr int IDC_SESSIONS_HELP = 57670;

namespace users_text
{
// This title and the next two head the columns of the users list, in this order. The server's
// table has another order: FillUserList takes them from its columns 1, 0 and 4.
inline constexpr const char* kName = "Name";                    // 42759
inline constexpr const char* kUsername = "Username";            // 42760
inline constexpr const char* kGroup = "Group";                  // 42761
inline constexpr const char* kClientVersion = "Client Version"; // 61484
// Passed to the property page as its caption.
inline constexpr const char* kUsersCaption = "Users";
// The two literals are joined by the compiler into one text. It is shown when a call itself fails,
// and by the Set Password dialog also when it cannot connect.
inline constexpr const char* kConnectError = "There was an error connecting to the server machine.  Please "
                                             "contact your system administrator.";           // 46239
// This text has the %1 form and is filled by FormatMessageText. UserNamedText searches for %s and
// would leave %1 standing.
inline constexpr const char* kDeleteQuestion = "Delete user %1?";                            // 46221
// Has the %s form, filled by UserNamedText. The users page shows it when a deletion is answered
// with CALL_CANNOT_DELETE_LAST_ADMIN.
inline constexpr const char* kCannotDelete = "You cannot delete system created user:  %s";   // 46293
inline constexpr const char* kCannotDisable = "You cannot disable system created user:  %s"; // 46292
// The users page shows it when a deletion is answered with CALL_USER_CURRENTLY_LOGGED.
inline constexpr const char* kUserLoggedIn =
    "Cannot perform operation because the user is currenty logged into the system. "; // 46301
inline constexpr const char* kNewUser = "New User";                                   // 46120
inline constexpr const char* kEditUser = "Edit User";                                 // 46121
inline constexpr const char* kEmailWhiteSpace =
    "The Email Address must not contain white-space characters.";                        // 42878
inline constexpr const char* kMailSent = "The test email message was sent.";             // 42876
inline constexpr const char* kMailNotSent = "The test email message could not be sent."; // 42877
inline constexpr const char* kResetQuestion =
    "This will reset the user's password to nothing.  Do you wish to continue?";           // 42789
inline constexpr const char* kNameEmpty = "The name field must contain a value";           // 46223
inline constexpr const char* kUsernameEmpty = "The username field must contain a value";   // 46222
// Holds only lower-case letters and digits: each character of "user01" is in it, while "U", "_"
// and a blank are not.
inline constexpr const char* kUserNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789"; // 42792
inline constexpr const char* kBadUsername =
    "Invalid Username Format. Format should be Alphanumeric."; // 42793
inline constexpr const char* kNoGroup = "There is no group to put the user in. Create a group first.";
inline constexpr const char* kProfileCaption = "User Profile";
inline constexpr const char* kChangePasswordCaption = "Change Password";
inline constexpr const char* kSetPasswordCaption = "Set Password";
// Shown by the Change Password dialog before it closes for want of a connection.
inline constexpr const char* kUnableToConnect = "Unable to Connect to the Server";
// Shown by PasswordsMatch for both password dialogs, before anything is sent.
inline constexpr const char* kMismatch = "New and Retyped passwords do not match";
// The Change Password dialog's wording for CALL_NO_PERMISSION.
inline constexpr const char* kInvalidPassword = "Invalid Password";
// The password dialogs do not count characters themselves. They show this when the server answers
// CALL_IGNORED, so the number must agree with the server's own limit.
inline constexpr const char* kTooShort = "The password must have at least 8 characters.";
inline constexpr const char* kLoggedUsersCaption = "Logged In Users";
inline constexpr const char* kKickQuestion =
    "Kick-off will disconnect the selected user from the Zephrin System. Do you want to continue?"; // 46291
inline constexpr const char* kKickDisableQuestion =
    "Kick-off/Disable will disconnect the selected user from the Zephrin System and disable their ability "
    "to log-on.  The user must be re-enabled by the administrator before they can log back into Zephrin. Do "
    "you want to continue?"; // 46300
} // namespace users_text

// The %s of the 46292 and 46293 texts filled with the user name.
std::string UserNamedText(const char* text, const std::string& user);
