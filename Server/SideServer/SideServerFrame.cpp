/*
 * Turns a server description and its registered steps into a running process. Run settles the site
 * first, then takes one of two paths: the command line's switches, each answered by an own action
 * or a built-in one, or Serve, which brackets the published class objects between the start and
 * the end of the run time. The steps and actions must be added before Run, since both paths only
 * walk the stored lists, in the order of adding.
 */
#include "Server/SideServer/SideServerFrame.h"

#include "Server/ServerCommon/MaintenanceConsole.h"

#include "Com/Apartment.h"
#include "Log/Log.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/BuiltinSequences.h>
#include <Ice/Exception.h>
#include <Ice/Initialize.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace zp::server
{
namespace
{
bool SameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // std::tolower is undefined for negative values
                                                  // other than EOF, which a plain char above 127 can
                                                  // be.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

void AdoptSite(const std::string& site)
{
    // A ZP_SITE already in the environment wins, even an empty one, so a second call changes
    // nothing once the first has set it.
    if (!site.empty() && std::getenv("ZP_SITE") == nullptr)
        ::setenv("ZP_SITE", site.c_str(), 0);
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}
} // namespace

std::string ExecutablePath()
{
    std::error_code error;
    // The error_code form reports a failed read as an empty path instead of throwing.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string AdoptSiteFromArguments(int argc, const char* const* argv)
{
    std::string site;
    try
    {
        // Ice works on this copy of the arguments, so argv still holds them all for the switch
        // scan and the run time.
        Ice::StringSeq args(argv, argv + argc);
        const auto properties = Ice::createProperties(args);
        // The process's own --Zephrin.* arguments win over the files, as in the run time.
        properties->parseCommandLineOptions("Zephrin", args);
        site = properties->getProperty("Zephrin.Site");
        if (site.empty())
        {
            const std::string config = properties->getProperty("Zephrin.SiteConfig");
            if (!config.empty())
            {
                // Reached only when no site was given directly, so the file cannot replace one
                // from the command line.
                properties->load(config);
                site = properties->getProperty("Zephrin.Site");
            }
        }
    }
    catch (const Ice::Exception& e)
    {
        // Unreadable settings do not stop the process: site stays empty, and AdoptSite ignores an
        // empty one.
        std::fprintf(stderr, "the site's settings cannot be read: %s\n", e.what());
    }
    AdoptSite(site);
    // This is the site the settings name, even when ZP_SITE already held another and was left
    // alone.
    return site;
}

CSideServerFrame::CSideServerFrame(SideServerDescription description) : m_description(std::move(description))
{
    for (SideServerClass& c : m_description.classes)
    {
        // A class that brings its own AppID keeps it.
        if (c.registration.appId.empty())
            c.registration.appId = m_description.appId.appId;
    }
}

void CSideServerFrame::OnSwitch(std::string_view name, SwitchAction action)
{
    // Names are not checked for duplicates: RunSwitches takes the first match, so a second action
    // under the same name is never called.
    m_actions.emplace_back(std::string(name), std::move(action));
}

void CSideServerFrame::BeforePublish(std::function<HRESULT()> step)
{
    m_beforePublish.push_back(std::move(step));
}

void CSideServerFrame::AfterPublish(std::function<void()> step)
{
    m_afterPublish.push_back(std::move(step));
}

void CSideServerFrame::AfterRun(std::function<void()> step)
{
    m_afterRun.push_back(std::move(step));
}

HRESULT CSideServerFrame::RegisterServer(const std::string& executablePath) const
{
    // Works on a copy, so the description keeps its empty executable name and the method can be
    // const.
    zp::com::AppIdRegistration appId = m_description.appId;
    const std::string exeName = FileNameOf(executablePath);
    if (appId.executable.empty())
        appId.executable = exeName;
    HRESULT hr = zp::com::RegisterAppId(appId);
    for (const SideServerClass& c : m_description.classes)
    {
        // After the first failure the remaining registrations are skipped, the type library
        // included, and hr carries that failure to the end.
        if (SUCCEEDED(hr))
            hr = zp::com::RegisterLocalServer(c.registration, executablePath);
    }
    if (SUCCEEDED(hr) && !m_description.typeLib.libId.empty())
        hr = zp::com::RegisterTypeLib(m_description.typeLib, executablePath);
    return hr;
}

HRESULT CSideServerFrame::UnregisterServer(const std::string& executablePath) const
{
    zp::com::AppIdRegistration appId = m_description.appId;
    const std::string exeName = FileNameOf(executablePath);
    if (appId.executable.empty())
        appId.executable = exeName;
    // Every step runs, so that as much as possible goes; the first failure is the answer.
    HRESULT hr = zp::com::RemoveAppIdRegistration(appId);
    for (const SideServerClass& c : m_description.classes)
    {
        const HRESULT removed = zp::com::RemoveClassRegistration(c.registration);
        if (SUCCEEDED(hr))
            hr = removed;
    }
    return hr;
}

int CSideServerFrame::RunSwitches(const SwitchScan& scan, const std::string& executablePath)
{
    HRESULT result = S_OK;
    for (const ScannedSwitch& scanned : scan.switches)
    {
        // Own actions are looked up before the built-in ones, which is how a server replaces
        // RegServer or UnregServer.
        const auto own = std::find_if(m_actions.begin(), m_actions.end(),
                                      [&](const auto& a) { return SameName(a.first, scanned.name); });
        HRESULT hr = S_OK;
        if (own != m_actions.end())
            hr = own->second(scanned);
        else if (SameName(scanned.name, kRegServer))
            hr = RegisterServer(executablePath);
        else if (SameName(scanned.name, kUnregServer))
            hr = UnregisterServer(executablePath);
        else
        {
            // The name is printed with its length because a string_view need not end in a
            // terminator.
            std::fprintf(stderr, "%.*s: this program does not carry out the switch\n",
                         static_cast<int>(scanned.name.size()), scanned.name.data());
            hr = E_NOTIMPL;
        }
        // A failure does not stop the later switches, and only the first is kept: E_NOTIMPL
        // followed by S_OK still ends as E_NOTIMPL.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return ExitStatusOf(result);
}

int CSideServerFrame::Serve(int argc, char* argv[])
{
    using namespace zp::remote;
    const bool sta = m_description.apartment == ApartmentModel::SingleThreaded;
    // The run time gets only a raw pointer to the loop, so the loop must live until Uninitialize
    // below; a multithreaded server passes null.
    std::unique_ptr<CMessageLoop> loop = sta ? std::make_unique<CMessageLoop>() : nullptr;
    // A multithreaded server's objects run on the Ice pools: each pool thread enters the multithreaded
    // apartment once, so that the objects can activate in-process classes (a driver library).
    if (!sta)
        CRemoteRuntime::SetPoolThreadHooks([] { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); },
                                           [] { CoUninitialize(); });
    if (const HRESULT hr =
            CRemoteRuntime::Initialize(argc, argv, m_description.apartment, loop.get(), ProcessRole::Server);
        FAILED(hr))
    {
        std::fprintf(stderr, "%.*s: the run time did not start: %s\n",
                     static_cast<int>(m_description.appId.name.size()), m_description.appId.name.data(),
                     HResultText(hr).c_str());
        return 1;
    }
    // Covers a site that only the run time's settings name; it has no effect when Run has already
    // set ZP_SITE.
    AdoptSite(CRemoteRuntime::Setting("Zephrin.Site"));
    // A server started by IceGrid has no terminal: its lines go to syslog under its name.
    if (CRemoteRuntime::Setting("Zephrin.LogToStderr") != "1")
        zp::log::ToSyslog(std::string(m_description.appId.name));

    int status = 0;
    for (const auto& step : m_beforePublish)
    {
        if (const HRESULT hr = step(); FAILED(hr))
        {
            // The later steps, the publishing and the AfterRun steps are all skipped, so a
            // BeforePublish step cannot count on AfterRun to clean up when a later one fails.
            status = ExitStatusOf(hr);
            break;
        }
    }
    if (status == 0)
    {
        std::vector<DWORD> cookies;
        for (const SideServerClass& c : m_description.classes)
        {
            DWORD cookie = 0;
            // A class that cannot be registered is logged and leaves no cookie; the other classes
            // are still served and the exit status stays 0.
            if (const HRESULT hr = CoRegisterClassObject(c.registration.clsid, c.maker, &cookie); FAILED(hr))
                zp::log::Write(zp::log::Level::Error, "server", "class object %s not registered: %s",
                               StringFromGUID(c.registration.clsid).c_str(), HResultText(hr).c_str());
            else
                cookies.push_back(cookie);
        }
        for (const auto& step : m_afterPublish)
            step();
        RunServer(loop.get());
        // The class objects are withdrawn before the AfterRun steps, so those can take down what a
        // newly made object would need.
        for (DWORD cookie : cookies)
            (void)CoRevokeClassObject(cookie);
        for (const auto& step : m_afterRun)
            step();
    }
    // Both the served and the failed start come through here, while the message loop still exists.
    CRemoteRuntime::Uninitialize();
    return status;
}

int CSideServerFrame::Run(int argc, char* argv[])
{
    // On the switch path Serve is not reached, so this is the only point where the frame sets the
    // site for the switch actions.
    AdoptSiteFromArguments(argc, argv);
    const SwitchScan scan = CSwitchScanner(SideServerSwitchTable(m_description.variant)).Scan(argc, argv);
    if (!scan.serve)
        return RunSwitches(scan, ExecutablePath());
    return Serve(argc, argv);
}
} // namespace zp::server
