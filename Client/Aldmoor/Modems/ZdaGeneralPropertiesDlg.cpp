/*
 * Adapts the control-unit General page to a modem. The status record becomes the shared status
 * words, and in the wizard the page fills the user and time fields itself until the modem has been
 * added.
 */
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"

#include "Client/Aldmoor/Modems/ZdaStatusWords.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ZPDateTime.h"
#include "Ui/PropertySheet.h"

CZdaGeneralPropertiesDlg::CZdaGeneralPropertiesDlg(UINT captionId, QWidget* parent)
    : CQnbGeneralPropertiesDlg(captionId, parent)
{
}

void CZdaGeneralPropertiesDlg::SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    m_words = ZdaStatusWords(status);
}

BOOL CZdaGeneralPropertiesDlg::OnInitDialog()
{
    // An unset m_added counts as not added yet. This branch returns without running the base
    // class's OnInitDialog.
    if (m_bWizard && !(m_added && m_added()))
    {
        m_strLastUser = UnitUserName();
        m_creationDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        // One clock reading serves both fields, so created and modified cannot differ.
        m_modifyDate = m_creationDate;
        m_strCreated = UnitLocalDateTime(m_creationDate);
        m_strModified = m_strCreated;
        (void)UpdateData(FALSE);
        return TRUE;
    }
    return CQnbGeneralPropertiesDlg::OnInitDialog();
}

BOOL CZdaGeneralPropertiesDlg::OnSetActive()
{
    if (m_bWizard && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
    return TRUE;
}
