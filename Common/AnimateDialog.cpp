/*
 * Builds the waiting dialog's controls once in the constructor and resets its state for each run
 * in OnInitDialog, so the animation, caption, timer and Cancel settings must be stored before the
 * dialog opens. From then on OnTimer drives the manager's Execute. The button, Escape and a
 * finishing tick all cancel through OnCancel, which acts once per run.
 */
#include "Common/AnimateDialog.h"

#include "Common/AnimateDialogMgr.h"
#include "Ui/AnimateCtrl.h"

#include <QLabel>
#include <QPushButton>

CAnimateDialog::CAnimateDialog(QWidget* parent) : zp::ui::CDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);
    setFixedSize(MapDialogRect(0, 0, 160, 98).size());
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setGeometry(MapDialogRect(55, 78, 50, 14));
    // Qt makes push buttons in a dialog auto-default, so without this Enter could press Cancel.
    m_pCancel->setAutoDefault(false);
    connect(m_pCancel, &QPushButton::clicked, this, &CAnimateDialog::OnCancel);
    m_pPlaceholder = new QWidget(this);
    m_pPlaceholder->setGeometry(MapDialogRect(50, 8, 60, 50));
    m_pStatus = new QLabel(this);
    m_pStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pStatus->setGeometry(MapDialogRect(8, 62, 144, 10));
    SetDlgItem(zp::ui::IDCANCEL, m_pCancel);
    SetDlgItem(IDC_PLACEHOLDER, m_pPlaceholder);
    SetDlgItem(IDC_STATUS, m_pStatus);
}

CAnimateDialog::~CAnimateDialog() = default;

void CAnimateDialog::EnableTimer(UINT nSeconds)
{
    m_bTimer = TRUE;
    m_nSeconds = nSeconds;
}

void CAnimateDialog::SetStatusText(const std::string& text)
{
    m_strStatus = text;
    m_pStatus->setText(QString::fromStdString(m_strStatus));
}

BOOL CAnimateDialog::OnInitDialog()
{
    m_bCancelled = false;
    m_bInExecute = false;
    m_pStatus->setText(QString::fromStdString(m_strStatus));
    // The control of an earlier run goes first; on the first run the pointer is null and the
    // delete does nothing.
    delete m_pAnimate;
    m_pAnimate = new zp::ui::CAnimateCtrl(m_pPlaceholder);
    m_pAnimate->setGeometry(m_pPlaceholder->rect());
    SetDlgItem(IDC_ANIMATE, m_pAnimate);
    setWindowTitle(QString::fromStdString(m_strCaption));
    // A missing animation leaves the control empty; the dialog works the same.
    if (m_nAnimationId != 0)
        m_pAnimate->Open(m_nAnimationId);
    else
        m_pAnimate->Open(m_strAnimationFile);
    // Seconds become milliseconds here: 2 gives 2000.
    if (m_bTimer)
        m_nTimerId = SetTimer(kTimerId, m_nSeconds * 1000);
    m_pCancel->setVisible(m_bShowCancel != FALSE);
    m_pCancel->setEnabled(m_bShowCancel != FALSE);
    m_bStop = FALSE;
    return TRUE;
}

void CAnimateDialog::StopTimer()
{
    if (m_nTimerId != 0)
        KillTimer(m_nTimerId);
    // Zero means no timer is running, so a second call kills nothing.
    m_nTimerId = 0;
}

void CAnimateDialog::OnTimer(UINT nIDEvent)
{
    // The zero check matters on its own: with no timer running, an id of 0 would otherwise match.
    if (nIDEvent != m_nTimerId || m_nTimerId == 0 || m_bInExecute)
        return;
    if (m_bOneShot)
        StopTimer();
    if (!m_bStop)
    {
        BOOL bMore = TRUE;
        if (m_pManager != nullptr)
        {
            m_bInExecute = true;
            bMore = m_pManager->Execute();
            m_bInExecute = false;
        }
        // After a one-shot tick the timer is already gone, so TRUE leaves the dialog open until
        // EndDialog or Cancel.
        if (bMore)
            return;
        StopTimer();
        // Ended by the operation (EndDialog) or cancelled while it ran: nothing more to do.
        if (!m_bCloseWhenDone || m_bCancelled || IsEnding())
            return;
    }
    else
        StopTimer();
    OnCancel();
}

void CAnimateDialog::reject()
{
    // Escape and the close box are the user's Cancel: not there when the operation shows none.
    if (m_bShowCancel)
        OnCancel();
}

void CAnimateDialog::OnCancel()
{
    if (m_bCancelled)
        return;
    // Set before the steps below, so a cancel arriving during them returns at once; RunWorker also
    // reads it to stop waiting.
    m_bCancelled = true;
    if (m_pAnimate != nullptr)
        m_pAnimate->Stop();
    StopTimer();
    if (m_bModal)
        EndDialog(zp::ui::IDCANCEL);
    else
    {
        if (m_pManager != nullptr)
            m_pManager->CallCancelHandler();
        DestroyWindow();
    }
    if (m_pManager != nullptr)
        m_pManager->OnCancel();
}
