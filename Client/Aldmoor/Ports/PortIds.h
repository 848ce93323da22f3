// The ports' resource ids: commands, dialogs, controls and strings (texts in PortStrings.cpp).
#pragma once

#include "Com/Types.h"

// Broadcast Properties (dialog 240).
inline constexpr UINT IDD_BROADCAST_PROPERTIES = 240;
inline constexpr int IDC_BROADCAST_FREQ_RANGE = 1426;
inline constexpr int IDC_BROADCAST_DWELL = 1427;
inline constexpr int IDC_BROADCAST_NOTES = 1428;
inline constexpr int IDC_BROADCAST_STARTED = 1429;
inline constexpr int IDC_BROADCAST_HELP = 9;

// Strings.
inline constexpr UINT IDS_PORT_ALTERED_ANOTHER_USER = 42889;
inline constexpr UINT IDS_PORT_ALREADY_BROADCAST = 42899;
inline constexpr UINT IDS_PORT_ZDA_DISABLED = 42900;
inline constexpr UINT IDS_PORT_NO_COMMUNICATION = 42901;
inline constexpr UINT IDS_PORT_ROUTES_FULL = 42902;
inline constexpr UINT IDS_PORT_NOT_BROADCASTING = 42903;
inline constexpr UINT IDS_PORT_INVALID_ID = 42916;
