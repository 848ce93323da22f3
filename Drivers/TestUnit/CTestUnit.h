// A scriptable control unit for driver tests: serves the named device programs on an address of its own
// (127.0.0.x) behind its own port mapper, decodes every call with the generated XDR routines, records it,
// and answers as the test says: status 0 by default, a given status, a filled result record, silence (the
// driver times out), a closed connection, or "no such procedure". The simulator is the peer for normal
// paths; this unit is the peer for faults. Data sockets are played by CTestDataPusher.
//
// Fault loops: FailFrom(n, ...) makes the n-th call from then on and every call after it fail, whatever
// its script, so that a test can run an operation with n = 1, 2, ... and check that each failure leaves
// the caller sound, until FailedCalls() is 0 (the operation made fewer than n calls and must succeed).
#pragma once

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/CRpcTcpServer.h"
#include "Interfaces/Device/DevicePrograms.h"

#include <cstddef>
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
        std::string strProgram; // "QNBCFGSVR"
        std::uint32_t ulProc = 0;
        std::vector<char> args; // the argument's XDR bytes as received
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
        return Start(szAddress, usPortMapperPort,
                     std::span<const char* const>(programs.begin(), programs.size()));
    }
    void Stop();
    std::uint16_t PortMapperPort() const { return m_portMapper.Port(); }
    // The callers' connections to the programs open now (the port mapper's not counted), as a unit counts
    // the connections it has room for.
    std::size_t OpenConnections() const { return m_server.OpenConnections(); }

    // Scripts for one procedure; the last one given wins.
    void Answer(const char* program, std::uint32_t proc, std::uint32_t ulStatus);
    void AnswerWith(const char* program, std::uint32_t proc, Filler fill);
    // Answers these bytes as the result, as a unit whose reply does not match the record would (a count
    // above an array's maximum, a record cut short). The length should be a multiple of 4.
    void AnswerRaw(const char* program, std::uint32_t proc, std::vector<char> bytes);
    void Silent(const char* program, std::uint32_t proc);
    void CloseOn(const char* program, std::uint32_t proc);

    // How the calls of a fault loop fail: with a status, with no answer, or with the connection closed.
    enum class Failure
    {
        Status,
        Silent,
        Close
    };
    // From the n-th call on (1: the next one), counted over every program and procedure but the null
    // procedure, every call fails as told instead of following its script; the count starts again here.
    void FailFrom(std::size_t n, Failure how, std::uint32_t ulStatus = 0);
    void StopFailing();
    // The calls that failed since the last FailFrom.
    std::size_t FailedCalls() const;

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

    mutable std::mutex m_lock; // guards m_scripts, m_requests and the fault loop's fields
    std::map<std::pair<std::string, std::uint32_t>, Script> m_scripts;
    std::vector<Request> m_requests;
    std::size_t m_failFrom = 0; // 0: no fault loop
    Script m_failure;
    std::size_t m_callsCounted = 0; // since the last FailFrom
    std::size_t m_failedCalls = 0;
    std::map<std::uint32_t, std::string> m_programs; // number to name of the programs served
    std::vector<char> m_result;                      // result being encoded (serving thread only)
    zp::device::CPortMapperServer m_portMapper;
    zp::device::CRpcTcpServer m_server;
};
