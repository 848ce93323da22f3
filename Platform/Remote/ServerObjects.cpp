// Class objects, the object table and the lock count.
#include "Remote/ServerObjects.h"

#include "Remote/Apartment.h"
#include "Remote/CallInterceptor.h"
#include "Remote/LinkLossNotice.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"

#include "Log/Log.h"
#include "ZpRemote.h"

#include <Ice/Communicator.h>
#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/Endpoint.h>
#include <Ice/Exception.h>
#include <Ice/Identity.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <Ice/ServantLocator.h>
#include <Ice/UUID.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zp::remote
{
namespace
{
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

// Everything the process serves, grouped by the mutex that guards it. Lock order: table.mutex, then
// nothing (servants are destroyed outside it); locks.mutex and run.mutex are leaf locks.
struct ServerState
{
    struct Table // guarded by mutex
    {
        std::mutex mutex;
        std::unordered_map<std::string, ServedObject> objects;       // by identity name
        std::unordered_map<Ice::Connection*, Link> links;            // by the client's link
        int collocatedLocks = 0;                                     // LockServer(TRUE) from this process
        std::map<DWORD, std::pair<CLSID, std::string>> classObjects; // cookie -> class id, identity name
        DWORD nextCookie = 1;
    } table;

    // The lock count and the exiting flag change together: a creation either takes its lock before the
    // count falls to 0, or is refused.
    struct Locks // guarded by mutex
    {
        std::mutex mutex;
        long count = 0;
        bool exiting = false;
    } locks;

    // RunServer's wake-up: the loop to quit, or (multithreaded) the condition to signal.
    struct Run // guarded by mutex; cv waits on it
    {
        std::mutex mutex;
        std::condition_variable cv;
        CMessageLoop* loop = nullptr;
        bool stopRequested = false;
    } run;

    // Read without a lock.
    std::atomic<long> liveObjects{0};
    std::atomic<bool> everCreated{false};
};
ServerState g_server;

// The notices that objects gone with their client's link left (LinkLossNotice.h), by identity name. Leaf
// lock.
struct LinkLossNotices // guarded by mutex
{
    struct Entry
    {
        std::map<std::string, std::shared_ptr<Ice::Object>> facets;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> byName;
    std::deque<std::string> order;                  // oldest first; may name notices gone already
    std::weak_ptr<Ice::ObjectAdapter> locatorAdded; // the adapter that asks them
} g_linkLossNotices;

// The object whose destroyed hook runs on this thread because its client's link was lost, else null.
thread_local const std::string* t_objectOfLostLink = nullptr;

bool Exiting()
{
    std::lock_guard lock(g_server.locks.mutex);
    return g_server.locks.exiting;
}

void SetExiting()
{
    std::lock_guard lock(g_server.locks.mutex);
    g_server.locks.exiting = true;
}

// Takes one lock unless the server is on its way out.
bool TryAddRefServerProcess()
{
    std::lock_guard lock(g_server.locks.mutex);
    if (g_server.locks.exiting)
        return false;
    ++g_server.locks.count;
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

void RequestStop()
{
    {
        std::lock_guard lock(g_server.run.mutex);
        g_server.run.stopRequested = true;
        if (g_server.run.loop)
            g_server.run.loop->Quit();
    }
    g_server.run.cv.notify_all();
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
// linkLost: it goes because its client's link was lost (its hook may leave a notice).
void DestroyObject(const std::string& name, bool linkLost = false)
{
    ServedObject gone;
    {
        std::lock_guard lock(g_server.table.mutex);
        auto it = g_server.table.objects.find(name);
        if (it == g_server.table.objects.end())
            return;
        gone = std::move(it->second);
        g_server.table.objects.erase(it);
        if (gone.connection)
        {
            auto c = g_server.table.links.find(gone.connection);
            if (c != g_server.table.links.end())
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
    {
        // Scoped to this object: a hook that destroys other objects leaves no notice for them.
        const std::string* outer = t_objectOfLostLink;
        t_objectOfLostLink = linkLost ? &name : nullptr;
        RunDestroyed(gone.object);
        t_objectOfLostLink = outer;
    }
    gone.object.facets.clear();
    if (gone.counted)
    {
        --g_server.liveObjects;
        CoReleaseServerProcess();
    }
}

// lost: the link was lost (closed under its client, or silent), not closed in order by either side.
void ConnectionClosed(Ice::Connection* connection, bool lost)
{
    Link link;
    {
        std::lock_guard lock(g_server.table.mutex);
        if (auto it = g_server.table.links.find(connection); it != g_server.table.links.end())
        {
            link = std::move(it->second);
            g_server.table.links.erase(it);
        }
    }
    const auto& names = link.objects;
    const int locks = link.locks;
    for (const auto& name : names)
        DestroyObject(name, lost);
    for (int i = 0; i < locks; ++i)
        CoReleaseServerProcess();
}

// Why a link closed: lost (the client died, the watch or ACM closed it for its silence, the network broke),
// or in order (the client's own close, as at its exit, or this process's shutdown).
bool LinkWasLost(const std::shared_ptr<Ice::Connection>& connection)
{
    try
    {
        connection->throwException();
    }
    catch (const Ice::CloseConnectionException&)
    {
        return false;
    }
    catch (const Ice::ConnectionManuallyClosedException& e)
    {
        return !e.graceful; // the watch closes a silent peer forcefully
    }
    catch (const Ice::CommunicatorDestroyedException&)
    {
        return false;
    }
    catch (const Ice::ObjectAdapterDeactivatedException&)
    {
        return false;
    }
    catch (...)
    {
        return true;
    }
    return false;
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
        std::lock_guard lock(g_server.table.mutex);
        auto [it, added] = g_server.table.links.try_emplace(key);
        if (added)
            it->second.connection = current.con;
        first = added;
    }
    if (first)
        current.con->setCloseCallback([key](const std::shared_ptr<Ice::Connection>& c)
                                      { ConnectionClosed(key, LinkWasLost(c)); });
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
        ++g_server.liveObjects;
        g_server.everCreated = true;
        bool linkClosed = false;
        {
            std::lock_guard lock(g_server.table.mutex);
            g_server.table.objects[name] = ServedObject{made, connection, true};
            if (connection)
            {
                auto it = g_server.table.links.find(connection);
                linkClosed = it == g_server.table.links.end();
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
            g_server.everCreated = true;
            bool linkClosed = false;
            {
                std::lock_guard guard(g_server.table.mutex);
                if (!connection)
                    ++g_server.table.collocatedLocks;
                else if (auto it = g_server.table.links.find(connection); it != g_server.table.links.end())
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
            std::lock_guard guard(g_server.table.mutex);
            int* held = &g_server.table.collocatedLocks;
            if (connection)
            {
                auto it = g_server.table.links.find(connection);
                held = it == g_server.table.links.end() ? nullptr : &it->second.locks;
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
        std::lock_guard lock(g_server.table.mutex);
        const DWORD c = g_server.table.nextCookie++;
        g_server.table.classObjects[c] = {clsid, name};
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
        std::lock_guard lock(g_server.table.mutex);
        auto it = g_server.table.classObjects.find(cookie);
        if (it == g_server.table.classObjects.end())
            return CO_E_OBJNOTREG;
        name = it->second.second;
        g_server.table.classObjects.erase(it);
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

void detail::ReleaseServedObjects()
{
    std::vector<Ice::Connection*> links;
    std::vector<std::string> names;
    {
        std::lock_guard lock(g_server.table.mutex);
        for (const auto& [connection, link] : g_server.table.links)
            links.push_back(connection);
        for (const auto& [name, served] : g_server.table.objects)
            names.push_back(name);
    }
    for (Ice::Connection* connection : links)
        ConnectionClosed(connection, false);
    // What is left: objects of collocated callers and exported ones.
    for (const std::string& name : names)
        DestroyObject(name);
    decltype(g_linkLossNotices.byName) notices;
    {
        std::lock_guard lock(g_linkLossNotices.mutex);
        notices.swap(g_linkLossNotices.byName);
        g_linkLossNotices.order.clear();
        g_linkLossNotices.locatorAdded.reset();
    }
}

namespace
{
// Asked by the adapter for an identity of the layer's objects that it does not serve: a link-loss notice
// answers its next call, once.
class CLinkLossLocator final : public Ice::ServantLocator
{
public:
    std::shared_ptr<Ice::Object> locate(const Ice::Current& current, std::shared_ptr<void>&) override
    {
        std::shared_ptr<Ice::Object> servant;
        std::lock_guard lock(g_linkLossNotices.mutex);
        auto it = g_linkLossNotices.byName.find(current.id.name);
        if (it == g_linkLossNotices.byName.end())
            return nullptr;
        if (std::chrono::steady_clock::now() >= it->second.until)
        {
            g_linkLossNotices.byName.erase(it);
            return nullptr;
        }
        auto facet = it->second.facets.find(current.facet);
        if (facet == it->second.facets.end())
            return nullptr;
        servant = facet->second;
        // Ice's own checks (a checked cast, a ping of the object) do not take the notice: the client's call
        // does. The servant outlives the entry for this dispatch.
        if (current.operation.rfind("ice_", 0) != 0)
            g_linkLossNotices.byName.erase(it);
        return servant;
    }
    void finished(const Ice::Current&, const std::shared_ptr<Ice::Object>&,
                  const std::shared_ptr<void>&) override
    {
    }
    void deactivate(const std::string&) override {}
};

// Under the notices' lock: the expired ones and, past the bound, the oldest go.
void TrimLinkLossNotices(std::vector<LinkLossNotices::Entry>& gone)
{
    auto& n = g_linkLossNotices;
    const auto now = std::chrono::steady_clock::now();
    while (!n.order.empty())
    {
        auto it = n.byName.find(n.order.front());
        if (it != n.byName.end() && it->second.until > now && n.byName.size() <= kLinkLossNotices)
            break;
        if (it != n.byName.end())
        {
            gone.push_back(std::move(it->second));
            n.byName.erase(it);
        }
        n.order.pop_front();
    }
    // The names of notices taken meanwhile.
    if (n.order.size() > 2 * kLinkLossNotices)
        std::erase_if(n.order, [&](const std::string& name) { return n.byName.count(name) == 0; });
}
} // namespace

bool LeaveLinkLossNotice(std::map<std::string, std::shared_ptr<Ice::Object>> facets)
{
    if (!t_objectOfLostLink || facets.empty())
        return false;
    auto adapter = CRemoteRuntime::Adapter();
    if (!adapter)
        return false;
    const std::string name = *t_objectOfLostLink;
    LinkLossNotices::Entry entry;
    for (auto& [facet, servant] : facets)
        entry.facets[facet] = std::make_shared<CCallInterceptor>(std::move(servant), facet);
    entry.until = std::chrono::steady_clock::now() + kLinkLossNoticeKeep;
    std::vector<LinkLossNotices::Entry> gone; // released outside the lock
    bool addLocator = false;
    {
        std::lock_guard lock(g_linkLossNotices.mutex);
        auto& n = g_linkLossNotices;
        addLocator = n.locatorAdded.lock() != adapter;
        if (addLocator)
            n.locatorAdded = adapter;
        n.byName[name] = std::move(entry);
        n.order.push_back(name);
        TrimLinkLossNotices(gone);
    }
    if (addLocator)
    {
        try
        {
            adapter->addServantLocator(std::make_shared<CLinkLossLocator>(), "o");
        }
        catch (const Ice::AlreadyRegisteredException&)
        {
        }
        catch (const Ice::Exception& e)
        {
            zp::log::Write(zp::log::Level::Error, "remote", "no link-loss notices: %s", e.what());
            return false;
        }
    }
    return true;
}

std::size_t LinkLossNoticeCount()
{
    std::vector<LinkLossNotices::Entry> gone;
    std::lock_guard lock(g_linkLossNotices.mutex);
    TrimLinkLossNotices(gone);
    return g_linkLossNotices.byName.size();
}

namespace
{
// Whether Ice takes `proxy` for a local object of `adapter`, as it tells one: by endpoint, by adapter id, or
// without either by the servant (a client's adapter has no endpoints).
bool IsLocalTo(const std::shared_ptr<Ice::ObjectPrx>& proxy,
               const std::shared_ptr<Ice::ObjectAdapter>& adapter)
{
    // Ice runs a collocated twoway call that has no invocation time-out on the calling thread, through the
    // dispatcher, which runs it inline on the apartment thread (RemoteRuntime.cpp); with a time-out, oneway
    // or not collocated it goes through a thread of Ice's, which would wait for this very thread.
    if (!proxy->ice_isTwoway() || proxy->ice_getInvocationTimeout() > 0 ||
        !proxy->ice_isCollocationOptimized() || proxy->ice_isFixed() || proxy->ice_getRouter() ||
        proxy->ice_getCommunicator() != adapter->getCommunicator())
        return false;
    try
    {
        const Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
        if (!endpoints.empty())
        {
            for (const auto& ours : {adapter->getEndpoints(), adapter->getPublishedEndpoints()})
                for (const auto& mine : ours)
                    for (const auto& theirs : endpoints)
                        if (*mine == *theirs)
                            return true;
            return false;
        }
        const std::string adapterId = proxy->ice_getAdapterId();
        if (!adapterId.empty())
            return adapterId == adapter->getCommunicator()->getProperties()->getProperty(adapter->getName() +
                                                                                         ".AdapterId");
        return adapter->find(proxy->ice_getIdentity()) != nullptr;
    }
    catch (const Ice::Exception&)
    {
        return false; // a deactivated adapter: nothing runs inline any more
    }
}

// The apartment thread's last answer of IsLocalTo, for the proxy object and the adapter it was given: a proxy
// never changes, nor do an adapter's endpoints. Owners compare, so a proxy made after the last one ended
// never passes for it.
struct LocalVerdict
{
    std::weak_ptr<Ice::ObjectPrx> proxy;
    std::weak_ptr<Ice::ObjectAdapter> adapter;
    bool local = false;
};
thread_local LocalVerdict t_lastVerdict;

template <class T> bool SameOwner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}
} // namespace

bool detail::ServedInlineHere(const std::shared_ptr<Ice::ObjectPrx>& proxy)
{
    if (!proxy)
        return false;
    CApartment* apartment = CApartment::Current();
    if (!apartment || apartment != CRemoteRuntime::Apartment() || !apartment->IsApartmentThread())
        return false;
    // One of the objects the layer serves here: identities made in this process.
    const Ice::Identity& id = proxy->ice_getIdentity();
    if (id.category != "o")
        return false;
    {
        std::lock_guard lock(g_server.table.mutex);
        if (g_server.table.objects.find(id.name) == g_server.table.objects.end())
            return false;
    }
    const auto adapter = CRemoteRuntime::Adapter();
    if (!adapter)
        return false;
    if (!SameOwner(t_lastVerdict.proxy, proxy) || !SameOwner(t_lastVerdict.adapter, adapter))
        t_lastVerdict = LocalVerdict{proxy, adapter, IsLocalTo(proxy, adapter)};
    return t_lastVerdict.local;
}

ULONG CoAddRefServerProcess()
{
    std::lock_guard lock(g_server.locks.mutex);
    return static_cast<ULONG>(++g_server.locks.count);
}

ULONG CoReleaseServerProcess()
{
    long count = 0;
    {
        std::lock_guard lock(g_server.locks.mutex);
        count = --g_server.locks.count;
        // From here on creations are refused, so the process can end without losing one.
        if (count == 0)
            g_server.locks.exiting = true;
    }
    if (count == 0)
        RequestStop();
    return static_cast<ULONG>(count < 0 ? 0 : count);
}

ULONG ServerLockCount()
{
    std::lock_guard lock(g_server.locks.mutex);
    return static_cast<ULONG>(g_server.locks.count < 0 ? 0 : g_server.locks.count);
}

long LiveObjectCount()
{
    return g_server.liveObjects.load();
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
        std::lock_guard lock(g_server.run.mutex);
        g_server.run.loop = loop;
        if (g_server.run.stopRequested && loop)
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
                           if (!g_server.everCreated && ServerLockCount() == 0)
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
        std::unique_lock lock(g_server.run.mutex);
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(idleSeconds);
        while (!g_server.run.stopRequested)
        {
            if (!g_server.everCreated && ServerLockCount() == 0)
            {
                if (g_server.run.cv.wait_until(
                        lock, idleUntil,
                        [] { return g_server.run.stopRequested || g_server.everCreated.load(); }))
                    continue;
                SetExiting();
                break;
            }
            g_server.run.cv.wait(lock, [] { return g_server.run.stopRequested; });
        }
    }
    SetExiting();
    {
        std::lock_guard lock(g_server.run.mutex);
        g_server.run.loop = nullptr;
    }
    // Ends the watch when the server ended by itself. The shutdown waits for the links to close, whose
    // callbacks run on the apartment: join in the modal form.
    communicator->shutdown();
    if (const HRESULT hr = PumpWhile(
            [&]
            {
                shutdownWatch.join();
                return S_OK;
            });
        FAILED(hr))
    {
        // No call thread to pump on: joining here could wait on the apartment for ever. The watch touches
        // only the communicator it holds and the process's own state.
        zp::log::Write(zp::log::Level::Error, "remote", "cannot wait for the shutdown: %s",
                       HResultText(hr).c_str());
        if (shutdownWatch.joinable())
            shutdownWatch.detach();
    }
}

std::shared_ptr<Ice::ObjectPrx> ExportObject(CObjectFacets object)
{
    const std::string name = Ice::generateUUID();
    {
        std::lock_guard lock(g_server.table.mutex);
        g_server.table.objects[name] = ServedObject{object, nullptr, false};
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
