// The central server's command line and run.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshMain.h"

#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ServerCommon/ServiceModule.h"
#include "Server/ServerCommon/SignalWatch.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/RunServer.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerRegistration.h"

#include "Log/Log.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace zp::server
{
namespace
{
using zp::remote::CRemoteRuntime;

// Decides from the command line whether the process serves clients or carries out switches and
// ends. Serving starts the remote runtime, chooses the log, settles whether the process counts as
// a service, and then stays in run_server until it returns. The switches run one after another
// against a maintenance console, and their first failure becomes the exit status. Stop signals are
// blocked before either path begins, and on the serving path a signal watch turns them into a
// server stop.
constexpr int kRegistrationGroup = 1;
// The stop control (SIGTERM first: it also ends the watch).
constexpr std::initializer_list<int> kStopSignals{SIGTERM, SIGINT};

// The process log: the file the site's settings name (relative to the site), else syslog under the node.
void ChooseLog()
{
    // Read from the runtime's settings, so this must follow CRemoteRuntime::Initialize. With
    // neither a log file nor a server id set, no log target is chosen here.
    std::filesystem::path file = CRemoteRuntime::Setting("Zephrin.Brenmarsh.LogFile");
    if (!file.empty())
    {
        // With the site /srv/site, the name log/b.txt becomes /srv/site/log/b.txt. An absolute
        // name is kept, and without a site a relative one is left to the working directory.
        if (file.is_relative() && !CRemoteRuntime::Setting("Zephrin.Site").empty())
            file = std::filesystem::path(CRemoteRuntime::Setting("Zephrin.Site")) / file;
        // The error code overload keeps a folder that cannot be made from throwing; the start goes
        // on regardless.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        (void)zp::log::ToFile(file.string());
    }
    else if (!CRemoteRuntime::Setting("Ice.Admin.ServerId").empty())
        zp::log::ToSyslog(std::string(kServiceName));
}

int Serve(int argc, char* argv[], CServiceModule& module)
{
    zp::remote::CMessageLoop loop;
    // A failure is reported on stderr because the process log is not chosen until the runtime's
    // settings can be read.
    HRESULT hr = CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded, &loop,
                                            zp::remote::ProcessRole::Server);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "Brenmarsh: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    ChooseLog();

    // Installed as a service, the process is one only when the node (the service control manager) started
    // it; started by hand it runs as a local server.
    const bool installed = service_marked();
    const bool startedByNode = !CRemoteRuntime::Setting("Ice.Admin.ServerId").empty();
    // Both conditions are needed: a process started by the node without the service mark also runs
    // as a local server.
    module.SetRunningAsService(installed && startedByNode);
    if (module.RunningAsService())
        zp::log::Write(zp::log::Level::Info, "server", "start: running as a service");
    if (installed && !startedByNode)
        zp::log::Write(zp::log::Level::Info, "server",
                       "installed as a service but not started by the node: running as a local server");

    // StopPending is set before StopServer, so the state changes before the server begins to end.
    // The module is captured by reference and has to outlive the watch; it belongs to
    // brenmarsh_main, which does.
    const auto onStop = [&module](int)
    {
        if (module.RunningAsService())
            module.SetServiceStatus(ServiceState::StopPending);
        zp::log::Write(zp::log::Level::Info, "server", "stop control");
        zp::remote::StopServer();
    };
    // Set up before run_server, so a stop control that arrives during the start is handled too. A
    // signal sent earlier stays pending, since brenmarsh_main has blocked it.
    CSignalWatch stopControl(kStopSignals, onStop);

    if (module.RunningAsService())
    {
        // service_main
        module.SetServiceStatus(ServiceState::StartPending);
        // Checked for a service only; a local server goes on to run without this test.
        if (!stopControl.Installed())
        {
            module.LogServiceEvent("Handler not installed");
            CRemoteRuntime::Uninitialize();
            return 1;
        }
        hr = run_server(module, loop);
        // Reached whether run_server succeeded or failed; the failure itself shows in the exit
        // status.
        module.SetServiceStatus(ServiceState::Stopped);
        module.LogServiceEvent("Service stopped");
    }
    else
        hr = run_server(module, loop);
    CRemoteRuntime::Uninitialize();
    return ExitStatusOf(hr);
}
} // namespace

const SwitchTable& BrenmarshSwitches()
{
    // The number after the scan rule is how many operands the switch may take, and the last one is
    // its group: of the switches sharing a non-zero group, just the first is carried out. Service
    // ends the scan, so in "/Service /DBINIT" the second switch is not reached. A name added here
    // also needs a branch in brenmarsh_main, or it does nothing and counts as success.
    static const SwitchTable table{{
        {"RegServer", AfterSwitch::ScanOn, 0, kRegistrationGroup},
        {"UnregServer", AfterSwitch::ScanOn, 0, kRegistrationGroup},
        {"Service", AfterSwitch::EndScan, 0, 0},
        {"EvolveDB", AfterSwitch::ScanOn, 3, 0},
        {"CompactDB", AfterSwitch::ScanOn, 0, 0},
        {"DBINIT", AfterSwitch::ScanOn, 0, 0},
        {"ConvertTime", AfterSwitch::ScanOn, 0, 0},
        {"RemoveMP", AfterSwitch::ScanOn, 0, 0},
        {"SendAckEvents", AfterSwitch::ScanOn, 0, 0},
        {"RemoveConReq", AfterSwitch::ScanOn, 0, 0},
        {"UpdateConfigAlarms", AfterSwitch::ScanOn, 0, 0},
        {"Update24ConfigAlarms", AfterSwitch::ScanOn, 0, 0},
    }};
    return table;
}

int brenmarsh_main(int argc, char* argv[])
{
    // Before any thread starts, so that only the stop control's thread takes SIGTERM and SIGINT.
    BlockSignals(kStopSignals);
    CServiceModule module({kServiceName, kIceGridServerId});
    const SwitchScan scan = CSwitchScanner(BrenmarshSwitches()).Scan(argc, argv);
    if (scan.serve)
        return Serve(argc, argv, module);

    CMaintenanceConsole console;
    HRESULT result = S_OK;
    // Line order matters: "/DBINIT /ConvertTime" creates the database before its dates are
    // converted. A failed switch does not keep the later ones from running.
    for (const auto& handled : scan.switches)
    {
        HRESULT hr = S_OK;
        if (handled.name == "RegServer")
            hr = register_server(module, console, RegistrationKind::LocalServer, executable_path());
        else if (handled.name == "UnregServer")
            hr = unregister_server(module, console);
        else if (handled.name == "Service")
            hr = register_server(module, console, RegistrationKind::Service, executable_path());
        else if (handled.name == "EvolveDB")
            hr = evolve_db(handled.operands, console);
        else if (handled.name == "CompactDB")
            hr = compact_db(console);
        else if (handled.name == "DBINIT")
            hr = dbinit(console);
        else if (handled.name == "ConvertTime")
            hr = convert_time(console);
        else if (handled.name == "RemoveMP")
            hr = remove_mp(console);
        else if (handled.name == "RemoveConReq")
            hr = remove_con_req(console);
        else if (handled.name == "SendAckEvents")
            hr = send_ack_events(console);
        else if (handled.name == "UpdateConfigAlarms")
            hr = update_config_alarms(console);
        else if (handled.name == "Update24ConfigAlarms")
            hr = update_24config_alarms(console);
        // Keeps the first failure: if DBINIT fails and CompactDB then succeeds or fails
        // differently, the exit status still comes from DBINIT's result.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return ExitStatusOf(result);
}
} // namespace zp::server
