// Both dispatchers find a call's program table and document in one process-wide registry (g_registryLock,
// held for the lookup only) and run the handler under the model lock unless the procedure takes it itself.
#include "Simulator/CRpcServerThread.h"

#include "Simulator/CBrackwaterDoc.h"

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/CRpcConnectionSet.h"
#include "Interfaces/Device/DeviceCommon.h"
#include "Interfaces/Device/DevicePrograms.h"

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// What the library's dispatcher finds for a program number: our table and the document it works on.
struct Registered
{
    const SimProgram* pProgram;
    CBrackwaterDoc* pDoc;
};
std::mutex g_registryLock; // guards g_registry
std::map<std::uint32_t, Registered> g_registry;

// Free texts of the put procedures have no maximum on the wire; the decoder would allocate whatever length a
// peer announces before it finds the bytes missing. No field of the model takes more than 1024 characters.
constexpr u_int kMaxTextArgument = 65536;
bool_t BoundedDeviceString(XDR* xdrs, DeviceString* text)
{
    return xdr_string(xdrs, text, kMaxTextArgument);
}

[[noreturn]] void Fatal(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
    ::_exit(1);
}

// A call found in the registry: the program's table, the procedure and its records on the wire.
struct Resolved
{
    Registered reg{};
    const SimProcedure* proc = nullptr; // null for procedure 0
    const zp::device::DeviceProcedure* wire = nullptr;
    xdrproc_t xdrArgument = nullptr;
};

enum class Lookup
{
    Found,
    NoProgram,
    NoProcedure,
};

Lookup Resolve(std::uint32_t ulProgram, std::uint32_t ulProc, Resolved& out)
{
    {
        std::lock_guard guard(g_registryLock);
        const auto it = g_registry.find(ulProgram);
        if (it == g_registry.end())
            return Lookup::NoProgram;
        out.reg = it->second;
    }
    if (ulProc == 0)
        return Lookup::Found;
    for (const SimProcedure& p : out.reg.pProgram->procedures)
        if (p.ulProc == ulProc)
            out.proc = &p;
    out.wire = out.proc ? zp::device::FindDeviceProcedure(out.reg.pProgram->szName, ulProc) : nullptr;
    if (!out.wire)
        return Lookup::NoProcedure;
    out.xdrArgument = out.wire->xdrArgument == ZP_XDRPROC(xdr_DeviceString) ? ZP_XDRPROC(BoundedDeviceString)
                                                                            : out.wire->xdrArgument;
    return Lookup::Found;
}

// Zeroed, suitably aligned room for a procedure's decoded argument and its result. The result's XDR
// allocations go with the room.
class CCallRoom
{
public:
    explicit CCallRoom(const zp::device::DeviceProcedure& wire)
        : m_xdrResult(wire.xdrResult), m_argument(wire.cbArgument / sizeof(std::max_align_t) + 1),
          m_result(wire.cbResult / sizeof(std::max_align_t) + 1)
    {
        std::memset(m_argument.data(), 0, m_argument.size() * sizeof(std::max_align_t));
        std::memset(m_result.data(), 0, m_result.size() * sizeof(std::max_align_t));
    }
    ~CCallRoom() { xdr_free(m_xdrResult, Result()); }
    CCallRoom(const CCallRoom&) = delete;
    CCallRoom& operator=(const CCallRoom&) = delete;

    char* Argument() { return reinterpret_cast<char*>(m_argument.data()); }
    char* Result() { return reinterpret_cast<char*>(m_result.data()); }

private:
    xdrproc_t m_xdrResult;
    std::vector<std::max_align_t> m_argument;
    std::vector<std::max_align_t> m_result;
};

// Runs the procedure's handler on the decoded argument, under the model lock unless it takes it itself.
void RunHandler(const Resolved& call, CCallRoom& room)
{
    const void* pArgument = call.wire->cbArgument ? room.Argument() : nullptr;
    if (call.proc->bOwnLock)
        call.proc->pfnHandler(*call.reg.pDoc, pArgument, room.Result());
    else
    {
        std::lock_guard guard(call.reg.pDoc->m_lock);
        call.proc->pfnHandler(*call.reg.pDoc, pArgument, room.Result());
    }
}

// The dispatcher of UDP calls, through the library: procedure 0 answers at once, an unknown procedure gets
// PROC_UNAVAIL, an argument that does not decode GARBAGE_ARGS, a reply that cannot be sent SYSTEM_ERR.
void DispatchDatagram(svc_req* request, SVCXPRT* xprt)
{
    if (request->rq_proc == 0)
    {
        (void)svc_sendreply(xprt, ZP_XDRPROC(xdr_void), nullptr); // a lost ping is the caller's time-out
        return;
    }
    Resolved call;
    switch (Resolve(static_cast<std::uint32_t>(request->rq_prog),
                    static_cast<std::uint32_t>(request->rq_proc), call))
    {
    case Lookup::NoProgram:
        svcerr_noprog(xprt);
        return;
    case Lookup::NoProcedure:
        svcerr_noproc(xprt);
        return;
    case Lookup::Found:
        break;
    }
    CCallRoom room(*call.wire);
    if (!svc_getargs(xprt, call.xdrArgument, room.Argument()))
    {
        svcerr_decode(xprt);
        (void)svc_freeargs(xprt, call.xdrArgument, room.Argument()); // frees what the failed decode left
        return;
    }
    RunHandler(call, room);
    if (!svc_sendreply(xprt, call.wire->xdrResult, room.Result()))
        svcerr_systemerr(xprt);
    if (!svc_freeargs(xprt, call.xdrArgument, room.Argument()))
        Fatal("unable to free arguments\n");
}

// The dispatcher of TCP calls, whose records the thread reads itself: the answers of the UDP dispatcher,
// and PROG_MISMATCH for a version other than 1 (as the library gives over UDP).
zp::device::RpcAction DispatchStream(const zp::device::RpcCall& request, zp::device::RpcReply& reply)
{
    using zp::device::RpcAction;
    Resolved call;
    const Lookup lookup = Resolve(request.ulProgram, request.ulProc, call);
    if (lookup == Lookup::NoProgram)
        return RpcAction::ProgUnavail;
    if (request.ulVersion != 1)
        return RpcAction::ProgMismatch;
    if (lookup == Lookup::NoProcedure)
        return RpcAction::NoProc;
    if (!call.proc)
        return RpcAction::Reply; // procedure 0: a void result
    auto room = std::make_shared<CCallRoom>(*call.wire);
    XDR in;
    xdrmem_create(&in, const_cast<char*>(request.pArgs), static_cast<u_int>(request.cbArgs), XDR_DECODE);
    const bool decoded = call.xdrArgument(&in, room->Argument(), 0);
    xdr_destroy(&in);
    if (decoded)
        RunHandler(call, *room);
    xdr_free(call.xdrArgument, room->Argument());
    if (!decoded)
        return RpcAction::GarbageArgs;
    reply.xdrResult = call.wire->xdrResult;
    reply.pResult = room->Result();
    reply.pStorage = std::move(room);
    return RpcAction::Reply;
}

int BoundSocket(const std::string& address, int type, std::uint16_t& port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    // Without it a restart may find the port still in TIME_WAIT, which the bind below reports.
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, SOMAXCONN) != 0))
    {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

std::string RegisterFailure(const SimProgram& program, const char* protocol)
{
    return std::string("unable to register (") + program.szName + ", " + program.szVersionName + ", " +
           protocol + ").\n";
}

// Each procedure of our table must exist in the protocol's, with records of the same size.
bool TableMatchesProtocol(const SimProgram& program)
{
    for (const SimProcedure& p : program.procedures)
    {
        const auto* wire = zp::device::FindDeviceProcedure(program.szName, p.ulProc);
        if (!wire || wire->cbArgument != p.cbArgument || wire->cbResult != p.cbResult)
            return false;
    }
    return true;
}
} // namespace

HRESULT CRpcServerThread::Start(const std::string& strAddress, std::span<const SimProgram> programs,
                                CBrackwaterDoc& doc, zp::device::CPortMapperServer& portMapper,
                                std::string& strError)
{
    Stop();
    for (const SimProgram& program : programs)
        portMapper.Unset(program.ulProgram, 1);

    const int udpFd = BoundSocket(strAddress, SOCK_DGRAM, m_usUdpPort);
    m_udp = udpFd >= 0 ? svc_dg_create(udpFd, 0, 0) : nullptr;
    if (!m_udp)
    {
        if (udpFd >= 0)
            ::close(udpFd);
        strError = "cannot create udp service.\n";
        return E_FAIL;
    }
    for (const SimProgram& program : programs)
    {
        if (!TableMatchesProtocol(program) || !svc_register(m_udp, program.ulProgram, 1, DispatchDatagram, 0))
        {
            strError = RegisterFailure(program, "udp");
            Cleanup();
            return E_FAIL;
        }
        std::lock_guard guard(g_registryLock);
        g_registry[program.ulProgram] = {&program, &doc};
        m_pDoc = &doc;
        m_programs = programs;
    }
    m_listenFd = BoundSocket(strAddress, SOCK_STREAM, m_usTcpPort);
    if (m_listenFd < 0)
    {
        strError = "cannot create tcp service.\n";
        Cleanup();
        return E_FAIL;
    }
    for (const SimProgram& program : programs)
        portMapper.Set(program.ulProgram, 1, m_usTcpPort);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0)
    {
        strError = "cannot create tcp service.\n";
        Cleanup();
        return E_FAIL;
    }
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

void CRpcServerThread::Stop()
{
    if (m_thread.joinable())
    {
        const std::uint64_t one = 1;
        (void)::write(m_stopFd, &one, sizeof one); // fails only when the counter is full: already woken
        m_thread.join();
    }
    Cleanup();
}

void CRpcServerThread::Cleanup()
{
    {
        // The library keeps the programs registered; a call that still finds one answers PROG_UNAVAIL
        // rather than reach a document that is gone.
        std::lock_guard guard(g_registryLock);
        for (const SimProgram& program : m_programs)
        {
            const auto it = g_registry.find(program.ulProgram);
            if (it != g_registry.end() && it->second.pDoc == m_pDoc)
                g_registry.erase(it);
        }
        m_programs = {};
        m_pDoc = nullptr;
    }
    m_connections.CloseAll();
    if (m_udp)
    {
        SVC_DESTROY(m_udp); // closes its socket
        m_udp = nullptr;
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

void CRpcServerThread::Run()
{
    const zp::device::RpcHandler handler = &DispatchStream;
    std::vector<pollfd> fds;
    for (;;)
    {
        fds.clear();
        fds.push_back({m_stopFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_udp->xp_fd, POLLIN, 0});
        m_connections.AppendPollFds(fds);
        const int ready = ::poll(fds.data(), fds.size(), m_connections.PollTimeoutMs());
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            Fatal("svc_run returned\n");
        }
        if (fds[0].revents)
            break;
        if (fds[2].revents)
        {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fds[2].fd, &readable);
            svc_getreqset(&readable);
        }
        m_connections.Serve(fds, 3, handler);
        if (fds[1].revents & POLLIN)
            m_connections.Accept(m_listenFd);
    }
}
