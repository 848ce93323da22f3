// One page of a property sheet or wizard. The page is built by its constructor; the sheet calls the
// virtual hooks below. SetModified tells the sheet that the page holds changes not yet applied.
#pragma once

#include "Com/Types.h"

#include <QWidget>

#include <map>
#include <string>

namespace zp::ui
{
class CDataExchange;
class CPropertySheet;

class CPropertyPage : public QWidget
{
public:
    explicit CPropertyPage(const std::string& caption, QWidget* parent = nullptr);

    const std::string& GetCaption() const { return m_caption; }
    CPropertySheet* GetSheet() const { return m_pSheet; }

    // Marks the page changed (enables Apply) or unchanged.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bModified; }
    // TRUE once the page was shown: only such pages are asked to apply or validate.
    BOOL IsInitialized() const { return m_bInitialized; }

    // Called once, before the page is first shown.
    virtual BOOL OnInitDialog() { return TRUE; }
    // The page becomes the current page; FALSE refuses (the sheet stays where it was).
    virtual BOOL OnSetActive() { return TRUE; }
    // The page is left or the sheet is about to apply; FALSE keeps it current (its data is invalid).
    virtual BOOL OnKillActive() { return TRUE; }
    // Apply or OK: write the page's changes; FALSE keeps the sheet open on this page. The default calls
    // OnOK and answers TRUE.
    virtual BOOL OnApply();
    virtual void OnOK() {}
    // The sheet is cancelled.
    virtual void OnCancel() {}
    // Controls by id, as a dialog names them, and the page's data exchange over them (DataExchange.h):
    // FALSE when a check failed (its message was shown, the control has the focus).
    void SetDlgItem(int nID, QWidget* control);
    QWidget* GetDlgItem(int nID) const;
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Wizard buttons: the index of the page to go to, -1 for the next (or previous) one, -2 to stay.
    virtual int OnWizardNext() { return -1; }
    virtual int OnWizardBack() { return -1; }
    // FALSE keeps the wizard open.
    virtual BOOL OnWizardFinish() { return TRUE; }

protected:
    // The page's fields against its controls, both ways.
    virtual void DoDataExchange(CDataExchange& /*dx*/) {}

private:
    friend class CPropertySheet;

    std::map<int, QWidget*> m_controls;

    std::string m_caption;
    CPropertySheet* m_pSheet = nullptr;
    BOOL m_bModified = FALSE;
    BOOL m_bInitialized = FALSE;
};
} // namespace zp::ui
