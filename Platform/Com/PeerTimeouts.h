// A process-wide note of peers outside the remoting layer (units reached by device calls) whose call went
// unanswered until its time-out, for the host to act on: the central server stops calling such a unit until
// its keeper reaches it again. The drivers run in libraries of their own, so the note lives here, in the
// shared library that every class library and its host have in common. Any thread.
#pragma once

#include <functional>
#include <string>

namespace zp::com
{
// The listener is called on the thread of the call that timed out, with the peer's address as the call
// named it; it must not block. An empty listener (the default) drops the notes.
using PeerTimeoutListener = std::function<void(const std::string& address)>;
void SetPeerTimeoutListener(PeerTimeoutListener listener);
void NotePeerTimeout(const std::string& address);
} // namespace zp::com
