#include "Simulator/CRpcServerThread.h"

#include "Simulator/CBrackwaterDoc.h"

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/DeviceCommon.h"
#include "Interfaces/Device/DevicePrograms.h"

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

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

// The dispatcher of every simulator program: procedure 0 answers at once, an unknown procedure gets
// PROC_UNAVAIL, an argument that does not decode GARBAGE_ARGS, a reply that cannot be sent SYSTEM_ERR.
void Dispatch(svc_req* request, SVCXPRT* xprt)
{
    if (request->rq_proc == 0)
    {
        (void)svc_sendreply(xprt, ZP_XDRPROC(xdr_void), nullptr);
        return;
    }
    Registered reg{};
    {
        std::lock_guard guard(g_registryLock);
        const auto it = g_registry.find(static_cast<std::uint32_t>(request->rq_prog));
        if (it == g_registry.end())
        {
            svcerr_noprog(xprt);
            return;
        }
        reg = it->second;
    }
    const SimProcedure* proc = nullptr;
    for (const SimProcedure& p : reg.pProgram->procedures)
        if (p.ulProc == request->rq_proc)
            proc = &p;
    const zp::device::DeviceProcedure* wire =
        proc ? zp::device::FindDeviceProcedure(reg.pProgram->szName, proc->ulProc) : nullptr;
    if (!wire)
    {
        svcerr_noproc(xprt);
        return;
    }
    const xdrproc_t xdrArgument = wire->xdrArgument == ZP_XDRPROC(xdr_DeviceString)
                                      ? ZP_XDRPROC(BoundedDeviceString)
                                      : wire->xdrArgument;
    // Zeroed, suitably aligned room for the decoded argument and the result.
    std::vector<std::max_align_t> argument(wire->cbArgument / sizeof(std::max_align_t) + 1);
    std::vector<std::max_align_t> result(wire->cbResult / sizeof(std::max_align_t) + 1);
    std::memset(argument.data(), 0, argument.size() * sizeof(std::max_align_t));
    std::memset(result.data(), 0, result.size() * sizeof(std::max_align_t));
    if (!svc_getargs(xprt, xdrArgument, reinterpret_cast<caddr_t>(argument.data())))
    {
        svcerr_decode(xprt);
        (void)svc_freeargs(xprt, xdrArgument, reinterpret_cast<caddr_t>(argument.data()));
        return;
    }
    const void* pArgument = wire->cbArgument ? argument.data() : nullptr;
    if (proc->bOwnLock)
        proc->pfnHandler(*reg.pDoc, pArgument, result.data());
    else
    {
        std::lock_guard guard(reg.pDoc->m_lock);
        proc->pfnHandler(*reg.pDoc, pArgument, result.data());
    }
    if (!svc_sendreply(xprt, wire->xdrResult, reinterpret_cast<caddr_t>(result.data())))
        svcerr_systemerr(xprt);
    if (!svc_freeargs(xprt, xdrArgument, reinterpret_cast<caddr_t>(argument.data())))
        Fatal("unable to free arguments\n");
    xdr_free(wire->xdrResult, reinterpret_cast<char*>(result.data()));
}

// The destroy hook of accepted connections: the library destroys a connection inside svc_getreqset on
// the thread that polls it, so the thread's own loop is the one to tell.
thread_local CRpcServerThread* t_pLoop = nullptr;
using XpOps = std::remove_cvref_t<decltype(*std::declval<SVCXPRT>().xp_ops)>;
XpOps g_hookedOps{};
void (*g_pfnOriginalDestroy)(SVCXPRT*) = nullptr;
std::once_flag g_hookOnce;

void HookedDestroy(SVCXPRT* xprt)
{
    if (t_pLoop)
        t_pLoop->Forget(xprt);
    g_pfnOriginalDestroy(xprt);
}

void HookDestroy(SVCXPRT* xprt)
{
    std::call_once(g_hookOnce,
                   [xprt]
                   {
                       g_hookedOps = *xprt->xp_ops;
                       g_pfnOriginalDestroy = g_hookedOps.xp_destroy;
                       g_hookedOps.xp_destroy = &HookedDestroy;
                   });
    // Every connection made by svc_fd_create shares one operations table.
    if (xprt->xp_ops->xp_destroy == g_pfnOriginalDestroy)
        xprt->xp_ops = &g_hookedOps;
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
        if (!TableMatchesProtocol(program) || !svc_register(m_udp, program.ulProgram, 1, Dispatch, 0))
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
        (void)::write(m_stopFd, &one, sizeof one);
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
    t_pLoop = nullptr;
    while (!m_connections.empty())
    {
        SVCXPRT* xprt = m_connections.back();
        m_connections.pop_back();
        SVC_DESTROY(xprt);
    }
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

void CRpcServerThread::Forget(SVCXPRT* xprt)
{
    std::erase(m_connections, xprt);
}

void CRpcServerThread::Accept()
{
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The library writes a reply in fragments of its send buffer; without this each fragment after the
    // first waits for the caller's delayed acknowledgement (some 40 ms for a full monitoring plan).
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The library keeps its transports in a descriptor-indexed table of FD_SETSIZE.
    SVCXPRT* xprt = fd < FD_SETSIZE ? svc_fd_create(fd, 0, 0) : nullptr;
    if (!xprt)
    {
        ::close(fd);
        return;
    }
    HookDestroy(xprt);
    m_connections.push_back(xprt);
}

void CRpcServerThread::Run()
{
    t_pLoop = this;
    std::vector<pollfd> fds;
    for (;;)
    {
        fds.clear();
        fds.push_back({m_stopFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_udp->xp_fd, POLLIN, 0});
        for (SVCXPRT* x : m_connections)
            fds.push_back({x->xp_fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            Fatal("svc_run returned\n");
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN)
            Accept();
        fd_set readable;
        FD_ZERO(&readable);
        bool any = false;
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents)
            {
                FD_SET(fds[i].fd, &readable);
                any = true;
            }
        if (any)
            svc_getreqset(&readable);
    }
    t_pLoop = nullptr;
}
