/*
 * Supports process tests that run a viewer front beside a live road site. Set-up builds the base
 * site, then has the front register itself from inside the site's folder, then stores the client's
 * account. The free helpers find a started program through /proc and collect a child's output.
 */
#include "ViewerFrontSite.h"

#include "TestSite.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zp::server::test
{
pid_t ProgramWithEnvironment(const std::string& exe, const std::string& text)
{
    DIR* proc = ::opendir("/proc");
    pid_t found = 0;
    while (proc && !found)
    {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Names that are not numbers, such as "self" or "meminfo", convert to 0 and are skipped
        // here.
        if (pid <= 0)
            continue;
        std::error_code ec;
        const auto path = std::filesystem::read_symlink("/proc/" + std::string(entry->d_name) + "/exe", ec);
        // The link can't be read for a process that has ended or belongs to another user. The
        // comparison is textual, so exe must be the absolute, symlink-free path.
        if (ec || path != std::filesystem::path(exe))
            continue;
        std::ifstream env("/proc/" + std::string(entry->d_name) + "/environ");
        const std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos)
            found = pid;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

std::string ChildSaid(zp::testing::CChildProcess& child)
{
    std::string said;
    for (std::string line; !(line = child.ReadLine(200)).empty();)
        said += line + "\n";
    return said;
}

std::string ViewerFrontProcessTest::SideManifest() const
{
    return StandInManifest(RealServers()) + ShippedManifestLine("Yarrowfen") + "\n";
}

void ViewerFrontProcessTest::SetUpViewerSite(const std::string& binDir)
{
    LiveRoadProcessTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be checked
    // here.
    if (HasFatalFailure())
        return;
    const auto front = zp::remote::test::RunCommand("cd '" + Site() + "' && '" + binDir +
                                                    "/Yarrowfen' -RegServer </dev/null");
    ASSERT_EQ(0, front.status) << "the forwarding front's registration: " << front.output;
    // The client's account, as the client's installation leaves it.
    ASSERT_TRUE(m_site->SetSecret("Extra1", "zpclient"));
    ASSERT_TRUE(m_site->SetSecret("Extra2", "clientsecret"));
}

void ViewerFrontProcessTest::ExpectConnectionsFree()
{
    CLiveViewer viewer(Site());
    ASSERT_NO_FATAL_FAILURE(viewer.Begin());
    // No connection is released between rounds, so the eighth succeeds only while the other seven
    // are held.
    for (int k = 0; k < 8; ++k)
    {
        const std::string object = "m" + std::to_string(k);
        ASSERT_EQ("00000000", viewer.Command("make " + object));
        int id = -1;
        ASSERT_HR(S_OK, viewer.Connect(object, 10, {{m_card, m_ports[0]}}, id)) << "connection " << k;
        HRESULT hr = E_PENDING;
        ASSERT_TRUE(zp::testing::Eventually(
            [&]
            {
                hr = viewer.Check(object, id, m_ports[0]);
                // Only this code keeps the polling going; any other result ends it and is judged
                // below.
                return hr != static_cast<HRESULT>(0x80044023u);
            },
            std::chrono::seconds(30)));
        EXPECT_HR(S_OK, hr) << "connection " << k;
    }
}
} // namespace zp::server::test
