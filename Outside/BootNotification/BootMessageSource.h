// BootMessageSource: takes the host's program QNBONLINESVR (0x2000000f) on the server's own address and hands
// every sound notice to the sinks advised for IBootMessageSink.
//
// StartListening binds the program's TCP transport (a port the system chooses) and a port mapper of the
// component's own on the server's address (ListenAddress.h) at the device port-mapper port
// (DevicePortMapperPort()), and registers the program there; no rpcbind, no global RPC library state.
// StopListening unregisters the program, stops the port mapper and the transport (each joins its thread),
// then ends the delivery thread.
//
// A notice is answered 0 at once on the transport's thread and queued; one delivery thread calls
// OnBootMessage on every advised sink, one notice after another in arrival order, so that a sink that takes
// its time never holds up a unit's start. Notices come from the network and are checked before they are
// queued: the address field must end (a NUL) within its 20 characters and hold a dotted IPv4 address, and
// the UID must be positive as a signed 32-bit number. Other notices are answered all the same, dropped and
// written to the log with the caller's address; every notice taken is logged with the caller's address too.
//
// StopListening waits for a sink call under way (a caller whose sinks call back into its own apartment
// calls it in zp::remote::PumpWhile); notices still queued are dropped.
#pragma once

#include "Outside/BootNotification/BootNotificationLib.h"

#include "Com/ConnectionPoint.h"
#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/CRpcTcpServer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CBootMessageSource final
    : public zp::com::CUnknownImpl<CBootMessageSource, IBootMessageSource, zp::com::CConnectionPointContainer>
{
public:
    CBootMessageSource();
    ~CBootMessageSource() override;

    HRESULT StartListening() override;
    HRESULT StopListening() override;

    // A notice as taken from the network, checked.
    struct Notice
    {
        std::string strAddress;
        std::uint32_t ulUID = 0;
        std::uint32_t ulPayload = 0;
    };

private:
    zp::device::RpcAction Handle(const zp::device::RpcCall& call, zp::device::RpcReply& reply);
    void Deliver();

    zp::com::CConnectionPoint m_sinks{GetUnknown(), IBootMessageSink::kIID};

    std::mutex m_listenLock; // serialises StartListening and StopListening
    bool m_bListening = false;
    zp::device::CPortMapperServer m_portMapper;
    zp::device::CRpcTcpServer m_program;

    std::mutex m_queueLock; // guards m_queue and m_bStop
    std::condition_variable m_queued;
    std::deque<Notice> m_queue;
    bool m_bStop = false;
    std::thread m_delivery;
};
