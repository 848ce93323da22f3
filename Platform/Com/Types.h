// Fixed-width stand-ins for the Windows scalar types the system's code is written in.
// LONG and ULONG stay 32 bits here: they travel in records and on the wire.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using DOUBLE = double;
using FLOAT = float;
// OLE automation date: days since 30 December 1899, the fraction is the time of day.
using DATE = double;
using LPVOID = void*;

// Text of the interfaces is UTF-8: an OLE string is a NUL-terminated UTF-8 string.
using OLECHAR = char;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
