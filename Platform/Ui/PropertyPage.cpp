/*
 * Keeps a page's modified flag, its controls by id and its data exchange, and passes flag changes
 * on to the sheet the page was added to.
 */
#include "Ui/PropertyPage.h"

#include "Ui/DataExchange.h"
#include "Ui/PropertySheet.h"

namespace zp::ui
{
CPropertyPage::CPropertyPage(const std::string& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption)
{
}

void CPropertyPage::SetModified(BOOL bChanged)
{
    m_bModified = bChanged ? TRUE : FALSE;
    // The pointer is null until AddPage; the sheet's OnInitDialog later sets Apply from the stored
    // flag.
    if (m_pSheet != nullptr)
        m_pSheet->UpdateApplyButton();
}

void CPropertyPage::SetDlgItem(int nID, QWidget* control)
{
    m_controls[nID] = control;
}

QWidget* CPropertyPage::GetDlgItem(int nID) const
{
    const auto it = m_controls.find(nID);
    return it != m_controls.end() ? it->second : nullptr;
}

BOOL CPropertyPage::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}
} // namespace zp::ui
