// What the main client's benchmarks share: the client's session they install (the site's server, a fixed
// token), the client's test site with the client run time started on the calling (GUI) thread and admin's
// session installed as the client's, and the main of a benchmark program on that site. Header only. Bench
// code only.
#pragma once

#include "ClientTestSite.h"

#include "Common/ClientSession.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace zp::client::test
{
class CBenchClientSession final : public IClientSessionProvider
{
public:
    explicit CBenchClientSession(long token = 0) : m_token(token) {}
    long GetSecurityToken() const override { return m_token; }
    std::string GetServerName() const override { return "localhost"; }
    CLoginSession* GetLoginSession() const override { return nullptr; }
    COAUTHINFO* GetAuthInfo() override { return nullptr; }
    DWORD RegisterPingInterface(const std::string&, zp::remote::CRemoteObject*) override { return 0; }
    void UnregisterPingInterface(DWORD) override {}

private:
    long m_token;
};

class CBenchClientSite
{
public:
    // The site of every server of the manifest, the client run time, admin's session; Ready() says whether
    // all of it was made.
    CBenchClientSite() : m_site(std::make_unique<CClientTestSite>())
    {
        if (!m_site->Ready() || FAILED(StartClient()))
            return;
        m_admin = LoginAs("admin", kAdminPassword);
        if (m_admin.code != 0)
            return;
        m_session = std::make_unique<CBenchClientSession>(m_admin.token);
        InstallClientSessionProvider(m_session.get());
        m_ready = true;
    }
    ~CBenchClientSite() { Stop(); }
    CBenchClientSite(const CBenchClientSite&) = delete;
    CBenchClientSite& operator=(const CBenchClientSite&) = delete;

    bool Ready() const { return m_ready; }
    long Token() const { return m_admin.token; }
    CClientTestSite& Site() { return *m_site; }

    // The session removed, the client run time stopped and the site gone; the benchmark's own proxies of
    // the site are released before.
    void Stop()
    {
        if (!m_site)
            return;
        if (m_session)
            InstallClientSessionProvider(nullptr);
        m_admin = {};
        StopClient();
        m_site.reset();
        m_session.reset();
    }

private:
    std::unique_ptr<CClientTestSite> m_site;
    CTestSession m_admin;
    std::unique_ptr<CBenchClientSession> m_session;
    bool m_ready = false;
};

// A benchmark program's main on the site: Google Benchmark's arguments, an offscreen application, the site;
// prepare (false: exit status 1), the benchmarks, release (the benchmark's own proxies of the site, also
// after a failed prepare), the site stopped.
inline int RunClientBenchmarks(int& argc, char** argv, const std::function<bool(CBenchClientSite&)>& prepare,
                               const std::function<void()>& release)
{
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    CBenchClientSite bench;
    const bool prepared = bench.Ready() && prepare(bench);
    if (prepared)
        benchmark::RunSpecifiedBenchmarks();
    release();
    bench.Stop();
    if (!prepared)
        return 1;
    benchmark::Shutdown();
    return 0;
}
} // namespace zp::client::test
