/*
 * Closes an add wizard: it shows fixed text, switches the sheet's buttons as the page is entered
 * and left, and passes Finish to a handler supplied by the sheet.
 */
#include "Client/Aldmoor/Units/QnbAddFinishDlg.h"

#include "Client/Aldmoor/Units/UnitIds.h"
#include "Ui/PropertySheet.h"

#include <QLabel>
#include <QVBoxLayout>

CQnbAddFinishDlg::CQnbAddFinishDlg(QWidget* parent) : CPropertyPage("New Device: Finished", parent)
{
    setObjectName(QString::number(IDD_DEVICE_ADD_FINISH));
    auto* layout = new QVBoxLayout(this);
    auto* done = new QLabel("You have completed the configuration process for your new device.", this);
    done->setWordWrap(true);
    auto* how =
        new QLabel("Click 'Finish' below to accept the new device with the settings that you have "
                   "entered.  Click 'Back' to change your settings.  Click 'Cancel' if you do not want "
                   "to create a new device.  Click 'Help' for more information.",
                   this);
    how->setWordWrap(true);
    layout->addWidget(done);
    layout->addWidget(how);
    layout->addStretch(1);
}

BOOL CQnbAddFinishDlg::OnSetActive()
{
    if (m_pOwner != nullptr)
        m_pOwner->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_FINISH);
    return TRUE;
}

// The buttons belong to the sheet and not to the page, so Finish has to be turned back into Next
// before an earlier page shows. -1 lets the wizard move.
int CQnbAddFinishDlg::OnWizardBack()
{
    if (m_pOwner != nullptr)
        m_pOwner->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    return -1;
}

// Without a handler Finish is accepted and nothing is written.
BOOL CQnbAddFinishDlg::OnWizardFinish()
{
    return m_onFinish ? m_onFinish() : TRUE;
}
