// The report program's start: the registration switches run as the program itself, and the settings
// migration the program runs at every start.
#include "Client/Carrowmoss/ReportSettings.h"
#include "Common/PHRegUpdater.h"
#include "Registry/RegistryKey.h"
#include "ScratchHives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{
constexpr const char* kReportClsid = "{7367F951-4ACD-11D1-B752-00A0C905D11B}";
constexpr const char* kReportAppKey = "Software\\Kestrow\\Carrowmoss";

bool HasClassesKey(const std::string& path)
{
    zp::reg::CRegistryKey key;
    return zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) == ERROR_SUCCESS;
}

int RunReportProgram(const std::string& argument)
{
    // No display: a window would fail to open and the start with it.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=minimal '" ZP_REPORT_PROGRAM "' " + argument +
        " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using CarrowmossStartTest = ScratchHivesTest;

TEST_F(CarrowmossStartTest, RegserverInAnyCaseRegistersWithoutAWindowAndUnregserverRemovesSilently)
{
    for (const char* argument : {"-regserver", "/REGSERVER", "-Regserver"})
    {
        ASSERT_EQ(0, RunReportProgram(argument)) << argument;
        EXPECT_TRUE(HasClassesKey(std::string("CLSID\\") + kReportClsid + "\\LocalServer32")) << argument;
        EXPECT_TRUE(HasClassesKey("Report.Document")) << argument;
        ASSERT_EQ(0, RunReportProgram("-Unregserver")) << argument;
        EXPECT_FALSE(HasClassesKey(std::string("CLSID\\") + kReportClsid)) << argument;
        EXPECT_FALSE(HasClassesKey("Report.Document")) << argument;
    }
}

TEST_F(CarrowmossStartTest, MigrationCopiesTheNewestOldKeyOnce)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> before; // subkeys of the program's key, each with a value "From" = its name
        std::string copiedFrom;          // what "All Versions" then holds, "" for a key without the value
    };
    const std::vector<Case> cases = {
        {"both v2.3 and v2.4", {"v2.3", "v2.4"}, "v2.4"},
        {"only v2.3", {"v2.3"}, "v2.3"},
        {"All Versions present", {"v2.4", "All Versions"}, "All Versions"},
        {"none", {}, ""},
    };
    for (const Case& c : cases)
    {
        RegDeleteTree(HKEY_CURRENT_USER, kReportAppKey);
        for (const std::string& name : c.before)
        {
            HKEY key = CreateKey(HKEY_CURRENT_USER, std::string(kReportAppKey) + "\\" + name);
            SetValue(key, "From", REG_SZ, name + std::string(1, '\0'));
            RegCloseKey(key);
        }
        for (int start = 0; start < 2; ++start) // a second start copies nothing more
            carrowmoss::MigrateReportSettings();
        zp::reg::CRegistryKey all;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER,
                                              std::string(kReportAppKey) + "\\All Versions", KEY_READ, all))
            << c.what;
        EXPECT_EQ(c.copiedFrom, all.ReadString("From").value_or("")) << c.what;
    }
    CPHRegUpdater updater("Kestrow", "Carrowmoss\\All Versions");
    EXPECT_TRUE(updater.IsKnownVersionKey("v1.1"));
    EXPECT_TRUE(updater.IsKnownVersionKey("v1"));
    EXPECT_FALSE(updater.IsKnownVersionKey("v2.4"));
}
} // namespace
