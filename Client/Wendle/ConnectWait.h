// The ticks of the "Connecting To Server" wait: each asks the port manager whether the connection stands;
// a success ends the wait connected, and the wait gives up when the process has counted 35 failed ticks
// (over every wait of the process). GUI thread only.
#pragma once

#include "Client/Wendle/WendleServer.h"

class CMVConnectWait
{
public:
    static constexpr int kMaxFailures = 35;

    CMVConnectWait(IWendlePortManager& manager, unsigned connectionId, long uid)
        : m_manager(manager), m_nConnectionId(connectionId), m_lUid(uid)
    {
    }
    // One tick: TRUE to keep waiting.
    bool Tick();
    bool IsConnected() const { return m_bConnected; }

    // The failures counted in this process.
    static int Failures();
    static void ResetFailures();

private:
    IWendlePortManager& m_manager;
    unsigned m_nConnectionId;
    long m_lUid;
    bool m_bConnected = false;
};
