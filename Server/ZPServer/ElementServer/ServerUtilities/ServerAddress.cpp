/*
 * Finds the host's IPv4 address through a setting or the resolver, and its hardware address
 * through the interface list. The two host_ functions ask the operating system, copy its list into
 * a vector and free the list before they return. The two get_ functions choose one entry and
 * return it as a new BSTR; get_local_ip_address calls its source only when the setting gives no
 * text.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/Registry.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zp::server
{
namespace
{
// The host name is read into this many characters.
constexpr std::size_t kHostNameSize = 128;

std::string Ipv4Text(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return {};
    return text;
}
} // namespace

std::vector<std::string> host_name_ipv4_addresses()
{
    // gethostname may leave a cut name without its ending zero; the extra byte, which is not
    // offered to it, keeps the text terminated.
    char name[kHostNameSize + 1] = {};
    if (::gethostname(name, kHostNameSize) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is asked for, because getaddrinfo otherwise lists the same address once for
    // each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        const std::string text = Ipv4Text(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
        if (!text.empty())
            addresses.push_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

std::vector<HostInterface> host_interfaces()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<HostInterface> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // Each interface appears once with its link-layer address; other entries are its protocol addresses.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            entry->ifa_name == nullptr)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        HostInterface found;
        found.name = entry->ifa_name;
        found.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // The length is held to the size of sll_addr, so that the copy stays inside the array.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        found.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        interfaces.push_back(std::move(found));
    }
    ::freeifaddrs(list);
    return interfaces;
}

BSTR get_local_ip_address(const Ipv4AddressSource& hostNameAddresses)
{
    std::string setting;
    // A setting that cannot be read, is empty or is over the size limit counts as not set; one
    // that is read but is no address does not fall back to the host name.
    if (read_server_text(kServerIPAddressValue, setting) == ERROR_SUCCESS && !setting.empty())
    {
        in_addr address{};
        if (::inet_pton(AF_INET, setting.c_str(), &address) != 1)
            return nullptr;
        return SysAllocString(Ipv4Text(address).c_str());
    }
    const std::vector<std::string> addresses = hostNameAddresses();
    if (addresses.empty())
        return nullptr;
    return SysAllocString(addresses.front().c_str());
}

BSTR get_mac_address(const InterfaceSource& interfaces)
{
    for (const HostInterface& candidate : interfaces())
    {
        const std::vector<BYTE>& hw = candidate.hardwareAddress;
        // The size test comes first and guarantees the six bytes indexed below.
        if (candidate.loopback || hw.size() != 6 ||
            std::all_of(hw.begin(), hw.end(), [](BYTE b) { return b == 0; }))
            continue;
        // Twelve digits and the ending zero: the bytes 00 1A 2B 3C 4D 5E become "001A2B3C4D5E".
        char text[13] = {};
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", hw[0], hw[1], hw[2], hw[3], hw[4],
                      hw[5]);
        return SysAllocString(text);
    }
    return SysAllocString("");
}
} // namespace zp::server
