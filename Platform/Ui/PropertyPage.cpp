#include "Ui/PropertyPage.h"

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
    if (m_pSheet != nullptr)
        m_pSheet->UpdateApplyButton();
}

BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}
} // namespace zp::ui
