// The modem's Status page (224): Enable Device, Enable Broadcast, Enable Alarms and the alarm state. The
// checks follow the modem's and its control unit's flags: a disabled control unit disables all three, one
// with alarms disabled the alarm check, a disabled device the broadcast and alarm checks; switching the
// device off and on again keeps the stored alarm and broadcast settings. The broadcast check is disabled
// while the Hardware page's telemetry is out of its bounds. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include "BRENMARSHLibRecords.h"

#include <functional>
#include <string>

class QCheckBox;

class CZdaStatusPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CZdaStatusPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    // The record and the three checks (ZDAEnable, alarmEnable, broadcastEnable) and the alarm-state text.
    void SetStatusRecord(const Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    // The record and the device and control-unit flags only.
    void SetStatusFlags(const Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    // alarmEnable, ZDAEnable and broadcastEnable from the checks; the other fields stay.
    void GetStatus(Zephrin::Brenmarsh::ZDASTATUSPROP& status);
    // The server kept the broadcast state (0x00044404): the check shows the opposite of what was sent.
    void SetBroadcastCheck(bool bOn);
    // The rules after an Apply that left the device enabled under an enabled control unit.
    void ApplyRules();
    void SetWizard() { m_bWizard = TRUE; }
    // Whether the Hardware page's telemetry is within its bounds; none: valid.
    void SetTelemetryValid(std::function<bool()> valid) { m_telemetryValid = std::move(valid); }

    bool m_bDevice = false;
    bool m_bBroadcast = false;
    bool m_bAlarms = false;
    std::string m_strAlarmState;
    Zephrin::Brenmarsh::ZDASTATUSPROP m_status{};
    BOOL m_bWizard = FALSE;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnDeviceClicked();
    QCheckBox* m_checkDevice = nullptr;
    QCheckBox* m_checkBroadcast = nullptr;
    QCheckBox* m_checkAlarms = nullptr;
    std::function<bool()> m_telemetryValid;
};
