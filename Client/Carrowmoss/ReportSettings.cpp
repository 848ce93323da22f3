/*
 * Brings the program's per-user registry settings up to date and reads the PDF folder from them.
 * MigrateReportSettings belongs before ReportPdfFolder, which opens the key without creating it.
 */
#include "Client/Carrowmoss/ReportSettings.h"

#include "Common/ClientLog.h"
#include "Common/PHRegUpdater.h"
#include "Common/RegistryUtil.h"
#include "Registry/Registry.h"

#include <filesystem>

namespace carrowmoss
{
namespace
{
constexpr const char* kReportRegistryKey = "Kestrow";
constexpr const char* kReportProfile = "Carrowmoss\\All Versions";
constexpr const char* kReportSettingsKey = "Software\\Kestrow\\Carrowmoss\\All Versions";
} // namespace

void MigrateReportSettings()
{
    {
        // Must run before RegCreateKeyEx below: the copy is made when the key is missing, so
        // creating the key first would suppress it.
        CPHRegUpdater updater(kReportRegistryKey, kReportProfile);
        (void)updater.Update();
    }
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kReportSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                       nullptr, &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

std::string ReportPdfFolder()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kReportSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string folder = CRegistryUtil::ReadString(key, "PdfFolder");
    RegCloseKey(key);
    // With an error_code, is_directory answers false for a path it cannot examine instead of
    // throwing.
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    {
        WriteClientLog("Report: PdfFolder " + folder + " is no folder; reports are previewed and printed");
        return {};
    }
    return folder;
}
} // namespace carrowmoss
