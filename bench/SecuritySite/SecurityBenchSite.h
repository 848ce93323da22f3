// The site of the benchmarks that call the security server: a temporary site with ZPSecurity (TLS, or the
// transport ZP_BENCH_TRANSPORT names), its database made with the administrator "admin", password
// "benchpass", at the minimal hash cost, ZP_SITE pointing at it, the runtime started as a client and the
// administrator logged in. The objects are released and the runtime ended before the site goes.
#pragma once

#include "Remote/Activation.h"

#include "TestSite.h"
#include "ZPSecurity.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace zp::bench
{
class CSecurityBenchSite
{
public:
    explicit CSecurityBenchSite(char* program);
    ~CSecurityBenchSite();
    CSecurityBenchSite(const CSecurityBenchSite&) = delete;
    CSecurityBenchSite& operator=(const CSecurityBenchSite&) = delete;

    // False when any step failed (it said which on standard error).
    bool Started() const { return m_started; }
    const std::filesystem::path& Path() const { return m_site.Path(); }
    // The administrator's session.
    int Token() const { return m_token; }
    // The permission-check object and its proxy.
    const std::shared_ptr<zp::remote::CRemoteObject>& CheckObject() const { return m_checkObject; }
    const std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>& Check() const { return m_check; }

private:
    bool Start(char* program);

    zp::remote::test::CTestSite m_site;
    bool m_runtime = false;
    bool m_started = false;
    int m_token = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_loginObject;
    std::shared_ptr<zp::remote::CRemoteObject> m_checkObject;
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> m_check;
};
} // namespace zp::bench
