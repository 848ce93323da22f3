/*
 * Finds the IPv4 address to listen on, from the registry setting first and the host's name second.
 * BootListenAddress returns either a usable address or an empty string with a reason.
 */
#include "Outside/BootNotification/ListenAddress.h"

#include "Registry/RegistryKey.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zp::boot
{
namespace
{
std::string FirstHostNameAddress()
{
    // The last byte is kept out of the call and stays zero, so the name is always terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0)
        return {};
    std::string address;
    for (const addrinfo* entry = found; entry && address.empty(); entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text,
                        sizeof text))
            address = text;
    }
    ::freeaddrinfo(found);
    return address;
}
} // namespace

bool IsDottedIPv4(std::string_view text)
{
    // INET_ADDRSTRLEN is 16 with the NUL, so the longest text let through is 15 characters, as in
    // 255.255.255.255.
    if (text.empty() || text.size() >= INET_ADDRSTRLEN)
        return false;
    const std::string copy(text);
    in_addr address{};
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

std::string BootListenAddress(std::string* pWhy)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key) == ERROR_SUCCESS)
        if (const auto setting = key.ReadString(kServerIPAddressValue); setting && !setting->empty())
        {
            // A setting that is present but malformed ends the search; only an absent or empty one
            // falls through to the host's name.
            if (IsDottedIPv4(*setting))
                return *setting;
            if (pWhy)
                *pWhy = "the setting ServerIPAddress is not a dotted IPv4 address";
            return {};
        }
    std::string address = FirstHostNameAddress();
    if (address.empty() && pWhy)
        *pWhy = "the host's name has no IPv4 address and ServerIPAddress is not set";
    return address;
}
} // namespace zp::boot
