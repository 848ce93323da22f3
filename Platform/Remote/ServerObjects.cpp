// Class objects, the object table and the lock count.
#include "Remote/ServerObjects.h"

#include "Remote/CallInterceptor.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"

#include "Log/Log.h"
#include "ZpRemote.h"

#include <Ice/Ice.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace zp::remote
{
namespace
{
// The object table. Lock order: g_mutex, then nothing: servants are destroyed outside it.
std::mutex g_mutex;
struct ServedObject
{
    CObjectFacets object;
    Ice::Connection* connection = nullptr; // the creating client's link, null when collocated
    bool counted = false;                  // holds one lock
};
// What a client's link holds. The entry keeps the connection object, so that its address (the key) is not
// reused while the entry exists; it goes when the link closes, and what comes for the link after that is
// given back at once.
struct Link
{
    std::shared_ptr<Ice::Connection> connection;
    std::set<std::string> objects;
    int locks = 0;
};
std::unordered_map<std::string, ServedObject> g_objects; // by identity name
std::unordered_map<Ice::Connection*, Link> g_links;
int g_collocatedLocks = 0;                                     // LockServer(TRUE) from this process itself
std::map<DWORD, std::pair<CLSID, std::string>> g_classObjects; // cookie -> class id, identity name
DWORD g_nextCookie = 1;

// The lock count and the exiting flag change together: a creation either takes its lock before the count
// falls to 0, or is refused.
std::mutex g_lockMutex; // guards g_lockCount and g_exiting; a leaf lock
long g_lockCount = 0;
bool g_exiting = false;

std::atomic<long> g_liveObjects{0};
std::atomic<bool> g_everCreated{false};

bool Exiting()
{
    std::lock_guard lock(g_lockMutex);
    return g_exiting;
}

void SetExiting()
{
    std::lock_guard lock(g_lockMutex);
    g_exiting = true;
}

// Takes one lock unless the server is on its way out.
bool TryAddRefServerProcess()
{
    std::lock_guard lock(g_lockMutex);
    if (g_exiting)
        return false;
    ++g_lockCount;
    return true;
}

// Runs an object's final-release hook; an exception from it is logged and goes no further.
void RunDestroyed(const CObjectFacets& object)
{
    if (!object.destroyed)
        return;
    try
    {
        object.destroyed();
    }
    catch (const std::exception& e)
    {
        zp::log::Write(zp::log::Level::Error, "remote", "an object's destroyed hook threw: %s", e.what());
    }
    catch (...)
    {
        zp::log::Write(zp::log::Level::Error, "remote", "an object's destroyed hook threw");
    }
}

// RunServer's wake-up: the loop to quit, or (multithreaded) a condition to signal.
CMessageLoop* g_loop = nullptr;
std::mutex g_runMutex;
std::condition_variable g_runCv;
bool g_stopRequested = false;

void RequestStop()
{
    {
        std::lock_guard lock(g_runMutex);
        g_stopRequested = true;
        if (g_loop)
            g_loop->Quit();
    }
    g_runCv.notify_all();
}

std::shared_ptr<Ice::ObjectPrx> AddToAdapter(const std::string& name, const CObjectFacets& object,
                                             const std::shared_ptr<Ice::Object>& control)
{
    auto adapter = CRemoteRuntime::Adapter();
    const Ice::Identity id{name, "o"};
    adapter->add(std::make_shared<CCallInterceptor>(control, std::string()), id);
    for (const auto& [facet, servant] : object.facets)
        adapter->addFacet(std::make_shared<CCallInterceptor>(servant, facet), id, facet);
    // Used in this process the proxy is collocated: its calls reach no peer and have no time-out here, so
    // that one made on the apartment thread itself runs inline as before. Other processes read it with
    // their own time-out.
    auto proxy = CRemoteRuntime::Role() == ProcessRole::Server ? adapter->createDirectProxy(id)
                                                               : adapter->createProxy(id);
    return proxy->ice_invocationTimeout(-1);
}

// Takes the object out of the adapter and the table; its servants go when the last dispatch using them ends.
void DestroyObject(const std::string& name)
{
    ServedObject gone;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_objects.find(name);
        if (it == g_objects.end())
            return;
        gone = std::move(it->second);
        g_objects.erase(it);
        if (gone.connection)
        {
            auto c = g_links.find(gone.connection);
            if (c != g_links.end())
                c->second.objects.erase(name);
        }
    }
    try
    {
        if (auto adapter = CRemoteRuntime::Adapter())
            adapter->removeAllFacets(Ice::Identity{name, "o"});
    }
    catch (const Ice::Exception&)
    {
        // already gone with the adapter
    }
    RunDestroyed(gone.object);
    gone.object.facets.clear();
    if (gone.counted)
    {
        --g_liveObjects;
        CoReleaseServerProcess();
    }
}

void ConnectionClosed(Ice::Connection* connection)
{
    Link link;
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_links.find(connection); it != g_links.end())
        {
            link = std::move(it->second);
            g_links.erase(it);
        }
    }
    const auto& names = link.objects;
    const int locks = link.locks;
    for (const auto& name : names)
        DestroyObject(name);
    for (int i = 0; i < locks; ++i)
        CoReleaseServerProcess();
}

// Ties the caller's connection to the table once; its close (or its silence past the ACM time-out) frees
// everything the caller made. Returns null for a collocated caller.
Ice::Connection* TieToCaller(const Ice::Current& current)
{
    if (!current.con)
        return nullptr;
    Ice::Connection* key = current.con.get();
    bool first = false;
    {
        std::lock_guard lock(g_mutex);
        auto [it, added] = g_links.try_emplace(key);
        if (added)
            it->second.connection = current.con;
        first = added;
    }
    if (first)
        current.con->setCloseCallback([key](const std::shared_ptr<Ice::Connection>&)
                                      { ConnectionClosed(key); });
    return key;
}

class CObjectControl final : public Zephrin::Remote::ObjectControl
{
public:
    void Release(const Ice::Current& current) override { DestroyObject(current.id.name); }
};

class CClassFactory final : public Zephrin::Remote::ClassFactory
{
public:
    explicit CClassFactory(ObjectMaker maker) : m_maker(std::move(maker)) {}

    int CreateInstance(Zephrin::Remote::InterfaceNameSeq interfaces, std::shared_ptr<Ice::ObjectPrx>& object,
                       Zephrin::Remote::HResultSeq& results, const Ice::Current& current) override
    {
        // A server on its way out takes no new objects; the creator retries and IceGrid starts a new process.
        if (Exiting())
            throw Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet,
                                               current.operation);
        CObjectFacets made;
        HRESULT hr = E_FAIL;
        try
        {
            hr = m_maker(made);
        }
        catch (const std::bad_alloc&)
        {
            hr = E_OUTOFMEMORY;
        }
        catch (...)
        {
            hr = E_UNEXPECTED;
        }
        results.clear();
        if (FAILED(hr))
        {
            results.assign(interfaces.size(), hr);
            return hr;
        }
        size_t found = 0;
        for (const auto& name : interfaces)
        {
            const bool has = made.facets.count(name) != 0;
            results.push_back(has ? S_OK : E_NOINTERFACE);
            found += has ? 1 : 0;
        }
        if (found == 0 && !interfaces.empty())
        {
            RunDestroyed(made);
            return E_NOINTERFACE;
        }
        const std::string name = Ice::generateUUID();
        Ice::Connection* connection = TieToCaller(current);
        if (!TryAddRefServerProcess())
        {
            // The last lock went while the object was made: the server ends, the creator tries again.
            RunDestroyed(made);
            throw Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet,
                                               current.operation);
        }
        ++g_liveObjects;
        g_everCreated = true;
        bool linkClosed = false;
        {
            std::lock_guard lock(g_mutex);
            g_objects[name] = ServedObject{made, connection, true};
            if (connection)
            {
                auto it = g_links.find(connection);
                linkClosed = it == g_links.end();
                if (!linkClosed)
                    it->second.objects.insert(name);
            }
        }
        object = AddToAdapter(name, made, std::make_shared<CObjectControl>());
        if (linkClosed)
        {
            DestroyObject(name); // its creator is gone: nobody could ever release it
            throw Ice::ConnectionLostException(__FILE__, __LINE__, 0);
        }
        return found == interfaces.size() ? S_OK : CO_S_NOTALLINTERFACES;
    }

    int LockServer(bool lock, const Ice::Current& current) override
    {
        Ice::Connection* connection = TieToCaller(current);
        if (lock)
        {
            if (!TryAddRefServerProcess())
                throw Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet,
                                                   current.operation);
            g_everCreated = true;
            bool linkClosed = false;
            {
                std::lock_guard guard(g_mutex);
                if (!connection)
                    ++g_collocatedLocks;
                else if (auto it = g_links.find(connection); it != g_links.end())
                    ++it->second.locks;
                else
                    linkClosed = true;
            }
            if (linkClosed)
            {
                CoReleaseServerProcess(); // its holder is gone
                throw Ice::ConnectionLostException(__FILE__, __LINE__, 0);
            }
            return S_OK;
        }
        {
            std::lock_guard guard(g_mutex);
            int* held = &g_collocatedLocks;
            if (connection)
            {
                auto it = g_links.find(connection);
                held = it == g_links.end() ? nullptr : &it->second.locks;
            }
            if (!held || *held == 0)
                return E_UNEXPECTED; // this caller holds no lock
            --*held;
        }
        CoReleaseServerProcess();
        return S_OK;
    }

private:
    ObjectMaker m_maker;
};
} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, ObjectMaker maker, DWORD* cookie) noexcept
{
    auto adapter = CRemoteRuntime::Adapter();
    if (!adapter || !maker)
        return !adapter ? CO_E_NOTINITIALIZED : E_INVALIDARG;
    try
    {
        const std::string name = "ClassFactory/" + StringFromGUID(clsid);
        try
        {
            adapter->add(std::make_shared<CCallInterceptor>(std::make_shared<CClassFactory>(std::move(maker)),
                                                            "IClassFactory"),
                         Ice::stringToIdentity(name));
        }
        catch (const Ice::AlreadyRegisteredException&)
        {
            return CO_E_OBJISREG;
        }
        std::lock_guard lock(g_mutex);
        const DWORD c = g_nextCookie++;
        g_classObjects[c] = {clsid, name};
        if (cookie)
            *cookie = c;
        return S_OK;
    }
    catch (...)
    {
        return HResultFromException(std::current_exception()); // the adapter is gone, or no memory
    }
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    std::string name;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_classObjects.find(cookie);
        if (it == g_classObjects.end())
            return CO_E_OBJNOTREG;
        name = it->second.second;
        g_classObjects.erase(it);
    }
    try
    {
        if (auto adapter = CRemoteRuntime::Adapter())
            adapter->remove(Ice::stringToIdentity(name));
    }
    catch (const Ice::Exception&)
    {
    }
    return S_OK;
}

ULONG CoAddRefServerProcess()
{
    std::lock_guard lock(g_lockMutex);
    return static_cast<ULONG>(++g_lockCount);
}

ULONG CoReleaseServerProcess()
{
    long count = 0;
    {
        std::lock_guard lock(g_lockMutex);
        count = --g_lockCount;
        // From here on creations are refused, so the process can end without losing one.
        if (count == 0)
            g_exiting = true;
    }
    if (count == 0)
        RequestStop();
    return static_cast<ULONG>(count < 0 ? 0 : count);
}

ULONG ServerLockCount()
{
    std::lock_guard lock(g_lockMutex);
    return static_cast<ULONG>(g_lockCount < 0 ? 0 : g_lockCount);
}

long LiveObjectCount()
{
    return g_liveObjects.load();
}

void StopServer()
{
    SetExiting();
    RequestStop();
}

void RunServer(CMessageLoop* loop)
{
    const int idleSeconds = CRemoteRuntime::SettingAsInt("Zephrin.IdleExit", 30);
    {
        std::lock_guard lock(g_runMutex);
        g_loop = loop;
        if (g_stopRequested && loop)
            loop->Quit();
    }
    CRemoteRuntime::ActivateAdapter();
    // IceGrid stops a server through its Process facet, which shuts the communicator down: that ends the
    // loop like a service stop (without it the node would kill the server after its deactivation time-out).
    auto communicator = CRemoteRuntime::Communicator();
    std::thread shutdownWatch(
        [communicator]
        {
            communicator->waitForShutdown();
            StopServer();
        });
    if (loop)
    {
        constexpr unsigned kIdleTimer = 0xFFFF0001u;
        loop->SetTimer(kIdleTimer, std::chrono::seconds(idleSeconds),
                       [loop]
                       {
                           if (!g_everCreated && ServerLockCount() == 0)
                           {
                               SetExiting();
                               loop->Quit();
                           }
                           loop->KillTimer(kIdleTimer);
                       });
        loop->Run();
        loop->KillTimer(kIdleTimer);
    }
    else
    {
        std::unique_lock lock(g_runMutex);
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(idleSeconds);
        while (!g_stopRequested)
        {
            if (!g_everCreated && ServerLockCount() == 0)
            {
                if (g_runCv.wait_until(lock, idleUntil,
                                       [] { return g_stopRequested || g_everCreated.load(); }))
                    continue;
                SetExiting();
                break;
            }
            g_runCv.wait(lock, [] { return g_stopRequested; });
        }
    }
    SetExiting();
    {
        std::lock_guard lock(g_runMutex);
        g_loop = nullptr;
    }
    // Ends the watch when the server ended by itself. The shutdown waits for the links to close, whose
    // callbacks run on the apartment: join in the modal form.
    communicator->shutdown();
    (void)Modal(
        [&]
        {
            shutdownWatch.join();
            return S_OK;
        });
}

std::shared_ptr<Ice::ObjectPrx> ExportObject(CObjectFacets object)
{
    const std::string name = Ice::generateUUID();
    {
        std::lock_guard lock(g_mutex);
        g_objects[name] = ServedObject{object, nullptr, false};
    }
    return AddToAdapter(name, object, std::make_shared<CObjectControl>());
}

void UnexportObject(const std::shared_ptr<Ice::ObjectPrx>& object)
{
    if (object)
        DestroyObject(object->ice_getIdentity().name);
}

std::shared_ptr<Ice::ObjectPrx> BindSinkToCaller(const std::shared_ptr<Ice::ObjectPrx>& sink,
                                                 const Ice::Current& current)
{
    if (!sink)
        return nullptr;
    const int timeout = CRemoteRuntime::SettingAsInt("Zephrin.SinkTimeout", 5000);
    auto bound = current.con
                     ? current.con->createProxy(sink->ice_getIdentity())->ice_facet(sink->ice_getFacet())
                     : sink;
    return bound->ice_invocationTimeout(timeout);
}
} // namespace zp::remote
