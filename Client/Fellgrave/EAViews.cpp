/*
 * Shows the recorded alarms in one list and the violations of the loaded one in a second list
 * below, both fed by the document. Picking a row in ZP_CEAListView has the document load that
 * record and then sends hints, on which ZP_CEAViolationDataView rebuilds its rows. Rows of the
 * upper list carry their index into ThresholdList as item data, so sorting does not lose their
 * entry. m_bFilling and m_bMouseSelection decide which selection signals lead to a load. Column
 * widths and pane size are read from the settings key at construction and written back at
 * destruction.
 */
#include "Client/Fellgrave/EAViews.h"

#include "Client/Fellgrave/EARegKey.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* kEaGoneText =
    "Enhanced Alarm ID %d no longer exists in the database.Some other user might "
    "\nhave deleted it.Current View will be updated with latest information";
constexpr const char* kEaDeleteFailedText =
    "Some problem occurred while deleting Alarm Id = %d.\nCurrent  view "
    "will be updated with latest information from the database.";
constexpr const char* kEaListWidthNames[3] = {"EAListCol0Width", "EAListCol1Width", "EAListCol2Width"};
constexpr const char* kEaViolationWidthNames[4] = {"EAViolationDataCol0Width", "EAViolationDataCol1Width",
                                                   "EAViolationDataCol2Width", "EAViolationDataCol3Width"};
// Added to a level in dBmV and indexed by the document's level unit, in step with kEaUnitNames: 0
// dBmV is shown as -48.75 dBm or 60 dBuV.
constexpr float kEaUnitOffsets[3] = {0.0f, -48.75f, 60.0f};
constexpr const char* kEaUnitNames[3] = {"dBmV", "dBm", "dBuV"};

// The format must hold exactly one %d; a text beyond 255 characters would be cut.
std::string EaFormatId(const char* format, unsigned id)
{
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<int>(id));
    return text;
}

// A value that cannot be read leaves the caller's default in place, which is how a first run gets
// its widths.
void EaReadNumber(ZP_CEARegKey& key, const char* name, int& value)
{
    DWORD stored = static_cast<DWORD>(value);
    if (key.Number(EA_REG_READ, name, &stored) != 0)
        value = static_cast<int>(stored);
}

void EaWriteNumber(ZP_CEARegKey& key, const char* name, int value)
{
    DWORD stored = static_cast<DWORD>(value);
    (void)key.Number(EA_REG_WRITE, name, &stored);
}

// The header must be clickable for sectionClicked to be emitted. Qt's own sorting is not switched
// on here, since the views order the rows from their data and not from the cell texts.
void EaSetupList(CListCtrlEx& list)
{
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setRootIsDecorated(false);
    list.header()->setSectionsClickable(true);
    list.header()->setSortIndicatorShown(false);
}
} // namespace

// The widths are read before the columns are added with them, and the view joins the document
// last, when it is ready for an update.
ZP_CEAListView::ZP_CEAListView(ZP_CEADoc& doc, QWidget* parent) : CListCtrlEx(parent), m_doc(doc)
{
    {
        ZP_CEARegKey key;
        EaReadNumber(key, "EAListWidth", m_nPaneWidth);
        EaReadNumber(key, "EAListHeight", m_nPaneHeight);
        for (int i = 0; i < 3; ++i)
            EaReadNumber(key, kEaListWidthNames[i], m_widths[static_cast<std::size_t>(i)]);
    }
    EaSetupList(*this);
    AddColumn("Event", 0, m_widths[0]);
    AddColumn("ID", 1, m_widths[1]);
    AddColumn("Time", 2, m_widths[2]);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int) { OnClick(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    m_doc.AddView(this);
}

ZP_CEAListView::~ZP_CEAListView()
{
    // Leaves the document first, so that no update can reach a view that is being destroyed.
    m_doc.RemoveView(this);
    ZP_CEARegKey key;
    EaWriteNumber(key, "EAListWidth", m_nPaneWidth);
    EaWriteNumber(key, "EAListHeight", m_nPaneHeight);
    for (int i = 0; i < 3; ++i)
        EaWriteNumber(key, kEaListWidthNames[i], GetColumnWidth(i));
}

void ZP_CEAListView::OnUpdate(IEADocView*, int hint)
{
    if (hint == EA_HINT_LIST)
        Refill();
}

// Empties this list under m_bFilling, so the vanishing selection loads nothing, and sends hint 0,
// on which the violation list clears itself.
void ZP_CEAListView::ClearAllViews()
{
    m_bFilling = true;
    DeleteAllItems();
    m_bFilling = false;
    m_doc.UpdateAllViews(this, 0);
}

// Rebuilds the list from the document, newest alarm on top and selected. An empty list clears the
// views, tells the user and asks the document to quit.
void ZP_CEAListView::Refill()
{
    m_bFilling = true;
    DeleteAllItems();
    m_bFilling = false;
    // The old index belongs to the previous list; kept, it could make Select skip a new entry that
    // has the same index.
    m_nSelectedEntry = -1;
    const std::vector<ZP_CEAThresholdList>& list = m_doc.ThresholdList();
    if (list.empty())
    {
        ClearAllViews();
        zp::ui::UiMessageBox(this, "No items found in database", zp::ui::MB_OK);
        m_doc.PostQuit();
        return;
    }
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        order.push_back(i);
    // SortBy takes its order from the rows on display, so they have to be filled once in list
    // order before it can sort them.
    Fill(order, {});
    // Newest first: the time column's flag is set for this sort only.
    m_descending[2] = true;
    SortBy(2);
    // Back to ascending, so the next click on the time column, or the sort in OnDelete, puts the
    // oldest first.
    m_descending[2] = false;
    if (GetItemCount() > 0)
    {
        // Runs with m_bFilling off, so this selection loads the top record if m_bMouseSelection is
        // clear.
        SelectItem(0);
        setCurrentItem(topLevelItem(0));
    }
}

// Both arguments hold indexes into ThresholdList, not row numbers. An order of {2, 0, 1} puts
// entry 2 into row 0 with item data 2, and a selected {0} then marks row 1.
void ZP_CEAListView::Fill(const std::vector<int>& order, const std::vector<int>& selected)
{
    m_bFilling = true;
    DeleteAllItems();
    const std::vector<ZP_CEAThresholdList>& list = m_doc.ThresholdList();
    const QLocale locale = QLocale::system();
    for (int row = 0; row < static_cast<int>(order.size()); ++row)
    {
        const ZP_CEAThresholdList& entry =
            list[static_cast<std::size_t>(order[static_cast<std::size_t>(row)])];
        // An index beyond the four names shows its number.
        const std::string event = entry.usThresholdIndex <= 3 ? m_doc.ThresholdName(entry.usThresholdIndex)
                                                              : std::to_string(entry.usThresholdIndex);
        const int item = InsertItem(row, event);
        SetItemData(item, order[static_cast<std::size_t>(row)]);
        SetItemText(item, 1, std::to_string(static_cast<int>(entry.ulAlarmId)));
        // The time column shows the stop time, the same field SortBy compares. Removing " t" from
        // the locale's long format drops the time zone, so "h:mm:ss AP t" becomes "h:mm:ss AP".
        const QDateTime when = QDateTime::fromSecsSinceEpoch(entry.ulStopTime).toLocalTime();
        SetItemText(item, 2,
                    (locale.toString(when.date(), QLocale::ShortFormat) + " " +
                     locale.toString(when.time(), locale.timeFormat(QLocale::LongFormat).remove(" t")))
                        .toStdString());
        if (std::find(selected.begin(), selected.end(), order[static_cast<std::size_t>(row)]) !=
            selected.end())
            topLevelItem(item)->setSelected(true);
    }
    m_bFilling = false;
}

std::vector<int> ZP_CEAListView::Order() const
{
    std::vector<int> order;
    for (int i = 0; i < GetItemCount(); ++i)
        order.push_back(static_cast<int>(GetItemData(i)));
    return order;
}

// Sorts the entry indexes behind the rows and fills the list again, with the selection carried
// over by entry. The sort is stable: after sorting by ID, a sort by event keeps the IDs in order
// within each event.
void ZP_CEAListView::SortBy(int column)
{
    if (column < 0 || column > 2)
        return;
    const std::vector<ZP_CEAThresholdList>& list = m_doc.ThresholdList();
    std::vector<int> order = Order();
    std::vector<int> selected;
    for (int i = GetNextSelectedItem(-1); i >= 0; i = GetNextSelectedItem(i))
        selected.push_back(static_cast<int>(GetItemData(i)));
    const bool descending = m_descending[static_cast<std::size_t>(column)];
    // Compared as numbers, so ID 9 comes before 10, which a comparison of the cell texts would
    // reverse.
    auto key = [&](int e) -> long long
    {
        const ZP_CEAThresholdList& entry = list[static_cast<std::size_t>(e)];
        return column == 0 ? entry.usThresholdIndex : (column == 1 ? entry.ulAlarmId : entry.ulStopTime);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return descending ? key(a) > key(b) : key(a) < key(b); });
    m_nSortColumn = column;
    Fill(order, selected);
}

void ZP_CEAListView::OnColumnClick(int column)
{
    if (column < 0 || column > 2)
        return;
    // Sorts before the flag flips, so a column whose flag is clear sorts ascending on this click
    // and descending on the next. Each column keeps its own flag.
    SortBy(column);
    m_descending[static_cast<std::size_t>(column)] = !m_descending[static_cast<std::size_t>(column)];
}

int ZP_CEAListView::FirstSelected() const
{
    return GetNextSelectedItem(-1);
}

// Restores multiple selection, which Select turns off when a record is gone, and loads through the
// click path.
void ZP_CEAListView::OnClick()
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_bMouseSelection = true;
    Select(true);
}

// Loads only for a selection made by the arrow keys or by a refill with m_bMouseSelection clear;
// mouse selections wait for OnClick. Setting the flag again afterwards makes each arrow key press
// arm a single load.
void ZP_CEAListView::OnSelectionChanged()
{
    if (m_bFilling || m_bMouseSelection)
        return;
    Select(false);
    m_bMouseSelection = true;
}

void ZP_CEAListView::LoadAndShow(int entry)
{
    const ZP_CEAThresholdList& e = m_doc.ThresholdList()[static_cast<std::size_t>(entry)];
    if (SUCCEEDED(m_doc.LoadThresholdData(e.ulAlarmId, e.usThresholdIndex)))
    {
        m_doc.UpdateAllViews(this, EA_HINT_VIOLATIONS);
        m_doc.UpdateAllViews(this, EA_HINT_GRAPH);
    }
}

// Loads the first selected row's record unless it is the one already chosen, so a second click on
// it or a widened selection costs no server call.
void ZP_CEAListView::Select(bool byClick)
{
    const int item = FirstSelected();
    if (item < 0 || GetItemData(item) == m_nSelectedEntry)
        return;
    m_nSelectedEntry = static_cast<int>(GetItemData(item));
    // A copy, not a reference: ReloadThresholdList below renews the list, and the message still
    // needs this entry's ID.
    const ZP_CEAThresholdList entry = m_doc.ThresholdList()[static_cast<std::size_t>(m_nSelectedEntry)];
    const HRESULT hr = m_doc.LoadThresholdData(entry.ulAlarmId, entry.usThresholdIndex);
    if (hr == EA_E_RECORD_GONE)
    {
        (void)m_doc.ReloadThresholdList();
        zp::ui::UiMessageBox(this, EaFormatId(kEaGoneText, entry.ulAlarmId), zp::ui::MB_OK);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Cleared before the list hint, so that the selection made by Refill loads the new top
        // row. The null sender lets the hint reach this view too.
        m_bMouseSelection = false;
        m_doc.UpdateAllViews(nullptr, EA_HINT_LIST);
        if (byClick && GetItemCount() > 0)
        {
            m_nSelectedEntry = static_cast<int>(GetItemData(0));
            LoadAndShow(m_nSelectedEntry);
        }
        return;
    }
    if (SUCCEEDED(hr) && !m_doc.AlarmData().m_bLoggedOff)
    {
        m_doc.UpdateAllViews(this, EA_HINT_VIOLATIONS);
        m_doc.UpdateAllViews(this, EA_HINT_GRAPH);
    }
}

void ZP_CEAListView::OnDelete()
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The second button, No, is the default, so Enter alone deletes nothing.
    if (zp::ui::UiMessageBox(this, "Do you really want to delete selected enhanced alarm(s)",
                             zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) != zp::ui::IDYES)
        return;
    {
        zp::ui::CWaitCursor wait;
        for (int i = GetNextSelectedItem(-1); i >= 0; i = GetNextSelectedItem(i))
        {
            // The cell shows the ID as a signed number, and the way back still works: 4294967295
            // is shown as "-1", which strtoul wraps and the 32-bit cast turns into 4294967295
            // again.
            const auto id = static_cast<std::uint32_t>(std::strtoul(GetItemText(i, 1).c_str(), nullptr, 10));
            const HRESULT hr = m_doc.DeleteAlarm(id);
            if (FAILED(hr))
            {
                zp::ui::UiMessageBox(
                    this, EaFormatId(hr == EA_E_RECORD_GONE ? kEaGoneText : kEaDeleteFailedText, id),
                    zp::ui::MB_OK);
                // The first failure ends the loop. Alarms deleted before it stay deleted, and the
                // list is reloaded either way.
                break;
            }
        }
    }
    if (FAILED(m_doc.ReloadThresholdList()))
        return;
    ClearAllViews();
    m_doc.UpdateAllViews(nullptr, EA_HINT_LIST);
    if (GetItemCount() == 0)
        return;
    // Oldest first: the sort state the refill left (time, ascending).
    SortBy(m_nSortColumn);
    // m_bFilling silences the selection signals, so the record is loaded once, by the explicit
    // LoadAndShow below. The old selection must go first, because SortBy has carried it over.
    m_bFilling = true;
    clearSelection();
    SelectItem(0);
    setCurrentItem(topLevelItem(0));
    m_bFilling = false;
    const int first = FirstSelected();
    if (first < 0)
        return;
    m_nSelectedEntry = static_cast<int>(GetItemData(first));
    LoadAndShow(m_nSelectedEntry);
}

// A menu opened from the keyboard has no useful mouse position, so it appears 10 pixels inside the
// first selected row, or inside the list's corner when nothing is selected. A row at (0, 40) gives
// (10, 50) before the mapping to the screen.
QPoint ZP_CEAListView::ContextMenuPoint(bool fromKeyboard, const QPoint& mouse) const
{
    if (!fromKeyboard)
        return mouse;
    const int first = FirstSelected();
    if (first < 0)
        return viewport()->mapToGlobal(QPoint(10, 10));
    const QRect rect = visualItemRect(topLevelItem(first));
    return viewport()->mapToGlobal(rect.topLeft() + QPoint(10, 10));
}

void ZP_CEAListView::keyPressEvent(QKeyEvent* event)
{
    // Has to happen before the base class handles the key, since that moves the selection and so
    // raises OnSelectionChanged.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        m_bMouseSelection = false;
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (event->key() == Qt::Key_Delete)
    {
        OnDelete();
        return;
    }
    CListCtrlEx::keyPressEvent(event);
}

void ZP_CEAListView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* remove = menu.addAction("&Delete");
    remove->setStatusTip("Deletes the Alarm");
    const QPoint at = ContextMenuPoint(event->reason() == QContextMenuEvent::Keyboard, event->globalPos());
    // exec returns null when the menu is dismissed, so nothing is deleted then.
    if (menu.exec(at) == remove)
        OnDelete();
}

// The width is taken from two levels up, the ZP_CEA2Views around the splitter, which is resized to
// it at the next start; the height is the list's own.
void ZP_CEAListView::resizeEvent(QResizeEvent* event)
{
    CListCtrlEx::resizeEvent(event);
    if (parentWidget() != nullptr && parentWidget()->parentWidget() != nullptr)
        m_nPaneWidth = parentWidget()->parentWidget()->width();
    m_nPaneHeight = height();
}

ZP_CEAViolationDataView::ZP_CEAViolationDataView(ZP_CEADoc& doc, QWidget* parent)
    : CListCtrlEx(parent), m_doc(doc)
{
    {
        ZP_CEARegKey key;
        for (int i = 0; i < 4; ++i)
            EaReadNumber(key, kEaViolationWidthNames[i], m_widths[static_cast<std::size_t>(i)]);
    }
    EaSetupList(*this);
    AddColumn("Frequency", 0, m_widths[0]);
    AddColumn("Threshold Level", 1, m_widths[1]);
    AddColumn("Direction", 2, m_widths[2]);
    AddColumn("Amount Exceeded", 3, m_widths[3]);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
    m_doc.AddView(this);
}

ZP_CEAViolationDataView::~ZP_CEAViolationDataView()
{
    m_doc.RemoveView(this);
    ZP_CEARegKey key;
    for (int i = 0; i < 4; ++i)
        EaWriteNumber(key, kEaViolationWidthNames[i], GetColumnWidth(i));
}

void ZP_CEAViolationDataView::OnUpdate(IEADocView*, int hint)
{
    if (hint == EA_HINT_VIOLATIONS)
        Fill();
    else if (hint == 0)
    {
        m_rows.clear();
        DeleteAllItems();
    }
}

// Collects the frequencies that broke a threshold, in the order of the analysis. A row with
// neither difference is skipped; one with both counts as an upper violation and shows the amount
// above the threshold. Without a current record the list ends up empty.
void ZP_CEAViolationDataView::Fill()
{
    m_rows.clear();
    ZP_CEAAlarmRecord* record = m_doc.CurrentRecord();
    if (record != nullptr)
    {
        const float(*rows)[EA_ROWS] = record->analysis.BasicRows();
        for (int k = 0; k < record->analysis.Count(); ++k)
        {
            const float* row = rows[k];
            if (row[EA_ROW_THRESH_MINUS_MIN] == EA_NO_VALUE && row[EA_ROW_MAX_MINUS_THRESH] == EA_NO_VALUE)
                continue;
            const bool upper = row[EA_ROW_MAX_MINUS_THRESH] != EA_NO_VALUE;
            m_rows.push_back({k, row[EA_ROW_FREQ], row[EA_ROW_THRESH], upper,
                              upper ? row[EA_ROW_MAX_MINUS_THRESH] : row[EA_ROW_THRESH_MINUS_MIN]});
        }
    }
    Show();
}

// Draws m_rows as they stand. Levels stay unconverted in m_rows and get their unit only in the
// text: a level of 10 with unit 1 reads "-38.75 dBm". A unit outside 0 to 2 falls back to dBmV.
void ZP_CEAViolationDataView::Show()
{
    DeleteAllItems();
    const int units = m_doc.LevelUnits() >= 0 && m_doc.LevelUnits() <= 2 ? m_doc.LevelUnits() : 0;
    char text[64];
    for (const Row& r : m_rows)
    {
        std::snprintf(text, sizeof text, "%.3f MHz", static_cast<double>(r.freq));
        const int item = InsertItem(GetItemCount(), text);
        SetItemData(item, r.k);
        std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(r.level + kEaUnitOffsets[units]),
                      kEaUnitNames[units]);
        SetItemText(item, 1, text);
        SetItemText(item, 2, r.upper ? "+" : "-");
        std::snprintf(text, sizeof text, "%.2f dB", static_cast<double>(r.amount));
        SetItemText(item, 3, text);
    }
}

// Sorts m_rows themselves and draws them again. The amounts are compared without their sign, so
// the direction plays no part in that column.
void ZP_CEAViolationDataView::OnColumnClick(int column)
{
    if (column < 0 || column > 3)
        return;
    const bool descending = m_descending[static_cast<std::size_t>(column)];
    auto key = [column](const Row& r) -> float
    {
        switch (column)
        {
        case 0:
            return r.freq;
        case 1:
            return r.level;
        case 2:
            return r.upper ? 1.0f : 0.0f; // "-" before "+"
        default:
            return r.amount;
        }
    };
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const Row& a, const Row& b)
                     { return descending ? key(a) > key(b) : key(a) < key(b); });
    m_nSortColumn = column;
    m_descending[static_cast<std::size_t>(column)] = !descending;
    Show();
}

ZP_CEA2Views::ZP_CEA2Views(ZP_CEADoc& doc, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pSplitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(m_pSplitter);
    // The list is created first because its constructor reads the stored pane size used below. The
    // splitter as parent also gives its resizeEvent the two levels it climbs.
    m_pList = new ZP_CEAListView(doc, m_pSplitter);
    m_pViolations = new ZP_CEAViolationDataView(doc, m_pSplitter);
    m_pSplitter->addWidget(m_pList);
    m_pSplitter->addWidget(m_pViolations);
    // Two equal sizes divide the height evenly between the lists, whatever the stored value.
    m_pSplitter->setSizes({m_pList->m_nPaneHeight, m_pList->m_nPaneHeight});
    resize(m_pList->m_nPaneWidth, height());
}
