/*
 * Adapts the shared Notes page to a modem: the status record becomes the status words, and in the
 * wizard Back and Next are both enabled when the page becomes active.
 */
#include "Client/Aldmoor/Modems/ZdaNotesPropertiesDlg.h"

#include "Client/Aldmoor/Modems/ZdaStatusWords.h"
#include "Ui/PropertySheet.h"

CZdaNotesPropertiesDlg::CZdaNotesPropertiesDlg(UINT captionId, QWidget* parent)
    : CNotesPropertiesDlg(captionId, parent)
{
}

void CZdaNotesPropertiesDlg::SetZdaStatus(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    m_words = ZdaStatusWords(status);
}

BOOL CZdaNotesPropertiesDlg::OnSetActive()
{
    if (m_bWizard && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    return TRUE;
}
