// The site of a side-server process test: a CTestSite (IceGrid node, registry, the site's certificates) with
// the site's hives (deploy/registry/install-hives) and the scripted security server, whose answers the test
// writes. The node is started without ZP_SITE, so the servers learn their site from Zephrin.Site as under
// IceGrid; the test process itself gets ZP_SITE afterwards for its own registry reads.
#pragma once

#include "TestSite.h"

#include "Com/HResult.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::remote
{
class CRemoteObject;
}

namespace zp::server::test
{
class CSideServerSite
{
public:
    enum class Security
    {
        Scripted, // zp_sideserver_security, answering from the test's table
        Real, // ZPSecurity with a fresh database: the accounts admin and zpserver with the passwords below
        None,
    };
    // manifest: further manifest lines (NAME EXECUTABLE sta|mta CLSID...); the security server's line comes
    // first.
    CSideServerSite(const std::string& manifest, const std::vector<std::string>& settings,
                    Security security = Security::Scripted);

    static constexpr const char* kAdminPassword = "adminpass";
    static constexpr const char* kServerPassword = "serverpw";
    ~CSideServerSite();

    bool Started() const { return m_started; }
    const std::filesystem::path& Path() const { return m_site->Path(); }

    // Replaces the security server's table (see ScriptedSecurity.cpp for the lines).
    void WriteSecurityScript(const std::string& text) const;
    // The calls the security server recorded since the last clear, one line each.
    std::vector<std::string> SecurityCalls() const;
    void ClearSecurityCalls() const;

    // Logs in at the site's security server: the session's token (0 when refused), kept while `login` lives;
    // `code` the login's answer.
    static int LogIn(const std::string& user, const std::string& password,
                     std::shared_ptr<zp::remote::CRemoteObject>& login, int& code);
    // Starts the test process's own client runtime (multi-threaded, as a client), named as the program.
    [[nodiscard]] static HRESULT StartClient(const char* program);
    // Writes a value of the servers' key (Software\Kestrow\YD\Server) in the hive of ZP_SITE; the
    // registry's result code.
    static LONG WriteServerValue(const std::string& name, const std::string& value);
    static LONG WriteServerValue(const std::string& name, DWORD value);

    // The process ids of this site's servers of the program: its file name runs them and an argument names
    // the site.
    std::vector<pid_t> ServerPids(const std::string& program) const;
    // Whether every such server has ended within the limit.
    bool WaitForServersGone(const std::string& program, std::chrono::milliseconds limit) const;

    // The manifest line of the scripted security server (SecurityLogin, SecurityPermissionCheck,
    // SecuritySession and SecurityAdmin).
    static std::string ScriptedSecurityLine();
    // The line of the real security server (every class of ZPSecurity).
    static std::string RealSecurityLine();

private:
    std::unique_ptr<zp::remote::test::CTestSite> m_site;
    bool m_started = false;
};
} // namespace zp::server::test
