/*
 * Polls the connection once per tick; a success leaves the shared failure count standing, so
 * earlier failures shorten later waits until ResetFailures runs.
 */
#include "Client/Wendle/ConnectWait.h"

namespace
{
int g_nConnectWaitFailures = 0;
} // namespace

bool CMVConnectWait::Tick()
{
    if (SUCCEEDED(m_manager.MVCheckConnection(m_nConnectionId, m_lUid)))
    {
        m_bConnected = true;
        return false;
    }
    return ++g_nConnectWaitFailures < kMaxFailures;
}

int CMVConnectWait::Failures()
{
    return g_nConnectWaitFailures;
}

void CMVConnectWait::ResetFailures()
{
    g_nConnectWaitFailures = 0;
}
