/*
 * Takes online notices off the network and passes them to the advised sinks, with a queue between
 * the two halves. The transport calls Handle, which decodes, checks and answers a call and puts a
 * sound notice in m_queue; Deliver, on a thread of its own, takes it out and fires the connection
 * point. The two threads meet under m_queueLock, while m_listenLock keeps a start and a stop from
 * overlapping. StartListening publishes the port last, and StopListening works from the network
 * inwards to the delivery thread.
 */
#include "Outside/BootNotification/BootMessageSource.h"

#include "Outside/BootNotification/ListenAddress.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBONLINESVR.h"

#include "Log/Log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

using zp::device::RpcAction;
using zp::device::RpcCall;
using zp::device::RpcReply;

namespace
{
constexpr const char* kArea = "boot notification";

// The answer to every notice.
const u_int kAnswer = 0;

// The address field for a log line: printable characters as they are, others as \xNN, never more than the
// field holds.
std::string Printable(const char* field, std::size_t size)
{
    // A backslash is escaped too, so that one in the field cannot pass for an escape: the byte
    // 0x0A gives \x0A, a backslash gives \x5C.
    std::string text;
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i)
    {
        const auto c = static_cast<unsigned char>(field[i]);
        if (std::isprint(c) && c != '\\')
            text += static_cast<char>(c);
        else
        {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// Null when the notice may be delivered, else why it may not.
const char* Refusal(const QNBOnlineNotifyStc& notice)
{
    // This check comes first because the next one reads the field as a C string and would run past
    // an unended one.
    if (std::memchr(notice.szIPAddr, '\0', sizeof notice.szIPAddr) == nullptr)
        return "its address field has no end within its 20 characters";
    if (!zp::boot::IsDottedIPv4(notice.szIPAddr))
        return "its address field holds no dotted IPv4 address";
    // Seen as signed, 0 and everything from 0x80000000 up is refused.
    if (static_cast<std::int32_t>(notice.ulUID) <= 0)
        return "its UID is not positive";
    return nullptr;
}
} // namespace

CBootMessageSource::CBootMessageSource()
{
    AddConnectionPoint(&m_sinks);
}

CBootMessageSource::~CBootMessageSource()
{
    StopListening();
}

HRESULT CBootMessageSource::StartListening()
{
    std::lock_guard listen(m_listenLock);
    if (m_bListening)
        return S_FALSE;
    std::string why;
    const std::string address = zp::boot::BootListenAddress(&why);
    if (address.empty())
    {
        zp::log::Write(zp::log::Level::Error, kArea, "cannot listen: %s", why.c_str());
        return E_FAIL;
    }
    const std::uint16_t usPortMapperPort = zp::device::DevicePortMapperPort();
    HRESULT hr = m_portMapper.Start(address.c_str(), usPortMapperPort);
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, kArea, "cannot serve the port mapper at %s:%u (0x%08X)",
                       address.c_str(), static_cast<unsigned>(usPortMapperPort), static_cast<unsigned>(hr));
        return hr;
    }
    hr = m_program.Start(address.c_str(), 0,
                         [this](const RpcCall& call, RpcReply& reply) { return Handle(call, reply); });
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, kArea, "cannot serve program 0x%08X on %s (0x%08X)",
                       static_cast<unsigned>(QNBONLINESVR), address.c_str(), static_cast<unsigned>(hr));
        // A start that fails here takes the port mapper down again, so that m_bListening false
        // means nothing is left running.
        m_portMapper.Stop();
        return hr;
    }
    {
        // An earlier stop leaves m_bStop set; without this reset the new delivery thread would end
        // at once.
        std::lock_guard guard(m_queueLock);
        m_bStop = false;
    }
    m_delivery = std::thread([this] { Deliver(); });
    // Registered last: Start was given port 0, so the real number is known only from Port(), and
    // by now the delivery thread exists.
    m_portMapper.Set(QNBONLINESVR, QNBONLINESVRVERS, m_program.Port());
    m_bListening = true;
    zp::log::Write(zp::log::Level::Info, kArea, "listening on %s (port mapper port %u, program port %u)",
                   address.c_str(), static_cast<unsigned>(m_portMapper.Port()),
                   static_cast<unsigned>(m_program.Port()));
    return S_OK;
}

HRESULT CBootMessageSource::StopListening()
{
    std::lock_guard listen(m_listenLock);
    if (!m_bListening)
        return S_FALSE;
    m_portMapper.Unset(QNBONLINESVR, QNBONLINESVRVERS);
    m_portMapper.Stop();
    // The transport stops before the queue is cleared, so that no Handle call can add a notice
    // after the count is taken.
    m_program.Stop();
    std::size_t dropped = 0;
    {
        std::lock_guard guard(m_queueLock);
        m_bStop = true;
        dropped = m_queue.size();
        m_queue.clear();
        m_queued.notify_all();
    }
    // Joined outside m_queueLock, which Deliver must take again to wake from its wait and see
    // m_bStop.
    m_delivery.join();
    m_bListening = false;
    if (dropped)
        zp::log::Write(zp::log::Level::Warning, kArea, "stopped with %zu notices not delivered", dropped);
    return S_OK;
}

RpcAction CBootMessageSource::Handle(const RpcCall& call, RpcReply& reply)
{
    if (call.ulProgram != QNBONLINESVR)
        return RpcAction::ProgUnavail;
    if (call.ulVersion != QNBONLINESVRVERS)
        return RpcAction::ProgMismatch;
    // Procedure 0 is the customary RPC null call: it is answered without a result and queues
    // nothing.
    if (call.ulProc == 0)
        return RpcAction::Reply;
    if (call.ulProc != QNBONLINESVR_OnlineNotify)
        return RpcAction::NoProc;
    QNBOnlineNotifyStc notice{};
    if (!zp::device::DecodeBody(ZP_XDRPROC(xdr_QNBOnlineNotifyStc), call.pArgs, call.cbArgs, &notice))
    {
        zp::log::Write(zp::log::Level::Warning, kArea, "dropped a notice from %s: it does not decode",
                       call.strPeer.c_str());
        return RpcAction::GarbageArgs;
    }
    // The reply holds a pointer to the answer, so kAnswer has static lifetime. It is set before
    // the check because a refused notice is answered as well.
    reply = {ZP_XDRPROC(xdr_u_int), &kAnswer};
    if (const char* refusal = Refusal(notice))
    {
        zp::log::Write(zp::log::Level::Warning, kArea,
                       "dropped a notice from %s: %s (address field \"%s\", UID %d)", call.strPeer.c_str(),
                       refusal, Printable(notice.szIPAddr, sizeof notice.szIPAddr).c_str(),
                       static_cast<int>(static_cast<std::int32_t>(notice.ulUID)));
        return RpcAction::Reply;
    }
    zp::log::Write(zp::log::Level::Info, kArea, "notice from %s: unit %u at %s", call.strPeer.c_str(),
                   static_cast<unsigned>(notice.ulUID), notice.szIPAddr);
    std::lock_guard guard(m_queueLock);
    m_queue.push_back({notice.szIPAddr, notice.ulUID, notice.ulReserved});
    m_queued.notify_all();
    return RpcAction::Reply;
}

void CBootMessageSource::Deliver()
{
    for (;;)
    {
        Notice notice;
        {
            std::unique_lock guard(m_queueLock);
            // The condition is tested before waiting, so a notice queued before this thread got
            // here is not missed.
            m_queued.wait(guard, [&] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            notice = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Fired without m_queueLock, so that Handle can go on queuing while a sink is busy.
        m_sinks.Fire<IBootMessageSink>(
            [&](IBootMessageSink* sink)
            {
                zp::com::CBstr address(notice.strAddress);
                return sink->OnBootMessage(address.Get(), notice.ulUID, notice.ulPayload);
            });
    }
}
