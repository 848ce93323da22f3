/*
 * Shows alarms as rows of a tree view with no children, with its own row painting. The control
 * turns an alarm record into cell texts and hands them to its model, which owns the rows; the
 * delegate draws what the model returns. Callers name a row by alarm id, and the model finds it
 * through a slot number: slots rise from top to bottom, so a binary search gives the current row
 * even after deletions. The time cell is formatted when it is first asked for. Column widths and
 * sort settings go through CListCtrlSettings.
 */
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"

#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Events/EventStrings.h"
#include "Common/ListCellText.h"
#include "Common/ListCtrlSettings.h"
#include "Ui/StringTable.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kAlarmIconLeft = 3;   // the icon's place from the row's left edge
constexpr int kAlarmTextLeft = 2;   // a cell's text from the cell's left edge
constexpr int kAlarmTextTop = 1;    // and from its top
// Equals the icon's left offset plus its size, 3 + 16 = 19, so text and focus rectangle begin
// where the icon ends. Change the three together.
constexpr int kAlarmImageRoom = 19; // column 0's text and the focus rectangle start here with icons
constexpr int kAlarmIconSize = 16;
constexpr size_t kAlarmMaxCellChars = 256;

// Reads the text as UTF-8; bytes that are not valid UTF-8 become replacement characters.
QString AlarmQ(const std::string& text)
{
    return QString::fromStdString(text);
}

// Compares a row with a bare slot number for the binary search in RowOfId, which relies on m_rows
// being in ascending slot order.
bool AlarmRowBefore(const CAlarmListModel::Row* row, std::uint64_t slot)
{
    return row->slot < slot;
}
} // namespace

// ---- model ----

CAlarmListModel::CAlarmListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The rows are plain pointers owned by the model; they are freed here, in DeleteRow and in Clear.
CAlarmListModel::~CAlarmListModel()
{
    for (Row* row : m_rows)
        delete row;
}

int CAlarmListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children; otherwise the tree view would find the
    // whole list again below a row.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CAlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CAlarmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = *m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    // An image number below zero or past the loaded images gives no icon, and the delegate then
    // skips drawing one.
    if (role == Qt::DecorationRole && index.column() == 0 && row.nImage >= 0 && row.nImage < m_images.size())
        return m_images[row.nImage];
    // The alarm id travels with the cell, so code holding an index can get it without the row
    // number.
    if (role == Qt::UserRole)
        return QVariant::fromValue<qlonglong>(row.lAlarmId);
    return {};
}

QVariant CAlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return m_headings[static_cast<size_t>(section)];
    return {};
}

// Does not check its arguments: data and GetItemText test the row first. The reference points into
// the row, so it must not be kept once the row is replaced or deleted.
const QString& CAlarmListModel::Text(int nRow, int nColumn) const
{
    const Row& row = *m_rows[static_cast<size_t>(nRow)];
    // The date and time are formatted on first use and kept, so rows that are never looked at cost
    // no formatting. ReplaceRow clears the flag because the new alarm has another time.
    if (nColumn == kTimeColumn && !row.bTimeText)
    {
        row.texts[kTimeColumn] = TimeText(row.alarmTime);
        row.bTimeText = true;
    }
    return row.texts[static_cast<size_t>(nColumn)];
}

QString CAlarmListModel::TimeText(const CZPDateTime& alarmTime)
{
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &alarmTime, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &alarmTime, TRUE, TRUE);
    return QString::fromStdString(date + " " + time);
}

// Adds the row at the end with the next free slot. The id must not be in the list yet: its slot
// entry would move to the new row, and the older one could no longer be found by id.
void CAlarmListModel::AppendRow(long lAlarmId, int nImage, std::array<QString, kColumns> texts,
                                const CZPDateTime& alarmTime)
{
    const int nRow = static_cast<int>(m_rows.size());
    beginInsertRows({}, nRow, nRow);
    m_rows.push_back(new Row{lAlarmId, nImage, std::move(texts), m_nextSlot, alarmTime, false});
    // The row above took this same number; the counter moves on only here, so the row and its map
    // entry agree.
    m_slots[lAlarmId] = m_nextSlot++;
    endInsertRows();
}

// Returns the current row of an alarm, or -1 for an unknown id. Example: ids 7, 9 and 12 have
// slots 0, 1 and 2; once 9 is deleted, slots 0 and 2 remain, and looking up 12 searches for slot 2
// and finds row 1. Gaps do no harm, as only the order counts, so a deletion needs no renumbering.
int CAlarmListModel::RowOfId(long lAlarmId) const
{
    const auto it = m_slots.find(lAlarmId);
    if (it == m_slots.end())
        return -1;
    const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), it->second, AlarmRowBefore);
    return row != m_rows.end() && (*row)->slot == it->second ? static_cast<int>(row - m_rows.begin()) : -1;
}

// Puts another alarm into an existing row, which keeps its slot and therefore its place; nothing
// is sorted again. Returns false and changes nothing when the old id is unknown.
bool CAlarmListModel::ReplaceRow(long lOldAlarmId, long lAlarmId, int nImage,
                                 std::array<QString, kColumns> texts, const CZPDateTime& alarmTime)
{
    const int nRow = RowOfId(lOldAlarmId);
    if (nRow < 0)
        return false;
    Row& row = *m_rows[static_cast<size_t>(nRow)];
    // Erase before insert: when old and new id are the same, the other order would remove the
    // entry just written.
    m_slots.erase(lOldAlarmId);
    m_slots[lAlarmId] = row.slot;
    row.lAlarmId = lAlarmId;
    row.nImage = nImage;
    row.texts = std::move(texts);
    row.alarmTime = alarmTime;
    row.bTimeText = false;
    emit dataChanged(index(nRow, 0), index(nRow, kColumns - 1));
    return true;
}

bool CAlarmListModel::DeleteRow(long lAlarmId)
{
    const int nRow = RowOfId(lAlarmId);
    if (nRow < 0)
        return false;
    // The view must be told before the row goes, and the end call must follow once list and map
    // agree again, since the view may ask for data then.
    beginRemoveRows({}, nRow, nRow);
    delete m_rows[static_cast<size_t>(nRow)];
    m_rows.erase(m_rows.begin() + nRow);
    m_slots.erase(lAlarmId);
    endRemoveRows();
    return true;
}

void CAlarmListModel::SetText(int nRow, int nColumn, const QString& text)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_rows.size()) || nColumn < 0 || nColumn >= kColumns)
        return;
    m_rows[static_cast<size_t>(nRow)]->texts[static_cast<size_t>(nColumn)] = text;
    // Marks a time cell set by hand as filled, or the next Text call would overwrite it with the
    // formatted alarm time.
    if (nColumn == kTimeColumn)
        m_rows[static_cast<size_t>(nRow)]->bTimeText = true;
    emit dataChanged(index(nRow, nColumn), index(nRow, nColumn));
}

void CAlarmListModel::Clear()
{
    beginResetModel();
    for (Row* row : m_rows)
        delete row;
    m_rows.clear();
    m_slots.clear();
    // Numbering can start again at 0 because no row or map entry holds an old slot any more.
    m_nextSlot = 0;
    endResetModel();
}

// Reorders the rows by the caller's comparison, which must be a strict "comes before"; rows that
// compare equal keep their present order.
void CAlarmListModel::Sort(const std::function<bool(const Row&, const Row&)>& less)
{
    emit layoutAboutToBeChanged();
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&less](const Row* a, const Row* b) { return less(*a, *b); });
    // After sorting, the slots no longer rise from top to bottom, so they are dealt out again from
    // 0. Without this the binary search in RowOfId would miss rows.
    m_nextSlot = 0;
    for (Row* row : m_rows)
    {
        row->slot = m_nextSlot++;
        m_slots[row->lAlarmId] = row->slot;
    }
    emit layoutChanged();
}

// ---- delegate ----

QString CAlarmRowDelegate::CellText(const QFontMetrics& metrics, const QString& text, int cellWidth)
{
    // Cuts the text to 256 characters before fitting, so a very long text is not measured in full
    // at each paint.
    const std::string first = CListCellText::FirstChars(text.toStdString(), kAlarmMaxCellChars);
    const CListCellText::Layout layout =
        CListCellText::Fit(first, cellWidth, false,
                           [&metrics](const std::string& part)
                           { return metrics.horizontalAdvance(QString::fromStdString(part)); });
    return QString::fromStdString(layout.text);
}

// Draws the whole cell itself, without the base class. The painter is shared with the view, so
// clip, pen, font and opacity are put back by save and restore.
void CAlarmRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const bool bSelected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& palette = option.palette;
    const QColor text = bSelected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor back = bSelected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    painter->save();
    painter->fillRect(option.rect, back);
    QRect cell = option.rect;
    if (index.column() == 0)
    {
        const QVariant icon = index.data(Qt::DecorationRole);
        // Null when the index belongs to some other model; the text then starts at the cell's
        // edge.
        const auto* model = dynamic_cast<const CAlarmListModel*>(index.model());
        const bool bImages = model != nullptr && !model->Images().isEmpty();
        if (icon.canConvert<QIcon>())
        {
            // A selected row's icon is blended with the highlight.
            painter->setOpacity(bSelected ? 0.5 : 1.0);
            icon.value<QIcon>().paint(painter, QRect(option.rect.left() + kAlarmIconLeft, option.rect.top(),
                                                     kAlarmIconSize, kAlarmIconSize));
            // Back to full opacity, or the text of a selected row would be drawn half transparent
            // too.
            painter->setOpacity(1.0);
        }
        // Depends on the model having images, not on this row having an icon, so the texts of
        // column 0 line up in rows with and without one.
        if (bImages)
            cell.setLeft(option.rect.left() + kAlarmImageRoom);
    }
    const QString shown = CellText(option.fontMetrics, index.data(Qt::DisplayRole).toString(), cell.width());
    painter->setClipRect(cell);
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(cell.adjusted(kAlarmTextLeft, kAlarmTextTop, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      shown);
    painter->restore();
}

// ---- control ----

CAlarmListCtrlEx::CAlarmListCtrlEx(QWidget* parent) : QTreeView(parent)
{
    // Registers the alarm strings before the list loads texts from the string table.
    AddAlarmStrings();
    setObjectName(QString::number(IDC_ALARM_LIST_CTRL));
    m_model = new CAlarmListModel(this);
    setModel(m_model);
    setItemDelegate(new CAlarmRowDelegate(this));
    setRootIsDecorated(false);
    setIndentation(0);
    // Lets the view take one row's height for the whole list instead of measuring row by row.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
    // The view does not sort by itself; the header stays clickable so that the owner can react and
    // call the model's Sort.
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    // The four string ids must be consecutive, as they are computed from the first one.
    for (int i = 0; i < 4; ++i)
        m_defaultViolationNames[static_cast<size_t>(i)] = zp::ui::LoadResString(IDS_EVENT_THRESHOLD_1 + i);
    m_violationNames = m_defaultViolationNames;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        const auto& names = app->GetThresholdViolationNames();
        // An empty configured name leaves the default name in place.
        for (size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty())
                m_violationNames[i] = names[i];
    }
}

// "Not required" wins over the acknowledged flag: with m_lAckRequired 0 and m_lAck 1 the cell
// still reads as not required.
std::string CAlarmListCtrlEx::AckText(const CAlarmNode& node)
{
    // The three words, read once (a flood of alarms asks them for every row).
    static const std::string acked = (AddAlarmStrings(), zp::ui::LoadResString(IDS_ALARM_ACKED));
    static const std::string required = zp::ui::LoadResString(IDS_ALARM_REQUIRED);
    static const std::string notRequired = zp::ui::LoadResString(IDS_ALARM_NOT_REQUIRED);
    if (node.m_lAckRequired == 0)
        return notRequired;
    return node.m_lAck != 0 ? acked : required;
}

// Swaps a default threshold name for the configured one at the same position; an event with
// another name is shown as it came. The comparison is exact, so case and blanks count.
std::string CAlarmListCtrlEx::EventText(const CAlarmNode& node) const
{
    for (size_t i = 0; i < m_defaultViolationNames.size(); ++i)
        if (node.m_strEvent == m_defaultViolationNames[i])
            return m_violationNames[i];
    return node.m_strEvent;
}

std::string CAlarmListCtrlEx::TimeText(const CAlarmNode& node)
{
    return CAlarmListModel::TimeText(node.m_AlarmTime).toStdString();
}

// The first cell stays empty, and so does the time cell, which the model fills in later from the
// alarm time.
std::array<QString, CAlarmListModel::kColumns> CAlarmListCtrlEx::RowTexts(const CAlarmNode& node) const
{
    // Room for the longest 64-bit number: 20 characters with its sign, plus the terminating zero.
    char id[24];
    std::snprintf(id, sizeof id, "%ld", node.m_lAlarmId);
    return {QString(),
            AlarmQ(AckText(node)),
            AlarmQ(node.m_strHighestType),
            AlarmQ(node.m_strSource),
            AlarmQ(EventText(node)),
            QString(),
            QString::fromLatin1(id)};
}

void CAlarmListCtrlEx::InsertAlarmRow(const CAlarmNode& node, int nImage)
{
    m_model->AppendRow(node.m_lAlarmId, nImage, RowTexts(node), node.m_AlarmTime);
}

// An unknown old id changes nothing; no row is added in its place.
void CAlarmListCtrlEx::ReplaceAlarmRow(long lOldAlarmId, const CAlarmNode& node, int nImage)
{
    (void)m_model->ReplaceRow(lOldAlarmId, node.m_lAlarmId, nImage, RowTexts(node), node.m_AlarmTime);
    if (isVisible())
        viewport()->update();
}

void CAlarmListCtrlEx::DeleteAlarmRow(long lAlarmId)
{
    (void)m_model->DeleteRow(lAlarmId);
}

std::string CAlarmListCtrlEx::GetItemText(int nRow, int nColumn) const
{
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= CAlarmListModel::kColumns)
        return {};
    return m_model->Text(nRow, nColumn).toStdString();
}

void CAlarmListCtrlEx::SetItemText(int nRow, int nColumn, const std::string& text)
{
    m_model->SetText(nRow, nColumn, AlarmQ(text));
}

// Ascending row numbers, because the selection model promises no order. They hold only until rows
// are added, removed or sorted.
std::vector<int> CAlarmListCtrlEx::SelectedRows() const
{
    std::vector<int> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CAlarmListCtrlEx::AddColumn(const std::string& heading, int nColumn, int nWidth)
{
    if (nColumn < 0 || nColumn >= CAlarmListModel::kColumns)
        return;
    m_headings[static_cast<size_t>(nColumn)] = AlarmQ(heading);
    m_model->SetHeadings(m_headings);
    emit m_model->headerDataChanged(Qt::Horizontal, nColumn, nColumn);
    // A width of 0 or less keeps the column's present width.
    if (nWidth > 0)
        setColumnWidth(nColumn, nWidth);
}

// On FALSE, nWidth is left as the caller set it.
BOOL CAlarmListCtrlEx::GetColumnWidth(int nColumn, int& nWidth) const
{
    if (nColumn < 0 || nColumn >= m_model->columnCount())
        return FALSE;
    nWidth = columnWidth(nColumn);
    return TRUE;
}

// Call it after AddColumn, whose positive width would otherwise replace the saved one. Columns
// without a returned width keep theirs.
void CAlarmListCtrlEx::LoadColumnWidths(HKEY key)
{
    const std::vector<int> widths = CListCtrlSettings::LoadColumnWidths(key, m_model->columnCount());
    for (size_t i = 0; i < widths.size(); ++i)
        setColumnWidth(static_cast<int>(i), widths[i]);
}

void CAlarmListCtrlEx::SaveColumnWidths(HKEY key) const
{
    std::vector<int> widths;
    for (int i = 0; i < m_model->columnCount(); ++i)
        widths.push_back(columnWidth(i));
    CListCtrlSettings::SaveColumnWidths(key, widths);
}

void CAlarmListCtrlEx::ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending)
{
    CListCtrlSettings::ReadSortSettings(key, nSortColumn, bAscending);
}

void CAlarmListCtrlEx::WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending)
{
    CListCtrlSettings::WriteSortSettings(key, nSortColumn, bAscending);
}

void CAlarmListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                               const QModelIndex& index) const
{
    QTreeView::drawRow(painter, options, index);
    // The rectangle marks the current row, which need not be selected, and is drawn after the base
    // class so the cells' backgrounds do not cover it.
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row())
    {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = options.rect;
        if (!m_model->Images().isEmpty())
            focus.rect.setLeft(options.rect.left() + kAlarmImageRoom);
        focus.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

void CAlarmListCtrlEx::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    // A menu that opens (the context menu, the main menu) takes no focus from the list: its commands work
    // on the selected rows.
    if (event != nullptr && event->reason() == Qt::PopupFocusReason)
        return;
    // Optional callback for a real loss of focus; it runs after the base class has handled the
    // event.
    if (m_onKillFocus)
        m_onKillFocus();
}
