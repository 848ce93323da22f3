/*
 * Waits for the server inside an animated dialog: Wait runs it, Execute polls once per call and
 * closes it when polling ends, and the poll object keeps the outcome for Wait to return.
 */
#include "Client/Tolvane/ConnectDialog.h"

#include "Client/Tolvane/DemodDataServer.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Ui/DialogCodes.h"

namespace
{
int g_nTolvaneConnectPolls = 0;
} // namespace

bool CConnectPoll::Tick()
{
    // Once the count is used up, the server is not asked again until ResetPolls.
    if (g_nTolvaneConnectPolls >= kMaxPolls)
        return false;
    m_hrLast = m_server.CheckConnection();
    if (m_hrLast == S_OK)
    {
        m_bConnected = true;
        return false;
    }
    if (m_hrLast != CDemodDataServer::kStillConnecting)
        return false;
    // Only answers of "still connecting" are counted; the 35th makes 35 < 35 false and ends the
    // wait.
    return ++g_nTolvaneConnectPolls < kMaxPolls;
}

int CConnectPoll::Polls()
{
    return g_nTolvaneConnectPolls;
}

void CConnectPoll::ResetPolls()
{
    g_nTolvaneConnectPolls = 0;
}

CConnectDialog::CConnectDialog(CDemodDataServer& server, QWidget* parent)
    : CAnimateDialogMgr(parent), m_poll(server)
{
    SetStatusText(tolvane_text::kPleaseWait);
}

BOOL CConnectDialog::Execute()
{
    if (m_poll.Tick())
        return TRUE;
    EndDialog(m_poll.IsConnected() ? zp::ui::IDOK : zp::ui::IDCANCEL);
    return FALSE;
}

HRESULT CConnectDialog::Wait(bool& connected)
{
    (void)Run(kAnimation, tolvane_text::kConnectingToServer, kTickSeconds, TRUE, FALSE);
    connected = m_poll.IsConnected();
    return m_poll.LastResult();
}
