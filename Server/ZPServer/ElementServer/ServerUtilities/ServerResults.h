// The central server's result codes of its process globals and its own address (the 0x80044xxx family).
#pragma once

#include "Com/HResult.h"

// "Network element not initialized!": also the process globals when they were not initialised.
inline constexpr HRESULT ZPS_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80044010u);
// "Network element already initialized!": also the process globals when they were initialised already.
inline constexpr HRESULT ZPS_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x80044011u);
// "Could not determine IP address of server!"
inline constexpr HRESULT ZPS_E_NO_SERVER_IP_ADDRESS = static_cast<HRESULT>(0x80044012u);
