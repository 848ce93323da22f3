// The system controller's backup configuration (SCBackupCfg.cpp) and the local backup of the system's
// databases into one image (SCBackupLocal.cpp): the work of ISCBackupCfg and ISCBackupRestore's
// BackupSCDBLocally, on the calling thread (the main thread when served). Served to the server's own threads
// and the site's backup client only: the configuration carries the backup account's password.
#pragma once

#include "Com/HResult.h"

#include <chrono>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct SCBACKUPCFGPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
inline constexpr HRESULT ZPS_E_SC_BACKUP_DATABASE = static_cast<HRESULT>(0x80044101u);

// The configuration, made with its initial values when the database has none yet. S_OK;
// ZPS_E_SC_BACKUP_DATABASE when the central database cannot be opened or fails.
HRESULT get_sc_backup_cfg(Zephrin::Brenmarsh::SCBACKUPCFGPROP& cfg);
// Stores the configuration (made first when the database has none). E_INVALIDARG, nothing stored, when the
// record does not hold seven schedules; E_UNEXPECTED, nothing stored, when the password cannot be sealed;
// ZPS_E_SC_BACKUP_DATABASE as above.
HRESULT set_sc_backup_cfg(const Zephrin::Brenmarsh::SCBACKUPCFGPROP& cfg);

// The image's file name, relative to its folder (what BackupSCDBLocally answers).
inline constexpr const char* kSCBackupImageName = "SCBackupImage";
// The registry key of the machine's FTP service whose root folder receives the image, and its two values.
inline constexpr const char* kFtpVirtualRootsKey =
    "SYSTEM\\CurrentControlSet\\Services\\MSFTPSVC\\Parameters\\Virtual Roots";
inline constexpr const char* kFtpRootValue = "/,";
inline constexpr const char* kFtpRootValueAlone = "/";
// The server key's values naming the system's databases, in the order they go into the image.
inline constexpr const char* kSCBackupDatabaseValues[] = {
    "Database",
    "ZPHobrinDatabase",
    "ZPSecurityDatabase",
    "ZPNotificationDatabase",
    "ZPPimbrookelDatabase",
    "ZPEventDatabase",
    "ZPAlarmDatabase",
};
// The backup tool's longest run.
inline constexpr std::chrono::seconds kSCBackupTimeLimit{500};
// The backup tool, installed beside the server's program.
inline constexpr const char* kDbBackupToolName = "zp-dbbackup";

// The image's folder: the FTP service's root (its value "/," or else "/", the text before the first ",,"),
// else the server's setting "SCBackupImageDir". False when none is set.
bool find_sc_backup_folder(std::string& folder);
// The database paths of the server key, in the image's order; missing values are left out.
std::vector<std::string> sc_backup_databases();
// The backup tool beside this process's program.
std::string db_backup_tool_path();

// Backs the system's databases up into the image in the folder: the tool writes into a private folder
// beside the image, and the new image replaces the old one only when the tool succeeded within the limit.
// S_OK, with `list` set to the image's name; E_UNEXPECTED otherwise (no folder, the tool could not be
// started, failed or was stopped at the limit), `list` and any earlier image left as they were.
HRESULT backup_sc_db_locally(std::string& list,
                             std::chrono::milliseconds limit =
                                 std::chrono::duration_cast<std::chrono::milliseconds>(kSCBackupTimeLimit));
} // namespace zp::server
