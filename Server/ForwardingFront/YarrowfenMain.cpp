// The front's process: switches, or the run step on the main apartment as a service or a local server.
#include "Server/ForwardingFront/YarrowfenMain.h"

#include "Server/ForwardingFront/ForwardingObject.h"
#include "Server/ForwardingFront/FrontClasses.h"
#include "Server/ForwardingFront/FrontMessageFilter.h"
#include "Server/ForwardingFront/FrontRegistration.h"
#include "Server/ForwardingFront/FrontService.h"
#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ServerCommon/SignalWatch.h"

#include "Com/Apartment.h"
#include "Log/Log.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/ServerObjects.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace zp::front
{
namespace
{
using zp::remote::CRemoteRuntime;

// Runs the front's process from its arguments to its exit status. A maintenance switch registers
// or unregisters and ends; otherwise Serve checks the registration, starts the remote runtime,
// settles whether this is a service run and starts the signal watch before the run step serves
// calls. One service object is shared by all these steps, and its running-as-service flag must be
// set before the watch and the run step read it. Shutdown undoes the start: filter, class objects,
// process reference, apartment and finally the runtime.
void Step(const char* text)
{
    zp::log::Write(zp::log::Level::Info, "front", "%s", text);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The run step: class objects, the front's filter, the loop until the stop control or lock count zero.
void RunStep(CFrontService& service, zp::remote::CMessageLoop& loop)
{
    // The result is kept because CoUninitialize may only balance a successful call; S_FALSE counts
    // as success too.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    std::vector<DWORD> cookies;
    // A class that cannot be registered is left out and the others are still served. Only
    // successful cookies are kept, so the shutdown revokes exactly what was registered.
    for (const FrontClass& c : ForwardingClasses())
    {
        DWORD cookie = 0;
        if (SUCCEEDED(zp::remote::CoRegisterClassObject(c.clsid, ForwardingMaker(c), &cookie)))
            cookies.push_back(cookie);
    }
    zp::log::Write(zp::log::Level::Info, "front", "start: %zu class objects registered", cookies.size());
    service.LogServiceEvent("Service started");

    std::shared_ptr<zp::remote::IMessageFilter> previous;
    // The filter that was in force before is kept in previous and put back after the loop, but
    // only if this registration succeeded.
    const bool filtered = SUCCEEDED(zp::remote::CoRegisterMessageFilter(
        std::make_shared<CFrontMessageFilter>(ReadRetryLimitMs()), &previous));

    // As a service only the stop control ends the run, not the lock count.
    const bool holdProcess = service.RunningAsService();
    // The extra reference keeps the count above zero: when the last client object goes, it falls
    // to 1 and the loop runs on. Without it a service would end with its last client.
    if (holdProcess)
        zp::remote::CoAddRefServerProcess();
    Step("start: serving");
    zp::remote::RunServer(&loop);
    Step("shutdown: message loop ended");

    if (filtered)
        (void)zp::remote::CoRegisterMessageFilter(previous);
    for (const DWORD cookie : cookies)
        (void)zp::remote::CoRevokeClassObject(cookie);
    Step("shutdown: class objects revoked");
    // Balances the reference taken before the loop, under the same flag value read once into
    // holdProcess.
    if (holdProcess)
        zp::remote::CoReleaseServerProcess();
    if (SUCCEEDED(com))
        CoUninitialize();
}

int Serve(int argc, char* argv[], CFrontService& service)
{
    // Checked before the runtime starts, so this exit has nothing to shut down.
    const AppIdState appId = ReadAppIdState();
    if (appId == AppIdState::Missing)
    {
        std::fprintf(stderr, "Yarrowfen: the application id is not registered (run Yarrowfen -RegServer)\n");
        return 1;
    }
    // The runtime is given this loop's address, so the loop is declared outside the run step and
    // lives until after Uninitialize.
    zp::remote::CMessageLoop loop;
    const HRESULT hr = CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                  &loop, zp::remote::ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "Yarrowfen: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    // A service only when the node (the service control manager) started it; by hand a local server.
    const bool startedByNode = !CRemoteRuntime::Setting("Ice.Admin.ServerId").empty();
    // Both conditions are needed. With the service registration but a start by hand,
    // Ice.Admin.ServerId is empty, the flag is false, and the process ends when its lock count
    // reaches zero.
    service.SetRunningAsService(appId == AppIdState::Service && startedByNode);
    if (service.RunningAsService())
        Step("start: running as a service");
    else if (appId == AppIdState::Service)
        Step("installed as a service but not started by the node: running as a local server");

    // Runs on the watch's thread, not the main one. It only asks the server to stop; the loop then
    // returns on the main thread, which does the shutdown. The captured service belongs to
    // yarrowfen_main and outlives the watch.
    const auto onControl = [&service](int signal)
    {
        switch (signal)
        {
        case SIGTERM:
        case SIGINT:
            Step("stop control");
            zp::remote::StopServer();
            break;
        case SIGUSR1:
            if (service.RunningAsService())
                service.LogServiceEvent("Bad service request");
            break;
        default: // SIGHUP: as pause, continue, interrogate and shutdown
            break;
        }
    };
    zp::server::CSignalWatch controls(kControlSignals, onControl);
    // A service holds its own process reference and ends only by the stop control, so it does not
    // start without a working watch. The runtime is already up here and has to be shut down before
    // returning.
    if (service.RunningAsService() && !controls.Installed())
    {
        service.LogServiceEvent("Handler not installed");
        CRemoteRuntime::Uninitialize();
        return 1;
    }
    RunStep(service, loop);
    if (service.RunningAsService())
        service.LogServiceEvent("Service stopped");
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace

const zp::server::SwitchTable& YarrowfenSwitches()
{
    using zp::server::AfterSwitch;
    static const zp::server::SwitchTable table{{
                                                   {"UnregServer", AfterSwitch::EndScan, 0, 0},
                                                   {"RegServer", AfterSwitch::EndScan, 0, 0},
                                                   {"Service", AfterSwitch::EndScan, 0, 0},
                                               },
                                               zp::server::SwitchText::RestOfLine};
    return table;
}

int yarrowfen_main(int argc, char* argv[])
{
    // Before any thread starts, so that only the watch's thread takes the control signals.
    zp::server::BlockSignals(kControlSignals);
    CFrontService service;
    const zp::server::SwitchScan scan = zp::server::CSwitchScanner(YarrowfenSwitches()).Scan(argc, argv);
    if (scan.serve)
        return Serve(argc, argv, service);

    zp::server::CMaintenanceConsole console;
    HRESULT result = S_OK;
    // Only the first switch counts. With none the name is empty, no branch matches, and the exit
    // status is that of S_OK.
    const std::string_view name = scan.switches.empty() ? std::string_view() : scan.switches.front().name;
    if (name == "UnregServer")
        result = UnregisterFront(service, console);
    else if (name == "RegServer")
        result = RegisterFront(service, console, RegistrationKind::LocalServer, ExecutablePath());
    else if (name == "Service")
        result = RegisterFront(service, console, RegistrationKind::Service, ExecutablePath());
    return zp::server::ExitStatusOf(result);
}
} // namespace zp::front
