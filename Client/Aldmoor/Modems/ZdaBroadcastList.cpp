/*
 * Shows one modem's broadcasting ports in a list control and carries out Edit, Remove and Remove
 * All for the dialog or page that owns it. The owner calls Connect and InitList and sets the uid
 * before Fill, which reads the server into m_rows and writes m_rows to the control. From then on
 * row i of m_rows stands for item i of the control, and sorting and selection rely on that. A
 * failed removal clears m_bValid, which nothing here sets again, so the next Fill returns FALSE
 * and the owner has to close.
 */
#include "Client/Aldmoor/Modems/ZdaBroadcastList.h"

#include "Client/Aldmoor/Ports/BroadcastPropertiesDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemRules.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Common/ListCtrlSettings.h"
#include "Common/ReportServerError.h"
#include "Registry/RegistryKey.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QMenu>
#include <QPushButton>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace
{
// The modem's list asks for 20 entries, as the client always did.
constexpr int kZdaListRoom = 20;
// The manager's answer when the list holds more than the room offered (it then sends no entries).
constexpr HRESULT kZdaListTooLong = static_cast<HRESULT>(0x80044014);
// The two refusals of a removal that Remove() explains in its own words; other codes go to
// ReportServerError.
constexpr HRESULT kZdaPortUnreachable = static_cast<HRESULT>(0x80044401);
constexpr HRESULT kZdaPortNotBroadcasting = static_cast<HRESULT>(0x80044319);

// The cast keeps the sign out of the text: kZdaPortUnreachable gives "0x80044401". A zero prints
// as "0" without the prefix, which Connect() shows if no object comes back although hr is S_OK.
std::string ZdaHexCode(HRESULT hr)
{
    char code[32];
    std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(hr));
    return code;
}

// The port's Broadcast Properties dialog; a server object that cannot be made shows 42888 with the code.
BOOL EditZdaPortBroadcast(QWidget* parent, long lPortUid, const std::string& label)
{
    // Declared outside the try so that the dialog outlives it. Only the construction is guarded,
    // and a failure there arrives as a thrown long; an exception of another type, or one from
    // DoModal, passes on to the caller.
    std::unique_ptr<CBroadcastPropertiesDlg> dialog;
    try
    {
        dialog = std::make_unique<CBroadcastPropertiesDlg>(parent);
    }
    catch (long hr)
    {
        zp::ui::UiMessageBox(
            parent, FormatMessageText(zp::ui::LoadResString(IDS_NO_SERVER_INSTANCE), {ZdaHexCode(hr)}),
            zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    dialog->SetPortUID(lPortUid);
    dialog->SetPortName(label);
    // OK without a change also counts as FALSE, which spares Edit() the refill.
    return dialog->DoModal() == zp::ui::IDOK && dialog->IsModified() ? TRUE : FALSE;
}

// A function-local static, so the editor is built on first use, whatever the order in which other
// statics are set up.
ZdaBroadcastEditor& InstalledZdaEditor()
{
    static ZdaBroadcastEditor editor = EditZdaPortBroadcast;
    return editor;
}
} // namespace

// An empty editor puts the default back.
void SetZdaBroadcastEditor(ZdaBroadcastEditor editor)
{
    InstalledZdaEditor() = editor ? std::move(editor) : ZdaBroadcastEditor(EditZdaPortBroadcast);
}

// The controls are held as plain pointers and not deleted here. The edit button may be null, as
// the All page passes it, so each use of m_edit checks first.
CZdaBroadcastList::CZdaBroadcastList(QWidget* owner, Form form, CListCtrlEx* list, QPushButton* remove,
                                     QPushButton* edit, QPushButton* removeAll)
    : m_owner(owner), m_form(form), m_list(list), m_remove(remove), m_edit(edit), m_removeAll(removeAll)
{
    AddModemStrings();
}

// Defined here because the header only forward-declares IZdaBroadcastCalls, and unique_ptr needs
// the complete type to delete it.
CZdaBroadcastList::~CZdaBroadcastList() = default;

// A failure leaves m_pBroadcast null but the window open: Fill() then returns TRUE without
// reading. Remove() and RemoveAll() make their own objects and do not depend on this one.
void CZdaBroadcastList::Connect()
{
    HRESULT hr = S_OK;
    m_pBroadcast = MakeZdaBroadcastCalls(hr);
    if (FAILED(hr) || !m_pBroadcast)
    {
        m_pBroadcast.reset();
        zp::ui::UiMessageBox(
            m_owner, FormatMessageText(zp::ui::LoadResString(IDS_NO_SERVER_INSTANCE), {ZdaHexCode(hr)}),
            zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    }
    m_bReadOnly = !UnitHasPrivilege(PRIV_EDIT_BROADCAST);
}

void CZdaBroadcastList::InitList()
{
    int nColumn = 0;
    if (m_form == Form::All)
        m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_QNB_ALL), nColumn++, 0);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_PORT), nColumn++, 105);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_STARTED), nColumn++, 105);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_DEVICE_ID), nColumn++, 90);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ZDA_COL_NOTES), nColumn++, 175);
    // The four shared columns keep one layout in "BroadcastList" for every form; the All page's QNB column
    // is not stored, so that its width never lands on another form's Port column.
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        zp::reg::CRegistryKey key;
        if (app->GetAppSectionKey("BroadcastList", key) == ERROR_SUCCESS)
        {
            // Stored columns are counted from Port, so 0 to 3 mean the same in every form. On the
            // All page first is 1, and a stored sort column 1 (Started) becomes column 2;
            // elsewhere it stays 1.
            const int first = FirstColumn();
            const std::vector<int> widths = CListCtrlSettings::LoadColumnWidths(key.Handle(), 4);
            for (size_t i = 0; i < widths.size(); ++i)
                (void)m_list->SetColumnWidth(first + static_cast<int>(i), widths[i]);
            // The present values go in and are read back. The All page's default column 0 goes in
            // as -1 and, if left unchanged, comes back as 0, the QNB column.
            int nStored = m_nSortColumn - first;
            BOOL bAscending = m_bAscending ? TRUE : FALSE;
            CListCtrlSettings::ReadSortSettings(key.Handle(), nStored, bAscending);
            m_nSortColumn = nStored + first;
            m_bAscending = bAscending != FALSE;
        }
    }
    // A stored column outside this form's range falls back to the first one: the All page takes 0
    // to 4, the other forms 0 to 3.
    if (m_nSortColumn < 0 || m_nSortColumn >= ColumnCount())
        m_nSortColumn = 0;
}

void CZdaBroadcastList::SaveSettings()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        zp::reg::CRegistryKey key;
        if (app->GetAppSectionKey("BroadcastList", key) == ERROR_SUCCESS)
        {
            // Widths are taken from the Port column on, to match the four that InitList() loads.
            const int first = FirstColumn();
            std::vector<int> widths;
            for (int i = first; i < m_list->GetColumnCount(); ++i)
                widths.push_back(m_list->GetColumnWidth(i));
            CListCtrlSettings::SaveColumnWidths(key.Handle(), widths);
            // A sort by the QNB column stays the All page's own.
            if (m_nSortColumn >= first)
                CListCtrlSettings::WriteSortSettings(key.Handle(), m_nSortColumn - first,
                                                     m_bAscending ? TRUE : FALSE);
        }
    }
}

// Appends to rows instead of replacing them, so that Fill() can gather two answers in one vector.
// On failure nothing is appended and the code is returned for Fill() to report.
HRESULT CZdaBroadcastList::ReadList(bool bVirtual, std::vector<CZdaBroadcastRow>& rows)
{
    const long token = GetSecurityToken();
    std::vector<Zephrin::Brenmarsh::BROADCASTLIST> entries;
    const auto ask = [&](int nRoom)
    {
        return bVirtual ? m_pBroadcast->GetVirtualBroadcast(token, m_lUid, nRoom, entries)
                        : m_pBroadcast->GetBroadcastList(token, m_lUid, nRoom, entries);
    };
    // With 35 ports the first call, with room for 20, is refused, and the second asks with room
    // for 32767.
    HRESULT hr = ask(kZdaListRoom);
    // Mended: a list longer than the 20 asked for is answered with 0x80044014 and no entries; ask again
    // with room for the whole list instead of closing the window.
    if (hr == kZdaListTooLong)
        hr = ask(SHRT_MAX);
    if (FAILED(hr))
        return hr;
    // Used for the All page's QNB cell: the port's node leads through m_lParentUID to its card,
    // and the card's m_strParentName is shown. If either node is missing the cell stays blank and
    // the row is still listed.
    const CHierarchyTable& table = GetHierarchyTable();
    for (const auto& entry : entries)
    {
        CZdaBroadcastRow row;
        row.port = entry.label;
        // The raw date is kept beside its text because CompareRows() sorts by it.
        row.startDate = entry.startDate;
        row.started = UnitLocalDateTime(entry.startDate);
        row.deviceId = std::to_string(entry.uid);
        row.notes = entry.notes;
        row.lPortUid = entry.uid;
        if (m_form == Form::All)
            if (const CHierarchyNode* port = table.Find(entry.uid))
                if (const CHierarchyNode* card = table.Find(port->m_lParentUID))
                    row.qnb = card->m_strParentName;
        rows.push_back(std::move(row));
    }
    return S_OK;
}

// TRUE also covers having no server object. Fresh rows start unselected, so callers choose a
// selection or update the buttons afterwards.
BOOL CZdaBroadcastList::Fill()
{
    zp::ui::CWaitCursor wait;
    // 1.
    if (!m_bValid)
        return FALSE;
    if (!m_pBroadcast)
        return TRUE;
    // 2, 3.
    m_list->DeleteAllItems();
    // Read into a local vector, so that m_rows is replaced only after success. On the All page a
    // failed second read discards the rows of the first as well.
    std::vector<CZdaBroadcastRow> rows;
    HRESULT hr = ReadList(false, rows);
    if (SUCCEEDED(hr) && m_form == Form::All)
        hr = ReadList(true, rows);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return FALSE;
    }
    m_rows = std::move(rows);
    WriteRows();
    return TRUE;
}

// Rebuilds the control in the order of m_rows and restores the selection held in bSelected.
// InsertItem fills column 0; on the All page that is the QNB, so the port is set separately in
// column 1.
void CZdaBroadcastList::WriteRows()
{
    m_list->DeleteAllItems();
    const int first = FirstColumn();
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        const CZdaBroadcastRow& row = m_rows[i];
        const int nItem = m_list->InsertItem(static_cast<int>(i), m_form == Form::All ? row.qnb : row.port);
        if (m_form == Form::All)
            (void)m_list->SetItemText(nItem, first, row.port);
        (void)m_list->SetItemText(nItem, first + 1, row.started);
        (void)m_list->SetItemText(nItem, first + 2, row.deviceId);
        (void)m_list->SetItemText(nItem, first + 3, row.notes);
        if (row.bSelected)
            if (QTreeWidgetItem* item = m_list->topLevelItem(nItem))
                item->setSelected(true);
    }
}

// Copies the control's selection into m_rows by position, so it must run before m_rows is
// reordered. A row without an item counts as unselected.
void CZdaBroadcastList::CollectRows()
{
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(i));
        m_rows[i].bSelected = item != nullptr && item->isSelected();
    }
}

// Taking off FirstColumn() gives both layouts the same numbers: column 2 becomes 1 (Started) on
// the All page but stays 2 (Device ID) elsewhere, and the All page's column 0 becomes -1. Started
// compares the raw dates, not the text shown. Descending order flips the sign, so equal rows stay
// equal.
int CZdaBroadcastList::CompareRows(const CZdaBroadcastRow& a, const CZdaBroadcastRow& b, int nColumn) const
{
    const int column = nColumn - FirstColumn();
    int result = 0;
    switch (column)
    {
    case -1:
        result = CompareZdaCells(ZdaColumnKind::Text, a.qnb, b.qnb, 0, 0);
        break;
    case 0:
        result = CompareZdaCells(ZdaColumnKind::Text, a.port, b.port, 0, 0);
        break;
    case 1:
        result = CompareZdaCells(ZdaColumnKind::Date, {}, {}, a.startDate, b.startDate);
        break;
    case 2:
        result = CompareZdaCells(ZdaColumnKind::Number, a.deviceId, b.deviceId, 0, 0);
        break;
    default:
        result = CompareZdaCells(ZdaColumnKind::Text, a.notes, b.notes, 0, 0);
        break;
    }
    return m_bAscending ? result : -result;
}

// A different column starts ascending; the same column changes direction only with bToggle. After
// a refill the callers pass false, which sorts the new rows in the present order.
void CZdaBroadcastList::Sort(int nColumn, bool bToggle)
{
    if (nColumn != m_nSortColumn)
        m_bAscending = true;
    else if (bToggle)
        m_bAscending = !m_bAscending;
    m_nSortColumn = nColumn;
    // The selection goes into the rows first, so that it travels with them through the exchanges.
    // Keys 3, 1, 2 become 1, 3, 2 at i = 1 and 1, 2, 3 at i = 2. Rows with equal keys may change
    // places.
    CollectRows();
    // The exchange sort: every earlier row that compares greater than row i is exchanged with it.
    for (size_t i = 0; i < m_rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (CompareRows(m_rows[j], m_rows[i], nColumn) > 0)
                std::swap(m_rows[j], m_rows[i]);
    WriteRows();
    const bool bSelected = m_list->GetNextSelectedItem(-1) >= 0;
    m_remove->setEnabled(bSelected);
    if (m_edit != nullptr)
        m_edit->setEnabled(bSelected);
}

// Edit needs exactly one selected row; Remove accepts several, though it acts on the first.
void CZdaBroadcastList::OnSelectionChanged()
{
    int nSelected = 0;
    for (int i = m_list->GetNextSelectedItem(-1); i >= 0; i = m_list->GetNextSelectedItem(i))
        ++nSelected;
    m_remove->setEnabled(nSelected > 0);
    if (m_edit != nullptr)
        m_edit->setEnabled(nSelected == 1);
}

// Reads the control again, since the selection may have changed after the last sort. Returns -1
// when nothing is selected.
int CZdaBroadcastList::FirstSelectedRow()
{
    CollectRows();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].bSelected)
            return static_cast<int>(i);
    return -1;
}

void CZdaBroadcastList::Edit()
{
    if (!CanEdit())
        return;
    zp::ui::CWaitCursor wait;
    // 1.
    const int nRow = FirstSelectedRow();
    if (nRow < 0)
        return;
    // A copy, so that row.port, which the editor takes by reference, stays valid even if m_rows is
    // reordered or replaced while the editor's dialog is open.
    const CZdaBroadcastRow row = m_rows[static_cast<size_t>(nRow)];
    // 2. The port's uid is its Device ID text read as a number.
    const long lPortUid = std::strtol(row.deviceId.c_str(), nullptr, 10);
    const ZdaBroadcastEditor& editor = InstalledZdaEditor();
    if (!editor || !editor(m_owner, lPortUid, row.port))
        return;
    // 3.
    if (!Fill())
    {
        if (closeOwner)
            closeOwner();
        return;
    }
    // Sorting comes before selecting, because nRow is a position in the sorted list.
    Sort(m_nSortColumn, false);
    m_list->setFocus();
    (void)m_list->SelectItem(nRow);
    OnSelectionChanged();
}

// A failed removal shows its message and clears m_bValid, so the Fill() further down returns FALSE
// and the owner closes. With nothing selected no removal is sent, but the list is still read
// again.
void CZdaBroadcastList::Remove()
{
    // 1.
    HRESULT hr = S_OK;
    std::unique_ptr<IZdaBroadcastEditCalls> edit = MakeZdaBroadcastEditCalls(hr);
    if (FAILED(hr) || !edit)
    {
        // A missing object with a success code is reported as E_NOINTERFACE, so that there is an
        // error to show.
        ReportServerError(FAILED(hr) ? hr : E_NOINTERFACE);
        return;
    }
    // 2. Only the first selected row is removed.
    const int nRow = FirstSelectedRow();
    if (nRow >= 0)
    {
        // This reference holds only until Fill() replaces m_rows, so the messages that use it are
        // built before that.
        const CZdaBroadcastRow& row = m_rows[static_cast<size_t>(nRow)];
        const long lPortUid = std::strtol(row.deviceId.c_str(), nullptr, 10);
        hr = edit->RemoveFromBroadcast(GetSecurityToken(), lPortUid);
        // 3.
        if (FAILED(hr))
        {
            if (hr == kZdaPortUnreachable)
            {
                char text[1024];
                std::snprintf(text, sizeof text, "%s Port: %s\n",
                              zp::ui::LoadResString(IDS_ZDA_NO_PORT_LINK).c_str(), row.port.c_str());
                zp::ui::UiMessageBox(m_owner, text, zp::ui::MB_OK);
            }
            else if (hr == kZdaPortNotBroadcasting)
                zp::ui::UiMessageBox(m_owner, zp::ui::LoadResString(IDS_ZDA_NOT_BROADCASTING) + "\n",
                                     zp::ui::MB_OK);
            else
                ReportServerError(hr);
            m_bValid = false;
        }
    }
    // 4.
    edit.reset();
    if (!Fill())
    {
        if (closeOwner)
            closeOwner();
        return;
    }
    Sort(m_nSortColumn, false);
    SelectFirstOrDisable();
}

// Leaves the refill to the caller. TRUE means either removed or answered No, and pbRemoved tells
// the two apart; it is cleared first so that the early returns leave it false.
BOOL CZdaBroadcastList::RemoveAll(bool* pbRemoved)
{
    if (pbRemoved != nullptr)
        *pbRemoved = false;
    // 1.
    HRESULT hr = S_OK;
    std::unique_ptr<IZdaBroadcastCalls> broadcast = MakeZdaBroadcastCalls(hr);
    if (FAILED(hr) || !broadcast)
    {
        ReportServerError(FAILED(hr) ? hr : E_NOINTERFACE);
        return FALSE;
    }
    // 2.
    if (zp::ui::UiMessageBox(m_owner, zp::ui::LoadResString(IDS_ZDA_REMOVE_ALL_QUESTION),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) !=
        zp::ui::IDYES)
        return TRUE;
    const long token = GetSecurityToken();
    hr = m_form == Form::All ? broadcast->RemoveAllBroadcastComprehensive(token, m_lUid)
                             : broadcast->RemoveAllBroadcast(token, m_lUid);
    if (FAILED(hr))
    {
        ReportServerError(hr);
        // The dialog fills again at once and so closes; a page closes at its next fill.
        m_bValid = false;
        return FALSE;
    }
    if (pbRemoved != nullptr)
        *pbRemoved = true;
    return TRUE;
}

// The old selection is cleared first so that just one row ends up selected, which
// OnSelectionChanged() requires before it enables Edit.
void CZdaBroadcastList::SelectFirstOrDisable()
{
    m_list->setFocus();
    if (m_list->GetItemCount() == 0)
    {
        m_remove->setEnabled(false);
        if (m_edit != nullptr)
            m_edit->setEnabled(false);
        return;
    }
    m_list->clearSelection();
    (void)m_list->SelectItem(0);
    OnSelectionChanged();
}

void CZdaBroadcastList::ShowContextMenu(const QPoint& globalPos)
{
    if (m_list->GetNextSelectedItem(-1) < 0)
        return;
    QMenu menu(m_owner != nullptr ? m_owner->window() : nullptr);
    QAction* edit = menu.addAction("&Edit");
    QAction* remove = menu.addAction("&Remove");
    // Edit also depends on the form: the All page shows the entry greyed.
    edit->setEnabled(!m_bReadOnly && CanEdit());
    remove->setEnabled(!m_bReadOnly);
    // The choice is the action triggered, however it was triggered.
    QAction* chosen = nullptr;
    // The lambdas only record the choice. The command runs after exec() has returned, so the menu
    // is closed before any message or dialog opens.
    QObject::connect(edit, &QAction::triggered, &menu, [&] { chosen = edit; });
    QObject::connect(remove, &QAction::triggered, &menu, [&] { chosen = remove; });
    (void)menu.exec(globalPos);
    if (chosen == edit)
        Edit();
    else if (chosen == remove)
        Remove();
}
