// Resource ids and texts of the Administration sheet, its Broadcast, Events and Mail Server pages and the
// broadcast pop-up.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include <string>

// The sheet.
inline constexpr UINT IDS_ADMINISTRATION = 42726; // its caption

// Broadcast page.
inline constexpr UINT IDD_ADMIN_BROADCAST = 142;
inline constexpr int IDC_BROADCAST_MESSAGE = 1024;
inline constexpr int IDC_BROADCAST_SEND = 1257;

// Events page.
inline constexpr UINT IDD_ADMIN_DATABASE = 144;
inline constexpr int IDC_RULE_DAYS = 1223;
inline constexpr int IDC_RULE_EVENTS = 1029;
inline constexpr int IDC_RULE_SIZE = 1031;
inline constexpr int IDC_DAYS_COMBO = 1030;
inline constexpr int IDC_EVENTS_COMBO = 1032;
inline constexpr int IDC_SIZE_COMBO = 1033;
inline constexpr int IDC_PURGE = 1025;

// Mail Server page.
inline constexpr UINT IDD_ADMIN_MAIL_SERVER = 221;
inline constexpr int IDC_MAIL_SERVER = 1409;
inline constexpr int IDC_MAIL_DOMAIN = 1410;
inline constexpr int IDC_MAIL_PORT = 1411;

// The broadcast pop-up.
inline constexpr UINT IDD_BROADCAST_NOTIFY = 193;
inline constexpr int IDC_BROADCAST_TEXT = 1280;

// The privileges the sheet and its pages ask for: PRIV_ADMINISTER (4) of the security server's codes.

// The texts of the pages and the sink, verbatim (double blanks and spellings as users have read them).
namespace admin_text
{
inline constexpr const char* kNoEventServer = "Cannot create event server instance (%1)";
inline constexpr const char* kSizeIncrease =
    "Increasing the size will cause a permanant increase in the size "
    "of the database when your changes are saved.";
inline constexpr const char* kPurgeQuestion = "Purge ALL events from the database?";
inline constexpr const char* kNoNotificationClient = "Notification Client can not CreateInstance";
inline constexpr const char* kServerWhiteSpace = "The Mail Server must not contain white-space characters.";
inline constexpr const char* kDomainWhiteSpace = "The Domain name must not contain white-space characters.";
inline constexpr const char* kCannotStore = "Could not store Notification information due to a problem "
                                            "communicating with the Server.  HRESULT = %1";
inline constexpr const char* kCannotObtain = "Could not obtain Notification information due to a problem "
                                             "communicating with the Server.  HRESULT = %1";
inline constexpr const char* kNoBroadcastClient = "Broadcast client can not CreateInstance (%1)";
inline constexpr const char* kNoAdvise = "Notification Client Can Not Advise";
inline constexpr const char* kNoBroadcastInterface =
    "Broadcast client interface pointer is invalid, Can not send.";
} // namespace admin_text

// Adds the sheet's caption and the Administration command's prompt to the string table (once).
void AddAdminStrings();
// An HRESULT as the client's messages show it ("%#x", string 46135).
std::string AdminHResultText(HRESULT hr);
