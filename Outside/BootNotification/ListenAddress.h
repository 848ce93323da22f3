// The address the boot-notification source listens on: the central server's own IPv4 address, by the same
// rule and setting the central server gives its units (the component is outside the system and does not
// link the server's code): "ServerIPAddress" under HKLM Software\Kestrow\YD\Server when it is set (not
// empty), which must then be a dotted IPv4 address, otherwise the first IPv4 address of the host's name.
#pragma once

#include <string>
#include <string_view>

namespace zp::boot
{
inline constexpr const char* kServerKey = "Software\\Kestrow\\YD\\Server";
inline constexpr const char* kServerIPAddressValue = "ServerIPAddress";

// Empty when the setting holds no IPv4 address, or when it is absent and the host's name has none; then
// *pWhy (when given) says why, in one line.
std::string BootListenAddress(std::string* pWhy = nullptr);

// A dotted IPv4 address ("a.b.c.d", each part 0 to 255).
bool IsDottedIPv4(std::string_view text);
} // namespace zp::boot
