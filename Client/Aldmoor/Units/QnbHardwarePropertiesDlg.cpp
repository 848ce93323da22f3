/*
 * Keeps a copy of a unit's hardware record and shows it as rows of a list. The record arrives
 * through SetHardware or through OnQuery, which asks the unit by way of the interface given to
 * SetTarget; both paths end in FillList. SetWizardMode has to be called before OnInitDialog, where
 * the button's state is decided.
 */
#include "Client/Aldmoor/Units/QnbHardwarePropertiesDlg.h"

#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
std::string HardwareCaption(UINT captionId)
{
    // Registered here because the base class takes the caption before the constructor's body runs.
    AddUnitStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Hardware");
}
} // namespace

CQnbHardwarePropertiesDlg::CQnbHardwarePropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(HardwareCaption(captionId), parent),
      m_pHardware(std::make_unique<Zephrin::Brenmarsh::QNBHARDWAREPROP>())
{
    setObjectName(QString::number(IDD_QNB_HARDWARE));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* query = new QPushButton("&Query QNB", this);
    query->setObjectName(QString::number(IDC_HARDWARE_QUERY));
    // Registering the widget under its ID is what lets OnInitDialog find it with GetDlgItem.
    SetDlgItem(IDC_HARDWARE_QUERY, query);
    auto* hint = new QLabel("Click to update with the most recent hardware information", this);
    hint->setObjectName(QString::number(IDC_HARDWARE_HINT));
    SetDlgItem(IDC_HARDWARE_HINT, hint);
    row->addWidget(query);
    row->addWidget(hint, 1);
    layout->addLayout(row);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_HARDWARE_LIST));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SetDlgItem(IDC_HARDWARE_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    connect(query, &QPushButton::clicked, this, [this] { OnQuery(); });
}

// Defined here, where QNBHARDWAREPROP is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CQnbHardwarePropertiesDlg::~CQnbHardwarePropertiesDlg() = default;

void CQnbHardwarePropertiesDlg::SetHardware(const Zephrin::Brenmarsh::QNBHARDWAREPROP& hardware)
{
    *m_pHardware = hardware;
    if (IsInitialized())
        FillList();
}

// The pointer is borrowed, so the interface must outlive its use by this page. Until it is set,
// OnQuery returns without doing anything.
void CQnbHardwarePropertiesDlg::SetTarget(IQnbPropertiesCalls* pProperties, long lUid)
{
    m_pProperties = pProperties;
    m_lUid = lUid;
}

BOOL CQnbHardwarePropertiesDlg::OnInitDialog()
{
    FillList();
    const bool bPrivileged = UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) != FALSE;
    if (QWidget* hint = GetDlgItem(IDC_HARDWARE_HINT))
        hint->setEnabled(bPrivileged);
    if (QWidget* query = GetDlgItem(IDC_HARDWARE_QUERY))
        query->setEnabled(!m_bWizardMode && bPrivileged);
    return TRUE;
}

void CQnbHardwarePropertiesDlg::FillList()
{
    // clear deletes the old items, so the list can be filled again after each query without
    // doubling rows.
    m_pList->clear();
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({QString::fromStdString(zp::ui::LoadResString(IDS_QNB_COL_DEVICE)),
                              QString::fromStdString(zp::ui::LoadResString(IDS_QNB_COL_VERSION))});
    // At least 200 is assumed, since the viewport may still be narrow. A width of 400 gives
    // columns of 200 and 180; a width of 150 counts as 200 and gives 100 and 80.
    const int width = std::max(200, m_pList->viewport()->width());
    m_pList->setColumnWidth(0, width / 2);
    m_pList->setColumnWidth(1, width / 2 - 20);
    for (const auto& [name, value] : QnbHardwareRows(*m_pHardware))
        m_pList->addTopLevelItem(
            new QTreeWidgetItem(QStringList{QString::fromStdString(name), QString::fromStdString(value)}));
}

void CQnbHardwarePropertiesDlg::OnQuery()
{
    if (m_pProperties == nullptr)
        return;
    const long token = GetSecurityToken();
    // Mended: the query's answer replaces the shown record only when it succeeded.
    Zephrin::Brenmarsh::QNBHARDWAREPROP queried;
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before an error is reported or the rows are
        // rebuilt.
        zp::ui::CWaitCursor wait;
        hr = m_pProperties->GetLiveHWProperties(token, m_lUid, queried);
    }
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    *m_pHardware = queried;
    FillList();
    // The handler is optional, and calling an empty std::function would throw. It runs last, so it
    // already finds the new record in GetHardware and the new rows in the list.
    if (m_onQueried)
        m_onQueried();
}
