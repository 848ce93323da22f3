/*
 * Answers port lookups over TCP from an in-memory table of program, version and port. The owning
 * process edits the table through Set and Unset, while the RPC server hands received calls to
 * Handle, which only reads it. Stop leaves the table as it is, so entries may be set before Start
 * and survive a restart.
 */
#include "Interfaces/Device/CPortMapperServer.h"

#include <netinet/in.h>
#include <rpc/rpc.h>

namespace zp::device
{
namespace
{
constexpr std::uint32_t kPmapProg = 100000;
constexpr std::uint32_t kPmapVers = 2;
} // namespace

HRESULT CPortMapperServer::Start(const char* szAddress, std::uint16_t usPort)
{
    return m_server.Start(szAddress, usPort,
                          [this](const RpcCall& call, RpcReply& reply) { return Handle(call, reply); });
}

void CPortMapperServer::Stop()
{
    m_server.Stop();
}

void CPortMapperServer::Set(std::uint32_t ulProgram, std::uint32_t ulVersion, std::uint16_t usPort)
{
    std::lock_guard guard(m_lock);
    for (auto& m : m_mappings)
        if (m.ulProgram == ulProgram && m.ulVersion == ulVersion)
        {
            // Replacing in place keeps one entry per program and version, so GETPORT's scan finds
            // at most one match.
            m.ulPort = usPort;
            return;
        }
    m_mappings.push_back({ulProgram, ulVersion, usPort});
}

void CPortMapperServer::Unset(std::uint32_t ulProgram, std::uint32_t ulVersion)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_mappings,
                  [&](const Mapping& m) { return m.ulProgram == ulProgram && m.ulVersion == ulVersion; });
}

RpcAction CPortMapperServer::Handle(const RpcCall& call, RpcReply& reply)
{
    if (call.ulProgram != kPmapProg)
        return RpcAction::ProgUnavail;
    if (call.ulVersion != kPmapVers)
        return RpcAction::ProgUnavail;
    switch (call.ulProc)
    {
    case 0: // NULL
        return RpcAction::Reply;
    case 1: // SET
    case 2: // UNSET
        // The caller gets a successful reply carrying FALSE, not an RPC error.
        m_bAnswer = FALSE;
        reply = {ZP_XDRPROC(xdr_bool), &m_bAnswer};
        return RpcAction::Reply;
    case 3: // GETPORT
    {
        XDR in;
        xdrmem_create(&in, const_cast<char*>(call.pArgs), static_cast<u_int>(call.cbArgs), XDR_DECODE);
        u_int prog = 0, vers = 0, prot = 0, port = 0;
        // The port's value is unused; decoding it makes arguments shorter than 16 bytes fail.
        const bool ok =
            xdr_u_int(&in, &prog) && xdr_u_int(&in, &vers) && xdr_u_int(&in, &prot) && xdr_u_int(&in, &port);
        xdr_destroy(&in);
        if (!ok)
            return RpcAction::GarbageArgs;
        // Clears the previous call's answer; 0 goes out for an unregistered program or a protocol
        // other than TCP.
        m_ulAnswer = 0;
        if (prot == IPPROTO_TCP)
        {
            std::lock_guard guard(m_lock);
            for (const auto& m : m_mappings)
                if (m.ulProgram == prog && m.ulVersion == vers)
                    m_ulAnswer = m.ulPort;
        }
        // The result is encoded after Handle returns, so it must point to a member, not a local.
        reply = {ZP_XDRPROC(xdr_u_int), &m_ulAnswer};
        return RpcAction::Reply;
    }
    default:
        return RpcAction::NoProc;
    }
}
} // namespace zp::device
