#include "Interfaces/Device/DeviceRpcClient.h"

#include "Interfaces/Device/DevicePrograms.h"

#include "Registry/RegistryKey.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zp::device
{
namespace
{
// Set by SetDevicePortMapperPort; 0 means "read the registry".
std::atomic<std::uint16_t> g_usPortMapperPort{0};

constexpr std::uint32_t kPmapProg = 100000;
constexpr std::uint32_t kPmapVers = 2;
constexpr std::uint32_t kPmapGetPort = 3;

bool ResolveIPv4(const char* szAddress, in_addr& out)
{
    if (inet_pton(AF_INET, szAddress, &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(szAddress, nullptr, &hints, &found) != 0 || !found)
        return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// A connected TCP socket, or -1; the connect waits at most nTimeoutSeconds.
int ConnectWithin(const sockaddr_in& addr, int nTimeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    {
        if (errno != EINPROGRESS)
        {
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, nTimeoutSeconds * 1000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
            err != 0)
        {
            ::close(fd);
            return -1;
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool_t EncodeGetPortArgs(XDR* xdrs, u_int* a)
{
    return xdr_u_int(xdrs, &a[0]) && xdr_u_int(xdrs, &a[1]) && xdr_u_int(xdrs, &a[2]) && xdr_u_int(xdrs, &a[3]);
}

CLIENT* ClientOnSocket(sockaddr_in addr, std::uint32_t ulProgram, std::uint32_t ulVersion, int fd)
{
    int sock = fd;
    CLIENT* client = clnttcp_create(&addr, ulProgram, ulVersion, &sock, 0, 0);
    if (!client)
    {
        ::close(fd);
        return nullptr;
    }
    clnt_control(client, CLSET_FD_CLOSE, nullptr);
    return client;
}
} // namespace

std::uint16_t DevicePortMapperPort()
{
    if (const std::uint16_t set = g_usPortMapperPort.load())
        return set;
    // Read at every call, so that a changed value takes effect at the next Connect.
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kPortMapperKey, KEY_READ, key) == ERROR_SUCCESS)
        if (const auto value = key.ReadDword(kPortMapperValue); value && *value > 0 && *value <= 0xFFFF)
            return static_cast<std::uint16_t>(*value);
    return kDefaultPortMapperPort;
}

void SetDevicePortMapperPort(std::uint16_t usPort)
{
    g_usPortMapperPort.store(usPort);
}

std::uint16_t LookUpDeviceProgramPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                                      std::uint16_t usPortMapperPort, int nTimeoutSeconds)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!szAddress || !ResolveIPv4(szAddress, addr.sin_addr))
        return 0;
    addr.sin_port = htons(usPortMapperPort);
    const int fd = ConnectWithin(addr, nTimeoutSeconds);
    if (fd < 0)
        return 0;
    CLIENT* pmap = ClientOnSocket(addr, kPmapProg, kPmapVers, fd);
    if (!pmap)
        return 0;
    // The arguments of GETPORT as four 32-bit words; the result is one (u_long in memory is 64 bits here).
    u_int args[4] = {ulProgram, ulVersion, IPPROTO_TCP, 0};
    u_int port = 0;
    const timeval limit{nTimeoutSeconds, 0};
    const clnt_stat stat = clnt_call(pmap, kPmapGetPort, ZP_XDRPROC(EncodeGetPortArgs), reinterpret_cast<caddr_t>(args),
                                     ZP_XDRPROC(xdr_u_int), reinterpret_cast<caddr_t>(&port), limit);
    clnt_destroy(pmap);
    if (stat != RPC_SUCCESS || port == 0 || port > 0xFFFF)
        return 0;
    return static_cast<std::uint16_t>(port);
}

CLIENT* CreateDeviceClient(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                           std::uint16_t usPortMapperPort, int nTimeoutSeconds)
{
    const std::uint16_t port = LookUpDeviceProgramPort(szAddress, ulProgram, ulVersion, usPortMapperPort, nTimeoutSeconds);
    if (port == 0)
        return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!ResolveIPv4(szAddress, addr.sin_addr))
        return nullptr;
    addr.sin_port = htons(port);
    const int fd = ConnectWithin(addr, nTimeoutSeconds);
    if (fd < 0)
        return nullptr;
    return ClientOnSocket(addr, ulProgram, ulVersion, fd);
}
} // namespace zp::device
