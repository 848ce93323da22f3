// Property sheets: tabbed pages with OK, Cancel and Apply (Apply enabled while a page is modified), or a
// wizard: one page at a time with Back, Next, Finish and Cancel whose states the pages set explicitly.
// DoModal returns IDOK, IDCANCEL or, for a finished wizard, ID_WIZFINISH.
//
// Pages: heap pages belong to the sheet once added; pages that are members of a sheet subclass, or local
// objects declared after the sheet, are destroyed before the sheet and leave it by themselves. (A local
// page declared before its sheet would be deleted twice.)
#pragma once

#include "Ui/Dialog.h"

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace zp::ui
{
class CPropertyPage;

class CPropertySheet : public CDialog
{
public:
    explicit CPropertySheet(const std::string& caption, QWidget* parent = nullptr, int iSelectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    // Leaves the current page (its OnKillActive may refuse) and activates the page (its OnSetActive may
    // refuse); FALSE when either refused or the index is out of range.
    BOOL SetActivePage(int nPage);

    // Switches to wizard mode; call before DoModal.
    void SetWizardMode();
    bool IsWizardMode() const { return m_bWizard; }
    // PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH | PSWIZB_DISABLEDFINISH: Finish (enabled or not) takes
    // the place of Next.
    void SetWizardButtons(DWORD dwFlags);
    DWORD GetWizardButtons() const { return m_dwWizardButtons; }
    void SetFinishText(const std::string& text);

    // Apply: the current page validates, then every page shown so far applies; the modified flags are
    // cleared when all succeeded. FALSE when a page refused (it becomes the current page).
    BOOL ApplyChanges();

    // The sheet's buttons by id (IDOK, IDCANCEL, ID_APPLY_NOW, ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH).
    QPushButton* GetButton(int nID) const;

    // Called by the pages when their modified flag changes.
    void UpdateApplyButton();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void BuildButtons();
    void OnTabChanged(int index);
    void OnApplyNow();
    void OnWizardBack();
    void OnWizardNext();
    void OnWizardFinish();
    void ShowPage(int nPage);
    void RemovePage(CPropertyPage* page);

    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    int m_nSelectPage = 0;
    bool m_bWizard = false;
    bool m_bSwitching = false;
    DWORD m_dwWizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
    std::string m_finishText = "Finish";
    QTabWidget* m_pTabs = nullptr;
    QStackedWidget* m_pStack = nullptr;
    QLabel* m_pWizardTitle = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pApply = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pFinish = nullptr;
};
} // namespace zp::ui
