// The alarm list's ids and texts (its columns, the Ack words, the alarm server's failures).
#pragma once

#include "Com/Types.h"

inline constexpr UINT IDC_ALARM_LIST_CTRL = 1009;
inline constexpr UINT IDS_ALARM_COL_ACK = 46011;
inline constexpr UINT IDS_ALARM_COL_HIGHEST = 46013;
inline constexpr UINT IDS_ALARM_COL_SOURCE = 46014;
inline constexpr UINT IDS_ALARM_COL_EVENT = 46015;
inline constexpr UINT IDS_ALARM_COL_TIME = 46016;
inline constexpr UINT IDS_ALARM_COL_ID = 46017;
inline constexpr UINT IDS_ALARM_NO_CREATE = 46018;
inline constexpr UINT IDS_ALARM_NO_ADVISE = 46019;
inline constexpr UINT IDS_ALARM_NO_VIEW = 46117;
inline constexpr UINT IDS_ALARM_COL_STATUS = 46215;
inline constexpr UINT IDS_ALARM_ACKED = 46280;
inline constexpr UINT IDS_ALARM_REQUIRED = 46281;
inline constexpr UINT IDS_ALARM_NOT_REQUIRED = 46282;

// Adds the texts (once) with the threshold violation names of the event texts (46195 to 46198).
void AddAlarmStrings();
