/*
 * Runs a set of pages as tabs or as a wizard, building the widgets when the dialog is first
 * initialized. Page changes go through SetActivePage, which asks the old page to leave,
 * initializes the new one on first use, asks it to activate and only then moves m_nActive and the
 * visible widget. OK and Apply share ApplyChanges, while Finish asks just the active page. One
 * index serves m_pages, the tab or stack container and m_nActive, so their order must agree.
 */
#include "Ui/PropertySheet.h"

#include "Ui/PropertyPage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace zp::ui
{
CPropertySheet::CPropertySheet(const std::string& caption, QWidget* parent, int iSelectPage)
    : CDialog(parent), m_nSelectPage(iSelectPage)
{
    setWindowTitle(QString::fromStdString(caption));
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (page == nullptr || std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end())
        return;
    page->m_pSheet = this;
    // Listed before addTab below: the first tab in an empty, connected tab widget emits
    // currentChanged at once, and SetActivePage then looks the page up here.
    m_pages.push_back(page);
    // A page that is a member of a subclass dies before the sheet: forget it then.
    connect(page, &QObject::destroyed, this, [this, page] { RemovePage(page); });
    if (m_pTabs != nullptr)
        m_pTabs->addTab(page, QString::fromStdString(page->GetCaption()));
    else if (m_pStack != nullptr)
        m_pStack->addWidget(page);
    else
    {
        page->setParent(this); // kept hidden until the sheet builds its pages' container
        page->hide();
    }
}

// Runs from the page's destroyed signal, when only its QObject base remains, so the pointer is
// compared and not dereferenced.
void CPropertySheet::RemovePage(CPropertyPage* page)
{
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end())
        return;
    const int index = static_cast<int>(it - m_pages.begin());
    m_pages.erase(it);
    // Keeps m_nActive on the same page: with page 3 active, removing page 1 makes it 2. Removing
    // page 3 itself leaves no page active.
    if (m_nActive == index)
        m_nActive = -1;
    else if (m_nActive > index)
        --m_nActive;
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

void CPropertySheet::SetWizardMode()
{
    m_bWizard = true;
}

BOOL CPropertySheet::OnInitDialog()
{
    if (m_pTabs == nullptr && m_pStack == nullptr)
        BuildButtons();
    // With no active page, SetActivePage asks none to leave and does not return early for an
    // unchanged index. The clamp turns a start page of 7 among three pages into 2; without pages
    // it gives 0, which SetActivePage rejects.
    m_nActive = -1;
    SetActivePage(std::clamp(m_nSelectPage, 0, std::max(0, GetPageCount() - 1)));
    UpdateApplyButton();
    return TRUE;
}

void CPropertySheet::BuildButtons()
{
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto makeButton = [&](const char* text, int nID)
    {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        // An auto-default button would take over Enter when focused; this leaves it to the
        // explicit default.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        SetDlgItem(nID, button);
        return button;
    };
    if (m_bWizard)
    {
        m_pWizardTitle = new QLabel(this);
        QFont bold = m_pWizardTitle->font();
        bold.setBold(true);
        m_pWizardTitle->setFont(bold);
        layout->addWidget(m_pWizardTitle);
        m_pStack = new QStackedWidget(this);
        layout->addWidget(m_pStack, 1);
        for (CPropertyPage* page : m_pages)
            m_pStack->addWidget(page);
        m_pBack = makeButton("< &Back", ID_WIZBACK);
        m_pNext = makeButton("&Next >", ID_WIZNEXT);
        m_pFinish = makeButton(m_finishText.c_str(), ID_WIZFINISH);
        m_pCancel = makeButton("Cancel", IDCANCEL);
        connect(m_pBack, &QPushButton::clicked, this, &CPropertySheet::OnWizardBack);
        connect(m_pNext, &QPushButton::clicked, this, &CPropertySheet::OnWizardNext);
        connect(m_pFinish, &QPushButton::clicked, this, &CPropertySheet::OnWizardFinish);
        // Applies the flags stored before the buttons existed.
        SetWizardButtons(m_dwWizardButtons);
    }
    else
    {
        m_pTabs = new QTabWidget(this);
        layout->addWidget(m_pTabs, 1);
        for (CPropertyPage* page : m_pages)
            m_pTabs->addTab(page, QString::fromStdString(page->GetCaption()));
        // Connected after the pages are added, so that the first addTab does not activate page 0
        // ahead of the start page.
        connect(m_pTabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
        m_pOk = makeButton("OK", IDOK);
        m_pCancel = makeButton("Cancel", IDCANCEL);
        m_pApply = makeButton("&Apply", ID_APPLY_NOW);
        m_pOk->setDefault(true);
        connect(m_pOk, &QPushButton::clicked, this, &CPropertySheet::OnOK);
        connect(m_pApply, &QPushButton::clicked, this, &CPropertySheet::OnApplyNow);
    }
    connect(m_pCancel, &QPushButton::clicked, this, &CPropertySheet::OnCancel);
    layout->addLayout(buttons);
}

QPushButton* CPropertySheet::GetButton(int nID) const
{
    return qobject_cast<QPushButton*>(GetDlgItem(nID));
}

void CPropertySheet::ShowPage(int nPage)
{
    // setCurrentIndex emits currentChanged synchronously; the flag makes OnTabChanged ignore the
    // sheet's own moves.
    m_bSwitching = true;
    if (m_pTabs != nullptr)
        m_pTabs->setCurrentIndex(nPage);
    if (m_pStack != nullptr)
        m_pStack->setCurrentIndex(nPage);
    m_bSwitching = false;
    if (m_pWizardTitle != nullptr)
        m_pWizardTitle->setText(QString::fromStdString(GetPage(nPage)->GetCaption()));
}

BOOL CPropertySheet::SetActivePage(int nPage)
{
    CPropertyPage* next = GetPage(nPage);
    if (next == nullptr)
        return FALSE;
    if (nPage == m_nActive)
        return TRUE;
    CPropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive())
        return FALSE;
    if (!next->m_bInitialized)
    {
        // Set before the hook, so OnInitDialog runs once even if it leads back here or the page
        // then refuses activation. From now on ApplyChanges and OnCancel include the page.
        next->m_bInitialized = TRUE;
        next->OnInitDialog();
    }
    if (!next->OnSetActive())
    {
        if (current != nullptr)
            current->OnSetActive(); // the old page stays current and is told so again
        ShowPage(m_nActive);
        return FALSE;
    }
    m_nActive = nPage;
    ShowPage(nPage);
    return TRUE;
}

void CPropertySheet::OnTabChanged(int index)
{
    if (m_bSwitching || index == m_nActive)
        return;
    // The tab already moved; a refusal moves it back.
    const int previous = m_nActive;
    // When OnKillActive refuses, SetActivePage returns without touching the tabs, so the move back
    // is made here.
    if (!SetActivePage(index) && previous >= 0)
        ShowPage(previous);
}

void CPropertySheet::UpdateApplyButton()
{
    if (m_pApply == nullptr)
        return;
    const bool bAnyModified = std::any_of(m_pages.begin(), m_pages.end(),
                                          [](const CPropertyPage* page) { return page->IsModified(); });
    m_pApply->setEnabled(bAnyModified);
}

BOOL CPropertySheet::ApplyChanges()
{
    CPropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive())
        return FALSE;
    for (int i = 0; i < GetPageCount(); ++i)
    {
        CPropertyPage* page = GetPage(i);
        if (!page->IsInitialized())
            continue;
        if (!page->OnApply())
        {
            SetActivePage(i);
            return FALSE;
        }
    }
    // Cleared only after the last page agreed: if page 2 refuses, pages 0 and 1 keep their flags
    // and are asked again next time. Written directly, not by SetModified, so the button is
    // updated once.
    for (CPropertyPage* page : m_pages)
        page->m_bModified = FALSE;
    UpdateApplyButton();
    return TRUE;
}

void CPropertySheet::OnApplyNow()
{
    ApplyChanges();
}

void CPropertySheet::OnOK()
{
    if (m_bWizard)
    {
        // Enter in a wizard presses whichever of Finish and Next is there and enabled.
        if (m_pFinish != nullptr && m_pFinish->isVisible() && m_pFinish->isEnabled())
            OnWizardFinish();
        else if (m_pNext != nullptr && m_pNext->isEnabled())
            OnWizardNext();
        return;
    }
    if (ApplyChanges())
        EndDialog(IDOK);
}

void CPropertySheet::OnCancel()
{
    // OnKillActive is not asked, so invalid data cannot hold up a cancel.
    for (CPropertyPage* page : m_pages)
        if (page->IsInitialized())
            page->OnCancel();
    EndDialog(IDCANCEL);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags)
{
    m_dwWizardButtons = dwFlags;
    if (m_pBack == nullptr)
        return;
    // Either finish flag swaps Next for Finish: PSWIZB_BACK | PSWIZB_DISABLEDFINISH gives Back
    // enabled, Next hidden and Finish visible but disabled.
    const bool bFinish = (dwFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    m_pBack->setEnabled((dwFlags & PSWIZB_BACK) != 0);
    m_pNext->setVisible(!bFinish);
    m_pNext->setEnabled(!bFinish && (dwFlags & PSWIZB_NEXT) != 0);
    m_pFinish->setVisible(bFinish);
    m_pFinish->setEnabled((dwFlags & PSWIZB_FINISH) != 0);
    m_pNext->setDefault(!bFinish);
    m_pFinish->setDefault(bFinish);
}

void CPropertySheet::SetFinishText(const std::string& text)
{
    m_finishText = text;
    if (m_pFinish != nullptr)
        m_pFinish->setText(QString::fromStdString(text));
}

void CPropertySheet::OnWizardBack()
{
    CPropertyPage* page = GetActivePage();
    if (page == nullptr || (m_dwWizardButtons & PSWIZB_BACK) == 0)
        return;
    const int target = page->OnWizardBack();
    if (target == -2)
        return;
    // On page 0 the default answer gives index -1, which SetActivePage rejects, so the wizard
    // stays. Going back also needs the page's OnKillActive to agree.
    SetActivePage(target == -1 ? m_nActive - 1 : target);
}

void CPropertySheet::OnWizardNext()
{
    CPropertyPage* page = GetActivePage();
    if (page == nullptr || (m_dwWizardButtons & PSWIZB_NEXT) == 0)
        return;
    const int target = page->OnWizardNext();
    if (target == -2)
        return;
    // From page 1, an answer of -1 leads to page 2 and an answer of 4 to page 4; an index past the
    // last page changes nothing. OnKillActive runs after OnWizardNext here.
    SetActivePage(target == -1 ? m_nActive + 1 : target);
}

void CPropertySheet::OnWizardFinish()
{
    CPropertyPage* page = GetActivePage();
    if ((m_dwWizardButtons & PSWIZB_FINISH) == 0)
        return;
    // Unlike Next, OnKillActive comes first, and OnWizardFinish runs only if it agreed. OnApply is
    // not called on this path.
    if (page != nullptr && (!page->OnKillActive() || !page->OnWizardFinish()))
        return;
    EndDialog(ID_WIZFINISH);
}
} // namespace zp::ui
