// The "Connecting To Server" wait of a launch: ticks every 3 s, each asking the port manager whether the
// connection stands (CQuarrinConnectWait, without widgets); a success ends the wait connected, and it gives
// up when the process has counted 35 failed ticks. CConnectDialog runs the ticks in the common animated
// wait dialog. GUI thread only.
#pragma once

#include "Client/Quarrin/QuarrinServer.h"

#include "Common/AnimateDialogMgr.h"

class CQuarrinConnectWait
{
public:
    static constexpr int kMaxFailures = 35;

    CQuarrinConnectWait(IQuarrinPortManager& manager, unsigned connectionId, long uid)
        : m_manager(manager), m_nConnectionId(connectionId), m_lUid(uid)
    {
    }
    // One tick: TRUE to keep waiting.
    bool Tick();
    bool IsConnected() const { return m_bConnected; }
    static int Failures();
    static void ResetFailures();

private:
    IQuarrinPortManager& m_manager;
    unsigned m_nConnectionId;
    long m_lUid;
    bool m_bConnected = false;
};

class CConnectDialog final : public CAnimateDialogMgr
{
public:
    static constexpr UINT kAnimation = 273;
    static constexpr UINT kTickSeconds = 3;

    CConnectDialog(IQuarrinPortManager& manager, unsigned connectionId, long uid, QWidget* parent = nullptr);
    BOOL Execute() override;
    // TRUE when connected at its end (FALSE also after Cancel).
    BOOL Wait();

private:
    CQuarrinConnectWait m_wait;
};
