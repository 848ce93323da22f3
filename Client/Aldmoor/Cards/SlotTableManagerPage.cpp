/*
 * Each activation of the page reads the unit's slot table into m_slots and lists it from slot 1
 * on, with the slot number as each row's key. A column click rebuilds the rows in a new order and
 * carries the keys along. Next takes the key of the selected row as index into m_slots, checks
 * that slot and passes it to the owner, which does the adding. The target and the owner must be
 * set before the page is activated.
 */
#include "Client/Aldmoor/Cards/SlotTableManagerPage.h"

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardRules.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Common/ReportServerError.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace
{
// The room the page offers; the server answers one entry per slot of the unit.
constexpr int kSlotRoom = 16;
// The arrays of names and widths below must have this many entries, since the loops index them by
// column.
constexpr int kSlotColumns = 5;

// Called from the base class initializer, so the strings are added before the caption is looked
// up.
std::string SlotCaption(UINT captionId)
{
    AddCardStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Slot Table Manager");
}

void SlotMessage(QWidget* parent, UINT nID)
{
    zp::ui::UiMessageBox(parent, zp::ui::LoadResString(nID), zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
} // namespace

CSlotTableManagerPage::CSlotTableManagerPage(UINT captionId, QWidget* parent)
    : CPropertyPage(SlotCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_SLOT_TABLE));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(this);
    prompt->setObjectName(QString::number(IDC_SLOT_PROMPT));
    SetDlgItem(IDC_SLOT_PROMPT, prompt);
    layout->addWidget(prompt);
    // Owned by this page as its Qt parent; m_pList is a plain pointer that is never deleted here.
    m_pList = new CListCtrlEx(this);
    m_pList->setObjectName(QString::number(IDC_SLOT_LIST));
    m_pList->SetView(LVS_REPORT);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The widget's own sorting stays off because OnColumnClick orders the rows itself. The header
    // must then be made clickable by hand, or sectionClicked would not arrive.
    m_pList->setSortingEnabled(false);
    m_pList->header()->setSectionsClickable(true);
    SetDlgItem(IDC_SLOT_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    connect(m_pList->header(), &QHeaderView::sectionClicked, this,
            [this](int nColumn) { OnColumnClick(nColumn); });
}

CSlotTableManagerPage::~CSlotTableManagerPage() = default;

// Both are only stored; the first use is in OnSetActive, where a null management pointer ends as
// E_POINTER.
void CSlotTableManagerPage::SetTarget(long lUnitUid, ICardManagementCalls* pManagement)
{
    m_lUnitUid = lUnitUid;
    m_pManagement = pManagement;
}

BOOL CSlotTableManagerPage::OnInitDialog()
{
    const UINT names[] = {IDS_SLOT_COL_NUMBER, IDS_SLOT_COL_DETECTED, IDS_SLOT_COL_ASSIGNED,
                          IDS_SLOT_COL_STATUS, IDS_SLOT_COL_NAME};
    for (int c = 0; c < kSlotColumns; ++c)
        m_pList->AddColumn(zp::ui::LoadResString(names[c]), c, 60);
    SizeColumns();
    return TRUE;
}

void CSlotTableManagerPage::SizeColumns()
{
    // Before OnInitDialog has added the columns there is nothing to size.
    if (m_pList->GetColumnCount() < kSlotColumns)
        return;
    // A viewport narrower than 300 counts as 300, which gives widths of 65, 50, 50, 35 and 137.
    const int w = std::max(300, m_pList->viewport()->width());
    const int widths[] = {w / 6 + 15, w / 6, w / 6, w / 6 - 15, w / 2 - 13};
    for (int c = 0; c < kSlotColumns; ++c)
        m_pList->SetColumnWidth(c, widths[c]);
}

BOOL CSlotTableManagerPage::OnSetActive()
{
    // 1.
    if (GetSheet() != nullptr)
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    if (auto* prompt = qobject_cast<QLabel*>(GetDlgItem(IDC_SLOT_PROMPT)))
        prompt->setText(QString::fromStdString(FormatMessageText(
            zp::ui::LoadResString(IDS_JBN_CHOOSE_SLOT), {m_pOwner != nullptr ? m_pOwner->GetLabel() : ""})));
    // 2, 3. Decision: without the management interface the page ends the wizard as a failed read does.
    HRESULT hr = E_POINTER;
    std::vector<Zephrin::Brenmarsh::SLOT_TABLE> table;
    if (m_pManagement != nullptr)
    {
        // The wait cursor lives only in this block, so it is gone before an error message is
        // shown.
        zp::ui::CWaitCursor wait;
        hr = m_pManagement->GetSlotTable(GetSecurityToken(), m_lUnitUid, kSlotRoom, table);
    }
    if (FAILED(hr))
    {
        ReportServerError(hr);
        if (GetSheet() != nullptr)
            GetSheet()->EndDialog(0);
        return TRUE;
    }
    // The old table is replaced only after a successful read, and the list is refilled at once, so
    // that row keys and m_slots always match.
    m_slots = std::move(table);
    FillList();
    // 4.
    m_pList->setEnabled(!(m_pOwner != nullptr && m_pOwner->IsCardAdded()));
    // The columns take their widths from the list's client width once the shown page has its real size.
    if (!m_bColumnsSized)
        QTimer::singleShot(0, this,
                           [this]
                           {
                               // Runs from the event loop after the activation has returned; with
                               // the page as its context, the call is dropped if the page is
                               // destroyed first. The flag is set here, so later activations leave
                               // the column widths alone.
                               SizeColumns();
                               m_bColumnsSized = true;
                           });
    return TRUE;
}

// Index and slot number are the same, so m_slots[3] becomes the third row with key 3. A table with
// no entry or one entry leaves the list empty.
void CSlotTableManagerPage::FillList()
{
    m_pList->DeleteAllItems();
    for (size_t slot = 1; slot < m_slots.size(); ++slot)
    {
        const auto& record = m_slots[slot];
        const int row = m_pList->InsertItem(m_pList->GetItemCount(), std::to_string(slot));
        m_pList->SetItemText(row, 1, SlotDeviceTypeName(static_cast<unsigned short>(record.detDevType)));
        m_pList->SetItemText(row, 2, SlotDeviceTypeName(static_cast<unsigned short>(record.assignDevType)));
        m_pList->SetItemText(row, 3, SlotStatusName(static_cast<unsigned short>(record.status)));
        m_pList->SetItemText(row, 4, SlotDeviceLabel(record));
        // Mended: the row keeps its slot number itself; Next never reads it back from the text.
        m_pList->SetItemKey(row, static_cast<std::int64_t>(slot));
    }
}

void CSlotTableManagerPage::OnColumnClick(int nColumn)
{
    if (nColumn < 0 || nColumn >= kSlotColumns)
        return;
    // The state starts as column 0 ascending, the order in which FillList lists the rows, so a
    // first click on column 0 sorts descending. A click on another column starts ascending.
    m_bSortAscending = nColumn == m_nSortColumn ? !m_bSortAscending : TRUE;
    m_nSortColumn = nColumn;
    struct SlotRow
    {
        std::vector<std::string> texts;
        std::int64_t key;
    };
    // Texts and keys are copied out first, because the list is emptied before the rows go back in.
    std::vector<SlotRow> rows;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
    {
        SlotRow row{{}, m_pList->GetItemKey(i)};
        for (int c = 0; c < kSlotColumns; ++c)
            row.texts.push_back(m_pList->GetItemText(i, c));
        rows.push_back(std::move(row));
    }
    const bool bAscending = m_bSortAscending != FALSE;
    std::stable_sort(rows.begin(), rows.end(),
                     [nColumn, bAscending](const SlotRow& a, const SlotRow& b)
                     {
                         const std::string& x = a.texts[static_cast<size_t>(nColumn)];
                         const std::string& y = b.texts[static_cast<size_t>(nColumn)];
                         int order = 0;
                         if (nColumn == 0)
                         {
                             // Numbers are compared as numbers; as text, "10" would come before
                             // "9".
                             const long lx = std::atol(x.c_str()), ly = std::atol(y.c_str());
                             order = lx < ly ? -1 : lx > ly ? 1 : 0;
                         }
                         else
                             order = ::strcasecmp(x.c_str(), y.c_str());
                         // Descending tests order > 0 rather than negating the ascending test.
                         // Equal rows then compare false both ways, as stable_sort requires, and
                         // keep their relative order.
                         return bAscending ? order < 0 : order > 0;
                     });
    m_pList->DeleteAllItems();
    for (const SlotRow& row : rows)
    {
        const int i = m_pList->InsertItem(m_pList->GetItemCount(), row.texts[0]);
        for (int c = 1; c < kSlotColumns; ++c)
            m_pList->SetItemText(i, c, row.texts[static_cast<size_t>(c)]);
        // The key travels with the row: after a sort the first row may hold key 4, and Next still
        // picks slot 4.
        m_pList->SetItemKey(i, row.key);
        m_pList->SetItemData(i, i);
    }
}

// Gives -1 when the card is added now or m_bCardAdded was already set, and -2 when a check or the
// adding fails. The page shows no message of its own when the owner is missing or AddCard returns
// FALSE.
int CSlotTableManagerPage::OnWizardNext()
{
    // 1.
    if (m_bCardAdded)
        return -1;
    // 2.
    const int row = m_pList->GetNextSelectedItem(-1);
    if (row < 0)
    {
        SlotMessage(this, IDS_SLOT_SELECT_EMPTY);
        return -2;
    }
    // 3. Mended: a slot outside the table (1 to its size less 1) is refused before it is used.
    const std::int64_t slot = m_pList->GetItemKey(row);
    if (slot < 1 || slot >= static_cast<std::int64_t>(m_slots.size()))
    {
        SlotMessage(this, IDS_SLOT_SELECT_EMPTY);
        return -2;
    }
    const auto& record = m_slots[static_cast<size_t>(slot)];
    // Tested before the detected type, so a slot that is assigned but has nothing detected gets
    // the "not empty" message.
    if (record.assignDevType != 0)
    {
        SlotMessage(this, IDS_SLOT_NOT_EMPTY);
        return -2;
    }
    if (record.detDevType == 0)
    {
        SlotMessage(this, IDS_SLOT_NOTHING_DETECTED);
        return -2;
    }
    // 4.
    if (m_pOwner == nullptr || !m_pOwner->AddCard(static_cast<int>(slot)))
        return -2;
    return -1;
}
