// The table of every procedure of the device programs (generated from the .x files): for logs, for the
// test unit that answers any procedure, and for anyone who needs a procedure's XDR routines by number.
#pragma once

// Before any RPC header: those define TRUE and FALSE as macros, which the platform types declare as
// constants.
#include "Com/Types.h"

#include <rpc/xdr.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// An XDR routine as the library's generic routine type (through void(*)(), which matches any function type).
#define ZP_XDRPROC(routine) reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine))

namespace zp::device
{
struct DeviceProcedure
{
    std::uint32_t ulProgram; // program number, e.g. 0x20000001
    std::uint32_t ulVersion; // always 1
    std::uint32_t ulProc;    // procedure number (0, the null procedure, is not listed)
    const char* szProgram;   // "QNBCFGSVR"
    const char* szName;      // "QNBCFGSVR::Connect"
    xdrproc_t xdrArgument;   // xdr_void for procedures without an argument
    std::size_t cbArgument;  // in-memory size of the argument (0 for none)
    xdrproc_t xdrResult;
    std::size_t cbResult;
};

std::span<const DeviceProcedure> DeviceProcedures();

// The procedure by program name and number (program numbers alone are ambiguous: 0x2000000f is both a
// unit's QNBRCYSVR and the host's QNBONLINESVR). Null when there is none.
const DeviceProcedure* FindDeviceProcedure(std::string_view program, std::uint32_t proc);

// Program number of a program name, 0 when unknown.
std::uint32_t DeviceProgramNumber(std::string_view program);
// The name of a program number for log lines ("QNBCFGSVR"; for the number both the unit's QNBRCYSVR and
// the host's QNBONLINESVR use, the first listed); "unknown program" when none has it.
const char* DeviceProgramName(std::uint32_t ulProgram);
} // namespace zp::device
