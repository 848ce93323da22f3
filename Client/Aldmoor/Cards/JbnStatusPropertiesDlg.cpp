/*
 * The page keeps a private copy of the card's record beside three switch members and an alarm
 * text, and moves the members to and from the controls through UpdateData. SetStatusData fills
 * both sides, and OnInitDialog shows them and then lets the parent's states clear boxes. GetStatus
 * reads the boxes back and puts stored switches in place of values that only reflect a cleared
 * box. After a change of record, SetStatus followed by ApplyStates brings the boxes into line
 * without reloading the members.
 */
#include "Client/Aldmoor/Cards/JbnStatusPropertiesDlg.h"

#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Ui/DataExchange.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibRecords.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace
{
// Runs inside the base class initializer, so the card strings are added here, before the caption
// is loaded from them. A zero id gives the fixed caption.
std::string JbnStatusCaption(UINT captionId)
{
    AddCardStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Status");
}
} // namespace

CJbnStatusPropertiesDlg::CJbnStatusPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(JbnStatusCaption(captionId), parent),
      m_pStatus(std::make_unique<Zephrin::Brenmarsh::JBNSTATUSPROP>())
{
    setObjectName(QString::number(IDD_JBN_STATUS));
    auto* layout = new QVBoxLayout(this);
    const struct
    {
        int nID;
        const char* text;
    } checks[] = {{IDC_JBN_ENABLE_DEVICE, "Enable &Device"},
                  {IDC_JBN_ENABLE_THRESHOLDS, "Enable &Thresholds"},
                  {IDC_JBN_ENABLE_ALARMS, "Enable A&larms"}};
    for (const auto& check : checks)
    {
        QCheckBox* box = AddUnitCheck(this, check.nID, check.text);
        layout->addWidget(box);
        // clicked comes only from the user; setChecked does not emit it, so the page's own calls
        // to SetCheck never mark it as modified.
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(TRUE); });
    }
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_JBN_ALARM_STATE, "Alarm &State:", true);
    layout->addLayout(form);
    layout->addStretch(1);
}

// Defined here because the unique_ptr needs the complete record type to delete it, and the header
// only declares that type.
CJbnStatusPropertiesDlg::~CJbnStatusPropertiesDlg() = default;

// Replaces the stored record only; the switch members and the boxes stay as they are until
// ApplyStates or an exchange.
void CJbnStatusPropertiesDlg::SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status)
{
    *m_pStatus = status;
}

void CJbnStatusPropertiesDlg::SetStatusData(const Zephrin::Brenmarsh::JBNSTATUSPROP& status, long lUid)
{
    *m_pStatus = status;
    m_bDevice = status.JBNEnable != 0;
    m_bAlarms = status.alarmEnable != 0;
    m_bThresholds = status.limitEnable != 0;
    // Decision: a card missing from the tree's table shows "No Alarm".
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    // The node's counts go in from index 3 down to index 0, so the argument order is the reverse
    // of the array's.
    m_strAlarmState = node != nullptr ? QnbAlarmStateText(node->m_nOwnAlarms[3], node->m_nOwnAlarms[2],
                                                          node->m_nOwnAlarms[1], node->m_nOwnAlarms[0])
                                      : QnbAlarmStateText(0, 0, 0, 0);
    // Before the controls are initialised the values just wait in the members, and OnInitDialog
    // shows them.
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CJbnStatusPropertiesDlg::SetCheck(int nID, bool bChecked, bool bEnabled)
{
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(nID)))
    {
        box->setChecked(bChecked);
        box->setEnabled(bEnabled);
    }
}

// Only clears and disables boxes, never enables one, so it can run after the privilege check
// without undoing it. An enabled card under a disabled parent loses all three boxes. A disabled
// card keeps its Device box as it was, so that it can be switched on, and loses the other two.
void CJbnStatusPropertiesDlg::ApplyParentRules()
{
    if (m_bWizardMode)
        return;
    const auto& s = *m_pStatus;
    if (s.JBNEnable != 0)
    {
        if (s.parentDisabled != 0)
        {
            SetCheck(IDC_JBN_ENABLE_DEVICE, false, false);
            SetCheck(IDC_JBN_ENABLE_ALARMS, false, false);
            SetCheck(IDC_JBN_ENABLE_THRESHOLDS, false, false);
        }
        if (s.parentAlarmDisable != 0)
            SetCheck(IDC_JBN_ENABLE_ALARMS, false, false);
        if (s.parentLimitSuspend != 0)
            SetCheck(IDC_JBN_ENABLE_THRESHOLDS, false, false);
    }
    else
    {
        SetCheck(IDC_JBN_ENABLE_ALARMS, false, false);
        SetCheck(IDC_JBN_ENABLE_THRESHOLDS, false, false);
    }
}

BOOL CJbnStatusPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    if (!UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS))
        for (const int nID : {IDC_JBN_ENABLE_DEVICE, IDC_JBN_ENABLE_THRESHOLDS, IDC_JBN_ENABLE_ALARMS})
            EnableUnitItem(this, nID, false);
    ApplyParentRules();
    return TRUE;
}

BOOL CJbnStatusPropertiesDlg::OnSetActive()
{
    if (m_bWizardMode && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    return TRUE;
}

// Boxes are cleared first and the permitted ones are then refilled from the members. With
// JBNEnable 1 and parentAlarmDisable 1, ApplyParentRules clears Alarms, then Device and Thresholds
// get their member values back while Alarms stays cleared.
void CJbnStatusPropertiesDlg::ApplyStates()
{
    const auto& s = *m_pStatus;
    if (s.JBNEnable == 0 || s.parentDisabled != 0 || s.parentAlarmDisable != 0 || s.parentLimitSuspend != 0)
        ApplyParentRules();
    if (s.JBNEnable != 0 && s.parentDisabled == 0)
    {
        SetCheck(IDC_JBN_ENABLE_DEVICE, m_bDevice, true);
        if (s.parentAlarmDisable == 0)
            SetCheck(IDC_JBN_ENABLE_ALARMS, m_bAlarms, true);
        if (s.parentLimitSuspend == 0)
            SetCheck(IDC_JBN_ENABLE_THRESHOLDS, m_bThresholds, true);
    }
}

void CJbnStatusPropertiesDlg::GetStatus(Zephrin::Brenmarsh::JBNSTATUSPROP* pStatus)
{
    // Taken before UpdateData overwrites m_bDevice, because the test below needs the state from
    // before this exchange.
    const bool bDeviceBefore = m_bDevice;
    if (IsInitialized())
        (void)UpdateData(TRUE);
    const auto& s = *m_pStatus;
    pStatus->JBNEnable = m_bDevice ? 1 : 0;
    pStatus->alarmEnable = m_bAlarms ? 1 : 0;
    pStatus->limitEnable = m_bThresholds ? 1 : 0;
    // ApplyParentRules does nothing in wizard mode, so the boxes hold the user's own choice and no
    // stored switch has to replace them.
    if (m_bWizardMode)
        return;
    // A disabled card keeps its stored alarm and threshold switches.
    if (s.parentDisabled == 0 && !bDeviceBefore)
    {
        // A card that was off had these boxes cleared, so their values say nothing about the
        // user's wish. Ticking Device alone therefore writes JBNEnable 1 with the alarm and
        // threshold switches from the record.
        if (s.parentAlarmDisable == 0)
            pStatus->alarmEnable = s.alarmEnable;
        if (s.parentLimitSuspend == 0)
            pStatus->limitEnable = s.limitEnable;
    }
    // Mended: a box the parent's state cleared writes the stored switch back, not the cleared box.
    if (s.JBNEnable != 0 && s.parentDisabled != 0)
    {
        pStatus->JBNEnable = s.JBNEnable;
        pStatus->alarmEnable = s.alarmEnable;
        pStatus->limitEnable = s.limitEnable;
    }
    // With alarmEnable 1 stored and the parent's alarms disabled, the cleared box first yields 0
    // above, and this line puts the 1 back.
    if (s.parentAlarmDisable != 0)
        pStatus->alarmEnable = s.alarmEnable;
    if (s.parentLimitSuspend != 0)
        pStatus->limitEnable = s.limitEnable;
}

// One list serves both directions: UpdateData(FALSE) fills the controls from the members and
// UpdateData(TRUE) reads them back.
void CJbnStatusPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Check(IDC_JBN_ENABLE_DEVICE, m_bDevice);
    dx.Check(IDC_JBN_ENABLE_THRESHOLDS, m_bThresholds);
    dx.Check(IDC_JBN_ENABLE_ALARMS, m_bAlarms);
    dx.Text(IDC_JBN_ALARM_STATE, m_strAlarmState);
}
