// What the event benchmarks share: a unit's framed event message as a test pusher sends it, the data port a
// driver announced to a scriptable unit, and a round of pushes, each sent once the previous one is
// acknowledged, as a unit does. Bench code only.
#pragma once

#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/QNBEVTSVR.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace zp::bench
{
// The framed event message `seq` with the event id, source UID and payload length (payload words zero).
inline std::vector<char> EventMessage(std::uint32_t seq, std::uint32_t eventId, std::uint32_t srcUid,
                                      std::uint16_t payloadLength)
{
    QNBEventMsgStc message{};
    message.ulSeqNum = seq;
    message.ulEventID = eventId;
    message.ulSrcUID = srcUid;
    message.Time = static_cast<std::uint32_t>(std::time(nullptr));
    message.uPayloadLen = payloadLength;
    return CTestDataPusher::Frame(1000, CTestDataPusher::Body(ZP_XDRPROC(xdr_QNBEventMsgStc), &message));
}

// The data port the last QNBEVTSVR Connect to the unit announced; 0 when none did.
inline std::uint16_t AnnouncedPort(const CTestUnit& unit)
{
    const auto requests = unit.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->strProgram == "QNBEVTSVR" && it->ulProc == QNBEVTSVR_Connect)
        {
            QNBEventIfaceStc iface{};
            if (CTestUnit::DecodeArgs(*it, &iface))
                return iface.usPort;
        }
    return 0;
}

// The same, waiting up to `limit` for a driver that connects on another thread or process.
inline std::uint16_t AwaitAnnouncedPort(const CTestUnit& unit, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::uint16_t port = 0;
    while (!(port = AnnouncedPort(unit)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return port;
}

// Sends one message and reads its acknowledgement; false when the driver stopped acknowledging.
inline bool PushAcknowledged(CTestDataPusher& pusher, const std::vector<char>& message)
{
    return pusher.Send(message) && pusher.ReadAck().has_value();
}
} // namespace zp::bench
