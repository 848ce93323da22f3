/*
 * Asks the port manager once per tick whether the connection stands, until a success or too many
 * failures. Execute ends the dialog on Tick's answer, and Wait reads the flag Tick left. The
 * failure count is shared between waits until ResetFailures.
 */
#include "Client/Quarrin/ConnectDialog.h"

#include "Client/Quarrin/QuarrinText.h"

#include "Ui/DialogCodes.h"

namespace
{
int g_nQuarrinConnectFailures = 0;
} // namespace

bool CQuarrinConnectWait::Tick()
{
    if (SUCCEEDED(m_manager.MVCheckConnection(m_nConnectionId, m_lUid)))
    {
        m_bConnected = true;
        return false;
    }
    // The 34th counted failure still returns true; the 35th returns false.
    return ++g_nQuarrinConnectFailures < kMaxFailures;
}

int CQuarrinConnectWait::Failures()
{
    return g_nQuarrinConnectFailures;
}

void CQuarrinConnectWait::ResetFailures()
{
    g_nQuarrinConnectFailures = 0;
}

CConnectDialog::CConnectDialog(IQuarrinPortManager& manager, unsigned connectionId, long uid, QWidget* parent)
    : CAnimateDialogMgr(parent), m_wait(manager, connectionId, uid)
{
    SetStatusText("Please wait...");
}

BOOL CConnectDialog::Execute()
{
    if (m_wait.Tick())
        return TRUE;
    EndDialog(m_wait.IsConnected() ? zp::ui::IDOK : zp::ui::IDCANCEL);
    return FALSE;
}

BOOL CConnectDialog::Wait()
{
    (void)Run(kAnimation, quarrin_text::kConnectingToServer, kTickSeconds, TRUE, FALSE);
    return m_wait.IsConnected() ? TRUE : FALSE;
}
