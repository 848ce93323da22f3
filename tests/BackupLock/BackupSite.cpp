// The site of the backup-lock and restore tests.
#include "BackupSite.h"

#include "BrenmarshSite.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zp::server::test
{
std::unique_ptr<zp::testing::CChildProcess> BackupSiteTest::StartClient(const std::string& config)
{
    const std::string site = m_site->Path().string();
    // env puts ZP_SITE into the client's environment and then runs the client in its own place, so
    // the child's process id is the client's and a test's SIGKILL hits it.
    const std::vector<std::string> args{"ZP_SITE=" + site, kBin + "/zp_backup_testclient",
                                        "--Zephrin.SiteConfig=" + site + "/icegrid/" + config};
    auto client = std::make_unique<zp::testing::CChildProcess>("/usr/bin/env", args, m_dir.path(), false);
    const std::string line = client->ReadLine(30000);
    // A failed start is only recorded and the client still returned, so callers check HasFailure()
    // before sending commands.
    EXPECT_EQ("ready 00000000", line) << "the backup test client with " << config;
    return client;
}

int BackupSiteTest::LogLines(const std::string& piece)
{
    std::istringstream lines(m_site->Log());
    int count = 0;
    // A line holding the piece twice counts once.
    for (std::string line; std::getline(lines, line);)
        if (line.find(piece) != std::string::npos)
            ++count;
    return count;
}
} // namespace zp::server::test
