/*
 * Maps two stored numbers to list rows and back, and sets a unit's clock on request. SetAdvanced
 * looks the values up in the watchdog and notify tables and keeps only the row indexes;
 * GetAdvanced turns the indexes back into values. Both lists are filled from those same tables, so
 * row and table index agree. SetUid must come before Synchronize, and SetStatus before the page is
 * initialised, since OnInitDialog uses the status to decide whether the controls are enabled.
 */
#include "Client/Aldmoor/Units/QnbAdvancedPropertiesDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Runs while the base class is being constructed, before the constructor's body, so it registers
// the strings itself before loading one. Id 0 gives the plain caption.
std::string AdvancedCaption(UINT captionId)
{
    AddUnitStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Advanced");
}

// Adds only the names, in table order. The numbers stay in the table and are found by row, so
// sorting the list would break SetAdvanced and GetAdvanced.
QComboBox* AdvancedList(zp::ui::CPropertyPage* page, int nID,
                        const std::vector<std::pair<const char*, long>>& table)
{
    auto* combo = new QComboBox(page);
    combo->setObjectName(QString::number(nID));
    for (const auto& entry : table)
        combo->addItem(QString::fromUtf8(entry.first));
    page->SetDlgItem(nID, combo);
    return combo;
}
} // namespace

CQnbAdvancedPropertiesDlg::CQnbAdvancedPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(AdvancedCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_QNB_ADVANCED));
    auto* layout = new QVBoxLayout(this);
    auto* clock = new QHBoxLayout;
    clock->addWidget(new QLabel("QNB Internal Clock:", this));
    auto* sync = new QPushButton("&Synchronize", this);
    sync->setObjectName(QString::number(IDC_ADVANCED_SYNCHRONIZE));
    SetDlgItem(IDC_ADVANCED_SYNCHRONIZE, sync);
    clock->addWidget(sync);
    clock->addStretch(1);
    layout->addLayout(clock);
    auto* form = new QFormLayout;
    QComboBox* interval = AdvancedList(this, IDC_ADVANCED_INTERVAL, QnbWatchdogTable());
    QComboBox* notify = AdvancedList(this, IDC_ADVANCED_NOTIFY, QnbNotifyTable());
    auto* intervalLabel = new QLabel("&Health Status Interval:", this);
    intervalLabel->setBuddy(interval);
    auto* notifyLabel = new QLabel("&Event Queue Notify:", this);
    notifyLabel->setBuddy(notify);
    form->addRow(intervalLabel, interval);
    form->addRow(notifyLabel, notify);
    layout->addLayout(form);
    layout->addStretch(1);
    connect(sync, &QPushButton::clicked, this, [this] { OnSynchronize(); });
    // Qt emits activated only when the user picks an entry, so filling the lists from SetAdvanced
    // does not mark the page as modified.
    connect(interval, &QComboBox::activated, this, [this] { SetModified(TRUE); });
    connect(notify, &QComboBox::activated, this, [this] { SetModified(TRUE); });
}

// A value missing from its table leaves the index alone; on a fresh page that is -1, which
// GetAdvanced skips.
void CQnbAdvancedPropertiesDlg::SetAdvanced(long lWatchdogTime, long lNotifyMark)
{
    if (const int index = QnbTableIndexOf(QnbWatchdogTable(), lWatchdogTime); index >= 0)
        m_nIntervalIndex = index;
    if (const int index = QnbTableIndexOf(QnbNotifyTable(), lNotifyMark); index >= 0)
        m_nNotifyIndex = index;
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

// Fills in only the fields whose index is a valid row: index 2 writes the number of the third
// table row, while -1 leaves the caller's value as it stands. The caller should therefore pass a
// record that already holds the values read from the unit.
void CQnbAdvancedPropertiesDlg::GetAdvanced(Zephrin::Brenmarsh::QNBADVANCEDPROP* pAdvanced)
{
    // A page that was never initialised has nothing to read from its controls, and the indexes
    // from SetAdvanced count.
    if (IsInitialized())
        (void)UpdateData(TRUE);
    if (m_nIntervalIndex >= 0 && m_nIntervalIndex < static_cast<int>(QnbWatchdogTable().size()))
        pAdvanced->watchdogTime =
            static_cast<int>(QnbWatchdogTable()[static_cast<size_t>(m_nIntervalIndex)].second);
    if (m_nNotifyIndex >= 0 && m_nNotifyIndex < static_cast<int>(QnbNotifyTable().size()))
        pAdvanced->notifyMark =
            static_cast<int>(QnbNotifyTable()[static_cast<size_t>(m_nNotifyIndex)].second);
}

BOOL CQnbAdvancedPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    // Both are needed: the user's privilege and a unit status that allows editing.
    const bool bEditable = UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) && m_words.UnitEditable();
    SetReadOnly(bEditable ? FALSE : TRUE);
    return TRUE;
}

void CQnbAdvancedPropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    for (const int nID : {IDC_ADVANCED_SYNCHRONIZE, IDC_ADVANCED_INTERVAL, IDC_ADVANCED_NOTIFY})
        EnableUnitItem(this, nID, bReadOnly == FALSE);
}

// Acts at once and does not wait for the page to be saved; the time itself is not passed, only the
// unit's uid.
void CQnbAdvancedPropertiesDlg::OnSynchronize()
{
    // Decision: without the processor's management interface (its creation failed at start-up, which was
    // shown then) Synchronize does nothing.
    CAldmoorApp* app = CAldmoorApp::Instance();
    CCommandRouter* router = app != nullptr ? app->GetCommandRouter() : nullptr;
    // The cast is made on a pointer, so a processor of another type gives null here and not an
    // exception.
    auto* processor = router != nullptr ? dynamic_cast<CQNBCmdProc*>(&router->GetQnbCmdProc()) : nullptr;
    IQnbManagementCalls* management = processor != nullptr ? processor->GetQnbManagement() : nullptr;
    if (management == nullptr)
        return;
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before ReportServerError is called.
        zp::ui::CWaitCursor wait;
        hr = management->SetTime(GetSecurityToken(), m_lUid);
    }
    if (FAILED(hr))
        ReportServerError(hr);
}

// The controls are exchanged by row index and not by text, which is what ties them to the tables.
void CQnbAdvancedPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Index(IDC_ADVANCED_INTERVAL, m_nIntervalIndex);
    dx.Index(IDC_ADVANCED_NOTIFY, m_nNotifyIndex);
}
