// The Master QNB page (21) of a virtual modem: in its sheet the one master control unit, shown and
// disabled; in the New Virtual modem wizard every control unit that carries a physical modem (the tree's
// table, in its order), none chosen, Next enabled once one is. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

class QComboBox;

class CZdaMasterQNBProps : public zp::ui::CPropertyPage
{
public:
    explicit CZdaMasterQNBProps(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    void SetMasters(long lMasterQnb, long lMasterZda);
    long GetMasterQnb() const { return m_lSelectedQnb; }
    void SetWizard() { m_bWizard = TRUE; }

    BOOL m_bWizard = FALSE;
    long m_lMasterQnb = 0;
    long m_lMasterZda = 0;

private:
    void Fill();
    QComboBox* m_combo = nullptr;
    long m_lSelectedQnb = 0;
};
