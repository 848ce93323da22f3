/*
 * Plays a device that answers RPC calls as a test has scripted them by program name and procedure
 * number. Start brings up a port mapper and a server on one address; the server passes its calls
 * to Handle, which checks a call, records it, picks the script and builds the reply. Scripts,
 * requests and failure counters are used by both the test and Handle, so m_lock guards them, while
 * m_programs is filled before the server starts and Handle only reads it.
 */
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1Records.h"

#include <cstddef>
#include <cstring>
#include <string_view>

using namespace zp::device;

namespace
{
// Has the shape of an XDR routine, so raw bytes can stand where a result's encoder is expected.
// xdr_opaque pads to a multiple of four: 5 bytes go out as 8.
bool_t EncodeRaw(XDR* xdrs, std::vector<char>* bytes)
{
    return bytes->empty() || xdr_opaque(xdrs, bytes->data(), static_cast<u_int>(bytes->size()));
}
} // namespace

HRESULT CTestUnit::Start(const char* szAddress, std::uint16_t usPortMapperPort,
                         std::span<const char* const> programs)
{
    // Stopping first keeps a repeated Start from changing m_programs under a running server.
    // Scripts and recorded requests are kept across a restart.
    Stop();
    m_programs.clear();
    for (const char* name : programs)
    {
        const std::uint32_t number = DeviceProgramNumber(name);
        if (number == 0)
            return E_INVALIDARG;
        m_programs[number] = name;
    }
    HRESULT hr = m_portMapper.Start(szAddress, usPortMapperPort);
    if (FAILED(hr))
        return hr;
    hr = m_server.Start(szAddress, 0,
                        [this](const RpcCall& call, RpcReply& reply) { return Handle(call, reply); });
    if (FAILED(hr))
    {
        m_portMapper.Stop();
        return hr;
    }
    // The server's port is chosen by the system, so it can be published only once the server is
    // up. Version 1 is also the only one Handle accepts.
    for (const auto& [number, name] : m_programs)
        m_portMapper.Set(number, 1, m_server.Port());
    return S_OK;
}

void CTestUnit::Stop()
{
    m_server.Stop();
    m_portMapper.Stop();
}

void CTestUnit::Answer(const char* program, std::uint32_t proc, std::uint32_t ulStatus)
{
    std::lock_guard guard(m_lock);
    // Replaces whatever was scripted for this procedure, of whichever kind, and stays in force for
    // later calls until replaced.
    m_scripts[{program, proc}] = {Kind::Status, ulStatus, {}, {}};
}

void CTestUnit::AnswerWith(const char* program, std::uint32_t proc, Filler fill)
{
    std::lock_guard guard(m_lock);
    m_scripts[{program, proc}] = {Kind::Fill, 0, std::move(fill), {}};
}

void CTestUnit::AnswerRaw(const char* program, std::uint32_t proc, std::vector<char> bytes)
{
    std::lock_guard guard(m_lock);
    m_scripts[{program, proc}] = {Kind::Raw, 0, {}, std::move(bytes)};
}

void CTestUnit::Silent(const char* program, std::uint32_t proc)
{
    std::lock_guard guard(m_lock);
    m_scripts[{program, proc}] = {Kind::Silent, 0, {}, {}};
}

void CTestUnit::CloseOn(const char* program, std::uint32_t proc)
{
    std::lock_guard guard(m_lock);
    m_scripts[{program, proc}] = {Kind::Close, 0, {}, {}};
}

// Counts recorded calls of all programs together, starting anew here: with n = 3 the next two
// calls get their own scripts, the third and later ones the failure, until StopFailing. With n = 0
// nothing fails.
void CTestUnit::FailFrom(std::size_t n, Failure how, std::uint32_t ulStatus)
{
    Kind kind = Kind::Status;
    switch (how)
    {
    case Failure::Status:
        kind = Kind::Status;
        break;
    case Failure::Silent:
        kind = Kind::Silent;
        break;
    case Failure::Close:
        kind = Kind::Close;
        break;
    }
    std::lock_guard guard(m_lock);
    m_failFrom = n;
    m_failure = {kind, ulStatus, {}, {}};
    m_callsCounted = 0;
    m_failedCalls = 0;
}

// Leaves m_failedCalls alone, so FailedCalls can still be read afterwards; the next FailFrom
// resets it.
void CTestUnit::StopFailing()
{
    std::lock_guard guard(m_lock);
    m_failFrom = 0;
}

std::size_t CTestUnit::FailedCalls() const
{
    std::lock_guard guard(m_lock);
    return m_failedCalls;
}

std::vector<CTestUnit::Request> CTestUnit::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

std::size_t CTestUnit::CountOf(const char* program, std::uint32_t proc) const
{
    std::lock_guard guard(m_lock);
    std::size_t n = 0;
    for (const auto& r : m_requests)
        n += r.strProgram == program && r.ulProc == proc;
    return n;
}

void CTestUnit::ClearRequests()
{
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

bool CTestUnit::DecodeArgs(const Request& request, void* pRecord)
{
    const DeviceProcedure* p = FindDeviceProcedure(request.strProgram, request.ulProc);
    return p && DecodeBody(p->xdrArgument, request.args.data(), request.args.size(), pRecord);
}

RpcAction CTestUnit::Handle(const RpcCall& call, RpcReply& reply)
{
    const auto program = m_programs.find(call.ulProgram);
    if (program == m_programs.end() || call.ulVersion != 1)
        return RpcAction::ProgUnavail;
    // The null procedure, by RPC convention a mere ping: it is neither recorded nor counted
    // towards FailFrom.
    if (call.ulProc == 0)
        return RpcAction::Reply;
    const DeviceProcedure* proc = FindDeviceProcedure(program->second, call.ulProc);
    if (!proc)
        return RpcAction::NoProc;

    // The argument must decode with the procedure's routine, as the generated dispatcher checks.
    std::vector<char> argument(proc->cbArgument ? proc->cbArgument : 1);
    if (!DecodeBody(proc->xdrArgument, call.pArgs, call.cbArgs, argument.data()))
        return RpcAction::GarbageArgs;
    // Decoding may have allocated strings. Only its success mattered, as the request is kept in
    // its wire form.
    FreeBody(proc->xdrArgument, argument.data());

    // Copied out under the lock, so that the filler runs after the lock is released.
    Script script;
    {
        std::lock_guard guard(m_lock);
        // Recorded before the script is chosen, so calls left silent or closed on show up in
        // Requests too.
        m_requests.push_back(
            {program->second, call.ulProc, std::vector<char>(call.pArgs, call.pArgs + call.cbArgs)});
        const auto found = m_scripts.find({program->second, call.ulProc});
        if (found != m_scripts.end())
            script = found->second;
        if (m_failFrom != 0 && ++m_callsCounted >= m_failFrom)
        {
            script = m_failure;
            ++m_failedCalls;
        }
    }
    switch (script.kind)
    {
    case Kind::Silent:
        return RpcAction::Silent;
    case Kind::Close:
        return RpcAction::Close;
    case Kind::Raw:
        // The reply holds only a pointer, so the bytes live in a member; a local would be gone
        // once Handle returns.
        m_result = script.raw;
        reply = {ZP_XDRPROC(EncodeRaw), &m_result};
        return RpcAction::Reply;
    case Kind::Status:
    case Kind::Fill:
        break;
    }
    // Zeroed for each call, so fields the filler or the status leaves unset go out as 0, not as
    // remains of the previous reply.
    m_result.assign(proc->cbResult, 0);
    if (script.kind == Kind::Fill)
        script.fill(m_result.data());
    else
    {
        // The status is the record's first word, except in the card's firmware listing, where it is last.
        std::size_t at = 0;
        if (std::string_view(proc->szName) == "JBN1SERVICESVR::FindSWFileFirst" ||
            std::string_view(proc->szName) == "JBN1SERVICESVR::FindSWFileNext")
            at = offsetof(JBN1RetFirmwareFileInfoStc, ulReturn);
        const u_int status = script.ulStatus;
        std::memcpy(m_result.data() + at, &status, sizeof status);
    }
    reply = {proc->xdrResult, m_result.data()};
    return RpcAction::Reply;
}
