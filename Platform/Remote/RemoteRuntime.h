// The remoting run time of one process: the Ice communicator with the site's settings (TLS, heartbeats,
// the IceGrid locator), the process's apartment, and its object adapter. Servers, clients and tests start
// it once on their main thread and end it there.
#pragma once

#include "Com/HResult.h"
#include "Remote/Apartment.h"

#include <functional>
#include <memory>
#include <string>

namespace Ice
{
class Communicator;
class ObjectAdapter;
} // namespace Ice

namespace zp::remote
{
enum class ProcessRole
{
    Client, // no listening endpoint: objects it exports (sinks) are reached over its own connections
    Server, // the adapter "Zephrin", whose endpoints and IceGrid adapter id come from the node
};

class CRemoteRuntime
{
public:
    // Starts the run time. argv may hold Ice options (--Ice.Config=... as IceGrid passes it); they are taken
    // out of argc/argv. The site's settings come from the file that the property Zephrin.SiteConfig names
    // (servers under IceGrid) or from $ZP_SITE/icegrid/client.cfg (site.cfg for servers); settings given on
    // the command line win. Links are TLS unless the settings say Zephrin.Transport=tcp; without TLS
    // settings (Ice.Plugin.IceSSL, IceSSL.CAs, IceSSL.CertFile) the run time refuses to start then, naming
    // the missing setting. A single-threaded process passes its apartment loop, already built on this thread,
    // which must outlive Uninitialize; a multithreaded one passes null. Failures: CO_E_NOTINITIALIZED-style
    // codes with a line on stderr (bad settings, TLS files missing).
    [[nodiscard]] static HRESULT Initialize(int& argc, char* argv[], ApartmentModel model,
                                            CApartment* apartment, ProcessRole role);
    // Work run on each thread of the run time's Ice thread pools as it starts and as it ends (a multithreaded
    // server enters its pool threads into the COM core's multithreaded apartment there). Set before
    // Initialize; it holds for the run times started after it.
    static void SetPoolThreadHooks(std::function<void()> start, std::function<void()> stop);
    // The server pool's size for a multithreaded process whose served calls never wait (no outgoing call,
    // slow work on threads of its own): 1 lets the pool's thread read and answer each request itself, where
    // a pool that may have more threads hands the socket to its next thread first (README.md, Costs). Set
    // before Initialize; a setting given to the process still wins. Without it the pool has 4 to 32 threads.
    static void SetServerPoolForCallsThatNeverWait(bool oneThread);
    // Deactivates the adapter (the server's objects are destroyed) and destroys the communicator.
    static void Uninitialize();

    static bool IsInitialized();
    static std::shared_ptr<Ice::Communicator> Communicator();
    static std::shared_ptr<Ice::ObjectAdapter> Adapter();
    static CApartment* Apartment();
    static ApartmentModel Model();
    static ProcessRole Role();

    // A setting of the process (Ice property), or the default when it is not set.
    static std::string Setting(const std::string& name, const std::string& defaultValue = {});
    static int SettingAsInt(const std::string& name, int defaultValue);

    // Starts dispatching incoming calls on the server adapter (after the class objects are registered).
    static void ActivateAdapter();
};
} // namespace zp::remote
