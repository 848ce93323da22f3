// The accepted ONC RPC connections of one serving thread, read without blocking: record marking, the call
// header, and a reply written by a handler. The owner's poll loop watches the descriptors and hands back
// the ready ones; no call of the set waits for a caller's bytes, so a caller that stalls inside a record
// holds up nobody else on the thread.
//
// Replies are written without blocking too; while one waits for room, the connection's next calls wait.
// A connection is dropped when it closes, sends something that is not a call, announces a record above
// kMaxRpcRecord (at once, before any of it arrives), or makes no progress for kRpcStallLimitMs inside a
// record (part of a record mark or of a record) or with a reply it does not read. A connection that is
// quiet between records stays open as long as the caller likes.
//
// A call whose credential is neither AUTH_NONE nor a well-formed AUTH_SYS is answered MSG_DENIED / AUTH_ERROR
// (AUTH_REJECTEDCRED, or AUTH_BADCRED for an AUTH_SYS body that does not decode); the handler never sees it.
#pragma once

#include "Com/Types.h" // before the RPC headers, which define TRUE and FALSE

#include <rpc/xdr.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pollfd;

namespace zp::device
{
struct RpcCall
{
    std::uint32_t ulXid = 0;
    std::uint32_t ulProgram = 0;
    std::uint32_t ulVersion = 0;
    std::uint32_t ulProc = 0;
    const char* pArgs = nullptr; // XDR bytes of the argument, valid during the handler
    std::size_t cbArgs = 0;
    std::string strPeer; // dotted address of the caller
};

// What the handler wants done with a call.
enum class RpcAction
{
    Reply,        // send an accepted reply; the handler has encoded the result with the given routine
    NoProc,       // PROC_UNAVAIL
    ProgUnavail,  // PROG_UNAVAIL
    ProgMismatch, // PROG_MISMATCH: only version 1 is served
    GarbageArgs,  // GARBAGE_ARGS
    Silent,       // send nothing: the caller times out
    Close,        // close the connection without an answer
};

struct RpcReply
{
    xdrproc_t xdrResult = nullptr; // null: empty result (void)
    const void* pResult = nullptr;
    // Owns what pResult points into, when the handler's own storage would not outlive it; released once
    // the reply has been encoded.
    std::shared_ptr<void> pStorage = nullptr;
};

using RpcHandler = std::function<RpcAction(const RpcCall&, RpcReply&)>;

// A call record larger than this is not one of ours.
constexpr std::size_t kMaxRpcRecord = 1 << 20;
// How long a caller may leave a record (or a reply it does not read) unfinished before it is dropped.
constexpr int kRpcStallLimitMs = 2000;

class CRpcConnectionSet
{
public:
    CRpcConnectionSet() = default;
    ~CRpcConnectionSet() { CloseAll(); }
    CRpcConnectionSet(const CRpcConnectionSet&) = delete;
    CRpcConnectionSet& operator=(const CRpcConnectionSet&) = delete;

    // Takes one pending connection of listenFd (nothing when there is none).
    void Accept(int listenFd);
    // Appends one entry per connection, in the order Serve expects them back.
    void AppendPollFds(std::vector<pollfd>& fds) const;
    // Milliseconds until the next stalled connection is due to be dropped; -1 when none is inside a record
    // or has a reply waiting.
    int PollTimeoutMs() const;
    // Serves the connections of fds[first...] (as appended by AppendPollFds and polled): reads what each has
    // sent, answers each complete call through handler, then drops the connections that are done or stalled.
    void Serve(const std::vector<pollfd>& fds, std::size_t first, const RpcHandler& handler);
    void CloseAll();
    // The connections open now.
    std::size_t Count() const { return m_connections.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection
    {
        int fd = -1;
        std::string strPeer;
        std::vector<char> pending; // bytes read and not yet taken into a record (mark and fragment)
        std::vector<char> record;  // the fragments of the record so far
        std::vector<char> out;     // the reply being written, from outAt
        std::size_t outAt = 0;
        Clock::time_point lastProgress; // the last byte read or written, or call answered
        bool bDone = false;

        bool Busy() const { return !pending.empty() || !record.empty() || !out.empty(); }
    };
    // Each false when the connection is to be dropped. Flush writes what the socket takes of the reply;
    // AnswerPending answers the complete calls of pending while no reply waits; Advance does both and
    // reads what is there once no reply waits.
    static bool Flush(Connection& c);
    static bool AnswerPending(Connection& c, const RpcHandler& handler);
    static bool Advance(Connection& c, const RpcHandler& handler);
    std::vector<std::unique_ptr<Connection>> m_connections;
};
} // namespace zp::device
