/*
 * Builds the Status, Hardware and History pages of a port's property sheet. Values are pushed in
 * through the setters, held in members, and moved to and from the controls by UpdateData, which
 * runs each page's DoDataExchange; GetStatus and GetHardware then write the edits back into the
 * server's records. Setters that refresh the controls do so only once the page is initialized, so
 * they may be called earlier, and OnInitDialog shows what they stored. The port's own flags, its
 * parent's flags and the modify privilege together decide which controls are open. The pages make
 * no server call themselves; a purge goes through a callback.
 */
#include "Client/Aldmoor/Ports/JbnPortPages.h"

#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortRules.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/SpinDoubleValue.h"
#include "Common/ZPDateTime.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// Typing and spinning share these limits, so the arrows cannot be given a different range from the
// one DoDataExchange checks.
constexpr double kTpcMin = -99.9;
constexpr double kTpcMax = 99.9;
constexpr double kAttenuationMin = 0.0;
constexpr double kAttenuationMax = 50.0;

// An edit with its up-down buttons (the spin's id on the pair) in the form.
QLineEdit* AddSpinEdit(CJbnPortHardwarePropertiesDlg* page, QFormLayout* form, int nEdit, int nSpin,
                       const char* label)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(nEdit));
    page->SetDlgItem(nEdit, edit);
    auto* spin = new QWidget(page);
    spin->setObjectName(QString::number(nSpin));
    auto* buttons = new QVBoxLayout(spin);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName("up");
    auto* down = new QToolButton(spin);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName("down");
    for (QToolButton* b : {up, down})
    {
        b->setFixedSize(18, 11);
        buttons->addWidget(b);
    }
    // The id belongs to the widget that holds both buttons, so disabling that one item disables
    // both arrows.
    page->SetDlgItem(nSpin, spin);
    QObject::connect(up, &QToolButton::clicked, page, [page, nSpin] { page->OnSpin(nSpin, 1); });
    QObject::connect(down, &QToolButton::clicked, page, [page, nSpin] { page->OnSpin(nSpin, -1); });
    // textEdited fires for the user's typing but not for setText, so filling the edit from the
    // members does not mark the page as modified.
    QObject::connect(edit, &QLineEdit::textEdited, page, [page] { page->SetModified(TRUE); });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(spin);
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    // The buddy makes the caption's & shortcut move the focus to this edit.
    caption->setBuddy(edit);
    form->addRow(caption, row);
    return edit;
}

// lSeconds counts from 1970. SetCollectedSince passes only values of 1 or more, so zero is never
// shown as a date.
std::string PortLocalTime(long lSeconds)
{
    CZPDateTime when;
    const time_t seconds = static_cast<time_t>(lSeconds);
    when.SetFromTimeT(&seconds);
    std::string date, time;
    (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &when, TRUE, TRUE);
    return date + " " + time;
}
} // namespace

void CJbnPortStatusValues::Set(const Zephrin::Brenmarsh::JBNSTATUSPROP& s)
{
    alarmState = s.alarmState;
    alarmEnable = s.alarmEnable;
    parentAlarmDisable = s.parentAlarmDisable;
    JBNEnable = s.JBNEnable;
    parentDisabled = s.parentDisabled;
    limitEnable = s.limitEnable;
    parentLimitSuspend = s.parentLimitSuspend;
}

// Status.

CJbnPortStatusPropertiesDlg::CJbnPortStatusPropertiesDlg(QWidget* parent) : CPropertyPage("Status", parent)
{
    AddPortStrings();
    setObjectName(QString::number(IDD_PORT_STATUS));
    auto* layout = new QVBoxLayout(this);
    const struct
    {
        int nID;
        const char* text;
    } checks[] = {{IDC_PORT_ENABLE_DEVICE, "Enable &Device"},
                  {IDC_PORT_ENABLE_THRESHOLDS, "Enable &Thresholds"},
                  {IDC_PORT_ENABLE_ALARMS, "Enable A&larms"}};
    for (const auto& check : checks)
    {
        QCheckBox* box = AddUnitCheck(this, check.nID, check.text);
        layout->addWidget(box);
        // clicked fires only on the user's action, not on setChecked, so applying locks leaves the
        // page unmodified. Saving at each click lets DoDataExchange see the device box change from
        // its previous state.
        connect(box, &QCheckBox::clicked, this,
                [this]
                {
                    (void)UpdateData(TRUE);
                    SetModified(TRUE);
                });
    }
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_PORT_ALARM_STATE, "Alarm &State:", true);
    layout->addLayout(form);
    layout->addStretch(1);
}

// The check boxes come from the status record, but the alarm text comes from the port's alarm
// counts in the hierarchy tree; a port not found there is shown with four zero counts. This sets
// values only: parent locks are applied by OnInitDialog or, later, by ReapplyLocks.
void CJbnPortStatusPropertiesDlg::SetStatusData(const Zephrin::Brenmarsh::JBNSTATUSPROP& status, long lUid)
{
    m_values.Set(status);
    m_loaded = m_values;
    m_bDevice = status.JBNEnable != 0;
    m_bAlarms = status.alarmEnable != 0;
    m_bThresholds = status.limitEnable != 0;
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    m_strAlarmState = node != nullptr ? QnbAlarmStateText(node->m_nOwnAlarms[3], node->m_nOwnAlarms[2],
                                                          node->m_nOwnAlarms[1], node->m_nOwnAlarms[0])
                                      : QnbAlarmStateText(0, 0, 0, 0);
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// A control that does not exist or is not a check box is skipped, because qobject_cast then gives
// null.
void CJbnPortStatusPropertiesDlg::SetBox(int nID, bool bChecked, bool bEnabled)
{
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(nID)))
    {
        box->setChecked(bChecked);
        box->setEnabled(bEnabled);
    }
}

// Each lock also clears its box, so the page shows the effective state. The port's own flag is not
// lost by that, since GetStatus leaves alone the fields a parent has locked. With only
// parentAlarmDisable set, just the alarms box is cleared and greyed.
void CJbnPortStatusPropertiesDlg::ApplyParentLocks()
{
    if (m_values.parentDisabled != 0)
    {
        SetBox(IDC_PORT_ENABLE_DEVICE, false, false);
        SetBox(IDC_PORT_ENABLE_ALARMS, false, false);
        SetBox(IDC_PORT_ENABLE_THRESHOLDS, false, false);
    }
    if (m_values.parentAlarmDisable != 0)
        SetBox(IDC_PORT_ENABLE_ALARMS, false, false);
    if (m_values.parentLimitSuspend != 0)
        SetBox(IDC_PORT_ENABLE_THRESHOLDS, false, false);
}

BOOL CJbnPortStatusPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    // The steps from here on only close boxes and never open one, so a later step cannot undo the
    // privilege check.
    if (!UnitHasPrivilege(PRIV_PORT_MODIFY))
        for (const int nID : {IDC_PORT_ENABLE_DEVICE, IDC_PORT_ENABLE_ALARMS, IDC_PORT_ENABLE_THRESHOLDS})
            EnableUnitItem(this, nID, false);
    if (m_loaded.JBNEnable != 0 && (m_values.parentDisabled != 0 || m_values.parentAlarmDisable != 0 ||
                                    m_values.parentLimitSuspend != 0))
        ApplyParentLocks();
    // With the device off, alarms and thresholds are shown off and greyed whatever their stored
    // flags. This covers the two parent locks that the condition above skips for a disabled port,
    // leaving only the device box to check against the parent.
    if (m_loaded.JBNEnable == 0)
    {
        SetBox(IDC_PORT_ENABLE_ALARMS, false, false);
        SetBox(IDC_PORT_ENABLE_THRESHOLDS, false, false);
        // A disabled port under a disabled card: the device box too.
        if (m_values.parentDisabled != 0)
            SetBox(IDC_PORT_ENABLE_DEVICE, false, false);
    }
    return TRUE;
}

void CJbnPortStatusPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // Must be read before dx.Check overwrites the member, as the block below needs the state from
    // before this save.
    const bool bDeviceBefore = m_bDevice;
    dx.Check(IDC_PORT_ENABLE_DEVICE, m_bDevice);
    dx.Check(IDC_PORT_ENABLE_ALARMS, m_bAlarms);
    dx.Check(IDC_PORT_ENABLE_THRESHOLDS, m_bThresholds);
    dx.Text(IDC_PORT_ALARM_STATE, m_strAlarmState);
    // While the device was off, the other two boxes were forced off, so what was just read from
    // them is not the user's choice. Their members are restored from the stored flags: with
    // JBNEnable 0 and alarmEnable 1, ticking the device box reads alarms as false and then sets it
    // back to true. A setting locked by the parent is not restored.
    if (dx.IsSaving() && m_values.parentDisabled == 0 && !bDeviceBefore)
    {
        if (m_values.parentAlarmDisable == 0)
            m_bAlarms = m_values.alarmEnable != 0;
        if (m_values.parentLimitSuspend == 0)
            m_bThresholds = m_values.limitEnable != 0;
    }
}

// Only what the user could change is written, so pStatus must already hold the port's current
// record. A null pointer or a disabled parent leaves it untouched. Switching on a port loaded as
// disabled sets JBNEnable to 1 and keeps alarmEnable and limitEnable as they were in the record.
void CJbnPortStatusPropertiesDlg::GetStatus(Zephrin::Brenmarsh::JBNSTATUSPROP* pStatus)
{
    if (pStatus == nullptr || m_values.parentDisabled != 0)
        return;
    // Before the page has been shown there are no boxes to read, and the members from
    // SetStatusData stand in for them.
    if (IsInitialized())
    {
        const auto checked = [this](int nID)
        {
            auto* box = qobject_cast<QCheckBox*>(GetDlgItem(nID));
            return box != nullptr && box->isChecked();
        };
        m_bDevice = checked(IDC_PORT_ENABLE_DEVICE);
        // For a port loaded as disabled these two boxes show the forced off state, so they are not
        // read.
        if (m_loaded.JBNEnable != 0)
        {
            m_bAlarms = checked(IDC_PORT_ENABLE_ALARMS);
            m_bThresholds = checked(IDC_PORT_ENABLE_THRESHOLDS);
        }
    }
    pStatus->JBNEnable = m_bDevice ? 1 : 0;
    if (m_loaded.JBNEnable != 0)
    {
        if (m_values.parentAlarmDisable == 0)
            pStatus->alarmEnable = m_bAlarms ? 1 : 0;
        if (m_values.parentLimitSuspend == 0)
            pStatus->limitEnable = m_bThresholds ? 1 : 0;
    }
}

// Unlike OnInitDialog this can also open boxes again, for instance after a parent's lock has gone.
// It sets them from m_values, so ticks that have not been taken over there are replaced. Order
// matters: the parent's locks come first, and the last steps touch only boxes that no parent flag
// holds.
void CJbnPortStatusPropertiesDlg::ReapplyLocks()
{
    ApplyParentLocks();
    if (m_values.JBNEnable == 0)
    {
        SetBox(IDC_PORT_ENABLE_ALARMS, false, false);
        SetBox(IDC_PORT_ENABLE_THRESHOLDS, false, false);
        return;
    }
    if (m_values.parentDisabled != 0)
        return;
    // Without this the lines below would open the boxes to a user who may only look.
    const bool bPrivileged = UnitHasPrivilege(PRIV_PORT_MODIFY) != FALSE;
    // The box can be ticked outright, because a port with JBNEnable 0 has already returned above.
    SetBox(IDC_PORT_ENABLE_DEVICE, true, bPrivileged);
    if (m_values.parentAlarmDisable == 0)
        SetBox(IDC_PORT_ENABLE_ALARMS, m_values.alarmEnable != 0, bPrivileged);
    if (m_values.parentLimitSuspend == 0)
        SetBox(IDC_PORT_ENABLE_THRESHOLDS, m_values.limitEnable != 0, bPrivileged);
}

// Hardware.

CJbnPortHardwarePropertiesDlg::CJbnPortHardwarePropertiesDlg(QWidget* parent)
    : CPropertyPage("Hardware", parent)
{
    AddPortStrings();
    setObjectName(QString::number(IDD_PORT_HARDWARE));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddSpinEdit(this, form, IDC_PORT_TPC_EDIT, IDC_PORT_TPC_SPIN, "&Test Point Comp.(dB):");
    AddSpinEdit(this, form, IDC_PORT_ATTENUATION_EDIT, IDC_PORT_ATTENUATION_SPIN, "A&ttenuation (dB):");
    layout->addLayout(form);
    QCheckBox* all = AddUnitCheck(this, IDC_PORT_APPLY_TO_ALL, "&Apply to all ports on this QNB.");
    connect(all, &QCheckBox::clicked, this, [this] { SetModified(TRUE); });
    layout->addWidget(all);
    layout->addStretch(1);
}

void CJbnPortHardwarePropertiesDlg::SetHardware(double testPointComp, double attenuation)
{
    m_dTestPointComp = testPointComp;
    m_dAttenuation = attenuation;
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// Only stores the flags. OnInitDialog turns them into the read-only state, so a status set after
// that needs its own call to SetReadOnly.
void CJbnPortHardwarePropertiesDlg::SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status)
{
    m_lJBNEnable = status.JBNEnable;
    m_lParentAlarmDisable = status.parentAlarmDisable;
    m_lParentDisabled = status.parentDisabled;
    m_lParentLimitSuspend = status.parentLimitSuspend;
}

BOOL CJbnPortHardwarePropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    SetModified(FALSE);
    // Alarm and threshold locks do not matter here; the port and its parent must both be enabled.
    // JBNEnable 1 under parentDisabled 1 is still read-only.
    const bool bEditable = UnitHasPrivilege(PRIV_PORT_MODIFY) && m_lJBNEnable != 0 && m_lParentDisabled == 0;
    SetReadOnly(bEditable ? FALSE : TRUE);
    return TRUE;
}

void CJbnPortHardwarePropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    const bool b = bReadOnly != FALSE;
    SetUnitItemReadOnly(this, IDC_PORT_TPC_EDIT, b);
    SetUnitItemReadOnly(this, IDC_PORT_ATTENUATION_EDIT, b);
    EnableUnitItem(this, IDC_PORT_TPC_SPIN, !b);
    EnableUnitItem(this, IDC_PORT_ATTENUATION_SPIN, !b);
    EnableUnitItem(this, IDC_PORT_APPLY_TO_ALL, !b);
}

void CJbnPortHardwarePropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // Showing one decimal also limits what is kept: a stored 2.34 appears as "2.3", and the next
    // save puts 2.3 into the member.
    if (!dx.IsSaving())
    {
        // One decimal, as the edits have always shown them.
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", m_dTestPointComp);
        std::string tpc = text;
        dx.Text(IDC_PORT_TPC_EDIT, tpc);
        std::snprintf(text, sizeof text, "%.1f", m_dAttenuation);
        std::string att = text;
        dx.Text(IDC_PORT_ATTENUATION_EDIT, att);
    }
    else
    {
        dx.Value(IDC_PORT_TPC_EDIT, m_dTestPointComp, kTpcMin, kTpcMax);
        dx.Value(IDC_PORT_ATTENUATION_EDIT, m_dAttenuation, kAttenuationMin, kAttenuationMax);
    }
    dx.Check(IDC_PORT_APPLY_TO_ALL, m_bApplyToAll);
}

// The typed text is saved first, so a step starts from what the edit shows and not from an older
// member value; if that save fails, nothing moves. Test point compensation steps by 0.1 and
// attenuation by m_lAttenuationStep. An id other than the compensation spin's counts as
// attenuation.
void CJbnPortHardwarePropertiesDlg::OnSpin(int nSpin, int nDelta)
{
    if (!UpdateData(TRUE))
        return;
    // The up arrow raises the value (the spin's delta counts downwards).
    if (nSpin == IDC_PORT_TPC_SPIN)
        m_dTestPointComp = SpinDoubleValue(-nDelta, m_dTestPointComp, kTpcMin, kTpcMax, 0.1);
    else
        m_dAttenuation = SpinDoubleValue(-nDelta, m_dAttenuation, kAttenuationMin, kAttenuationMax,
                                         static_cast<double>(m_lAttenuationStep));
    (void)UpdateData(FALSE);
    SetModified(TRUE);
}

// Returns FALSE, with pHardware untouched, when the edits cannot be saved. A null pHardware is
// allowed and makes this a check that still rounds the attenuation.
BOOL CJbnPortHardwarePropertiesDlg::GetHardware(Zephrin::Brenmarsh::PORTHARDWAREPROP* pHardware)
{
    if (IsInitialized() && !UpdateData(TRUE))
        return FALSE;
    // Rounding comes after the save, which would otherwise overwrite it with the typed value, and
    // before the refresh, so the user sees the number that goes into the record.
    m_dAttenuation = RoundAttenuation(m_dAttenuation, m_lAttenuationStep);
    if (IsInitialized())
        (void)UpdateData(FALSE);
    if (pHardware != nullptr)
    {
        pHardware->testPointComp = m_dTestPointComp;
        // Attenuation travels in maxInputPower, the same field the port report prints under
        // "Attenuation:".
        pHardware->maxInputPower = m_dAttenuation;
    }
    return TRUE;
}

// History.

CJbnPortStatisticsPropertiesDlg::CJbnPortStatisticsPropertiesDlg(QWidget* parent)
    : CPropertyPage("History", parent)
{
    AddPortStrings();
    setObjectName(QString::number(IDD_PORT_HISTORY));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_PORT_COLLECTED_SINCE, "&Collected Since:", true);
    auto* purge = new QPushButton("&Purge", this);
    purge->setObjectName(QString::number(IDC_PORT_PURGE));
    SetDlgItem(IDC_PORT_PURGE, purge);
    form->addRow(new QLabel("Discard Current Data:", this), purge);
    connect(purge, &QPushButton::clicked, this, [this] { OnPurge(); });
    layout->addLayout(form);
    layout->addStretch(1);
}

// A time below 1 means that nothing has been collected: 0 gives the "no data" text and clears the
// purge flag. Only the flag and the text change here; the button follows when EnablePurge next
// runs.
void CJbnPortStatisticsPropertiesDlg::SetCollectedSince(long lTime)
{
    if (lTime >= 1)
    {
        m_strCollectedSince = PortLocalTime(lTime);
        m_bPurgeAllowed = true;
    }
    else
    {
        m_strCollectedSince = zp::ui::LoadResString(IDS_PORT_NO_DATA_COLLECTED);
        m_bPurgeAllowed = false;
    }
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CJbnPortStatisticsPropertiesDlg::SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status)
{
    m_lDeviceEnabled = status.JBNEnable;
    m_lParentDisabled = status.parentDisabled;
}

BOOL CJbnPortStatisticsPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    if (!UnitHasPrivilege(PRIV_PORT_MODIFY))
        m_bPurgeAllowed = false;
    EnablePurge(m_bPurgeAllowed);
    return TRUE;
}

BOOL CJbnPortStatisticsPropertiesDlg::OnSetActive()
{
    // The flag may have changed since the page was last in front, so the button is brought into
    // line on each activation.
    EnablePurge(m_bPurgeAllowed);
    return TRUE;
}

void CJbnPortStatisticsPropertiesDlg::EnablePurge(bool bEnable)
{
    EnableUnitItem(this, IDC_PORT_PURGE, bEnable);
}

void CJbnPortStatisticsPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_PORT_COLLECTED_SINCE, m_strCollectedSince);
}

// Anything but Yes leaves the data alone. The callback does the purge and returns its moment in
// lTime, which becomes the new start of collection on the page. If no callback is set or it
// reports failure, the shown time stays as it was.
void CJbnPortStatisticsPropertiesDlg::OnPurge()
{
    if (zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PORT_PURGE_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    long lTime = 0;
    if (m_purge && m_purge(lTime))
        SetCollectedSince(lTime);
}
