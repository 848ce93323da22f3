/*
 * Shows a card's hardware records as name and version rows and replaces them with live values on
 * request. The owning sheet stores records through SetHardware and SetHardwareEx, before or after
 * the page is initialised, and FillList rebuilds the list from whatever is stored. OnQuery reads
 * into local records first and then takes the same way through FillList. m_bHardwareEx tells
 * FillList whether the extended record counts. SetInterfaces must have supplied the server object
 * before a query can do anything.
 */
#include "Client/Aldmoor/Cards/JbnHardwarePropertiesDlg.h"

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardRules.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ServerVersion.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Runs while the base class is being constructed, before the constructor's body, so it registers
// the card strings itself ahead of the lookup. Id 0 gives the fixed caption.
std::string JbnHardwareCaption(UINT captionId)
{
    AddCardStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Hardware");
}
} // namespace

// Both records are created value-initialised, so FillList has something to read even if no setter
// was called. The controls are registered with SetDlgItem because OnInitDialog finds them again by
// id.
CJbnHardwarePropertiesDlg::CJbnHardwarePropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(JbnHardwareCaption(captionId), parent),
      m_pHardware(std::make_unique<Zephrin::Brenmarsh::JBNHARDWAREPROP>()),
      m_pHardwareEx(std::make_unique<Zephrin::Brenmarsh::JBNHARDWAREEXTPROP>())
{
    setObjectName(QString::number(IDD_QNB_HARDWARE));
    auto* layout = new QVBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_HARDWARE_LIST));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SetDlgItem(IDC_HARDWARE_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    auto* row = new QHBoxLayout;
    auto* query = new QPushButton("&Query QNB", this);
    query->setObjectName(QString::number(IDC_HARDWARE_QUERY));
    SetDlgItem(IDC_HARDWARE_QUERY, query);
    auto* hint = new QLabel("Click to update with the most recent hardware information", this);
    hint->setObjectName(QString::number(IDC_HARDWARE_HINT));
    SetDlgItem(IDC_HARDWARE_HINT, hint);
    row->addWidget(query);
    row->addWidget(hint, 1);
    layout->addLayout(row);
    connect(query, &QPushButton::clicked, this, [this] { OnQuery(); });
}

// Defined here, where the record types are complete: the header only declares them, and unique_ptr
// needs the full type to delete its object.
CJbnHardwarePropertiesDlg::~CJbnHardwarePropertiesDlg() = default;

// Before initialisation the record is only stored; OnInitDialog then fills the list from it.
void CJbnHardwarePropertiesDlg::SetHardware(const Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware)
{
    *m_pHardware = hardware;
    if (IsInitialized())
        FillList();
}

void CJbnHardwarePropertiesDlg::SetHardwareEx(const Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hardwareEx)
{
    *m_pHardwareEx = hardwareEx;
    m_bHardwareEx = true;
    if (IsInitialized())
        FillList();
}

// The pointer is not owned and must stay valid as long as the button can be clicked. Null is
// allowed and makes OnQuery return at once.
void CJbnHardwarePropertiesDlg::SetInterfaces(ICardPropertiesCalls* pProperties, long lUid)
{
    m_pProperties = pProperties;
    m_lUid = lUid;
}

// Query needs the modify privilege and a page on which DisableQuery was not called. Both are
// looked at only here, so a DisableQuery after this point doesn't grey the button.
BOOL CJbnHardwarePropertiesDlg::OnInitDialog()
{
    FillList();
    const bool bPrivileged = UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) != FALSE;
    const bool bQuery = bPrivileged && !m_bQueryDisabled;
    if (QWidget* hint = GetDlgItem(IDC_HARDWARE_HINT))
        hint->setEnabled(bQuery);
    if (QWidget* query = GetDlgItem(IDC_HARDWARE_QUERY))
        query->setEnabled(bQuery);
    return TRUE;
}

BOOL CJbnHardwarePropertiesDlg::OnSetActive()
{
    // The card sheet leaves wizard mode off, so its buttons are not touched.
    if (m_bWizardMode && GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    // The two halves of the list's client width once the shown page has its real size.
    QTimer::singleShot(0, this,
                       [this]
                       {
                           // The zero timer runs after the pending events, when the layout has
                           // given the list its size. The page is the timer's context object, so
                           // the call is dropped if the page is destroyed first.
                           const int width = std::max(200, m_pList->viewport()->width());
                           m_pList->setColumnWidth(0, width / 2);
                           m_pList->setColumnWidth(1, width / 2 - 1);
                       });
    return TRUE;
}

void CJbnHardwarePropertiesDlg::FillList()
{
    m_pList->clear();
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({QString::fromStdString(zp::ui::LoadResString(IDS_QNB_COL_DEVICE)),
                              QString::fromStdString(zp::ui::LoadResString(IDS_QNB_COL_VERSION))});
    // A width of 401 gives columns of 200 and 199, which together stay just inside the view. A
    // list not laid out yet may report a tiny width; the minimum of 200 then gives 100 and 99.
    const int width = std::max(200, m_pList->viewport()->width());
    m_pList->setColumnWidth(0, width / 2);
    m_pList->setColumnWidth(1, width / 2 - 1);
    for (const auto& [name, value] :
         CardHardwareRows(*m_pHardware, m_bHardwareEx ? m_pHardwareEx.get() : nullptr))
        m_pList->addTopLevelItem(
            new QTreeWidgetItem(QStringList{QString::fromStdString(name), QString::fromStdString(value)}));
}

// Updates this page's records alone; the sheet's own CCardRecords are not changed by a query.
void CJbnHardwarePropertiesDlg::OnQuery()
{
    if (m_pProperties == nullptr)
        return;
    const long token = GetSecurityToken();
    // Mended: the answers replace the shown records only when the read succeeded.
    Zephrin::Brenmarsh::JBNHARDWAREPROP queried;
    Zephrin::Brenmarsh::JBNHARDWAREEXTPROP queriedEx;
    bool bQueriedEx = false;
    HRESULT hr = S_OK;
    {
        zp::ui::CWaitCursor wait;
        hr = m_pProperties->GetLiveHWProperties(token, m_lUid, queried);
        // The extended read is tried only after the basic one succeeded, and its failure isn't
        // reported: the basic rows are still replaced.
        if (SUCCEEDED(hr) && IsServerVersionAtLeast(2, 3, 7))
            bQueriedEx = SUCCEEDED(m_pProperties->GetLiveHWPropertiesEx(token, m_lUid, queriedEx));
    }
    // Tested outside the block above, so the wait cursor is gone before the message appears.
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    *m_pHardware = queried;
    *m_pHardwareEx = queriedEx;
    // Also set to false when no extended answer came; otherwise firmware rows of an earlier read
    // would stand beside the new basic rows.
    m_bHardwareEx = bQueriedEx;
    FillList();
}
