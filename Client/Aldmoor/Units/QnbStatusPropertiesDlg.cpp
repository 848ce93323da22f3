/*
 * Shows a control unit's enable checks, alarm state and contact times, and writes the checks back
 * to a status record. SetStatusData turns a record into member values and texts, DoDataExchange
 * binds them to the controls, and OnInitDialog then greys what the privilege, the unit or its
 * parent rules out. SetStatusData does not fill m_words; SetStatus does. Those words decide which
 * checks may change and which fields GetStatus writes, so they must be set before the page is
 * initialized.
 */
#include "Client/Aldmoor/Units/QnbStatusPropertiesDlg.h"

#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ZPDateTime.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibRecords.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace
{
// Runs while the base class is being constructed, before the constructor body, so the unit strings
// have to be added here ahead of the lookup. A caption id of 0 skips the lookup and gives
// "Status".
std::string StatusCaption(UINT captionId)
{
    AddUnitStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Status");
}

// A contact time: local date, blank, local time; below 1.0 the unit is connected now.
std::string ContactText(double value)
{
    // Zero and negative values also take this branch. From 1.0 up the value is an OLE date: whole
    // days, with the fraction as time of day, so .75 is 18:00.
    if (value < 1.0)
        return zp::ui::LoadResString(IDS_QNB_CURRENTLY_CONNECTED);
    CZPDateTime when;
    when.SetOleDate(value);
    std::string date, time;
    (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &when, TRUE, TRUE);
    return date + zp::ui::LoadResString(IDS_QNB_BLANK) + time;
}
} // namespace

CQnbStatusPropertiesDlg::CQnbStatusPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(StatusCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_QNB_STATUS));
    auto* layout = new QVBoxLayout(this);
    const struct
    {
        int nID;
        const char* text;
    } checks[] = {{IDC_QNB_ENABLE_DEVICE, "Enable &Device"},
                  {IDC_QNB_ENABLE_ALARMS, "Enable A&larms"},
                  {IDC_QNB_ENABLE_THRESHOLDS, "Enable &Thresholds"},
                  {IDC_QNB_ENABLE_SNMP, "Enable S&NMP Agent"}};
    for (const auto& check : checks)
    {
        QCheckBox* box = AddUnitCheck(this, check.nID, check.text);
        layout->addWidget(box);
        // Qt emits clicked for the user's action but not for setChecked, so loading or clearing
        // the checks from code does not mark the page modified.
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(TRUE); });
    }
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_QNB_ALARM_STATE, "Alarm &State:", true);
    AddUnitEdit(this, form, IDC_QNB_LAST_CONNECTED, "Last &Connected:", true);
    AddUnitEdit(this, form, IDC_QNB_NEXT_CONTACT, "Next &Expected Contact:", true);
    layout->addLayout(form);
    layout->addStretch(1);
}

// Works before or after the page is initialized: earlier, the values wait in the members for
// OnInitDialog; later, they go to the controls at once. Only ticks and texts are refreshed here;
// which checks are enabled stays as it was.
void CQnbStatusPropertiesDlg::SetStatusData(const Zephrin::Brenmarsh::QNBSTATUSPROP& status, long lUid)
{
    AddUnitStrings();
    m_bDeviceEnabled = status.QNBEnable != 0;
    m_bAlarmsEnabled = status.alarmEnable != 0;
    m_bThresholdsEnabled = status.limitEnable != 0;
    m_bSnmpEnabled = status.snmpEnabled != 0;
    m_lSnmpAllowed = status.snmpAllowed;
    m_strLastConnected = ContactText(status.lastConnected);
    m_strNextContact = ContactText(status.nextConnection);
    // Decision: a unit missing from the tree's table shows "No Alarm".
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    // The node keeps its counts from warning at index 0 up to critical at index 3, while
    // QnbAlarmStateText takes the most severe first, hence the reversed indexes.
    m_strAlarmState = node != nullptr ? QnbAlarmStateText(node->m_nOwnAlarms[3], node->m_nOwnAlarms[2],
                                                          node->m_nOwnAlarms[1], node->m_nOwnAlarms[0])
                                      : QnbAlarmStateText(0, 0, 0, 0);
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// The controls are filled first because the later steps overwrite ticks. DisableAll greys the
// checks but keeps their ticks, so a user without the privilege still sees the state; the Clear
// methods also untick. The steps after DisableAll only disable, so they cannot undo it.
BOOL CQnbStatusPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    if (!UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS))
        DisableAll();
    // A disabled parent blocks all four checks. A unit that is merely disabled itself keeps its
    // Device check usable, so it can be switched on again.
    if (m_words.m_lParentDisabled != 0)
        ClearDevice();
    else if (m_words.m_lEnabled == 0)
        ClearAlarmChecks();
    if (!SnmpAvailable())
        SetCheck(IDC_QNB_ENABLE_SNMP, false, false);
    return TRUE;
}

void CQnbStatusPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Check(IDC_QNB_ENABLE_DEVICE, m_bDeviceEnabled);
    dx.Check(IDC_QNB_ENABLE_ALARMS, m_bAlarmsEnabled);
    dx.Check(IDC_QNB_ENABLE_THRESHOLDS, m_bThresholdsEnabled);
    dx.Check(IDC_QNB_ENABLE_SNMP, m_bSnmpEnabled);
    dx.Text(IDC_QNB_ALARM_STATE, m_strAlarmState);
    dx.Text(IDC_QNB_LAST_CONNECTED, m_strLastConnected);
    dx.Text(IDC_QNB_NEXT_CONTACT, m_strNextContact);
}

// Changes the control only, not the matching member. A tick cleared here can therefore be restored
// from the member by EnableFromState, unless PullChecks has copied the cleared tick in between.
void CQnbStatusPropertiesDlg::SetCheck(int nID, bool bChecked, bool bEnabled)
{
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(nID)))
    {
        box->setChecked(bChecked);
        box->setEnabled(bEnabled);
    }
}

// The controls exist from the constructor on but are unticked until the page is initialized.
// Reading them earlier would replace the loaded values with false, so GetStatus on a page that was
// never opened uses the members instead.
void CQnbStatusPropertiesDlg::PullChecks()
{
    if (!IsInitialized())
        return;
    const auto checked = [this](int nID)
    {
        auto* box = qobject_cast<QCheckBox*>(GetDlgItem(nID));
        return box != nullptr && box->isChecked();
    };
    m_bDeviceEnabled = checked(IDC_QNB_ENABLE_DEVICE);
    m_bAlarmsEnabled = checked(IDC_QNB_ENABLE_ALARMS);
    m_bThresholdsEnabled = checked(IDC_QNB_ENABLE_THRESHOLDS);
    m_bSnmpEnabled = checked(IDC_QNB_ENABLE_SNMP);
}

void CQnbStatusPropertiesDlg::ClearAlarmChecks()
{
    SetCheck(IDC_QNB_ENABLE_ALARMS, false, false);
    SetCheck(IDC_QNB_ENABLE_THRESHOLDS, false, false);
    SetCheck(IDC_QNB_ENABLE_SNMP, false, false);
}

void CQnbStatusPropertiesDlg::ClearDevice()
{
    SetCheck(IDC_QNB_ENABLE_DEVICE, false, false);
    ClearAlarmChecks();
}

void CQnbStatusPropertiesDlg::DisableAll()
{
    for (const int nID :
         {IDC_QNB_ENABLE_DEVICE, IDC_QNB_ENABLE_ALARMS, IDC_QNB_ENABLE_THRESHOLDS, IDC_QNB_ENABLE_SNMP})
        EnableUnitItem(this, nID, false);
}

// Each check follows its own parent flag, and a blocked check is left as it is, not cleared. With
// only m_lParentAlarmDisable set, Device and Thresholds come back while Alarms stays untouched.
void CQnbStatusPropertiesDlg::EnableFromState()
{
    if (m_words.m_lParentDisabled == 0)
        SetCheck(IDC_QNB_ENABLE_DEVICE, m_bDeviceEnabled, true);
    if (m_words.m_lParentAlarmDisable == 0)
        SetCheck(IDC_QNB_ENABLE_ALARMS, m_bAlarmsEnabled, true);
    if (m_words.m_lParentLimitSuspend == 0)
        SetCheck(IDC_QNB_ENABLE_THRESHOLDS, m_bThresholdsEnabled, true);
    if (SnmpAvailable())
        SetCheck(IDC_QNB_ENABLE_SNMP, m_bSnmpEnabled, true);
}

void CQnbStatusPropertiesDlg::GetStatus(Zephrin::Brenmarsh::QNBSTATUSPROP* pStatus)
{
    PullChecks();
    // A blocked check may have been unticked on screen only, and writing it would lose the stored
    // setting. With the unit disabled under an enabled parent, an alarmEnable of 1 stays 1 while
    // QNBEnable is still written. m_lEnabled is the state last given to SetStatus, not the current
    // Device tick.
    if (m_words.m_lParentDisabled == 0 && m_words.m_lEnabled != 0)
    {
        pStatus->alarmEnable = m_bAlarmsEnabled ? 1 : 0;
        pStatus->limitEnable = m_bThresholdsEnabled ? 1 : 0;
    }
    if (m_words.m_lParentDisabled == 0)
        pStatus->QNBEnable = m_bDeviceEnabled ? 1 : 0;
    if (SnmpAvailable())
        pStatus->snmpEnabled = m_bSnmpEnabled ? 1 : 0;
}

// Withdrawing the permission leaves m_bSnmpEnabled alone, so granting it again brings back the
// last loaded or pulled tick.
void CQnbStatusPropertiesDlg::SetSnmpAllowed(long lValue)
{
    m_lSnmpAllowed = lValue;
    if (!SnmpAvailable())
        SetCheck(IDC_QNB_ENABLE_SNMP, false, false);
    else
        SetCheck(IDC_QNB_ENABLE_SNMP, m_bSnmpEnabled, true);
}
