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

#include <netinet/tcp.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace zp::device
{
namespace
{
// Set by SetDevicePortMapperPort; 0 means "read the registry".
std::atomic<std::uint16_t> g_usPortMapperPort{0};

constexpr std::uint32_t kPmapProg = 100000;
constexpr std::uint32_t kPmapVers = 2;
constexpr std::uint32_t kPmapGetPort = 3;

// Sets *pWhy (when given) to the formatted text, with ": " and the errno text when error is not 0.
__attribute__((format(printf, 3, 4))) void Why(std::string* pWhy, int error, const char* format, ...)
{
    if (!pWhy)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *pWhy = text;
    if (error != 0)
    {
        char buffer[128];
        *pWhy += ": ";
        *pWhy += strerror_r(error, buffer, sizeof buffer);
    }
}

// "a.b.c.d:port" of addr, for the failure texts.
struct AddressText
{
    explicit AddressText(const sockaddr_in& addr)
    {
        char host[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
        std::snprintf(sz, sizeof sz, "%s:%u", host, static_cast<unsigned>(ntohs(addr.sin_port)));
    }
    char sz[INET_ADDRSTRLEN + 8];
};

bool ResolveIPv4(const char* szAddress, in_addr& out, std::string* pWhy)
{
    if (inet_pton(AF_INET, szAddress, &out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(szAddress, nullptr, &hints, &found);
    if (error != 0 || !found)
    {
        Why(pWhy, 0, "getaddrinfo for %s: %s", szAddress,
            error != 0 ? gai_strerror(error) : "no IPv4 address");
        return false;
    }
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The environment variable naming the IPv4 address that this process's connections to units leave from:
// the site's IceGrid node gives its servers the node's address when that is not 127.0.0.1 (README.md).
// Unset, the system chooses, as for any connection.
constexpr const char* kSourceAddressVariable = "ZP_NODE_ADDRESS";

// Binds the socket to the address its connections leave from; true when none is set.
bool BindToSourceAddress(int fd, const sockaddr_in& addr, std::string* pWhy)
{
    const char* source = std::getenv(kSourceAddressVariable);
    if (!source || !*source)
        return true;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &local.sin_addr) != 1)
    {
        Why(pWhy, 0, "%s=%s is no IPv4 address (connecting to %s)", kSourceAddressVariable, source,
            AddressText(addr).sz);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        Why(pWhy, errno, "bind to %s for %s", source, AddressText(addr).sz);
        return false;
    }
    return true;
}

// A connected TCP socket, or -1; the connect waits at most nTimeoutSeconds. A refused or failed connect
// leaves its errno in *pError (ETIMEDOUT for the time-out).
int ConnectWithin(const sockaddr_in& addr, int nTimeoutSeconds, std::string* pWhy, int* pError = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        Why(pWhy, errno, "socket for %s", AddressText(addr).sz);
        return -1;
    }
    if (!BindToSourceAddress(fd, addr, pWhy))
    {
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    {
        if (errno != EINPROGRESS)
        {
            if (pError)
                *pError = errno;
            Why(pWhy, errno, "connect to %s", AddressText(addr).sz);
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        bool bConnected = false;
        const int ready = ::poll(&p, 1, nTimeoutSeconds * 1000);
        if (ready == 0)
        {
            err = ETIMEDOUT;
            Why(pWhy, 0, "time-out: connect to %s (%d s)", AddressText(addr).sz, nTimeoutSeconds);
        }
        else if (ready < 0)
        {
            err = errno;
            Why(pWhy, err, "poll for connecting to %s", AddressText(addr).sz);
        }
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        {
            err = errno;
            Why(pWhy, err, "getsockopt(SO_ERROR) for %s", AddressText(addr).sz);
        }
        else if (err != 0)
            Why(pWhy, err, "connect to %s", AddressText(addr).sz);
        else
            bConnected = true;
        if (!bConnected)
        {
            if (pError)
                *pError = err;
            ::close(fd);
            return -1;
        }
    }
    // The RPC client wants a blocking socket; one left non-blocking would fail its first call.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        Why(pWhy, errno, "fcntl(blocking) for %s", AddressText(addr).sz);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool_t EncodeGetPortArgs(XDR* xdrs, u_int* a)
{
    return xdr_u_int(xdrs, &a[0]) && xdr_u_int(xdrs, &a[1]) && xdr_u_int(xdrs, &a[2]) &&
           xdr_u_int(xdrs, &a[3]);
}

// The RPC client on a connected socket, which it owns from then on (closed here on failure). Made with
// clnt_vc_create, as clnttcp_create would make it on a connected socket (default buffer sizes, Nagle off),
// without reading the network configuration file and trying a reserved port at every client.
CLIENT* ClientOnSocket(sockaddr_in addr, std::uint32_t ulProgram, std::uint32_t ulVersion, int fd,
                       std::string* pWhy)
{
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    {
        Why(pWhy, errno, "setsockopt(TCP_NODELAY) for %s", AddressText(addr).sz);
        ::close(fd);
        return nullptr;
    }
    netbuf peer{sizeof addr, sizeof addr, &addr};
    CLIENT* client = clnt_vc_create(fd, &peer, ulProgram, ulVersion, 0, 0);
    if (!client)
    {
        Why(pWhy, 0, "clnt_vc_create for %s: %s", AddressText(addr).sz, clnt_spcreateerror("RPC client"));
        ::close(fd);
        return nullptr;
    }
    clnt_control(client, CLSET_FD_CLOSE, nullptr);
    return client;
}

// A client of program/version at addr (its port set), or null; the errno of a failed connect in *pError.
CLIENT* ClientAt(const sockaddr_in& addr, std::uint32_t ulProgram, std::uint32_t ulVersion,
                 int nTimeoutSeconds, std::string* pWhy, int* pError = nullptr)
{
    const int fd = ConnectWithin(addr, nTimeoutSeconds, pWhy, pError);
    if (fd < 0)
        return nullptr;
    return ClientOnSocket(addr, ulProgram, ulVersion, fd, pWhy);
}

// The ports the port mappers gave, for CreateDeviceClientKeepingPort.
struct PortKey
{
    in_addr_t address; // network order, as resolved
    std::uint16_t usPortMapperPort;
    std::uint32_t ulProgram;
    std::uint32_t ulVersion;
    bool operator<(const PortKey& o) const
    {
        return std::tie(address, usPortMapperPort, ulProgram, ulVersion) <
               std::tie(o.address, o.usPortMapperPort, o.ulProgram, o.ulVersion);
    }
};
class CKeptPorts
{
public:
    std::uint16_t Find(const PortKey& key)
    {
        const std::lock_guard lock(m_lock);
        const auto it = m_ports.find(key);
        return it == m_ports.end() ? 0 : it->second;
    }
    void Keep(const PortKey& key, std::uint16_t usPort)
    {
        const std::lock_guard lock(m_lock);
        m_ports[key] = usPort;
    }
    void Drop(const PortKey& key)
    {
        const std::lock_guard lock(m_lock);
        m_ports.erase(key);
    }
    // Every port-mapper port of address, program and version.
    void DropAll(in_addr_t address, std::uint32_t ulProgram, std::uint32_t ulVersion)
    {
        const std::lock_guard lock(m_lock);
        std::erase_if(m_ports,
                      [&](const auto& entry)
                      {
                          const PortKey& k = entry.first;
                          return k.address == address && k.ulProgram == ulProgram && k.ulVersion == ulVersion;
                      });
    }

private:
    std::mutex m_lock;
    std::map<PortKey, std::uint16_t> m_ports;
};
CKeptPorts& KeptPorts()
{
    static CKeptPorts ports;
    return ports;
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
                                      std::uint16_t usPortMapperPort, int nTimeoutSeconds, std::string* pWhy)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!szAddress)
    {
        Why(pWhy, 0, "no address");
        return 0;
    }
    if (!ResolveIPv4(szAddress, addr.sin_addr, pWhy))
        return 0;
    addr.sin_port = htons(usPortMapperPort);
    const int fd = ConnectWithin(addr, nTimeoutSeconds, pWhy);
    if (fd < 0)
        return 0;
    CLIENT* pmap = ClientOnSocket(addr, kPmapProg, kPmapVers, fd, pWhy);
    if (!pmap)
        return 0;
    // The arguments of GETPORT as four 32-bit words; the result is one (u_long in memory is 64 bits here).
    u_int args[4] = {ulProgram, ulVersion, IPPROTO_TCP, 0};
    u_int port = 0;
    const timeval limit{nTimeoutSeconds, 0};
    const clnt_stat stat =
        clnt_call(pmap, kPmapGetPort, ZP_XDRPROC(EncodeGetPortArgs), reinterpret_cast<caddr_t>(args),
                  ZP_XDRPROC(xdr_u_int), reinterpret_cast<caddr_t>(&port), limit);
    clnt_destroy(pmap);
    if (stat != RPC_SUCCESS)
        Why(pWhy, 0, "%sport mapper at %s: %s", stat == RPC_TIMEDOUT ? "time-out: " : "",
            AddressText(addr).sz, clnt_sperrno(stat));
    else if (port == 0 || port > 0xFFFF)
        Why(pWhy, 0, "port mapper at %s knows no program 0x%08x version %u", AddressText(addr).sz,
            static_cast<unsigned>(ulProgram), static_cast<unsigned>(ulVersion));
    if (stat != RPC_SUCCESS || port == 0 || port > 0xFFFF)
        return 0;
    return static_cast<std::uint16_t>(port);
}

CLIENT* CreateDeviceClient(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                           std::uint16_t usPortMapperPort, int nTimeoutSeconds, std::string* pWhy)
{
    const std::uint16_t port =
        LookUpDeviceProgramPort(szAddress, ulProgram, ulVersion, usPortMapperPort, nTimeoutSeconds, pWhy);
    if (port == 0)
        return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!ResolveIPv4(szAddress, addr.sin_addr, pWhy))
        return nullptr;
    addr.sin_port = htons(port);
    return ClientAt(addr, ulProgram, ulVersion, nTimeoutSeconds, pWhy);
}

CLIENT* CreateDeviceClientKeepingPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                                      bool* pbKept, std::string* pWhy)
{
    constexpr int kTimeoutSeconds = 25;
    if (pbKept)
        *pbKept = false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!szAddress)
    {
        Why(pWhy, 0, "no address");
        return nullptr;
    }
    if (!ResolveIPv4(szAddress, addr.sin_addr, pWhy))
        return nullptr;
    const std::uint16_t usPortMapperPort = DevicePortMapperPort();
    const PortKey key{addr.sin_addr.s_addr, usPortMapperPort, ulProgram, ulVersion};
    if (const std::uint16_t kept = KeptPorts().Find(key))
    {
        addr.sin_port = htons(kept);
        int error = 0;
        if (CLIENT* client = ClientAt(addr, ulProgram, ulVersion, kTimeoutSeconds, pWhy, &error))
        {
            if (pbKept)
                *pbKept = true;
            return client;
        }
        KeptPorts().Drop(key);
        // Only a refusal says that the host is there and the port is not: anything else (a time-out, no
        // route) would only be waited for again at the port mapper.
        if (error != ECONNREFUSED)
            return nullptr;
    }
    const std::uint16_t port =
        LookUpDeviceProgramPort(szAddress, ulProgram, ulVersion, usPortMapperPort, kTimeoutSeconds, pWhy);
    if (port == 0)
        return nullptr;
    addr.sin_port = htons(port);
    CLIENT* client = ClientAt(addr, ulProgram, ulVersion, kTimeoutSeconds, pWhy);
    if (client)
        KeptPorts().Keep(key, port);
    return client;
}

void ForgetDeviceProgramPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion)
{
    in_addr address{};
    if (szAddress && ResolveIPv4(szAddress, address, nullptr))
        KeptPorts().DropAll(address.s_addr, ulProgram, ulVersion);
}
} // namespace zp::device
