/*
 * Sets up a process as a small server for a bench, with its own temporary folder, registry hives
 * and secrets. The constructor starts remoting, then COM, then exports a permission check and a
 * recording log and installs them in the interface cache. The destructor undoes in reverse
 * whatever was reached, judged by m_remote, m_com and m_cache.
 */
#include "bench/ServerBenchSite/ServerBenchSite.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "RecordingEventLog.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "ZPSecurity.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace zp::server
{
namespace
{
// Stands in for the security server: it answers at once, in the calling thread, and grants exactly
// one token whatever permission is asked.
class CBenchSitePermission final : public Zephrin::Security::ICheckPermission
{
public:
    explicit CBenchSitePermission(int token) : m_token(token) {}
    void CheckPermissionAsync(int token, int, std::function<void(int, int, int)> response,
                              std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        const bool granted = token == m_token;
        // With m_token 7, token 7 is answered with 1 and CALL_OK, token 8 with 0 and
        // CALL_NO_PERMISSION. The call itself succeeds in both cases.
        response(S_OK, granted ? 1 : 0, granted ? CALL_OK : CALL_NO_PERMISSION);
    }

private:
    const int m_token;
};
} // namespace

CServerBenchSite::CServerBenchSite(const char* name, const char* host, int grantedToken)
    : m_dir(std::filesystem::temp_directory_path() /
            ("zp-" + std::string(name) + "-" + std::to_string(::getpid())))
{
    std::filesystem::create_directories(m_dir);
    ::unsetenv("ZP_SITE");
    ::setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_REG_HKCU", (m_dir / "HKCU.hive").c_str(), 1);
    ::setenv("ZP_SECRETS", (m_dir / "secrets").c_str(), 1);

    // Named strings, because argv needs writable characters that live until Initialize returns.
    // The count of 3 leaves out the closing null.
    std::string program = name;
    std::string endpoints = std::string("--Zephrin.Endpoints=tcp -h ") + host;
    std::string transport = "--Zephrin.Transport=tcp";
    char* argv[] = {program.data(), endpoints.data(), transport.data(), nullptr};
    int argc = 3;
    m_remote = SUCCEEDED(zp::remote::CRemoteRuntime::Initialize(
        argc, argv, zp::remote::ApartmentModel::SingleThreaded, &m_loop, zp::remote::ProcessRole::Server));
    // The constructor does not throw here: m_ok is set only at its end, after every step
    // succeeded.
    if (!m_remote)
    {
        std::fprintf(stderr, "bench: the remoting layer did not start\n");
        return;
    }
    zp::remote::CRemoteRuntime::ActivateAdapter();
    m_com = SUCCEEDED(CoInitialize(nullptr));
    if (!m_com)
    {
        std::fprintf(stderr, "bench: COM did not start\n");
        return;
    }
    zp::remote::CObjectFacets permissionFacets, logFacets;
    permissionFacets.facets["ICheckPermission"] = std::make_shared<CBenchSitePermission>(grantedToken);
    logFacets.facets["ILogEvent"] = std::make_shared<zp::server::testing::CRecordingLog>();
    m_permission = zp::remote::ExportObject(std::move(permissionFacets));
    m_log = zp::remote::ExportObject(std::move(logFacets));
    // The cache finds each exported object by its slot number, so the slot and the facet name in a
    // pair have to belong together.
    m_cache = std::make_unique<CServerInterfaceCache>(
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
            {SLOT_CHECK_PERMISSION, m_permission->ice_facet("ICheckPermission")},
            {SLOT_LOG_EVENT, m_log->ice_facet("ILogEvent")}});
    set_interface_cache(m_cache.get());
    m_ok = true;
}

CServerBenchSite::~CServerBenchSite()
{
    if (m_cache)
    {
        // The global pointer is cleared before the cache it points to is destroyed, and the
        // objects are unexported after that.
        set_interface_cache(nullptr);
        m_cache.reset();
        zp::remote::UnexportObject(m_permission);
        zp::remote::UnexportObject(m_log);
    }
    if (m_com)
    {
        (void)server_globals_cleanup();
        CoFreeUnusedLibrariesEx(0, 0);
        CoUninitialize();
    }
    if (m_remote)
        zp::remote::CRemoteRuntime::Uninitialize();
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}
} // namespace zp::server
