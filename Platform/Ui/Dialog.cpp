/*
 * Carries a dialog from Initialize to its end code, through exec when modal and show when
 * modeless. Enter, Escape and the close box arrive as accept and reject and go on to OnOK and
 * OnCancel, whose defaults call EndDialog. Timers run under Qt's ids, and the map leads back to
 * the caller's id when one fires.
 */
#include "Ui/Dialog.h"

#include "Ui/DataExchange.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QRect>
#include <QTimerEvent>

#include <utility>

namespace zp::ui
{
CDialog::CDialog(QWidget* parent) : QDialog(parent) {}

CDialog::~CDialog()
{
    for (const auto& [id, qtId] : m_timers)
        killTimer(qtId);
}

void CDialog::Initialize()
{
    // Reset before OnInitDialog, so that an EndDialog called there is still seen afterwards and a
    // second run starts fresh.
    m_bEnding = false;
    m_nEndCode = 0;
    OnInitDialog();
}

int CDialog::DoModal()
{
    m_bModalRun = true;
    Initialize();
    int result = m_nEndCode;
    if (!m_bEnding)
    {
        // A dialog opened under a command's wait cursor is used with the normal one, as a message box is;
        // the wait cursor is back when the dialog ends.
        const QCursor* over = QApplication::overrideCursor();
        const bool bWaiting = over != nullptr && over->shape() == Qt::WaitCursor;
        // Override cursors form a stack: the arrow is popped only if it was pushed here.
        if (bWaiting)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        result = exec();
        if (bWaiting)
            QApplication::restoreOverrideCursor();
    }
    m_bModalRun = false;
    return result;
}

BOOL CDialog::Create(bool bAutoDelete)
{
    m_bAutoDelete = bAutoDelete;
    m_bModalRun = false;
    Initialize();
    if (m_bEnding)
        return FALSE;
    show();
    return TRUE;
}

void CDialog::DestroyWindow()
{
    for (const auto& [id, qtId] : m_timers)
        killTimer(qtId);
    m_timers.clear();
    hide();
    // Deferred, so a handler of the dialog itself may call this.
    if (m_bAutoDelete)
        deleteLater();
}

void CDialog::EndDialog(int nResult)
{
    // Recorded before done, whose signals may reach code that asks IsEnding.
    m_bEnding = true;
    m_nEndCode = nResult;
    done(nResult);
}

UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse)
{
    if (nIDEvent == 0)
        return 0;
    // Without this, a restart would lose the old Qt id and leave that timer running.
    KillTimer(nIDEvent);
    m_timers[nIDEvent] = startTimer(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CDialog::KillTimer(UINT nIDEvent)
{
    const auto it = m_timers.find(nIDEvent);
    if (it == m_timers.end())
        return FALSE;
    killTimer(it->second);
    m_timers.erase(it);
    return TRUE;
}

void CDialog::SetDlgItem(int nID, QWidget* control)
{
    m_controls[nID] = control;
}

QWidget* CDialog::GetDlgItem(int nID) const
{
    const auto it = m_controls.find(nID);
    return it != m_controls.end() ? it->second : nullptr;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

// A width of 390 for the 52 letters gives 390 / 26 = 15, plus 1 is 16, halved is 8: the average
// 7.5 rounded up. With a font height of 16, 10 units are then 20 pixels both ways.
QRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    const QFontMetrics metrics(font());
    // The average width of the Latin letters, as the platform derives its base unit.
    const int baseX = qMax(1, (metrics.horizontalAdvance(
                                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                   26 +
                               1) /
                                  2);
    const int baseY = qMax(1, metrics.height());
    return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
}

void CDialog::accept()
{
    // The base accept is not called, so an OnOK that does not end the dialog keeps it open.
    OnOK();
}

void CDialog::reject()
{
    OnCancel();
}

void CDialog::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, qtId] : m_timers)
    {
        if (qtId == event->timerId())
        {
            OnTimer(id);
            // Leaves at once, because OnTimer may have started or killed timers and so changed the
            // map under the loop.
            return;
        }
    }
    QDialog::timerEvent(event);
}
} // namespace zp::ui
