// The server's own addresses: the IPv4 address that the drivers give the units to reach the server, and the
// host's MAC address. Where they come from is a parameter, so that tests can give a host of their own.
#pragma once

#include "Com/Bstr.h"

#include <functional>
#include <string>
#include <vector>

namespace zp::server
{
// The IPv4 addresses ("a.b.c.d") that the host's name resolves to, in the resolver's order; empty when the
// name has none or does not resolve.
std::vector<std::string> host_name_ipv4_addresses();
using Ipv4AddressSource = std::function<std::vector<std::string>()>;

// One network interface of the host.
struct HostInterface
{
    std::string name;
    bool loopback = false;
    std::vector<BYTE> hardwareAddress; // empty when the interface has none
};
// The host's interfaces in the system's order.
std::vector<HostInterface> host_interfaces();
using InterfaceSource = std::function<std::vector<HostInterface>()>;

// A new BSTR with the server's IPv4 address, which the caller frees: the setting "ServerIPAddress" when it is
// set (it must be an IPv4 address; any other text gives null), otherwise the first IPv4 address of the host's
// name. Null when there is none.
BSTR get_local_ip_address(const Ipv4AddressSource& hostNameAddresses = host_name_ipv4_addresses);

// A new BSTR with the hardware address of the first interface that is not the loopback and has a six-byte
// address (not all zeros), as twelve upper-case hex digits; an empty BSTR when there is none.
BSTR get_mac_address(const InterfaceSource& interfaces = host_interfaces);
} // namespace zp::server
