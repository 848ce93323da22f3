// Communicator set-up: site settings, the settings IceGrid and the lifetime rules need, the apartment
// dispatcher and the check that apartment threads never make plain synchronous calls.
#include "Remote/RemoteRuntime.h"

#include "Remote/Automation.h"
#include "Remote/CallBounds.h"
#include "Remote/ConnectionWatch.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"
#include "Remote/StartError.h"

#include "Log/Log.h"

#include <Ice/Communicator.h>
#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/Endpoint.h>
#include <Ice/Initialize.h>
#include <Ice/Instrumentation.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <Ice/RegisterPlugins.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace zp::remote
{
namespace
{
struct RuntimeState
{
    std::shared_ptr<Ice::Communicator> communicator;
    std::shared_ptr<Ice::ObjectAdapter> adapter;
    CApartment* apartment = nullptr;
    ApartmentModel model = ApartmentModel::MultiThreaded;
    ProcessRole role = ProcessRole::Client;
};

// Written by Initialize and Uninitialize on the main thread; read by any thread in between.
RuntimeState g_state;
std::mutex g_stateMutex;
std::function<void()> g_poolThreadStart;
std::function<void()> g_poolThreadStop;
bool g_oneServerThread = false;

// A call in hand (from its start to its reply, asynchronous dispatch included): its connection is
// heartbeaten.
class CDispatchObserver final : public Ice::Instrumentation::DispatchObserver
{
public:
    explicit CDispatchObserver(std::shared_ptr<Ice::Connection> connection)
        : m_connection(std::move(connection))
    {
    }
    void attach() override { detail::DispatchBegins(m_connection); }
    void detach() override { detail::DispatchEnds(m_connection); }
    void failed(const std::string&) override {}
    void userException() override {}
    void reply(int) override {}

private:
    std::shared_ptr<Ice::Connection> m_connection;
};

// Reports plain synchronous invocations started on an apartment thread, and feeds the watch of silent peers
// (ConnectionWatch.h). Everything else is not observed.
class CApartmentCallObserver final : public Ice::Instrumentation::CommunicatorObserver
{
public:
    std::shared_ptr<Ice::Instrumentation::Observer>
    getConnectionEstablishmentObserver(const std::shared_ptr<Ice::Endpoint>&, const std::string&) override
    {
        return nullptr;
    }
    std::shared_ptr<Ice::Instrumentation::Observer>
    getEndpointLookupObserver(const std::shared_ptr<Ice::Endpoint>&) override
    {
        return nullptr;
    }
    std::shared_ptr<Ice::Instrumentation::ConnectionObserver>
    getConnectionObserver(const std::shared_ptr<Ice::ConnectionInfo>& info,
                          const std::shared_ptr<Ice::Endpoint>&, Ice::Instrumentation::ConnectionState state,
                          const std::shared_ptr<Ice::Instrumentation::ConnectionObserver>& previous) override
    {
        return detail::WatchConnection(info, state, previous);
    }
    std::shared_ptr<Ice::Instrumentation::ThreadObserver>
    getThreadObserver(const std::string&, const std::string&, Ice::Instrumentation::ThreadState,
                      const std::shared_ptr<Ice::Instrumentation::ThreadObserver>&) override
    {
        return nullptr;
    }
    std::shared_ptr<Ice::Instrumentation::InvocationObserver>
    getInvocationObserver(const std::shared_ptr<Ice::ObjectPrx>& proxy, const std::string& operation,
                          const Ice::Context&) override
    {
        CApartment* apartment = CApartment::Current();
        if (apartment && !detail::TakeInlineInvocation(proxy) && !CDirectCallScope::Active())
            NoteSynchronousCallOnApartment(operation.c_str());
        detail::NoteInvocation(operation);
        return detail::WatchInvocation(proxy, operation);
    }
    std::shared_ptr<Ice::Instrumentation::DispatchObserver> getDispatchObserver(const Ice::Current& current,
                                                                                int) override
    {
        if (!current.con)
            return nullptr; // collocated: no peer waits on a connection
        return std::make_shared<CDispatchObserver>(current.con);
    }
    void setObserverUpdater(const std::shared_ptr<Ice::Instrumentation::ObserverUpdater>&) override {}
};

std::mutex g_startErrorMutex;
std::string g_startError;

// A reason the run time did not start: one line on stderr, and kept for the program's message.
[[gnu::format(printf, 1, 2)]] void StartFailure(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "zp_remote: %s\n", text);
    std::lock_guard lock(g_startErrorMutex);
    g_startError = text;
}

void SetDefault(const Ice::PropertiesPtr& props, const std::string& name, const std::string& value)
{
    if (props->getProperty(name).empty())
        props->setProperty(name, value);
}

std::string SiteConfigPath(const Ice::PropertiesPtr& props, ProcessRole role)
{
    auto path = props->getProperty("Zephrin.SiteConfig");
    if (!path.empty())
        return path;
    if (const char* site = std::getenv("ZP_SITE"); site && *site)
        return std::string(site) +
               (role == ProcessRole::Server ? "/icegrid/site.cfg" : "/icegrid/client.cfg");
    return {};
}
// Every link is TLS unless the settings ask for plain TCP (Zephrin.Transport=tcp, which a site without
// TLS writes into its settings). A process that would use TLS without its settings does not start: it would
// otherwise reach nothing, or fall back to a link without authentication. Sets Zephrin.Transport.
bool CheckTransport(const Ice::PropertiesPtr& props, const std::string& site)
{
    const auto transport = props->getPropertyWithDefault("Zephrin.Transport", "ssl");
    if (transport != "ssl" && transport != "tcp")
    {
        StartFailure("the setting Zephrin.Transport is \"%s\"; it must be ssl or tcp", transport.c_str());
        return false;
    }
    if (transport == "ssl")
        for (const char* name : {"Ice.Plugin.IceSSL", "IceSSL.CAs", "IceSSL.CertFile"})
        {
            if (!props->getProperty(name).empty())
                continue;
            if (site.empty())
                StartFailure("no site settings (neither Zephrin.SiteConfig nor ZP_SITE names them, and no "
                             "site run/ beside the program's build) "
                             "and no Zephrin.Transport: the transport is TLS, and its setting %s is missing; "
                             "point ZP_SITE at the site, or set Zephrin.Transport=tcp for a site without "
                             "TLS",
                             name);
            else
                StartFailure("the transport is TLS (Zephrin.Transport=ssl) but the setting %s is "
                             "missing from the site settings %s",
                             name, site.c_str());
            return false;
        }
    props->setProperty("Zephrin.Transport", transport);
    return true;
}
} // namespace

void CRemoteRuntime::SetServerPoolForCallsThatNeverWait(bool oneThread)
{
    g_oneServerThread = oneThread;
}

void CRemoteRuntime::SetPoolThreadHooks(std::function<void()> start, std::function<void()> stop)
{
    g_poolThreadStart = std::move(start);
    g_poolThreadStop = std::move(stop);
}

HRESULT CRemoteRuntime::Initialize(int& argc, char* argv[], ApartmentModel model, CApartment* apartment,
                                   ProcessRole role)
{
    if (g_state.communicator)
        return S_FALSE; // already running, as a second CoInitialize answers
    if ((model == ApartmentModel::SingleThreaded) != (apartment != nullptr))
    {
        StartFailure("a single-threaded process needs its apartment loop, and only it");
        return E_INVALIDARG;
    }
    try
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties(argc, argv);
        const auto& props = init.properties;
        // The system's own settings may be given on the command line too (--Zephrin.CallTimeout=...).
        Ice::stringSeqToArgs(props->parseCommandLineOptions("Zephrin", Ice::argsToStringSeq(argc, argv)),
                             argc, argv);

        // Site settings fill in what the command line and the node's configuration did not set.
        const auto site = SiteConfigPath(props, role);
        if (!site.empty())
        {
            if (!std::filesystem::exists(site))
            {
                StartFailure("the site settings %s do not exist", site.c_str());
                return CO_E_NOTINITIALIZED;
            }
            auto siteProps = Ice::createProperties();
            siteProps->load(site);
            for (const auto& [name, value] : siteProps->getPropertiesForPrefix(""))
                SetDefault(props, name, value);
        }

        if (!CheckTransport(props, site))
            return CO_E_NOTINITIALIZED;

        // Ice's metrics facet, which an admin endpoint brings (IceGrid gives servers one), would take the
        // place of the run time's observer and pass nothing on to it unless metrics are configured: without
        // it neither the check of synchronous calls nor the watch of silent peers would see anything.
        SetDefault(props, "Ice.Admin.Facets", "Process Properties Logger");
        // The causality of an apartment's outgoing calls travels in the per-thread context.
        SetDefault(props, "Ice.ImplicitContext", "PerThread");
        // Clients keep their connections and always send heartbeats, so idle clients keep their objects;
        // servers close a connection whose peer went silent (killed or stopped), which frees its objects.
        // A call whose peer went silent fails after Zephrin.ServerTimeout seconds (ConnectionWatch.h), and
        // every call ends after Zephrin.CallTimeout ms (a proxy may give a long operation more time).
        SetDefault(props, "Ice.Default.InvocationTimeout",
                   props->getPropertyWithDefault("Zephrin.CallTimeout", "20000"));
        // Operations that wait on a unit or run long get bounds of their own (CallBounds.h).
        LoadCallBounds(props);
        SetDefault(props, "Ice.ACM.Client.Close", "0");
        SetDefault(props, "Ice.ACM.Client.Heartbeat", "3");
        SetDefault(props, "Ice.ACM.Client.Timeout", "2"); // a heartbeat about every second
        SetDefault(props, "Ice.ACM.Server.Timeout",
                   props->getPropertyWithDefault("Zephrin.ClientTimeout", "4"));
        SetDefault(props, "Ice.ACM.Server.Close", "4");
        SetDefault(props, "Ice.ACM.Server.Heartbeat", "0");
        SetDefault(props, "Ice.Override.ConnectTimeout", "5000");

        // A single-threaded process gives each Ice pool one thread. Its pool threads never run the system's
        // code: they read messages, hand incoming calls to the apartment, complete outgoing calls and relay
        // forwarded replies, none of which waits, so one thread per pool is enough; it keeps the order in
        // which a peer sent its calls without per-message serialisation, and a second thread would only add
        // a thread switch to every message (the pool hands the socket to its next thread before it
        // processes a message). A multithreaded process runs its objects on the pools, so they get threads
        // to spare for calls that wait; starting its server pool at 1 thread would not save the switch, since
        // a pool that may grow hands the socket on all the same (README.md, Costs).
        // A multithreaded server whose calls never wait may ask for one server thread for the same reason
        // (SetServerPoolForCallsThatNeverWait).
        const bool sta = model == ApartmentModel::SingleThreaded;
        const bool oneServerThread = sta || g_oneServerThread;
        SetDefault(props, "Ice.ThreadPool.Server.Size", oneServerThread ? "1" : "4");
        SetDefault(props, "Ice.ThreadPool.Server.SizeMax", oneServerThread ? "1" : "32");
        SetDefault(props, "Ice.ThreadPool.Client.Size", sta ? "1" : "2");
        SetDefault(props, "Ice.ThreadPool.Client.SizeMax", sta ? "1" : "8");
        if (role == ProcessRole::Server)
            SetDefault(props, "Zephrin.Endpoints", props->getProperty("Zephrin.Transport") + " -h 127.0.0.1");

        if (!props->getProperty("Ice.Plugin.IceSSL").empty())
            Ice::registerIceSSL(false);

        if (apartment)
        {
            init.dispatcher =
                [apartment](std::function<void()> call, const std::shared_ptr<Ice::Connection>& connection)
            {
                // A call made on the apartment thread itself (collocated) runs inline.
                // Work that is not an incoming call (connection set-up, locator replies) starts only
                // asynchronous invocations of the run time itself: exempt from the check.
                if (apartment->IsApartmentThread())
                {
                    CDirectCallScope runtimeWork;
                    call();
                }
                else
                {
                    // While the call waits for the apartment its connection is heartbeaten, as while it runs.
                    detail::DispatchBegins(connection);
                    apartment->Post(
                        [call = std::move(call), connection]
                        {
                            CDirectCallScope runtimeWork;
                            call();
                            detail::DispatchEnds(connection);
                        });
                }
            };
        }
        init.observer = std::make_shared<CApartmentCallObserver>();
        init.threadStart = g_poolThreadStart;
        init.threadStop = g_poolThreadStop;

        // Under IceGrid the communicator registers the process with the registry while it starts (a remote
        // call whose connection set-up goes through the dispatcher): on an apartment thread, start it in
        // the modal form.
        std::shared_ptr<Ice::Communicator> communicator;
        std::shared_ptr<Ice::ObjectAdapter> adapter;
        std::exception_ptr failure;
        const HRESULT started = PumpWhile(
            [&]
            {
                try
                {
                    communicator = Ice::initialize(init);
                    adapter = role == ProcessRole::Server ? communicator->createObjectAdapter("Zephrin")
                                                          : communicator->createObjectAdapter("");
                    if (role == ProcessRole::Client)
                        adapter->activate(); // no endpoints: nothing to register, no remote call
                }
                catch (...)
                {
                    failure = std::current_exception();
                }
                return S_OK;
            });
        if (FAILED(started) && !failure) // the work did not run: no call thread to pump on
            failure = std::make_exception_ptr(std::runtime_error("no call thread: " + HResultText(started)));
        if (failure)
        {
            if (communicator)
                communicator->destroy();
            std::rethrow_exception(failure);
        }
        detail::StartConnectionWatch(
            std::chrono::seconds(props->getPropertyAsIntWithDefault("Zephrin.ServerTimeout", 4)));
        std::lock_guard lock(g_stateMutex);
        g_state = RuntimeState{communicator, adapter, apartment, model, role};
        return S_OK;
    }
    catch (const std::exception& e)
    {
        StartFailure("cannot start the remoting run time: %s", e.what());
        return CO_E_NOTINITIALIZED;
    }
}

std::string LastStartError()
{
    std::lock_guard lock(g_startErrorMutex);
    return g_startError;
}

void CRemoteRuntime::Uninitialize()
{
    RuntimeState state;
    {
        std::lock_guard lock(g_stateMutex);
        state = g_state;
    }
    if (!state.communicator)
        return;
    // Deactivation tells the registry and waits for calls in progress: on an apartment thread it must pump.
    // A failure is only logged: the communicator's destruction below ends the adapter all the same.
    if (const HRESULT hr = PumpWhile(
            [&]
            {
                state.adapter->deactivate();
                state.adapter->waitForDeactivate();
                return S_OK;
            });
        FAILED(hr))
        zp::log::Write(zp::log::Level::Warning, "remote", "deactivating the object adapter failed: %s",
                       HResultText(hr).c_str());
    detail::StopConnectionWatch();
    detail::ShutdownAutomation();
    // Closing the connections ends in callbacks that go through the dispatcher: pump meanwhile too.
    if (const HRESULT hr = PumpWhile(
            [&]
            {
                state.communicator->destroy();
                return S_OK;
            });
        FAILED(hr))
        zp::log::Write(zp::log::Level::Error, "remote", "destroying the communicator failed: %s",
                       HResultText(hr).c_str());
    detail::ReleaseServedObjects();
    std::lock_guard lock(g_stateMutex);
    g_state = RuntimeState{};
}

bool CRemoteRuntime::IsInitialized()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.communicator != nullptr;
}

std::shared_ptr<Ice::Communicator> CRemoteRuntime::Communicator()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.communicator;
}

std::shared_ptr<Ice::ObjectAdapter> CRemoteRuntime::Adapter()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.adapter;
}

CApartment* CRemoteRuntime::Apartment()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.apartment;
}

ApartmentModel CRemoteRuntime::Model()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.model;
}

ProcessRole CRemoteRuntime::Role()
{
    std::lock_guard lock(g_stateMutex);
    return g_state.role;
}

std::string CRemoteRuntime::Setting(const std::string& name, const std::string& defaultValue)
{
    auto communicator = Communicator();
    if (!communicator)
        return defaultValue;
    return communicator->getProperties()->getPropertyWithDefault(name, defaultValue);
}

int CRemoteRuntime::SettingAsInt(const std::string& name, int defaultValue)
{
    auto communicator = Communicator();
    if (!communicator)
        return defaultValue;
    return communicator->getProperties()->getPropertyAsIntWithDefault(name, defaultValue);
}

void CRemoteRuntime::ActivateAdapter()
{
    // Activation registers the endpoints with the IceGrid registry, a remote call.
    // A server whose adapter is not active serves nothing and ends at its idle time: say why.
    if (auto adapter = Adapter())
        if (const HRESULT hr = PumpWhile(
                [&]
                {
                    adapter->activate();
                    return S_OK;
                });
            FAILED(hr))
            zp::log::Write(zp::log::Level::Error, "remote", "cannot activate the object adapter: %s",
                           HResultText(hr).c_str());
}
} // namespace zp::remote
