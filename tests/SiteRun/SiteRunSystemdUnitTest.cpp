// The systemd unit of a site's IceGrid node as systemd itself reads it (systemd-analyze verify): the shipped
// unit is clean, and a unit with a fault in it is not, so that the check can see one.
#include "ZpTesting.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
const std::string kUnit = std::string(ZP_SOURCE) + "/deploy/systemd/zephrin-node.service";

struct Verified
{
    bool clean = false;
    std::string text;
};

// systemd-analyze verify of the unit text, written under the unit's own name into the folder.
Verified Verify(const std::filesystem::path& folder, const std::string& text)
{
    const auto file = folder / "zephrin-node.service";
    std::ofstream(file) << text;
    Verified result;
    FILE* pipe = ::popen(("systemd-analyze verify '" + file.string() + "' 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.text.append(buffer, n);
    const int status = ::pclose(pipe);
    // Warnings about other units of this machine are not the unit's.
    result.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                   result.text.find("zephrin-node.service") == std::string::npos;
    return result;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

TEST(SiteRunSystemdUnitTest, TheNodeUnitIsCleanAndAFaultInItIsSeen)
{
    // A missing checker is a missing install step (deploy/debian-packages.txt names systemd), not a pass.
    ASSERT_EQ(0, std::system("command -v systemd-analyze >/dev/null 2>&1"))
        << "systemd-analyze is not installed (package systemd, which ./zp setup installs): the unit cannot "
           "be "
           "checked";
    std::ifstream in(kUnit);
    ASSERT_TRUE(in) << kUnit;
    std::stringstream shipped;
    shipped << in.rdbuf();
    const std::string unit = shipped.str();
    // The settings a site's administrator relies on.
    for (const char* line :
         {"Environment=ZP_SITE=", "ExecStart=/usr/bin/icegridnode --Ice.Config=${ZP_SITE}/icegrid/node.cfg",
          "StandardOutput=journal", "StandardError=journal", "WantedBy=multi-user.target"})
        EXPECT_NE(std::string::npos, unit.find(line)) << line;

    zp::testing::ScratchDir dir;
    struct Row
    {
        const char* name;
        std::string text;
        bool clean;
    } rows[] = {
        {"as shipped", unit, true},
        {"a misspelt key", Replaced(unit, "ExecStart=", "ExecStartt="), false},
        {"a missing program", Replaced(unit, "/usr/bin/icegridnode", "/usr/bin/zp-no-such-node"), false},
    };
    for (const Row& row : rows)
    {
        const Verified verified = Verify(dir.path(), row.text);
        EXPECT_EQ(row.clean, verified.clean) << row.name << ":\n" << verified.text;
    }
}
