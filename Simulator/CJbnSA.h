// One spectrum-analyzer connection of a card (JBN1SASVR procedures 1 to 6): the data socket to the host
// and the sender of synthetic sweeps: noise over the requested span with a carrier between 26.5 and
// 27.5 MHz, or for a zero span fixed level profiles over time that depend on the port. The first message
// carries sequence number 0.
//
// Threads: as every card data connection (CSimConnection.h); the sender takes the model lock only to read
// the port's test-point compensation.
#pragma once

#include "Simulator/CSimConnection.h"

#include "Com/Types.h"

#include "Interfaces/Device/JBN1Records.h"

#include <cstdint>
#include <vector>

class CJbnSA : public CSimConnection
{
public:
    CJbnSA(SimCardModel model, std::uint16_t usCard, std::uint16_t usPort, std::uint16_t usSocketPort)
        : CSimConnection(model), m_usCard(usCard), m_usPort(usPort), m_usSocketPort(usSocketPort)
    {
    }
    ~CJbnSA() override { Join(); }

    std::uint16_t Card() const { return m_usCard; }
    std::uint16_t SocketPort() const { return m_usSocketPort; }
    // One sweep (after a running sender has ended) or one every interval (the request's microseconds,
    // rounded up to milliseconds; a running sender is replaced). Server thread, without the model lock.
    void RequestTraces(const JBN1SAReqStc& request, bool bMulti);
    // Abort and Halt: the started sender ends after its sweep.
    void Halt() { RequestStop(false); }

    // The levels of one sweep as the sender makes them (the calling thread's random source): points,
    // start, step, resolution and sweep time; a zero-span sweep uses the port profile of usPort.
    struct Sweep
    {
        std::vector<double> levels;
        double dStart = 0.0, dStep = 0.0, dResolution = 0.0, dSweepTime = 0.0;
        bool bZeroSpan = false;
    };
    static Sweep MakeSweep(const JBN1SAReqStc& request, double dTestPntComp);

private:
    // One sweep message; false when it failed.
    bool SendSweep();

    const std::uint16_t m_usCard, m_usPort, m_usSocketPort;
    JBN1SAReqStc m_request{}; // written only while no sender runs
    std::uint32_t m_ulSeq = 0;
};
