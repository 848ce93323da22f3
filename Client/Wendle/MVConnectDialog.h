// The "Connecting To Server" wait of a launch: the common animated wait dialog, ticking every 3 s, each
// tick asking the port manager whether the connection stands (CMVConnectWait). GUI thread only.
#pragma once

#include "Client/Wendle/ConnectWait.h"

#include "Common/AnimateDialogMgr.h"

class CMVConnectDialog final : public CAnimateDialogMgr
{
public:
    static constexpr UINT kAnimation = 273;
    static constexpr UINT kTickSeconds = 3;

    CMVConnectDialog(IWendlePortManager& manager, unsigned connectionId, long uid, QWidget* parent = nullptr);
    BOOL Execute() override;
    // Runs the wait; TRUE when connected at its end (FALSE also after Cancel).
    BOOL Wait();
    bool IsConnected() const { return m_wait.IsConnected(); }

private:
    CMVConnectWait m_wait;
};
