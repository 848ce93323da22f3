// A scriptable control unit for driver tests: serves the named device programs on an address of its own
// (127.0.0.x) behind its own port mapper, decodes every call with the generated XDR routines, records it,
// and answers as the test says: status 0 by default, a given status, a filled result record, silence (the
// driver times out), a closed connection, or "no such procedure". The simulator is the peer for normal
// paths; this unit is the peer for faults. Data sockets are played by CTestDataPusher.
#pragma once

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/CRpcTcpServer.h"
#include "Interfaces/Device/DevicePrograms.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CTestUnit
{
public:
    struct Request
    {
        std::string strProgram;  // "QNBCFGSVR"
        std::uint32_t ulProc = 0;
        std::vector<char> args;  // the argument's XDR bytes as received
    };
    // Fills the zeroed result record of the procedure (its in-memory type is the procedure's result).
    using Filler = std::function<void(void* pResult)>;

    CTestUnit() = default;
    ~CTestUnit() { Stop(); }
    CTestUnit(const CTestUnit&) = delete;
    CTestUnit& operator=(const CTestUnit&) = delete;

    // Serves the programs on szAddress, with a port mapper on usPortMapperPort (0: one the system
    // chooses, see PortMapperPort).
    [[nodiscard]] HRESULT Start(const char* szAddress, std::uint16_t usPortMapperPort,
                                std::span<const char* const> programs);
    [[nodiscard]] HRESULT Start(const char* szAddress, std::uint16_t usPortMapperPort,
                                std::initializer_list<const char*> programs)
    {
        return Start(szAddress, usPortMapperPort, std::span<const char* const>(programs.begin(), programs.size()));
    }
    void Stop();
    std::uint16_t PortMapperPort() const { return m_portMapper.Port(); }

    // Scripts for one procedure; the last one given wins.
    void Answer(const char* program, std::uint32_t proc, std::uint32_t ulStatus);
    void AnswerWith(const char* program, std::uint32_t proc, Filler fill);
    // Answers these bytes as the result, as a unit whose reply does not match the record would (a count
    // above an array's maximum, a record cut short). The length should be a multiple of 4.
    void AnswerRaw(const char* program, std::uint32_t proc, std::vector<char> bytes);
    void Silent(const char* program, std::uint32_t proc);
    void CloseOn(const char* program, std::uint32_t proc);

    std::vector<Request> Requests() const;
    std::size_t CountOf(const char* program, std::uint32_t proc) const;
    void ClearRequests();

    // Decodes a recorded argument into its record; free what it allocated with zp::device::FreeBody.
    static bool DecodeArgs(const Request& request, void* pRecord);

private:
    enum class Kind
    {
        Status,
        Fill,
        Raw,
        Silent,
        Close
    };
    struct Script
    {
        Kind kind = Kind::Status;
        std::uint32_t ulStatus = 0;
        Filler fill;
        std::vector<char> raw;
    };
    zp::device::RpcAction Handle(const zp::device::RpcCall& call, zp::device::RpcReply& reply);

    mutable std::mutex m_lock;  // guards m_scripts and m_requests
    std::map<std::pair<std::string, std::uint32_t>, Script> m_scripts;
    std::vector<Request> m_requests;
    std::map<std::uint32_t, std::string> m_programs;  // number to name of the programs served
    std::vector<char> m_result;                        // result being encoded (serving thread only)
    zp::device::CPortMapperServer m_portMapper;
    zp::device::CRpcTcpServer m_server;
};
