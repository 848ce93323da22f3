// A unit's RPC client whose calls wait the way the owner's thread waits on an outgoing call
// (zp::com::RunBlockingCall): on the central server's apartment thread each call runs on a call thread while
// the apartment serves the calls its message filter admits, so that a unit or card that stops answering holds
// only the method that called it, never every other unit's work for the call time-out.
//
// The client answers in place of the one it wraps for every clnt_* operation. Its calls run one at a time
// (the client's own lock, held by the thread that makes the call), so that a call that the wait admitted and
// that reaches the same unit program waits for the one in flight instead of mixing with it. A client
// destroyed while a call on it is in flight (an admitted method that closes the link during the wait) is
// destroyed when that call has returned; until then the call keeps its connection and its buffers.
//
// Threads: any; clnt_control and clnt_geterr are not serialised (they are made by the owner between calls).
#pragma once

#include <rpc/rpc.h>

namespace zp::driver
{
// Takes `inner` over and answers the client that stands for it; null gives null.
[[nodiscard]] CLIENT* MakeWaitingClient(CLIENT* inner);
} // namespace zp::driver
