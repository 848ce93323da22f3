// The Status page (175) of the card sheet and the New card wizard: Enable Device, Enable Thresholds and
// Enable Alarms, and the alarm state from the card's node in the device tree's table. Outside the wizard
// the parent's states and a disabled card clear and disable the boxes they govern; such a box writes back
// the card's stored switch, so that a disabled card or a suspended unit does not erase it. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <memory>
#include <string>

namespace Zephrin::Brenmarsh
{
struct JBNSTATUSPROP;
}

class CJbnStatusPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CJbnStatusPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);
    ~CJbnStatusPropertiesDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    void SetWizardMode() { m_bWizardMode = TRUE; }
    void SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    void SetStatusData(const Zephrin::Brenmarsh::JBNSTATUSPROP& status, long lUid);
    // The three switches into the record; the others stay as they are.
    void GetStatus(Zephrin::Brenmarsh::JBNSTATUSPROP* pStatus);
    // The boxes after an Apply: the card's and the parent's states as the record now says.
    void ApplyStates();

    bool m_bDevice = false;
    bool m_bAlarms = false;
    bool m_bThresholds = false;
    std::string m_strAlarmState;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void SetCheck(int nID, bool bChecked, bool bEnabled);
    void ApplyParentRules();

    BOOL m_bWizardMode = FALSE;
    std::unique_ptr<Zephrin::Brenmarsh::JBNSTATUSPROP> m_pStatus;
};
