// The Status page (134) of the control-unit sheet and wizard: the four enable checks (Device, Alarms,
// Thresholds, SNMP), the alarm state from the unit's node in the device tree's table, and the last and
// next contact. Which checks may change follows the parent's flags; SNMP is available only for an enabled
// unit under an enabled parent that allows it. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

#include <string>

class CQnbStatusPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbStatusPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;

    void SetStatus(const Zephrin::Brenmarsh::QNBSTATUSPROP& status) { m_words.Set(status); }
    void SetStatusData(const Zephrin::Brenmarsh::QNBSTATUSPROP& status, long lUid);
    // Writes the fields the page may change into the record; the others stay as they are.
    void GetStatus(Zephrin::Brenmarsh::QNBSTATUSPROP* pStatus);
    void SetSnmpAllowed(long lValue);
    void DisableAll();
    void ClearDevice();
    void ClearAlarmChecks();
    void EnableFromState();
    bool SnmpAvailable() const { return m_words.UnitEditable() && m_lSnmpAllowed != 0; }

    bool m_bDeviceEnabled = false;
    bool m_bAlarmsEnabled = false;
    bool m_bThresholdsEnabled = false;
    bool m_bSnmpEnabled = false;
    std::string m_strAlarmState;
    std::string m_strLastConnected;
    std::string m_strNextContact;
    CQnbStatusWords m_words;
    long m_lSnmpAllowed = 0;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void SetCheck(int nID, bool bChecked, bool bEnabled);
    // Reads the checks into the members (once the page was shown).
    void PullChecks();
};
