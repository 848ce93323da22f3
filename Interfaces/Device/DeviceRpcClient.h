// RPC clients of the device programs. A unit's programs are found through the port mapper of the unit's
// host at the port-mapper port (111 for real units; a simulated unit may bring its own port mapper on
// another port, see README.md). This replaces clnt_create, whose lookup always asks port 111.
#pragma once

// Before any RPC header: those define TRUE and FALSE as macros, which the platform types declare as
// constants.
#include "Com/Types.h"

#include <rpc/rpc.h>

#include <cstdint>
#include <string>

namespace zp::device
{
inline constexpr std::uint16_t kDefaultPortMapperPort = 111;
inline constexpr const char* kPortMapperKey = "Software\\Kestrow\\YD\\Device"; // under HKLM
inline constexpr const char* kPortMapperValue = "PortMapperPort";              // REG_DWORD

// The port-mapper port that drivers and units use: a port set with SetDevicePortMapperPort (a program's
// command line, a test), else the registry value, else 111. Thread-safe.
std::uint16_t DevicePortMapperPort();
// 0 goes back to the registry value.
void SetDevicePortMapperPort(std::uint16_t usPort);

// Asks the port mapper at szAddress:usPortMapperPort for the TCP port of program/version.
// 0 when the port mapper cannot be reached, does not answer within the time-out, or knows no such program;
// then pWhy, when given, receives one line for a log: the failed call, the address and the error text
// ("connect to 10.1.1.5:111: Connection refused", "time-out: ..."). Callers that expect a failure (a probe)
// pass none and say nothing.
std::uint16_t LookUpDeviceProgramPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                                      std::uint16_t usPortMapperPort, int nTimeoutSeconds = 25,
                                      std::string* pWhy = nullptr);

// A TCP client of program/version on the unit at szAddress (dotted IPv4 text, or a host name that resolves
// to IPv4), found through its port mapper. Each connect and the look-up are bounded by nTimeoutSeconds.
// Null on failure, with pWhy as for the look-up. clnt_destroy closes its socket.
CLIENT* CreateDeviceClient(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                           std::uint16_t usPortMapperPort, int nTimeoutSeconds = 25,
                           std::string* pWhy = nullptr);
inline CLIENT* CreateDeviceClient(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                                  std::string* pWhy = nullptr)
{
    return CreateDeviceClient(szAddress, ulProgram, ulVersion, DevicePortMapperPort(), 25, pWhy);
}

// As CreateDeviceClient at DevicePortMapperPort, with the program's port kept in a table of this process
// per (address, port-mapper port, program, version) once the port mapper has given it: a later client
// connects to the kept port at once. A refused connect to a kept port (the unit came back with its
// programs elsewhere) drops it and asks the port mapper again; any other failure to reach it (a time-out,
// no route) drops it and fails as the look-up would. *pbKept (when given) tells whether the client's port
// came from the table. Thread-safe.
CLIENT* CreateDeviceClientKeepingPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion,
                                      bool* pbKept, std::string* pWhy = nullptr);
// Drops the kept port of program/version on szAddress (for every port-mapper port): the next client of
// CreateDeviceClientKeepingPort asks the port mapper. For a kept port at which the program did not answer.
void ForgetDeviceProgramPort(const char* szAddress, std::uint32_t ulProgram, std::uint32_t ulVersion);
} // namespace zp::device
