// The central server's settings: values of HKLM "Software\Kestrow\YD\Server".
#pragma once

#include "Com/Types.h"
#include "ServerKey.h"

#include <optional>
#include <string>
#include <string_view>

namespace zp::server
{
// Text: path name of the central database.
inline constexpr const char* kDatabaseValue = "database";
// DWORD: non-zero while the debug log files are written (read by CDebugLog).
inline constexpr const char* kLoggingValue = "Logging";
// DWORD: 1 to compare the elements' alarms with the alarm server's at start-up.
inline constexpr const char* kAlarmSyncValue = "AlarmSync";
// DWORD: the highest severity number of internal events that are sent.
inline constexpr const char* kSeverityLevelActionValue = "Severity_Level_Action";
// Text: the server's installation folder.
inline constexpr const char* kZephrinServerDirValue = "ZephrinServerDir";
// Text: the IPv4 address the server gives the units to reach it, when the host name's is not the right one.
inline constexpr const char* kServerIPAddressValue = "ServerIPAddress";
// Text: the folder that receives the local database backup image where no FTP service names its root.
inline constexpr const char* kSCBackupImageDirValue = "SCBackupImageDir";

// Text values hold at most this many characters.
inline constexpr std::size_t kMaxSettingText = 260;

// A text value of the server key. ERROR_SUCCESS; the error of opening the key; ERROR_FILE_NOT_FOUND when
// the value is missing or is no text; ERROR_MORE_DATA when it holds more than kMaxSettingText characters.
// `text` is changed only on success.
LONG read_server_text(std::string_view name, std::string& text);
// A DWORD value of the server key; std::nullopt when the key or value is missing or is no DWORD.
std::optional<DWORD> read_server_dword(std::string_view name);

// "AlarmSync" is 1.
bool alarm_sync_enabled();
} // namespace zp::server
