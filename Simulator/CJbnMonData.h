// One monitoring-data connection (JBN1MONDATASVR): the ports of the request, the data socket to the host
// and the sender that pushes a frequency message and one trace per port, once or every 200 ms, each
// message acknowledged before the next one goes. Sequence numbers count from 0 over every message of the
// connection.
//
// Threads: created, requested and ended on the program's server thread; the sender runs on its own. The
// sender takes the model lock only to make a round's points, never while it waits for the host. A failed
// message retires the connection from the manager's table (as Disconnect would).
#pragma once

#include "Simulator/CSimConnection.h"

#include <cstdint>
#include <utility>
#include <vector>

class CJbnMonData : public CSimConnection
{
public:
    static constexpr std::uint32_t kMultiIntervalMs = 200;

    // ports: (card id, port index) pairs already checked as ready.
    CJbnMonData(SimCardModel model, std::uint16_t usConnectionId,
                std::vector<std::pair<std::uint16_t, std::uint16_t>> ports);
    ~CJbnMonData() override { Join(); }

    std::uint16_t ConnectionId() const { return m_usConnectionId; }
    // A single trace (bMulti false: after a running sender's round) or a multi trace every 200 ms (the
    // running sender is stopped after its round and replaced). Server thread, without the model lock.
    void RequestTraces(bool bMulti);
    // Halt of a multi trace: the sender ends after its round.
    void Halt() { RequestStop(false); }

private:
    // One round: the frequency message and a trace per port; false when a message failed.
    bool SendRound();

    const std::uint16_t m_usConnectionId;
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> m_ports;
    // Sender thread only (one sender at a time): the sequence, and the plans the frequencies came from.
    std::uint32_t m_ulSeq = 0;
    bool m_bFirstRound = true;
    std::vector<std::uint32_t> m_majors;
    std::vector<double> m_frequencies;
};
