/*
 * Shows the snapshots returned by a remote header query in a five-column list, where the user can
 * filter, sort, delete or open them. The result stays in arrival order in a two-dimensional
 * variant array, and sorting rearranges only the list items. Each item carries a pointer to its
 * own heap-allocated time, and a map from that pointer to the array row leads back to the item's
 * header after a sort. A refill drops items, map and times together and leaves the rows unsorted,
 * so SortList has to follow it. The connection is made once, in the constructor, and serves each
 * later modal run.
 */
#include "Client/Aldmoor/Snapshots/SavedDataDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CallError.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Aldmoor/Snapshots/SnapshotStrings.h"
#include "Com/Bstr.h"
#include "Com/Guid.h"
#include "Com/SafeArray.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "HOBRINLib.h"

#include <Ice/Proxy.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
constexpr CLSID kClsidSnapshotHeaders = MakeGuid("{DBC08FC1-664D-11D1-8158-00E0290590D1}");
constexpr int IDC_SNAPSHOT_LIST = 1112;
constexpr int IDC_SNAPSHOT_FILTER_TEXT = 1107;
constexpr int IDC_SNAPSHOT_VIEW = 1102;
constexpr int IDC_SNAPSHOT_DELETE = 1104;
constexpr int IDC_SNAPSHOT_SET_FILTERS = 1093;
constexpr int IDC_SNAPSHOT_HELP = 9;
const char* const kSavedDataSection = "SavedData";

using HeadersPrx = Zephrin::Hobrin::ISnapshotHeadersPrx;

// The row record of the sort.
struct SortRecord
{
    std::string texts[5];
    // Pointer to the row's CZPDateTime, owned by m_aTimes. It has to travel with the texts,
    // because RowOfItem uses it to find the header row.
    LPARAM data = 0;
    bool bSelected = false;
};

// Compares byte by byte after lowering the case, and lets the length decide only when the common
// part is equal: "ab" against "ABC" matches for two characters and then gives -1, because the
// first is shorter. The result is -1, 0 or 1, which SortList can negate.
int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        // tolower is defined only for unsigned char values and EOF, so a negative char has to be
        // cast first.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The kinds are single bits, the same values that the filter dialog's kinds table uses as masks
// and OpenSnapshot switches on. A new kind has to be added in all three places; one unknown here
// shows an empty type text.
std::string TypeText(SHORT nType)
{
    switch (nType)
    {
    case 1:
        return zp::ui::LoadResString(IDS_KIND_MONITORING_VIEW);
    case 2:
        return zp::ui::LoadResString(IDS_KIND_3D_VIEW);
    case 4:
        return zp::ui::LoadResString(IDS_KIND_SPECTRUM_ANALYZER);
    case 16:
        return zp::ui::LoadResString(IDS_KIND_DEMOD_ANALYZER);
    default:
        return std::string();
    }
}

std::string TextOf(const VARIANT& v)
{
    return v.vt == VT_BSTR ? std::string(zp::com::BstrView(v.bstrVal)) : std::string();
}

// Accepts only 16-bit and 32-bit integers. Any other variant type, including the VT_EMPTY of a
// missing cell, gives 0, which as a kind has no name and opens no viewer.
long LongOf(const VARIANT& v)
{
    switch (v.vt)
    {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    default:
        return 0;
    }
}
} // namespace

CSavedDataDlg::CSavedDataDlg(QWidget* parent) : CDialog(parent)
{
    // Goes ahead of ConnectHeaders, which may already load a string for its error message.
    AddSnapshotStrings();
    setObjectName("SavedDataDlg");
    setWindowTitle("Snapshots");

    m_list = new CListCtrlEx(this);
    m_list->setObjectName("SnapshotList");
    SetDlgItem(IDC_SNAPSHOT_LIST, m_list);
    auto* filterLabel = new QLabel("&Applied Filters:", this);
    m_filterEdit = new QPlainTextEdit(this);
    m_filterEdit->setReadOnly(true);
    m_filterEdit->setFixedHeight(MapDialogRect(0, 0, 0, 30).height());
    filterLabel->setBuddy(m_filterEdit);
    SetDlgItem(IDC_SNAPSHOT_FILTER_TEXT, m_filterEdit);
    m_btnView = new QPushButton("&View", this);
    m_btnDelete = new QPushButton("&Delete", this);
    auto* setFilters = new QPushButton("&Set Filters", this);
    auto* close = new QPushButton("Close", this);
    close->setDefault(true);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(IDC_SNAPSHOT_VIEW, m_btnView);
    SetDlgItem(IDC_SNAPSHOT_DELETE, m_btnDelete);
    SetDlgItem(IDC_SNAPSHOT_SET_FILTERS, setFilters);
    SetDlgItem(zp::ui::IDOK, close);
    SetDlgItem(IDC_SNAPSHOT_HELP, help);
    connect(m_btnView, &QPushButton::clicked, this, [this] { OnView(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(setFilters, &QPushButton::clicked, this, [this] { OnSetFilters(); });
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(0x20000 + 172);
            });
    // Programmatic selection changes arrive here too, except while SortList blocks the list's
    // signals.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnView(); });
    // A header view emits sectionClicked only while its sections are clickable, so the sort
    // connection below depends on this.
    m_list->header()->setSectionsClickable(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int nColumn) { SortList(nColumn, TRUE); });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_btnView, m_btnDelete, setFilters})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(filterLabel);
    layout->addWidget(m_filterEdit);
    layout->addLayout(buttons);
    const QRect size = MapDialogRect(0, 0, 320, 200);
    resize(size.width(), size.height());

    // Comes last because it may show a message box; by then the controls and the layout are
    // complete. A failure does not stop the construction, it only leaves m_pHeaders null, which
    // OnInitDialog checks.
    ConnectHeaders();
}

CSavedDataDlg::~CSavedDataDlg()
{
    // The ping entry was registered with a raw pointer to the object, so it is removed before the
    // last references held here are released.
    if (m_dwHeadersPing != 0)
        UnregisterPingInterface(m_dwHeadersPing);
    m_pHeaders.reset();
    m_pHeadersUnknown.reset();
}

void CSavedDataDlg::ConnectHeaders()
{
    // The entry starts out as E_NOINTERFACE, so an interface that was never filled in reads as a
    // failure.
    zp::remote::RemoteQI qi{"ISnapshotHeaders", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kClsidSnapshotHeaders, ::GetServerName(), 1, &qi, &object);
    // Creating the object and obtaining the interface are reported separately. The interface's own
    // result counts only once the creation itself has succeeded.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    m_hrConnect = hr;
    if (FAILED(hr) || !object)
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s-%x\n", zp::ui::LoadResString(IDS_SNAPSHOT_NO_CONNECT).c_str(),
                      static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_pHeaders = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pHeaders, GetClientAuthInfo());
    // Keeps the object alive for as long as the ping list refers to it through the raw pointer
    // registered below.
    m_pHeadersUnknown = object;
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_dwHeadersPing = RegisterPingInterface("IZephrinPingSC", object.get());
}

// The same instance is shown again and again, so the settings are saved and the per-run state is
// dropped here, after the base loop has returned, whichever button or error ended it. A caller
// that wants port mode has to set m_bPortMode before each call.
int CSavedDataDlg::DoModal()
{
    const int nResult = CDialog::DoModal();
    OnDestroy();
    return nResult;
}

BOOL CSavedDataDlg::OnInitDialog()
{
    // 1.
    CDialog::OnInitDialog();
    // Rows and columns may remain from an earlier run; without this reset the columns added below
    // would pile up at every opening.
    m_list->DeleteAllItems();
    m_list->setColumnCount(0);
    if (!m_pHeaders)
    {
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // 2.
    m_filters.m_bPortMode = m_bPortMode;
    // The description names the sources only in port mode, so the flag has to be passed to the
    // filter before this call.
    m_strFilterText = m_filters.GetDescription();
    ShowFilterText();
    // 3. The columns with their stored widths; the sort, smallest first unless stored otherwise.
    const struct
    {
        UINT nText;
        int nWidth;
    } columns[5] = {{IDS_SNAPSHOT_COL_LABEL, 105},
                    {IDS_SNAPSHOT_COL_TYPE, 105},
                    {IDS_SNAPSHOT_COL_SOURCE, 90},
                    {IDS_SNAPSHOT_COL_TIME, 115},
                    {IDS_SNAPSHOT_COL_USER, 50}};
    for (int i = 0; i < 5; ++i)
        (void)m_list->AddColumn(zp::ui::LoadResString(columns[i].nText), i, columns[i].nWidth);
    // These defaults hold when there is no application object or its section key cannot be opened.
    m_nSortColumn = 0;
    m_bGreatestFirst = FALSE;
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kSavedDataSection, key) == ERROR_SUCCESS)
    {
        m_list->LoadColumnWidths(key.Handle());
        CListCtrlEx::ReadSortSettings(key.Handle(), m_nSortColumn, m_bGreatestFirst);
    }
    // 4.
    if (!FillList())
        return TRUE;
    // FALSE keeps the stored direction; TRUE would reverse it at every opening.
    SortList(m_nSortColumn, FALSE);
    if (m_list->GetItemCount() > 0)
    {
        SelectOnly(0);
        m_list->scrollToItem(m_list->topLevelItem(0));
    }
    UpdateButtons();
    return TRUE;
}

// Counts along the second dimension and gives 0 for anything that is not a two-dimensional array.
// Bounds of 0 and 11 make 12 rows; an empty dimension of 0 and -1 makes 0, so FillList's loop does
// not run.
LONG CSavedDataDlg::RowCount() const
{
    if (!(m_varHeaders.vt & VT_ARRAY) || m_varHeaders.parray == nullptr ||
        SafeArrayGetDim(m_varHeaders.parray) != 2)
        return 0;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(m_varHeaders.parray, 2, &lower)) ||
        FAILED(SafeArrayGetUBound(m_varHeaders.parray, 2, &upper)))
        return 0;
    return upper - lower + 1;
}

// Checks the row here and leaves the column to SafeArrayGetElement, whose failure also gives an
// empty variant. Callers can therefore pass the result straight to TextOf or LongOf without a
// check of their own.
zp::com::CVariant CSavedDataDlg::Cell(LONG nColumn, LONG nRow) const
{
    zp::com::CVariant cell;
    if (nRow < 0 || nRow >= RowCount())
        return cell;
    // SafeArrayGetElement takes the indices with the first dimension first, so the column precedes
    // the row.
    const LONG index[2] = {nColumn, nRow};
    if (FAILED(SafeArrayGetElement(m_varHeaders.parray, index, static_cast<VARIANT*>(&cell))))
        return zp::com::CVariant();
    return cell;
}

// Queries with the current filter and rebuilds the list in array order. FALSE means that the user
// has already been told of an error and the list is empty; callers then return without sorting or
// selecting. A result code from the service leaves the dialog open, while a failed call also ends
// it.
BOOL CSavedDataDlg::FillList()
{
    zp::ui::CWaitCursor wait;
    // 1.
    m_list->DeleteAllItems();
    // The items, already deleted, held raw pointers to these times; clearing the times first would
    // leave them dangling.
    m_aTimes.clear();
    m_mapTimeToRow.clear();
    // 2., 3.
    WORD wTypeMask = 0, wParmsMask = 0;
    // Has to run before the remote call, because for a "past" filter it also moves m_dtAfter,
    // which is sent below.
    m_filters.GetQueryParameters(wTypeMask, wParmsMask);
    m_filters.m_bPortMode = m_bPortMode;
    // Port mode selects by uid alone: the "all" and source name flags are removed, while the time
    // and type flags stay. Outside port mode the mask can be 0, for example when AddPortFilter
    // replaced "all" with the source name flag and ClearPortFilter then removed that flag; 0 is
    // sent as "all".
    if (m_bPortMode)
        wParmsMask =
            static_cast<WORD>((wParmsMask & ~(SC_PARM_ALL | SC_PARM_SOURCE_NAMES)) | SC_PARM_SOURCE_UIDS);
    else if (wParmsMask == 0)
        wParmsMask = SC_PARM_ALL;
    // 4.
    Zephrin::Hobrin::IntSeq uids(m_filters.m_aUids.begin(), m_filters.m_aUids.end());
    std::shared_ptr<Zephrin::Types::Variant> wire;
    int lResult = 0;
    auto headers = Ice::uncheckedCast<HeadersPrx>(m_pHeaders);
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(headers->RetrieveSnapshotHeaders(
                static_cast<int>(::GetSecurityToken()), m_filters.m_dtAfter.m_dtValue.m_dt,
                m_filters.m_dtBefore.m_dtValue.m_dt, m_filters.m_nPeriod, m_filters.m_strSources,
                static_cast<short>(wTypeMask), uids, static_cast<int>(uids.size()),
                static_cast<short>(wParmsMask), wire, lResult));
        });
    // 5.
    if (SUCCEEDED(hr) && lResult != 0)
    {
        ShowCallError(lResult, this);
        return FALSE;
    }
    if (FAILED(hr))
    {
        char code[32];
        std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(this,
                             FormatMessageText(zp::ui::LoadResString(IDS_SNAPSHOT_QUERY_FAILED), {code}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        EndDialog(0);
        return FALSE;
    }
    // An answer without a value empties the header array, so RowCount gives 0 and the rows of the
    // previous query do not return.
    if (wire)
    {
        zp::com::CVariant arrived;
        if (SUCCEEDED(zp::remote::VariantFromWire(wire, &arrived)))
            m_varHeaders = std::move(arrived);
    }
    else
        m_varHeaders = zp::com::CVariant();
    // 6.
    const LONG nRows = RowCount();
    // The array's columns are not in the list's order: label, type, source, time and user come
    // from cells 1, 0, 6, 5 and 2. Cells 4 and 7, the uid and the subtype, are not shown and are
    // read only when a snapshot is deleted or opened.
    for (LONG r = 0; r < nRows; ++r)
    {
        const int nItem = m_list->InsertItem(static_cast<int>(r), TextOf(Cell(1, r)));
        (void)m_list->SetItemText(nItem, 1, TypeText(static_cast<SHORT>(LongOf(Cell(0, r)))));
        (void)m_list->SetItemText(nItem, 2, TextOf(Cell(6, r)));
        auto time = std::make_unique<CZPDateTime>();
        const zp::com::CVariant when = Cell(5, r);
        // A cell that is not a date becomes 0.0, which is midnight of 30 December 1899 in OLE
        // dates.
        time->SetOleDate(when.vt == VT_DATE ? when.date : 0.0);
        (void)m_list->SetItemData(nItem, reinterpret_cast<LPARAM>(time.get()));
        // Keyed by address and not by time value, so two snapshots with the same creation time
        // still lead to different rows.
        m_mapTimeToRow[time.get()] = r;
        std::string date, clock;
        (void)CZPDateTime::FormatDateOf(date, time.get(), TRUE, TRUE);
        (void)CZPDateTime::FormatTimeOf(clock, time.get(), TRUE, TRUE);
        (void)m_list->SetItemText(nItem, 3, date + " " + clock);
        (void)m_list->SetItemText(nItem, 4, TextOf(Cell(2, r)));
        // Moves only the ownership. The object stays at its address, so the pointers in the item
        // and the map remain valid even when the vector grows.
        m_aTimes.push_back(std::move(time));
    }
    // 7.
    UpdateButtons();
    return TRUE;
}

// Copies the rows out, sorts the copies and writes them back into the same items. A click on
// another column starts with the greatest first, and a further click on it reverses the order.
// After a refill the current column is passed with FALSE, which repeats the present order.
void CSavedDataDlg::SortList(int nColumn, BOOL bToggle)
{
    // 1.
    if (nColumn != m_nSortColumn)
        m_bGreatestFirst = TRUE;
    else if (bToggle)
        m_bGreatestFirst = !m_bGreatestFirst;
    m_nSortColumn = nColumn;
    // 2.
    const int n = m_list->GetItemCount();
    std::vector<SortRecord> records(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        SortRecord& rec = records[static_cast<std::size_t>(i)];
        for (int c = 0; c < 5; ++c)
            rec.texts[c] = m_list->GetItemText(i, c);
        rec.data = m_list->GetItemData(i);
        rec.bSelected = m_list->topLevelItem(i)->isSelected();
    }
    // 3. The exchange sort: record i goes before an earlier record j it compares greater than.
    auto compare = [this](const SortRecord& a, const SortRecord& b)
    {
        int result = 0;
        // The time column compares the time objects, since its formatted text would not sort by
        // date. The other columns compare their displayed texts.
        if (m_nSortColumn == 3)
        {
            const auto* ta = reinterpret_cast<const CZPDateTime*>(a.data);
            const auto* tb = reinterpret_cast<const CZPDateTime*>(b.data);
            if (ta != nullptr && tb != nullptr)
                result = *ta > *tb ? 1 : (*ta < *tb ? -1 : 0);
        }
        else if (m_nSortColumn >= 0 && m_nSortColumn <= 4)
            result = CompareNoCase(a.texts[m_nSortColumn], b.texts[m_nSortColumn]);
        // A positive result means that a belongs before b, so the natural comparison serves for
        // greatest first and its negation for smallest first.
        return m_bGreatestFirst ? result : -result;
    };
    // Each round inserts record i into the sorted part before it, and the record it displaces
    // moves on in its place. Smallest first, "b", "c", "a" stays as it is for i = 1; for i = 2,
    // "a" changes places with "b", then "b" with "c", giving "a", "b", "c". Equal records are not
    // swapped with each other, yet a displaced one can end up behind its equals, so the order of
    // ties is not kept.
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (compare(records[i], records[j]) > 0)
                std::swap(records[i], records[j]);
    // 4.
    const QSignalBlocker block(m_list);
    // The list's signals are blocked during the rewrite, so the half-restored selection does not
    // reach UpdateButtons; the direct call at the end brings the buttons up to date once.
    for (int i = 0; i < n; ++i)
    {
        const SortRecord& rec = records[static_cast<std::size_t>(i)];
        for (int c = 0; c < 5; ++c)
            (void)m_list->SetItemText(i, c, rec.texts[c]);
        (void)m_list->SetItemData(i, rec.data);
        m_list->topLevelItem(i)->setSelected(rec.bSelected);
    }
    // 5.
    UpdateButtons();
}

// Deleting works on several snapshots, viewing on exactly one.
void CSavedDataDlg::UpdateButtons()
{
    const int nSelected = static_cast<int>(m_list->selectedItems().size());
    m_btnDelete->setEnabled(nSelected > 0);
    m_btnView->setEnabled(nSelected == 1);
}

void CSavedDataDlg::SelectOnly(int nItem)
{
    m_list->clearSelection();
    if (QTreeWidgetItem* item = m_list->topLevelItem(nItem))
    {
        item->setSelected(true);
        // NoUpdate moves the current item, from which keyboard navigation continues, without
        // touching the selection made above.
        m_list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    UpdateButtons();
}

// Goes through the time pointer, because after a sort the item's position no longer tells its
// array row. An item whose pointer is not in the map falls back to its own position.
int CSavedDataDlg::RowOfItem(int nItem) const
{
    const auto* time = reinterpret_cast<const CZPDateTime*>(m_list->GetItemData(nItem));
    const auto it = m_mapTimeToRow.find(time);
    return it != m_mapTimeToRow.end() ? static_cast<int>(it->second) : nItem;
}

void CSavedDataDlg::OnView()
{
    // Searching after -1 starts at the first item. Nothing selected gives a negative index and
    // nothing opens.
    const int nItem = m_list->GetNextSelectedItem(-1);
    if (nItem >= 0)
        OpenSnapshot(nItem);
}

// The kind picks the viewer, and each one gets the uid, the session's token and the server name. A
// kind without a case opens nothing.
void CSavedDataDlg::OpenSnapshot(int nItem)
{
    const LONG r = RowOfItem(nItem);
    const SHORT nType = static_cast<SHORT>(LongOf(Cell(0, r)));
    const SHORT nSubType = static_cast<SHORT>(LongOf(Cell(7, r)));
    const long lUid = LongOf(Cell(4, r));
    const long lToken = ::GetSecurityToken();
    const std::string strServer = ::GetServerName();
    // Each viewer is a new process that the client starts, calls once and lets go; one that cannot be
    // started is skipped without a word.
    switch (nType)
    {
    case 1:
    {
        if (!m_wendle.CreateDispatch(zp::ui::LoadResString(IDS_WENDLE_DOCUMENT)))
            return;
        VARIANT names;
        // Makes the variant valid for the call and for VariantClear even when there is no
        // application object to fill it.
        VariantInit(&names);
        if (CAldmoorApp* app = CAldmoorApp::Instance())
            (void)MakeThresholdNames(app->GetThresholdNames(), &names);
        m_wendle.MVHistoricalWithThreshNames(lUid, lToken, strServer, &names);
        (void)VariantClear(&names);
        m_wendle.DetachDispatch();
        break;
    }
    case 2:
        if (!m_wendle3D.CreateDispatch(zp::ui::LoadResString(IDS_WENDLE3D_DOCUMENT)))
            return;
        if (nSubType == 1)
            m_wendle3D.FATMV3DHistorical(lUid, lToken, strServer);
        else if (nSubType == 2)
            m_wendle3D.FAPMV3DHistorical(lUid, lToken, strServer);
        m_wendle3D.DetachDispatch();
        break;
    case 4:
        if (!m_spectrumAnalyzer.CreateDispatch(zp::ui::LoadResString(IDS_SPECTRUM_ANALYZER_DOCUMENT)))
            return;
        m_spectrumAnalyzer.LaunchSnapshot(lUid, lToken, strServer);
        m_spectrumAnalyzer.DetachDispatch();
        break;
    case 16:
        if (!m_demodAnalyzer.CreateDispatch(zp::ui::LoadResString(IDS_DEMOD_SNAPSHOT_DOCUMENT)))
            return;
        m_demodAnalyzer.LaunchDemodAnalyzerSnapshot(lUid, lToken, strServer);
        m_demodAnalyzer.DetachDispatch();
        break;
    default:
        break;
    }
}

void CSavedDataDlg::OnDelete()
{
    // 1.
    std::vector<int> selected;
    // The positions are collected up front and stay valid through the deletions, because the list
    // and the header array do not change until FillList.
    for (int i = m_list->GetNextSelectedItem(-1); i >= 0; i = m_list->GetNextSelectedItem(i))
        selected.push_back(i);
    // 2.
    if (zp::ui::UiMessageBox(this, "Delete selected Snapshot(s)?",
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
    {
        m_list->clearSelection();
        for (const int i : selected)
            if (QTreeWidgetItem* item = m_list->topLevelItem(i))
                item->setSelected(true);
        UpdateButtons();
        return;
    }
    // 3. A refusal stops the command and leaves the list as it is; a failed call is not noticed.
    auto headers = Ice::uncheckedCast<HeadersPrx>(m_pHeaders);
    // Position of the last item handled; it decides what is selected after the refill.
    int nNoted = -1;
    for (const int i : selected)
    {
        const long lUid = LongOf(Cell(4, RowOfItem(i)));
        int lResult = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return static_cast<HRESULT>(headers->DeleteSnapshot(static_cast<int>(::GetSecurityToken()),
                                                                    static_cast<int>(lUid), lResult));
            });
        if (SUCCEEDED(hr) && lResult != 0)
        {
            ShowCallError(lResult, this);
            return;
        }
        nNoted = i;
    }
    // 4.
    if (!FillList())
        return;
    SortList(m_nSortColumn, FALSE);
    const int nCount = m_list->GetItemCount();
    // Keeps the selection near the deleted place. With ten rows, deleting position 2 leaves nine
    // and selects position 2 again; deleting position 9 gives min(9, 8) = 8, the new last row.
    if (nCount > 0)
        SelectOnly(nNoted < 0 ? 0 : std::min(nNoted, nCount - 1));
}

void CSavedDataDlg::OnSetFilters()
{
    // Cancel leaves the filter as it was, so neither the text nor the list needs a refresh.
    if (m_filters.DoModal() != zp::ui::IDOK)
        return;
    m_strFilterText = m_filters.GetDescription();
    ShowFilterText();
    if (!FillList())
        return;
    SortList(m_nSortColumn, FALSE);
    if (m_list->GetItemCount() > 0)
    {
        SelectOnly(0);
        m_list->scrollToItem(m_list->topLevelItem(0));
    }
}

void CSavedDataDlg::ShowFilterText()
{
    // The lines end in "\r\n" as the filter words them; the edit breaks lines at "\n".
    m_filterEdit->setPlainText(QString::fromStdString(m_strFilterText).replace("\r\n", "\n"));
}

// Saves while the list still has its columns and sort state, then drops what belongs to this run
// only. The header array is kept until a later query replaces it.
void CSavedDataDlg::OnDestroy()
{
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kSavedDataSection, key) == ERROR_SUCCESS)
    {
        m_list->SaveColumnWidths(key.Handle());
        m_list->WriteSortSettings(key.Handle(), m_nSortColumn, m_bGreatestFirst);
    }
    m_bPortMode = FALSE;
    m_list->DeleteAllItems();
    m_mapTimeToRow.clear();
    m_aTimes.clear();
}
