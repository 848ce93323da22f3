// One demodulator connection of a card (JBN1SASVR procedures 7 to 12): the data socket to the host and
// the sender of synthetic results: cycling carrier levels and MER values, a mode by port, and a
// constellation whose pattern depends on the port. Sequence numbers are increased before use: the
// first message carries 1.
#pragma once

#include "Simulator/CSimConnection.h"

#include "Com/Types.h"

#include "Interfaces/Device/JBN1Records.h"

#include <cstdint>
#include <vector>

class CJbnDemod : public CSimConnection
{
public:
    static constexpr std::uint32_t kMultiIntervalMs = 500;

    CJbnDemod(SimCardModel model, std::uint16_t usCard, std::uint16_t usPort, std::uint16_t usSocketPort)
        : CSimConnection(model), m_usCard(usCard), m_usPort(usPort), m_usSocketPort(usSocketPort)
    {
    }
    ~CJbnDemod() override { Join(); }

    std::uint16_t Card() const { return m_usCard; }
    std::uint16_t SocketPort() const { return m_usSocketPort; }
    // One result, or one every 500 ms whatever the request names (a running sender is replaced).
    void RequestTraces(const Jbn3DemodReqXdrStc& request, bool bMulti);
    void Halt() { RequestStop(false); }

    // The next result of this connection (advances its cycles and the process-wide pattern counters);
    // constellation points go to points. Sender thread, or tests.
    Jbn3DemodReturnXdrStc NextResult(std::vector<std::int32_t>& points);

    // The mode toggle shared by every connection back to its start (tests).
    static void ResetModeToggle();

private:
    // One result message; false when it failed.
    bool SendResult();

    const std::uint16_t m_usCard, m_usPort, m_usSocketPort;
    Jbn3DemodReqXdrStc m_request{}; // written only while no sender runs
    std::uint32_t m_ulSeq = 0;
    std::uint16_t m_usLevelCycle = 0;
    std::uint16_t m_usMerCycle = 5;
};
