// The notification server's process tests: a side-server site with Nettleby deployed through IceGrid, a
// fresh notification database per test, the SMTP sink and the objects a test made. Test code only.
#pragma once

#include "SideServerObjects.h"
#include "SideServerSite.h"
#include "SmtpSinkProcess.h"

#include "Remote/Activation.h"

#include "NETTLEBYLib.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::nettleby::test
{
namespace N = Zephrin::Nettleby;

// Tokens of the scripted security server.
inline constexpr int kAdmin = 101;     // every right
inline constexpr int kLoggedOff = 102; // code 30 for everything
inline constexpr int kViewer = 103;    // a session, but neither bit 4 nor bit 8

std::string NettlebyManifest();
std::string NettlebyProgram();

class NettlebyTest : public ::testing::Test
{
protected:
    // The security line comes from the suite: the scripted one unless told.
    static void StartSite(const std::string& securityLine = {});
    static void StopSite();
    static void SetUpTestSuite() { StartSite(); }
    static void TearDownTestSuite() { StopSite(); }
    void SetUp() override;
    void TearDown() override;

    // Releases every object this test made and waits until the site's Nettleby has ended.
    void ReleaseAll();
    // The pids of Nettleby processes of this site.
    static std::vector<pid_t> ServerPids();
    // Replaces the database: a new path value and DBINIT (no server runs then).
    void FreshDatabase();

    template <class Prx> std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& facet)
    {
        std::shared_ptr<zp::remote::CRemoteObject> object;
        auto proxy = zp::server::test::CreateServerObject<Prx>(clsid, facet, object);
        if (object)
            m_objects.push_back(object);
        return proxy;
    }
    std::shared_ptr<N::IAddressListServerPrx> Book();
    std::shared_ptr<N::IMessageServerPrx> Messages();
    std::shared_ptr<N::IMailServerPropertiesPrx> Settings();

    // A new SMTP sink in a folder of its own.
    std::unique_ptr<zp::testing::CSmtpSinkProcess> NewSink(std::uint16_t port = 0);
    // Points the mail settings at the sink (domain example.test).
    void UseSink(const zp::testing::CSmtpSinkProcess& sink, const std::string& domain = "example.test");
    // AddAddress with the admin token; the key.
    std::string Add(const std::string& label, const std::string& address);

    static zp::server::test::CSideServerSite* s_site;
    static int s_counter;
    std::string m_database;
    std::vector<std::shared_ptr<zp::remote::CRemoteObject>> m_objects;
    std::unique_ptr<zp::testing::CSmtpSinkProcess> m_sink;
};

// A loopback port that nothing listens on.
std::uint16_t UnusedPort();
} // namespace zp::nettleby::test
