#include "Interfaces/Device/CRpcConnectionSet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstring>
#include <utility>

namespace zp::device
{
namespace
{
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr u_int kReplyHeaderRoom = 64; // reply header words and a mismatch range

constexpr u_int kMaxAuthBody = 400; // RFC 5531's MAX_AUTH_BYTES

// An opaque_auth of the call header: its flavour and body.
struct OpaqueAuth
{
    u_int flavor = 0;
    u_int length = 0;
    char body[kMaxAuthBody];
};

bool ReadOpaqueAuth(XDR* xdrs, OpaqueAuth& auth)
{
    if (!xdr_u_int(xdrs, &auth.flavor) || !xdr_u_int(xdrs, &auth.length) || auth.length > kMaxAuthBody)
        return false;
    return auth.length == 0 || xdr_opaque(xdrs, auth.body, auth.length);
}

// The auth_stat a call's credential is refused with, 0 (AUTH_OK) when it is taken. The same as the library's
// UDP transport answers: AUTH_NONE whatever its body, AUTH_SYS when its body decodes within its length
// (else AUTH_BADCRED), every other flavour AUTH_REJECTEDCRED. No program of ours looks at the caller's
// identity, so nothing more is checked.
u_int CredentialRefusal(OpaqueAuth& credential)
{
    constexpr u_int kAuthOk = 0, kAuthBadCred = 1, kAuthRejectedCred = 2;
    if (credential.flavor == AUTH_NONE)
        return kAuthOk;
    if (credential.flavor != AUTH_SYS)
        return kAuthRejectedCred;
    XDR in;
    xdrmem_create(&in, credential.body, credential.length, XDR_DECODE);
    authunix_parms parms{};
    const bool decoded = xdr_authunix_parms(&in, &parms);
    in.x_op = XDR_FREE; // what the decoder allocated, also after a failure
    (void)xdr_authunix_parms(&in, &parms);
    xdr_destroy(&in);
    return decoded ? kAuthOk : kAuthBadCred;
}

// MSG_DENIED with AUTH_ERROR: the answer to a call whose credential is refused.
void EncodeAuthError(std::uint32_t ulXid, u_int ulAuthStat, std::vector<char>& out)
{
    out.resize(5 * 4);
    const std::uint32_t words[] = {ulXid, 1 /* REPLY */, 1 /* MSG_DENIED */, 1 /* AUTH_ERROR */, ulAuthStat};
    for (std::size_t i = 0; i < 5; ++i)
    {
        const std::uint32_t w = htonl(words[i]);
        std::memcpy(out.data() + 4 * i, &w, 4);
    }
}

// Encodes the accepted reply of action into out; false when the result does not encode.
bool EncodeReply(const RpcCall& call, RpcAction action, const RpcReply& reply, std::vector<char>& out)
{
    u_int cbResult = 0;
    if (action == RpcAction::Reply && reply.xdrResult)
        cbResult = static_cast<u_int>(
            std::min<u_long>(xdr_sizeof(reply.xdrResult, const_cast<void*>(reply.pResult)), kMaxRpcRecord));
    out.assign(kReplyHeaderRoom + cbResult, 0);
    XDR xo;
    xdrmem_create(&xo, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    u_int words[] = {call.ulXid, 1 /* REPLY */, 0 /* MSG_ACCEPTED */, 0 /* AUTH_NONE */, 0};
    bool ok = true;
    for (u_int& w : words)
        ok = ok && xdr_u_int(&xo, &w);
    u_int stat = 0;
    switch (action)
    {
    case RpcAction::Reply:
        stat = 0;
        break;
    case RpcAction::ProgUnavail:
        stat = 1;
        break;
    case RpcAction::ProgMismatch:
        stat = 2;
        break;
    case RpcAction::NoProc:
        stat = 3;
        break;
    case RpcAction::GarbageArgs:
        stat = 4;
        break;
    case RpcAction::Silent:
    case RpcAction::Close:
        break;
    }
    ok = ok && xdr_u_int(&xo, &stat);
    if (action == RpcAction::ProgMismatch)
    {
        u_int low = 1, high = 1;
        ok = ok && xdr_u_int(&xo, &low) && xdr_u_int(&xo, &high);
    }
    if (action == RpcAction::Reply && reply.xdrResult)
        ok = ok && reply.xdrResult(&xo, const_cast<void*>(reply.pResult), 0);
    out.resize(xdr_getpos(&xo));
    xdr_destroy(&xo);
    return ok;
}

// SYSTEM_ERR: what a caller gets when its result cannot be encoded.
void EncodeSystemError(std::uint32_t ulXid, std::vector<char>& out)
{
    out.resize(6 * 4);
    const std::uint32_t words[] = {ulXid, 1, 0, 0, 0, 5 /* SYSTEM_ERR */};
    for (std::size_t i = 0; i < 6; ++i)
    {
        const std::uint32_t w = htonl(words[i]);
        std::memcpy(out.data() + 4 * i, &w, 4);
    }
}

// The record-marked reply to one call record (the record mark removed), appended to out; nothing for a
// call the handler leaves unanswered. False when the connection is to be closed: not a call, the handler
// said Close, or a reply above the record limit.
bool AnswerRecord(const std::vector<char>& record, const std::string& strPeer, const RpcHandler& handler,
                  std::vector<char>& out)
{
    XDR in;
    xdrmem_create(&in, const_cast<char*>(record.data()), static_cast<u_int>(record.size()), XDR_DECODE);
    RpcCall call;
    call.strPeer = strPeer;
    u_int direction = 0, rpcvers = 0;
    OpaqueAuth credential, verifier;
    const bool headerOk = xdr_u_int(&in, &call.ulXid) && xdr_u_int(&in, &direction) && direction == 0 &&
                          xdr_u_int(&in, &rpcvers) && rpcvers == 2 && xdr_u_int(&in, &call.ulProgram) &&
                          xdr_u_int(&in, &call.ulVersion) && xdr_u_int(&in, &call.ulProc) &&
                          ReadOpaqueAuth(&in, credential) && ReadOpaqueAuth(&in, verifier);
    const u_int at = xdr_getpos(&in);
    xdr_destroy(&in);
    if (!headerOk)
        return false;
    call.pArgs = record.data() + at;
    call.cbArgs = record.size() - at;

    std::vector<char> body;
    // The credential is judged before the program is looked up, as the library's transports do.
    if (const u_int refusal = CredentialRefusal(credential); refusal != 0)
        EncodeAuthError(call.ulXid, refusal, body);
    else
    {
        RpcReply reply;
        const RpcAction action = handler(call, reply);
        if (action == RpcAction::Silent)
            return true;
        if (action == RpcAction::Close)
            return false;
        if (!EncodeReply(call, action, reply, body))
            EncodeSystemError(call.ulXid, body);
    }
    if (body.size() > kMaxRpcRecord)
        return false;
    const std::uint32_t mark = htonl(0x80000000u | static_cast<std::uint32_t>(body.size()));
    const char* pMark = reinterpret_cast<const char*>(&mark);
    out.insert(out.end(), pMark, pMark + 4);
    out.insert(out.end(), body.begin(), body.end());
    return true;
}
} // namespace

void CRpcConnectionSet::Accept(int listenFd)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // A reply goes out in one write; a caller's delayed acknowledgement must not hold a reply's tail.
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    char text[INET_ADDRSTRLEN] = {};
    if (peer.sin_family == AF_INET)
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    c->strPeer = text;
    c->lastProgress = Clock::now();
    m_connections.push_back(std::move(c));
}

void CRpcConnectionSet::AppendPollFds(std::vector<pollfd>& fds) const
{
    // While a reply waits for room, the caller's next calls wait in the socket.
    for (const auto& c : m_connections)
        fds.push_back({c->fd, static_cast<short>(c->out.empty() ? POLLIN : POLLOUT), 0});
}

int CRpcConnectionSet::PollTimeoutMs() const
{
    const Clock::time_point now = Clock::now();
    int timeout = -1;
    for (const auto& c : m_connections)
    {
        if (!c->Busy())
            continue;
        const auto due = c->lastProgress + std::chrono::milliseconds(kRpcStallLimitMs);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        const int ms = static_cast<int>(std::clamp<long long>(left, 0, kRpcStallLimitMs));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

bool CRpcConnectionSet::Flush(Connection& c)
{
    while (c.outAt < c.out.size())
    {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        c.outAt += static_cast<std::size_t>(n);
        c.lastProgress = Clock::now();
    }
    c.out.clear();
    c.outAt = 0;
    return true;
}

bool CRpcConnectionSet::AnswerPending(Connection& c, const RpcHandler& handler)
{
    std::size_t at = 0;
    bool ok = true;
    bool answered = false;
    // One reply in flight at a time: the next call is taken once the last reply has left.
    while (ok && c.out.empty() && c.pending.size() - at >= 4)
    {
        std::uint32_t word;
        std::memcpy(&word, c.pending.data() + at, 4);
        word = ntohl(word);
        const bool last = (word & 0x80000000u) != 0;
        const std::size_t length = word & 0x7FFFFFFFu;
        if (c.record.size() + length > kMaxRpcRecord)
            return false; // refused as soon as it is announced, before any of it is kept
        if (c.pending.size() - at - 4 < length)
            break;
        const auto fragment = c.pending.begin() + static_cast<std::ptrdiff_t>(at + 4);
        c.record.insert(c.record.end(), fragment, fragment + static_cast<std::ptrdiff_t>(length));
        at += 4 + length;
        if (last)
        {
            ok = AnswerRecord(c.record, c.strPeer, handler, c.out) && Flush(c);
            c.record.clear();
            answered = true;
        }
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(at));
    // Measured after the calls were answered: a slow handler is not the caller's stall.
    if (answered)
        c.lastProgress = Clock::now();
    return ok;
}

bool CRpcConnectionSet::Advance(Connection& c, const RpcHandler& handler)
{
    if (!Flush(c) || !AnswerPending(c, handler))
        return false;
    if (!c.out.empty())
        return true;
    const std::size_t had = c.pending.size();
    c.pending.resize(had + kReadChunk);
    ssize_t n;
    do
        n = ::recv(c.fd, c.pending.data() + had, kReadChunk, 0);
    while (n < 0 && errno == EINTR);
    c.pending.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    c.lastProgress = Clock::now();
    return AnswerPending(c, handler);
}

void CRpcConnectionSet::Serve(const std::vector<pollfd>& fds, std::size_t first, const RpcHandler& handler)
{
    for (std::size_t i = 0; i < m_connections.size() && first + i < fds.size(); ++i)
    {
        Connection& c = *m_connections[i];
        if (fds[first + i].fd == c.fd && fds[first + i].revents && !Advance(c, handler))
            c.bDone = true;
    }
    const auto limit = std::chrono::milliseconds(kRpcStallLimitMs);
    for (const auto& c : m_connections)
    {
        if (c->bDone || !c->Busy() || Clock::now() - c->lastProgress < limit)
            continue;
        // Its bytes (or room for its reply) may have come while another caller's call was answered; only
        // no progress at all is a stall.
        if (!Advance(*c, handler) || Clock::now() - c->lastProgress >= limit)
            c->bDone = true;
    }
    std::erase_if(m_connections,
                  [](const std::unique_ptr<Connection>& c)
                  {
                      if (c->bDone)
                          ::close(c->fd);
                      return c->bDone;
                  });
}

void CRpcConnectionSet::CloseAll()
{
    for (const auto& c : m_connections)
        ::close(c->fd);
    m_connections.clear();
}
} // namespace zp::device
