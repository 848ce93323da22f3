// ZPSecurity: the security server. Started on demand by IceGrid (multithreaded); "-DBINIT" creates a fresh
// security database instead (replacing the old one) and ends.
//
// Settings (from the server's configuration): Zephrin.Security.Database (default
// <Zephrin.Site>/databases/ZPSecurity.db), Zephrin.Security.SessionTimeout (seconds without a ping after
// which a session ends; default 360), Zephrin.Security.HashCost ("minimal": the cheap hash of test builds;
// other builds keep the production cost), Zephrin.Security.LogFile (the security log's file, relative to the
// site's folder; without it the log goes to syslog when IceGrid runs the server, else to stderr).
#include "Log/Log.h"
#include "Outside/SecurityServer/SecurityGuard.h"
#include "Outside/SecurityServer/SecurityObjects.h"
#include "Outside/SecurityServer/SecurityPaths.h"
#include "Outside/SecurityServer/SecurityStore.h"

#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <system_error>
#include <utility>

using namespace zp::security;
using zp::remote::CRemoteRuntime;

namespace
{
bool IsSwitch(const char* arg, const char* name)
{
    return (arg[0] == '-' || arg[0] == '/') && strcasecmp(arg + 1, name) == 0;
}

int DbInit(int argc, char* argv[])
{
    std::string explicitPath;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--database") == 0)
            explicitPath = argv[i + 1];
    const auto path = SecurityDatabasePath(explicitPath, {});
    if (path.empty())
    {
        std::fprintf(stderr, "ZPSecurity: no database path: set ZP_SITE or pass --database PATH\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    const HRESULT hr = CSecurityStore::InitializeDatabase(path, &error);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "ZPSecurity: DBINIT of %s failed: %s (%s)\n", path.c_str(), error.c_str(),
                     HResultText(hr).c_str());
        return 1;
    }
    std::printf("ZPSecurity: created %s; set the passwords with zp-security passwd\n", path.c_str());
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (IsSwitch(argv[i], "DBINIT"))
            return DbInit(argc, argv);

    // No call the server serves waits: logins hash on the guard's own threads, refusals wait in its delay
    // queue, and it calls nobody. One server thread then reads and answers each request itself, without
    // handing the link to a second thread first; an account change holds the store's lock, which the
    // rights checks wait for whatever the pool.
    CRemoteRuntime::SetServerPoolForCallsThatNeverWait(true);
    HRESULT hr = CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::MultiThreaded, nullptr,
                                            zp::remote::ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "ZPSecurity: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    std::filesystem::path logFile = CRemoteRuntime::Setting("Zephrin.Security.LogFile");
    if (!logFile.empty())
    {
        // A relative path is taken from the site's folder.
        if (logFile.is_relative() && !CRemoteRuntime::Setting("Zephrin.Site").empty())
            logFile = std::filesystem::path(CRemoteRuntime::Setting("Zephrin.Site")) / logFile;
        std::error_code ec;
        std::filesystem::create_directories(logFile.parent_path(), ec);
        (void)zp::log::ToFile(logFile.string()); // on failure the reason goes to the destination it keeps
    }
    else if (!CRemoteRuntime::Setting("Ice.Admin.ServerId").empty())
        zp::log::ToSyslog("ZPSecurity");
    SecurityOptions options;
    options.m_sessionTimeout =
        std::chrono::seconds(CRemoteRuntime::SettingAsInt("Zephrin.Security.SessionTimeout", 360));
    if (CRemoteRuntime::Setting("Zephrin.Security.HashCost") == "minimal")
    {
        if (IsRunSite(CRemoteRuntime::Setting("Zephrin.Site")))
            zp::log::Write(zp::log::Level::Warning, "security",
                           "Zephrin.Security.HashCost=minimal ignored: this is a site of ./zp run");
        else if (TestHashCostAllowed())
        {
            options.m_cost = HashCost::Minimal;
            zp::log::Write(zp::log::Level::Warning, "security",
                           "the cheap test hash cost is in effect (a test build)");
        }
        else
            zp::log::Write(zp::log::Level::Warning, "security",
                           "Zephrin.Security.HashCost=minimal ignored: only test builds take it");
    }
    const auto path = SecurityDatabasePath(CRemoteRuntime::Setting("Zephrin.Security.Database"),
                                           CRemoteRuntime::Setting("Zephrin.Site"));
    std::unique_ptr<CSecurityStore> opened;
    std::string error;
    hr = path.empty() ? E_INVALIDARG : CSecurityStore::Open(path, options, opened, &error);
    // Without its database the server still answers, with CALL_NO_DATABASE_EXISTS, so callers see why.
    if (FAILED(hr))
        zp::log::Write(zp::log::Level::Error, "security", "cannot open the security database %s: %s (%s)",
                       path.c_str(), error.c_str(), HResultText(hr).c_str());
    std::shared_ptr<CSecurityStore> store(std::move(opened));
    auto guard = std::make_shared<CSecurityGuard>(store);
    hr = RegisterSecurityClasses(guard);
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, "security", "cannot register the classes: %s",
                       HResultText(hr).c_str());
        CRemoteRuntime::Uninitialize();
        return 1;
    }
    zp::remote::RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    // The communicator is gone: no call arrives any more, and the guard's threads end here.
    guard.reset();
    return 0;
}
