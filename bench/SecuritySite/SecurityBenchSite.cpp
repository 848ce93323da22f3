/*
 * Builds everything a security benchmark needs while the object is constructed, and takes it down
 * in reverse. The member initialiser starts the site, then Start runs the database tool, brings up
 * the runtime, creates the two remote objects and logs in, stopping at the first failure. A
 * failure is recorded, not thrown, so the destructor also runs on a half-built site.
 */
#include "SecurityBenchSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Proxy.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zp::bench
{
namespace
{
using namespace zp::remote;
namespace S = Zephrin::Security;

std::string SecurityManifest()
{
    std::string manifest = "Security ZPSecurity mta";
    for (const CLSID& c : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck})
        manifest += " " + StringFromGUID(c);
    return manifest + "\n";
}

const char* BenchTransport()
{
    // Only an unset variable gives "ssl"; one set to an empty string is passed on as it is.
    const char* transport = std::getenv("ZP_BENCH_TRANSPORT");
    return transport ? transport : "ssl";
}
} // namespace

CSecurityBenchSite::CSecurityBenchSite(char* program)
    : m_site(SecurityManifest(), {"Zephrin.IdleExit=5", "Zephrin.Security.HashCost=minimal"},
             BenchTransport())
{
    m_started = Start(program);
}

CSecurityBenchSite::~CSecurityBenchSite()
{
    // Reset by hand, since members are otherwise destroyed after this body and so after
    // Uninitialize.
    m_check.reset();
    m_checkObject.reset();
    m_loginObject.reset();
    if (m_runtime)
        CRemoteRuntime::Uninitialize();
}

bool CSecurityBenchSite::Start(char* program)
{
    if (!m_site.Started())
    {
        std::fprintf(stderr, "bench: the site did not start\n");
        return false;
    }
    ::setenv("ZP_SITE", m_site.Path().c_str(), 1);
    const std::string tool = std::string("'") + ZP_SECURITY_BIN_DIR + "/zp-security'";
    const std::string pw = (m_site.Path() / "pw").string();
    // The unnamed stream closes at the end of this statement, so the password is on disk before
    // the tool reads it.
    std::ofstream(pw) << "benchpass\n";
    if (std::system((tool + " init >/dev/null").c_str()) != 0 ||
        std::system((tool + " passwd admin --cost minimal --file '" + pw + "' >/dev/null").c_str()) != 0)
    {
        std::fprintf(stderr, "bench: the security database could not be made\n");
        return false;
    }
    int iceArgc = 1;
    char* iceArgv[] = {program, nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
    {
        std::fprintf(stderr, "bench: the runtime did not start\n");
        return false;
    }
    // Set at once, so that the destructor ends the runtime even if a later step fails.
    m_runtime = true;
    RemoteQI login{"ILoginEx", nullptr, E_NOINTERFACE};
    RemoteQI check{"ICheckPermission", nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &login, &m_loginObject)) ||
        FAILED(CreateInstanceEx(CLSID_SecurityPermissionCheck, {}, 1, &check, &m_checkObject)))
    {
        std::fprintf(stderr, "bench: the security server's objects could not be made\n");
        return false;
    }
    std::string version;
    int code = -1;
    if (FAILED(Ice::uncheckedCast<S::ILoginExPrx>(login.itf)->AuthenticateLoginEx(
            "admin", "benchpass", "v2.7", version, m_token, code)) ||
        code != CALL_OK)
    {
        std::fprintf(stderr, "bench: login failed (%d)\n", code);
        return false;
    }
    // Assigned last: Check() stays null unless the login succeeded.
    m_check = Ice::uncheckedCast<S::ICheckPermissionPrx>(check.itf);
    return true;
}
} // namespace zp::bench
