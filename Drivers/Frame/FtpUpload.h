// The FTP upload of a software or firmware file to a control unit: binary, active mode, the units' FTP
// account from the secrets store, into one folder of the unit ("/DOS1/Firmware/QNB" for the unit's own
// software, "/DOS1/Firmware/JBN" for card firmware) under the file's last path component. Neither the
// account nor the password ever appears in a log line, an error text or a URL.
#pragma once

#include "Com/HResult.h"

#include <string>
#include <string_view>

namespace zp::driver
{
// Names in the secrets store (Platform/Registry/SecretStore.h) of the one account every unit has.
inline constexpr const char* kFtpUserSecret = "UnitFtpUser";
inline constexpr const char* kFtpPasswordSecret = "UnitFtpPassword";
// The unit's FTP port: HKLM Software\Kestrow\YD\Device, REG_DWORD "FtpPort"; 21 when absent (real units).
inline constexpr const char* kFtpPortValue = "FtpPort";

// The remote file name: what follows the last "\" or "/" of the server's path (both separators count,
// since the server's own paths use "/"); the whole text when it has neither. Empty for a path that ends in
// a separator.
std::string RemoteFileName(std::string_view localPath);

// Sends the local file to the unit at szUnitAddress into szFolder (absolute, "/" separated, as the unit
// names it; "\\" in localPath are taken as "/"). S_OK when the
// folder could be entered and the whole file was stored; DEVERR_NOT_CONNECTED for every failure (no
// account, no such local file, no connection, refused login, missing folder, failed store), and then
// nothing is sent into another folder. The connection is closed on every path. Blocks the calling thread
// while the transfer runs.
[[nodiscard]] HRESULT UploadFileToUnit(const char* szUnitAddress, const char* szFolder,
                                       std::string_view localPath);
} // namespace zp::driver
