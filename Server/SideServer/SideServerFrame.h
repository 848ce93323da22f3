// The process frame of the side servers (event log, alarms, hierarchy, notification, snapshots): the
// maintenance switches, registration, and the server run on the remoting layer.
//
//     int main(int argc, char* argv[])
//     {
//         CSideServerFrame frame(Description());               // classes, AppID, type library, variant
//         frame.OnSwitch(kDbInit, [](const ScannedSwitch&) { return CreateEventDatabase(); });
//         frame.BeforePublish([] { SweepResults(); return S_OK; });
//         frame.AfterRun([] { StopWorker(); });
//         return frame.Run(argc, argv);
//     }
//
// Run scans the switches (the variant's table); with a switch it carries out each one the scan gives, in
// command-line order (RegServer and UnregServer are the frame's own), and exits with 0, or 1 and the first
// failing HRESULT in hex on stderr. Without one it serves: the run time in the variant's apartment
// (multithreaded: calls on the Ice server pool; single-threaded: every call on the main thread's message
// loop), the BeforePublish steps, the class objects registered, the AfterPublish steps, RunServer until the
// lock count falls to 0, the AfterRun steps, the run time ended; exit 0. An object's CObjectFacets::destroyed
// is its final release, also when its client's connection is lost.
//
// The site: under IceGrid a server knows its site from the setting Zephrin.Site, while the registry looks
// for ZP_SITE, which the node need not pass on. Run sets ZP_SITE from Zephrin.Site when it is unset, before
// anything reads the registry.
//
// THE RULE OF EVERY SIDE SERVER: every call to another process goes through zp::remote::Modal (the security
// server, a client's sink, the central server). On an apartment thread the call runs on a call thread while
// the apartment thread serves other incoming calls; their transactions would join one left open on that
// thread (as savepoints), and locks stay held. So no transaction and no lock stays open across an outgoing
// call: check permissions and call sinks before a transaction begins or after it has ended, and copy what a
// fire needs out from under a lock before calling. Process tests check that
// zp::remote::SynchronousCallsOnApartment() stays 0.
#pragma once

#include "Server/SideServer/SideServerSwitches.h"

#include "Com/ClassRegistration.h"
#include "Com/HResult.h"
#include "Remote/Apartment.h"
#include "Remote/ServerObjects.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zp::server
{
struct SideServerClass
{
    zp::com::ClassRegistration registration; // appId is filled in from the server's AppID when empty
    zp::remote::ObjectMaker maker;
};

struct SideServerDescription
{
    SideServerVariant variant = SideServerVariant::Lathmere;
    zp::remote::ApartmentModel apartment = zp::remote::ApartmentModel::SingleThreaded;
    // The AppID; an empty executable name means the program's own file name.
    zp::com::AppIdRegistration appId;
    zp::com::TypeLibRegistration typeLib; // empty libId: none
    std::vector<SideServerClass> classes;
};

using SwitchAction = std::function<HRESULT(const ScannedSwitch&)>;

class CSideServerFrame
{
public:
    explicit CSideServerFrame(SideServerDescription description);

    // The server's work for one of its switches; RegServer and UnregServer have the frame's unless given.
    void OnSwitch(std::string_view name, SwitchAction action);
    // A failing step ends the process with exit status 1 before anything is published.
    void BeforePublish(std::function<HRESULT()> step);
    void AfterPublish(std::function<void()> step);
    void AfterRun(std::function<void()> step);

    int Run(int argc, char* argv[]);

    // What RegServer and UnregServer do: the AppID, every class (ProgIDs, LocalServer32 = this program, the
    // AppID value) and, on RegServer, the type library, which UnregServer leaves registered.
    HRESULT RegisterServer(const std::string& executablePath) const;
    HRESULT UnregisterServer(const std::string& executablePath) const;

    const SideServerDescription& Description() const { return m_description; }

private:
    int RunSwitches(const SwitchScan& scan, const std::string& executablePath);
    int Serve(int argc, char* argv[]);

    SideServerDescription m_description;
    std::vector<std::pair<std::string, SwitchAction>> m_actions;
    std::vector<std::function<HRESULT()>> m_beforePublish;
    std::vector<std::function<void()>> m_afterPublish;
    std::vector<std::function<void()>> m_afterRun;
};

// The site of this process from its arguments: Zephrin.Site given directly, in an --Ice.Config file, or in
// the file that Zephrin.SiteConfig names; empty when none says. Sets ZP_SITE to it when ZP_SITE is unset.
std::string AdoptSiteFromArguments(int argc, const char* const* argv);
// The running program's path.
std::string ExecutablePath();
} // namespace zp::server
