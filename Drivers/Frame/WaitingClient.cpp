/*
 * Wraps an RPC client in a second CLIENT whose operation table forwards to the first. Calls go
 * through RunBlockingCall and are counted while in flight; the other operations forward directly,
 * except destroy. The count and the destroy flag decide who frees the pair: destroy itself when
 * idle, otherwise the last call to return.
 */
#include "Drivers/Frame/WaitingClient.h"

#include "Com/ThreadWait.h"

#include <mutex>
#include <new>

namespace zp::driver
{
namespace
{
// The client handed out is the first member, so that the operations find the rest from it.
struct CWaitingClient
{
    CLIENT outer{};
    CLIENT* inner = nullptr;
    std::mutex callLock;  // held for the whole of one call on inner
    std::mutex stateLock; // guards callsInFlight and destroyWanted
    int callsInFlight = 0;
    bool destroyWanted = false;
};

CWaitingClient* WaitingOf(CLIENT* client)
{
    // Set by MakeWaitingClient.
    return static_cast<CWaitingClient*>(client->cl_private);
}

void DestroyWaiting(CWaitingClient* w)
{
    clnt_destroy(w->inner);
    delete w;
}

clnt_stat WaitingCall(CLIENT* client, rpcproc_t proc, xdrproc_t xargs, void* args, xdrproc_t xres, void* res,
                      timeval timeout)
{
    CWaitingClient* w = WaitingOf(client);
    {
        // Counted before callLock is sought, so a call still queued behind another also keeps the
        // wrapper alive.
        std::lock_guard lock(w->stateLock);
        ++w->callsInFlight;
    }
    clnt_stat stat = RPC_FAILED;
    zp::com::RunBlockingCall("device call",
                             [&]
                             {
                                 // Locked inside the lambda, by the thread that makes the call.
                                 // Held across the wait instead, it would deadlock a call admitted
                                 // on the waiting thread.
                                 std::lock_guard call(w->callLock);
                                 stat = w->inner->cl_ops->cl_call(w->inner, proc, xargs, args, xres, res,
                                                                  timeout);
                             });
    bool destroy = false;
    {
        std::lock_guard lock(w->stateLock);
        // With two calls in flight and destroy wanted, the first return lowers the count to 1 and
        // leaves; the second reaches 0 and destroys, after the lock is released, since deleting w
        // also ends stateLock.
        destroy = --w->callsInFlight == 0 && w->destroyWanted;
    }
    if (destroy)
        DestroyWaiting(w);
    return stat;
}

void WaitingAbort(CLIENT* client)
{
    CLIENT* inner = WaitingOf(client)->inner;
    inner->cl_ops->cl_abort(inner);
}

void WaitingGetErr(CLIENT* client, rpc_err* error)
{
    CLIENT* inner = WaitingOf(client)->inner;
    inner->cl_ops->cl_geterr(inner, error);
}

bool_t WaitingFreeRes(CLIENT* client, xdrproc_t xres, void* res)
{
    CLIENT* inner = WaitingOf(client)->inner;
    return inner->cl_ops->cl_freeres(inner, xres, res);
}

bool_t WaitingControl(CLIENT* client, u_int request, void* info)
{
    CLIENT* inner = WaitingOf(client)->inner;
    return inner->cl_ops->cl_control(inner, request, info);
}

void WaitingDestroy(CLIENT* client)
{
    CWaitingClient* w = WaitingOf(client);
    {
        std::lock_guard lock(w->stateLock);
        if (w->callsInFlight > 0)
        {
            w->destroyWanted = true; // the last call in flight destroys it
            return;
        }
    }
    DestroyWaiting(w);
}

// Positional, so the order must follow clnt_ops: destroy comes before control.
CLIENT::clnt_ops g_waitingOps = {WaitingCall,    WaitingAbort,   WaitingGetErr,
                                 WaitingFreeRes, WaitingDestroy, WaitingControl};
} // namespace

CLIENT* MakeWaitingClient(CLIENT* inner)
{
    if (!inner)
        return nullptr;
    auto* w = new (std::nothrow) CWaitingClient;
    if (!w)
    {
        // Ownership of inner has already passed, so returning without this would leak it.
        clnt_destroy(inner);
        return nullptr;
    }
    w->inner = inner;
    w->outer.cl_auth = inner->cl_auth;
    w->outer.cl_ops = &g_waitingOps;
    w->outer.cl_private = w;
    w->outer.cl_netid = inner->cl_netid;
    w->outer.cl_tp = inner->cl_tp;
    return &w->outer;
}
} // namespace zp::driver
