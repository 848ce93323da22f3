// The connection keepers' threads of the process. A keeper ends on its own once told to (its unit's
// shutdown event); the registry joins the keepers that have ended whenever a keeper starts or the caller
// asks, never waiting for one that still runs, and joins all of them at the server's stop, after every
// keeper has been told to end.
#pragma once

#include <cstddef>
#include <functional>

namespace zp::server
{
// Starts `body` on a thread of its own (ended keepers are joined first).
void start_keeper_thread(std::function<void()> body);
// Joins the keepers whose body has returned; never waits for a running one.
void join_ended_keeper_threads();
// Joins every keeper, waiting for those that still run (the caller has told them to end).
void join_all_keeper_threads();
// The keepers whose body has not returned yet.
std::size_t running_keeper_threads();
} // namespace zp::server
