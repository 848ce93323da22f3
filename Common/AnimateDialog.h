// The small waiting dialog of long client operations: a wait animation, a status line and, where the
// operation allows it, Cancel. Its timer drives the operation: each tick calls the manager's Execute, so
// the operation runs inside the dialog's loop (see CAnimateDialogMgr). GUI thread only.
//
// Tick (the timer's id only):
//   one-shot: kill the timer first;
//   stop flag clear: Execute; TRUE -> wait for the next tick; FALSE -> kill the timer, then cancel unless
//     the operation ended the dialog itself (EndDialog cleared close-when-done) or it was cancelled
//     meanwhile;
//   stop flag set: kill the timer and cancel.
// A tick that arrives while Execute is still running (Execute pumps the queue) is skipped: Execute is
// never entered twice.
#pragma once

#include "Com/Types.h"
#include "Ui/Dialog.h"

#include <string>

class CAnimateDialogMgr;
class QLabel;
class QPushButton;

namespace zp::ui
{
class CAnimateCtrl;
}

class CAnimateDialog : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 206;
    static constexpr int IDC_PLACEHOLDER = 1331;
    static constexpr int IDC_STATUS = 1338;
    static constexpr int IDC_ANIMATE = 1091;
    static constexpr UINT kTimerId = 1;

    explicit CAnimateDialog(QWidget* parent = nullptr);
    ~CAnimateDialog() override;

    void SetAnimationId(UINT nId) { m_nAnimationId = nId; }
    void SetAnimationFile(const std::string& fileName) { m_strAnimationFile = fileName; }
    void EnableTimer(UINT nSeconds);
    void SetCaption(const std::string& caption) { m_strCaption = caption; }
    // Stores the text and shows it at once while the dialog is open.
    void SetStatusText(const std::string& text);
    const std::string& GetStatusText() const { return m_strStatus; }
    void SetManager(CAnimateDialogMgr* manager) { m_pManager = manager; }

    // Set by the manager's Run and EndDialog.
    BOOL m_bCloseWhenDone = TRUE;
    BOOL m_bShowCancel = TRUE;
    BOOL m_bOneShot = FALSE;
    // Set: the next tick ends the dialog without calling the operation.
    BOOL m_bStop = FALSE;
    BOOL m_bModal = TRUE;

    const std::string& GetCaption() const { return m_strCaption; }
    UINT GetTimerId() const { return m_nTimerId; }
    bool IsExecuting() const { return m_bInExecute; }
    // TRUE once Cancel (button, Escape, close box or a stop) has ended the dialog.
    bool WasCancelled() const { return m_bCancelled; }
    zp::ui::CAnimateCtrl* GetAnimateCtrl() const { return m_pAnimate; }
    QPushButton* GetCancelButton() const { return m_pCancel; }

    // The Cancel of the dialog: stops the animation; a modal dialog ends with IDCANCEL, a modeless one
    // calls the manager's cancel handler and goes; then the manager's OnCancel hook.
    void OnCancel() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter does not end a waiting dialog
    void OnTimer(UINT nIDEvent) override;
    void reject() override;

private:
    void StopTimer();

    std::string m_strStatus = "Please Wait...";
    std::string m_strCaption;
    UINT m_nAnimationId = 0;
    std::string m_strAnimationFile;
    BOOL m_bTimer = FALSE;
    UINT m_nSeconds = 0;
    UINT m_nTimerId = 0;
    CAnimateDialogMgr* m_pManager = nullptr;
    bool m_bInExecute = false;
    bool m_bCancelled = false;

    QWidget* m_pPlaceholder;
    QLabel* m_pStatus;
    QPushButton* m_pCancel;
    zp::ui::CAnimateCtrl* m_pAnimate = nullptr;
};
