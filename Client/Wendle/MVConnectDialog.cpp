/*
 * Shows the connection wait as a dialog: each Execute polls once, and the end of polling closes it
 * with IDOK or IDCANCEL.
 */
#include "Client/Wendle/MVConnectDialog.h"

#include "Client/Wendle/WendleText.h"

#include "Ui/DialogCodes.h"

CMVConnectDialog::CMVConnectDialog(IWendlePortManager& manager, unsigned connectionId, long uid,
                                   QWidget* parent)
    : CAnimateDialogMgr(parent), m_wait(manager, connectionId, uid)
{
    SetStatusText("Please wait...");
}

BOOL CMVConnectDialog::Execute()
{
    if (m_wait.Tick())
        return TRUE;
    EndDialog(m_wait.IsConnected() ? zp::ui::IDOK : zp::ui::IDCANCEL);
    return FALSE;
}

BOOL CMVConnectDialog::Wait()
{
    (void)Run(kAnimation, wendle_text::kConnectingToServer, kTickSeconds, TRUE, FALSE);
    // The answer comes from m_wait, whatever way the dialog closed.
    return m_wait.IsConnected() ? TRUE : FALSE;
}
