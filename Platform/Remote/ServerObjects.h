// The objects a process serves: class objects registered by class id (the well-known objects
// ClassFactory/{CLSID} that IceGrid locates), the objects they make, their lifetime and the process's lock
// count.
//
// Lifetime of an object made for a client:
//   created (CreateInstance, one lock) --Release from the client--------------> destroyed (lock given back)
//                                     --the client's connection closes or goes silent (heartbeats)--^
// A server process runs until its lock count falls to 0 (then it refuses new creations, which the client
// retries against a new process) or, when nothing was ever created, until the idle time has passed.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Ice
{
class Object;
class ObjectPrx;
struct Current;
} // namespace Ice

namespace zp::remote
{
class CMessageLoop;

// A COM object as the layer serves it: one servant per interface, by interface (facet) name, and what to
// do when the object is destroyed (its final release).
struct CObjectFacets
{
    std::map<std::string, std::shared_ptr<Ice::Object>> facets;
    std::function<void()> destroyed;
};

// Makes one new object; S_OK and the facets, or a failure code.
using ObjectMaker = std::function<HRESULT(CObjectFacets& made)>;

inline constexpr HRESULT CO_E_OBJISREG = static_cast<HRESULT>(0x800401FBu);
inline constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FCu);

// Registers the class object for a class id (REGCLS_MULTIPLEUSE). Call before RunServer. cookie may be null.
HRESULT CoRegisterClassObject(REFCLSID clsid, ObjectMaker maker, DWORD* cookie) noexcept;
HRESULT CoRevokeClassObject(DWORD cookie);

// The lock count: one per live object made for a client and per LockServer(TRUE). When it falls to 0 the
// server stops taking creations and its message loop ends.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();
ULONG ServerLockCount();
// How many objects made by class objects are alive (for diagnostics and tests).
long LiveObjectCount();

// Serves the registered classes on the apartment's message loop (or, multithreaded, on the pool) until the
// lock count falls to 0 or, when nothing was created, until Zephrin.IdleExit seconds (default 30) pass.
// The loop may be null for a multithreaded server. Main thread.
void RunServer(CMessageLoop* loop);
// Ends RunServer at once (a service stop).
void StopServer();

// Serves an object that no class object made (a client's sink, an object handed out by another object).
// It is not counted in the lock count and lives until UnexportObject or CRemoteRuntime::Uninitialize.
std::shared_ptr<Ice::ObjectPrx> ExportObject(CObjectFacets object);
void UnexportObject(const std::shared_ptr<Ice::ObjectPrx>& object);

// A sink proxy received as an argument, bound to the caller's connection (so that a client needs no
// listening endpoint) and with the sink time-out (Zephrin.SinkTimeout ms, default 5000), so that a dead or
// stuck client cannot stall the server. Collocated callers keep the proxy as it came, with the time-out.
std::shared_ptr<Ice::ObjectPrx> BindSinkToCaller(const std::shared_ptr<Ice::ObjectPrx>& sink,
                                                 const Ice::Current& current);

namespace detail
{
// Internal to the run time (CRemoteRuntime::Uninitialize, once the communicator is destroyed): ends every
// object still served, as if its client's link had closed, so that their final releases run while the process
// still stands rather than in the destructors of static objects at exit.
void ReleaseServedObjects();

// Internal to Modal: true when a synchronous call on `proxy` made on the calling thread runs right there,
// through the dispatcher, without a thread of Ice's in between. That is the case for an object this process
// serves (one of the layer's own, with its identity) on the run time's apartment thread, called collocated:
// twoway, without an invocation time-out, router or fixed link, through this process's communicator and with
// the adapter's own endpoints, adapter id or none. Anything else is false, which is always safe.
bool ServedInlineHere(const std::shared_ptr<Ice::ObjectPrx>& proxy);
} // namespace detail
} // namespace zp::remote
