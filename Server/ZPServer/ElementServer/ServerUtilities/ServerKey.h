// The registry key under HKLM that holds the servers' settings (the central server's and the side servers').
#pragma once

namespace zp::server
{
inline constexpr const char* kServerKey = "Software\\Kestrow\\YD\\Server";
} // namespace zp::server
