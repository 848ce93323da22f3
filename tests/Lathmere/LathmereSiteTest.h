// The fixture of Lathmere's process tests: Lathmere started on demand by IceGrid in a temporary side-server
// site with the scripted security server; each test starts on a fresh event database (DBINIT with the server
// stopped) and ends with the server stopped.
#pragma once

#include "SideServerSite.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/LathmereIds.h"

#include "Remote/RemoteRuntime.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

namespace zp::lathmere::test
{
inline const std::string kBin = ZP_LATHMERE_BIN_DIR;
inline const std::string kServer = kBin + "/Lathmere";

// The site's one server line: Lathmere with both of its classes.
inline std::string Manifest()
{
    return "Lathmere Lathmere mta " + StringFromGUID(CLSID_LogEvent) + " " +
           StringFromGUID(CLSID_EventListHandler) + "\n";
}

class CLathmereSiteTest : public ::testing::Test
{
protected:
    // From SetUpTestSuite: the site with this security script, this process its client under clientName.
    static void StartSite(const std::string& securityScript, const char* clientName)
    {
        s_site = new zp::server::test::CSideServerSite(Manifest(), {"Zephrin.IdleExit=5"});
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        s_site->WriteSecurityScript(securityScript);
        ASSERT_HR(S_OK, zp::server::test::CSideServerSite::StartClient(clientName));
    }
    // From TearDownTestSuite.
    static void StopSite()
    {
        zp::remote::CRemoteRuntime::Uninitialize();
        delete s_site;
        s_site = nullptr;
    }

    void SetUp() override
    {
        m_path = zp::server::ReadServerValue(kDatabaseValue);
        ASSERT_FALSE(m_path.empty()) << "the site's hive names no event database";
        StopServer();
        const auto dbinit = zp::remote::test::RunCommand("'" + kServer + "' -DBINIT");
        ASSERT_EQ(0, dbinit.status) << dbinit.output;
    }
    void TearDown() override { StopServer(); }

    // Ends the site's Lathmere and waits until it is gone.
    static void StopServer()
    {
        for (pid_t pid : s_site->ServerPids(kServer))
            ::kill(pid, SIGTERM);
        EXPECT_TRUE(s_site->WaitForServersGone(kServer, std::chrono::seconds(20)));
    }

    inline static zp::server::test::CSideServerSite* s_site = nullptr;
    std::string m_path;
};
} // namespace zp::lathmere::test
