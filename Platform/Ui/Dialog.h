// Dialogs, modal and modeless, with the lifecycle the system's dialogs are written against: OnInitDialog
// before the first show, OnOK and OnCancel (Enter, Escape, the close box), EndDialog with an end code,
// timers by the caller's own ids, controls found by their ids and positions given in dialog units.
#pragma once

#include "Com/Types.h"
#include "Ui/DialogCodes.h"

#include <QDialog>

#include <map>

class QRect;

namespace zp::ui
{
class CDataExchange;

class CDialog : public QDialog
{
public:
    explicit CDialog(QWidget* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally and returns its end code. EndDialog called during OnInitDialog ends it
    // before it is shown.
    virtual int DoModal();
    // Shows the dialog modelessly after OnInitDialog. With bAutoDelete the object deletes itself once
    // DestroyWindow has closed it.
    BOOL Create(bool bAutoDelete = true);
    // Closes a modeless dialog (and deletes it later when it was created with bAutoDelete).
    void DestroyWindow();
    // Ends the dialog with the code; DoModal returns it.
    void EndDialog(int nResult);
    bool IsModalRun() const { return m_bModalRun; }
    // TRUE from EndDialog until the dialog runs again: code that loops inside a handler checks this.
    bool IsEnding() const { return m_bEnding; }

    // Starts (or restarts) timer nIDEvent with a period in milliseconds; returns nIDEvent, 0 for id 0.
    UINT SetTimer(UINT nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT nIDEvent);
    bool HasTimer(UINT nIDEvent) const { return m_timers.count(nIDEvent) != 0; }

    // Controls by id: a dialog names the controls it creates.
    void SetDlgItem(int nID, QWidget* control);
    QWidget* GetDlgItem(int nID) const;

    // Runs DoDataExchange: FALSE loads the values into the controls, TRUE reads and checks them;
    // FALSE when a check failed (its message was shown and nothing after it was read).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Dialog units (the font's average character width / 4 and height / 8) to pixels.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnTimer(UINT /*nIDEvent*/) {}
    // The dialog's fields against its controls, both ways (see DataExchange.h).
    virtual void DoDataExchange(CDataExchange& /*dx*/) {}

    void accept() override;
    void reject() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Initialize();

    std::map<UINT, int> m_timers; // caller's id -> Qt timer id
    std::map<int, QWidget*> m_controls;
    bool m_bModalRun = false;
    bool m_bEnding = false;
    bool m_bAutoDelete = false;
    int m_nEndCode = 0;
};
} // namespace zp::ui
