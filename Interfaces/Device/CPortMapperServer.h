// The port mapper a simulated unit (or the host, for its own program) brings along: program version 2 of
// 100000 on its own address and port, answering GETPORT for the programs registered in process. Several
// of them live on one machine at different addresses, without root when the port is not privileged.
// SET and UNSET from the network are refused: only the owning process registers its programs.
#pragma once

#include "Interfaces/Device/CRpcTcpServer.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace zp::device
{
class CPortMapperServer
{
public:
    [[nodiscard]] HRESULT Start(const char* szAddress, std::uint16_t usPort);
    void Stop();

    // Registers (or replaces) the TCP port of program/version. Thread-safe.
    void Set(std::uint32_t ulProgram, std::uint32_t ulVersion, std::uint16_t usPort);
    void Unset(std::uint32_t ulProgram, std::uint32_t ulVersion);

    std::uint16_t Port() const { return m_server.Port(); }

private:
    RpcAction Handle(const RpcCall& call, RpcReply& reply);

    struct Mapping
    {
        std::uint32_t ulProgram, ulVersion, ulPort;
    };
    std::mutex m_lock; // guards m_mappings
    std::vector<Mapping> m_mappings;
    u_int m_ulAnswer = 0; // result storage for the reply being encoded (serving thread only)
    bool_t m_bAnswer = FALSE;
    CRpcTcpServer m_server; // last: stopped first at destruction
};
} // namespace zp::device
