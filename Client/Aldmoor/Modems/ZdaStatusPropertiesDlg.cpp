/*
 * Shows a modem's enable flags as three check boxes that depend on one another, and hands the
 * edited flags back for saving. Three layers hold the state: m_status is the stored record, the
 * m_b members are the exchange values, and the check boxes are what the user sees. The rules read
 * the stored record, so clearing a check on screen does not lose its stored value. They run when
 * the page opens, when it becomes active, when the device check is clicked and after an Apply.
 */
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Ui/DataExchange.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// Runs while the base class is being constructed, before the constructor's body, so the modem
// strings have to be registered here for the caption to load. An id of 0 gives the fixed text.
std::string ZdaStatusCaption(UINT captionId)
{
    AddModemStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Status");
}
} // namespace

CZdaStatusPropertiesDlg::CZdaStatusPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(ZdaStatusCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_ZDA_STATUS));
    auto* layout = new QVBoxLayout(this);
    m_checkDevice = AddUnitCheck(this, IDC_ZDA_ENABLE_DEVICE, "Enable &Device");
    m_checkBroadcast = AddUnitCheck(this, IDC_ZDA_ENABLE_BROADCAST, "Enable B&roadcast");
    m_checkAlarms = AddUnitCheck(this, IDC_ZDA_ENABLE_ALARMS, "Enable A&larms");
    layout->addWidget(m_checkDevice);
    layout->addWidget(m_checkBroadcast);
    layout->addWidget(m_checkAlarms);
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_ZDA_ALARM_STATE, "Alarm &State:", true);
    layout->addLayout(form);
    layout->addStretch(1);
    // The signal is clicked, not toggled: only a user's action marks the page modified, while
    // setChecked calls from the rules or from SetBroadcastCheck do not.
    connect(m_checkDevice, &QCheckBox::clicked, this, [this] { OnDeviceClicked(); });
    connect(m_checkBroadcast, &QCheckBox::clicked, this, [this] { SetModified(TRUE); });
    connect(m_checkAlarms, &QCheckBox::clicked, this, [this] { SetModified(TRUE); });
}

void CZdaStatusPropertiesDlg::SetStatusRecord(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    m_status = status;
    m_bDevice = status.ZDAEnable != 0;
    m_bAlarms = status.alarmEnable != 0;
    m_bBroadcast = status.broadcastEnable != 0;
    m_strAlarmState = ZdaStatusAlarmText(status.alarmState);
    // Before the page is initialized only the members are set; OnInitDialog copies them to the
    // controls later.
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CZdaStatusPropertiesDlg::SetStatusFlags(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    // The stored alarm and broadcast values, the exchange members and the checks are left alone,
    // so the user's ticks survive; call ApplyRules to bring the enabling up to date.
    m_status.ZDAEnable = status.ZDAEnable;
    m_status.parentAlarmDisable = status.parentAlarmDisable;
    m_status.parentDisabled = status.parentDisabled;
}

void CZdaStatusPropertiesDlg::GetStatus(Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    // A page that was never opened has no user edits, so the values from SetStatusRecord are
    // returned unchanged.
    if (IsInitialized())
        (void)UpdateData(TRUE);
    status.alarmEnable = m_bAlarms ? 1 : 0;
    status.ZDAEnable = m_bDevice ? 1 : 0;
    status.broadcastEnable = m_bBroadcast ? 1 : 0;
}

void CZdaStatusPropertiesDlg::SetBroadcastCheck(bool bOn)
{
    m_bBroadcast = bOn;
    // The stored record is updated as well, because OnDeviceClicked restores the check from it.
    m_status.broadcastEnable = bOn ? 1 : 0;
    if (m_checkBroadcast != nullptr)
        m_checkBroadcast->setChecked(bOn);
}

// Fills the controls, then applies the first matching rule. With ZDAEnable 1 and both parent flags
// set, the disabled-parent branch wins and all three checks are cleared. The members are cleared
// together with the checks so that the two agree, while m_status keeps the stored values. The
// wizard skips these rules.
BOOL CZdaStatusPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    if (m_bWizard)
        return TRUE;
    if (!UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS))
    {
        m_checkDevice->setEnabled(false);
        m_checkBroadcast->setEnabled(false);
        m_checkAlarms->setEnabled(false);
        return TRUE;
    }
    if (m_status.ZDAEnable != 0 && m_status.parentDisabled != 0)
    {
        for (QCheckBox* check : {m_checkDevice, m_checkBroadcast, m_checkAlarms})
        {
            check->setChecked(false);
            check->setEnabled(false);
        }
        m_bDevice = m_bBroadcast = m_bAlarms = false;
    }
    else if (m_status.ZDAEnable != 0 && m_status.parentAlarmDisable != 0)
    {
        m_checkAlarms->setChecked(false);
        m_checkAlarms->setEnabled(false);
        m_bAlarms = false;
    }
    else if (m_status.ZDAEnable == 0)
    {
        for (QCheckBox* check : {m_checkBroadcast, m_checkAlarms})
        {
            check->setChecked(false);
            check->setEnabled(false);
        }
        m_bBroadcast = m_bAlarms = false;
    }
    return TRUE;
}

BOOL CZdaStatusPropertiesDlg::OnSetActive()
{
    if (m_bWizard && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    // Evaluated on each activation, since the telemetry may have been edited on another page in
    // the meantime.
    if (m_telemetryValid && !m_telemetryValid())
        m_checkBroadcast->setEnabled(false);
    else
        m_checkBroadcast->setEnabled(m_status.parentDisabled == 0 && m_checkDevice->isChecked() &&
                                     UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS));
    return TRUE;
}

// Enables the checks again and then refreshes them from the members, so the members must be
// current; GetStatus makes them so on an initialized page. With the device or its parent disabled
// nothing changes.
void CZdaStatusPropertiesDlg::ApplyRules()
{
    if (m_status.ZDAEnable == 0 || m_status.parentDisabled != 0)
        return;
    m_checkDevice->setEnabled(true);
    m_checkBroadcast->setEnabled(!m_telemetryValid || m_telemetryValid());
    m_checkAlarms->setEnabled(m_status.parentAlarmDisable == 0);
    (void)UpdateData(FALSE);
}

void CZdaStatusPropertiesDlg::OnDeviceClicked()
{
    SetModified(TRUE);
    if (m_status.parentDisabled != 0)
        return;
    // Switching the device off clears and disables its alarm and broadcast checks; switching it on again
    // brings back what is stored, so the settings are not lost.
    const bool bOn = m_checkDevice->isChecked();
    if (!bOn)
    {
        m_checkAlarms->setChecked(false);
        m_checkBroadcast->setChecked(false);
    }
    else
    {
        // The restored values come from m_status, not from the last ticks: with alarmEnable 1 and
        // broadcastEnable 0 stored, off and on again ticks alarms only, and an unsaved broadcast
        // tick is gone.
        m_checkAlarms->setChecked(m_status.parentAlarmDisable == 0 && m_status.alarmEnable != 0);
        m_checkBroadcast->setChecked(m_status.broadcastEnable != 0);
    }
    m_checkAlarms->setEnabled(bOn && m_status.parentAlarmDisable == 0);
    m_checkBroadcast->setEnabled(bOn && (!m_telemetryValid || m_telemetryValid()));
}

// One mapping serves both directions: UpdateData(FALSE) fills the controls from the members,
// UpdateData(TRUE) reads them back.
void CZdaStatusPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Check(IDC_ZDA_ENABLE_DEVICE, m_bDevice);
    dx.Check(IDC_ZDA_ENABLE_BROADCAST, m_bBroadcast);
    dx.Check(IDC_ZDA_ENABLE_ALARMS, m_bAlarms);
    dx.Text(IDC_ZDA_ALARM_STATE, m_strAlarmState);
}
