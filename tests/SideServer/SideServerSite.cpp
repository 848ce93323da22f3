#include "SideServerSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include <cstdlib>
#include <fstream>

namespace zp::server::test
{
std::string CSideServerSite::ScriptedSecurityLine()
{
    return "Security zp_sideserver_security mta " + StringFromGUID(CLSID_SecurityPermissionCheck) + " " +
           StringFromGUID(CLSID_SecuritySession) + " " + StringFromGUID(CLSID_SecurityAdmin) + "\n";
}

CSideServerSite::CSideServerSite(const std::string& manifest, const std::vector<std::string>& settings)
{
    // The node passes its environment on to the servers: start it without a site of the test's.
    ::unsetenv("ZP_SITE");
    ::unsetenv("ZP_REG_HKLM");
    m_site =
        std::make_unique<zp::remote::test::CTestSite>(ScriptedSecurityLine() + manifest, settings, "ssl");
    if (!m_site->Started())
        return;
    const std::string site = m_site->Path().string();
    if (zp::remote::test::RunCommand("'" ZP_INSTALL_HIVES "' '" + site + "'").status != 0)
        return;
    // The folders ./zp run makes in a site.
    for (const char* folder : {"databases", "logs"})
        std::filesystem::create_directories(m_site->Path() / folder);
    ::setenv("ZP_SITE", site.c_str(), 1);
    m_started = std::filesystem::exists(m_site->Path() / "registry" / "HKLM.hive");
}

CSideServerSite::~CSideServerSite() = default;

void CSideServerSite::WriteSecurityScript(const std::string& text) const
{
    // Replaced whole, so that the server never reads half a table.
    const auto file = Path() / "security-script.txt";
    const auto temporary = Path() / "security-script.txt.new";
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, file);
}

std::vector<std::string> CSideServerSite::SecurityCalls() const
{
    std::vector<std::string> lines;
    std::ifstream in(Path() / "security-calls.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void CSideServerSite::ClearSecurityCalls() const
{
    std::filesystem::remove(Path() / "security-calls.txt");
}
} // namespace zp::server::test
