// Resource ids and texts of the groups page, the group sheet and its Permissions and Users pages, verbatim
// (double blanks as users have read them).
#pragma once

#include "Com/Types.h"

// Groups page.
inline constexpr UINT IDD_GROUP_ADMINISTRATION = 263;
inline constexpr int IDC_GROUPS_LIST = 1436;
inline constexpr int IDC_GROUP_NEW = 1437;
// UpdateButtons fetches Edit and Delete by these ids to enable them only while a row is selected,
// so the page must build its buttons with the same ids.
inline constexpr int IDC_GROUP_EDIT = 1438;
inline constexpr int IDC_GROUP_DELETE = 1439;

// The group sheet's header fields.
inline constexpr int IDC_GROUP_NAME = 1461;
inline constexpr int IDC_GROUP_DESCRIPTION = 1462;

// Permissions page.
inline constexpr UINT IDD_GROUP_PERMISSIONS = 267;
// The page passes these ids to BuildMoveLists by position (all right, right, left, all left),
// which is not their numeric order.
inline constexpr int IDC_PERM_AVAILABLE = 1457;
inline constexpr int IDC_PERM_ASSIGNED = 1476;
inline constexpr int IDC_PERM_ALL_RIGHT = 1469; // ">>"
inline constexpr int IDC_PERM_RIGHT = 1470;     // ">"
inline constexpr int IDC_PERM_ALL_LEFT = 1471;  // "<<"
inline constexpr int IDC_PERM_LEFT = 1472;      // "<"

// Users page of the group sheet.
inline constexpr UINT IDD_GROUP_USERS = 268;
inline constexpr int IDC_GROUP_USERS_LIST = 1468;
inline constexpr int IDC_GROUP_USER_DELETE = 1299;

namespace groups_text
{
inline constexpr const char* kGroupsCaption = "Groups";
// Heads column 0 of the groups list. The commands look a group up by the text in that column, so
// the name must stay first.
inline constexpr const char* kName = "Name";                      // 42919
inline constexpr const char* kDescription = "Description";        // 42920
inline constexpr const char* kNewGroup = "New Group";             // 42923
inline constexpr const char* kEditGroup = "Edit Group";           // 42924
inline constexpr const char* kNameLabel = "&Name:";               // 42925
inline constexpr const char* kDescriptionLabel = "&Description:"; // 42927
inline constexpr const char* kNameEmpty = "Group Name is empty";  // 42950
// Asked before the server is called; any answer but Yes leaves the group alone.
inline constexpr const char* kDeleteQuestion =
    "Deleting a group, removes its users. Do you want to continue?"; // 42951
inline constexpr const char* kPermissionsCaption = "Permissions";
inline constexpr const char* kUsersCaption = "Users";
inline constexpr const char* kStatus = "Status"; // 46294
} // namespace groups_text

// Control-unit page of the group sheet.
inline constexpr UINT IDD_GROUP_QNB = 269;
// Moving right hides a unit from the group and moving left shows it again. The group's record
// holds the hidden side only.
inline constexpr int IDC_QNB_VISIBLE = 1460;
inline constexpr int IDC_QNB_HIDDEN = 1467;
inline constexpr int IDC_QNB_RIGHT = 1298;     // ">"
inline constexpr int IDC_QNB_LEFT = 1300;      // "<"
inline constexpr int IDC_QNB_ALL_RIGHT = 1473; // ">>"
inline constexpr int IDC_QNB_ALL_LEFT = 1474;  // "<<"

namespace groups_text
{
inline constexpr const char* kQnbCaption = "QNBs";
// Name is column 0 and address column 1 in both unit lists, and moves copy the cells by these
// positions.
inline constexpr const char* kUnitName = "Name";        // 42922
inline constexpr const char* kIpAddress = "IP Address"; // 42921
// Shown when the unit list call reports that the session was ended; the group sheet is then
// cancelled.
inline constexpr const char* kLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. "; // 42949
} // namespace groups_text
