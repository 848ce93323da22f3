// The "Connecting To Server" wait of the connect step: the common animated wait dialog, a poll every 3 s
// (CConnectPoll), Cancel shown. The polls are counted over the whole run of the program: at most 35.
// GUI thread only.
#pragma once

#include "Common/AnimateDialogMgr.h"

#include "Com/HResult.h"

class CDemodDataServer;

class CConnectPoll
{
public:
    static constexpr int kMaxPolls = 35;
    explicit CConnectPoll(CDemodDataServer& server) : m_server(server) {}
    // One poll: TRUE to keep polling.
    bool Tick();
    bool IsConnected() const { return m_bConnected; }
    HRESULT LastResult() const { return m_hrLast; }
    static int Polls();
    static void ResetPolls();

private:
    CDemodDataServer& m_server;
    bool m_bConnected = false;
    HRESULT m_hrLast = static_cast<HRESULT>(0x80044023);
};

class CConnectDialog final : public CAnimateDialogMgr
{
public:
    static constexpr UINT kDialogId = 136;
    static constexpr UINT kAnimation = 137;
    static constexpr int kStatusControl = 1005;
    static constexpr int kPlaceholderControl = 1006;
    static constexpr int kAnimationControl = 102;
    static constexpr UINT kTickSeconds = 3;

    CConnectDialog(CDemodDataServer& server, QWidget* parent = nullptr);
    BOOL Execute() override;
    // Runs the wait; the last poll's result (S_OK when connected).
    HRESULT Wait(bool& connected);

private:
    CConnectPoll m_poll;
};
