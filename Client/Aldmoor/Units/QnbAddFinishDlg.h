// The last page of the add wizards ("New Device: Finished", 130), shared by the control-unit, card and
// modem wizards: Back and Finish; Finish asks the sheet to write (a failed write keeps the wizard here).
// GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <functional>

class CQnbAddFinishDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbAddFinishDlg(QWidget* parent = nullptr);

    void SetSheet(zp::ui::CPropertySheet* pSheet) { m_pOwner = pSheet; }
    // The sheet's write at Finish; FALSE keeps the wizard on this page.
    void SetFinishHandler(std::function<BOOL()> handler) { m_onFinish = std::move(handler); }
    BOOL OnSetActive() override;
    int OnWizardBack() override;
    BOOL OnWizardFinish() override;

private:
    zp::ui::CPropertySheet* m_pOwner = nullptr;
    std::function<BOOL()> m_onFinish;
};
